// Classes of the module's own that the SDK does not have.
#pragma once
#include <cstdint>

typedef struct _object PyObject;

namespace Quorvane {
class IImage;
enum StatisticsChannel : uint32_t;
}  // namespace Quorvane

// The statistics of one colour channel of an image, a snapshot taken when
// the record is made: the channel's value range, the smallest and largest
// pixel value, the number of pixel values, the mean, and the histogram as a
// one-dimensional NumPy array of C ints (one count per pixel value). The
// record holds one reference to its `histogram` object.
struct ChannelStatistics {
    int channel = 0;
    unsigned int range_min = 0;
    unsigned int range_max = 0;
    unsigned int pixel_value_min = 0;
    unsigned int pixel_value_max = 0;
    unsigned int num_pixel_values = 0;
    float pixel_value_mean = 0.0f;
    PyObject* histogram = nullptr;

    // Computes the channel's statistics with the SDK, without the interpreter
    // lock; takes the lock itself to make the histogram array.
    ChannelStatistics(Quorvane::IImage* image, Quorvane::StatisticsChannel channel);
    ChannelStatistics(const ChannelStatistics& other);
    ChannelStatistics& operator=(const ChannelStatistics&) = delete;
    // Gives the histogram reference back (taking the lock for it).
    ~ChannelStatistics() noexcept(false);  // may ask for the interpreter lock (see lock.h)
};

// The node callback class that Python subclasses (nodes/node_callback.h).
#include "nodes/node_callback.h"
