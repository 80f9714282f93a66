// The module's channel statistics record: built from the SDK's statistics
// calculator, with the histogram copied into a NumPy array of its own.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "director.h"
#include "numpy_helpers.h"
#include "runtime.h"
#include "sdk_all.h"

ChannelStatistics::ChannelStatistics(Quorvane::IImage* image, Quorvane::StatisticsChannel which) {
    int* counts = nullptr;
    // Freed here unless the histogram array takes it.
    std::unique_ptr<void, void (*)(void*)> block(nullptr, std::free);
    {
        Quorvane::ImageStatistics stats;
        stats.SetChannelStatus(which, true);
        image->CalculateStatistics(stats);
        stats.GetStatistics(which, &range_min, &range_max, &pixel_value_min, &pixel_value_max, &num_pixel_values,
                            &pixel_value_mean, &counts);
        channel = static_cast<int>(which);
        const size_t bytes = size_t(num_pixel_values) * sizeof(int);
        block.reset(rt::array_block(bytes));
        if (!block)
            throw Quorvane::Exception(5548, "PyQuor_wrap", "ChannelStatistics", __DATE__, __TIME__,
                                      "Unable to allocate memory.", Quorvane::QUORVANE_ERR_OUT_OF_MEMORY);
        // The calculator owns its histogram; the copy is taken before it goes.
        if (bytes && counts) std::memcpy(block.get(), counts, bytes);
        else if (bytes) std::memset(block.get(), 0, bytes);
    }
    // Once the program ends on another thread, the call ends this thread
    // (rt::ProgramEnding) and the block is freed.
    rt::CallLock lock;
    const int64_t dims[1] = {num_pixel_values};
    // Should NumPy fail, its error stays set and the wrapper's call loop
    // destroys the record instead of returning it.
    histogram = rt::array_over_block(rt::NPY_INT_CODE, 1, dims, nullptr, block.release(), true);
}

ChannelStatistics::ChannelStatistics(const ChannelStatistics& other)
    : channel(other.channel),
      range_min(other.range_min),
      range_max(other.range_max),
      pixel_value_min(other.pixel_value_min),
      pixel_value_max(other.pixel_value_max),
      num_pixel_values(other.num_pixel_values),
      pixel_value_mean(other.pixel_value_mean),
      histogram(other.histogram) {
    rt::CallLock lock;
    Py_XINCREF(histogram);
}

// A thread without the lock enters as event deliveries do, and once the
// program ends leaves the array to the interpreter. The request may be where
// the interpreter ends the thread: the destructor lets that unwinding pass.
ChannelStatistics::~ChannelStatistics() noexcept(false) {
    if (!histogram) return;
    if (rt::lock_held()) {
        Py_DECREF(histogram);
        return;
    }
    rt::PythonLock lock(rt::Take::callback);
    if (lock.held()) Py_DECREF(histogram);
}
