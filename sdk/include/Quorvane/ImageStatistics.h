// Per-channel image statistics with histograms.
#pragma once
#include "ImageDefs.h"

namespace Quorvane {

struct ImageStatisticsData;

class QUORVANE_API ImageStatistics {
public:
    ImageStatistics();
    ImageStatistics(const ImageStatistics& other);
    ImageStatistics& operator=(const ImageStatistics& other);
    virtual ~ImageStatistics();

    // Switches the statistics of one channel (or of all) on or off.
    void SetChannelStatus(StatisticsChannel channel, bool status);
    bool GetChannelStatus(StatisticsChannel channel) const;
    void EnableAll();
    void DisableAll();
    void EnableGreyOnly();
    void EnableRGBOnly();
    void EnableHSLOnly();

    // Value range of a channel: 0..2^bits-1 for grey and RGB; hue 0..359,
    // saturation and lightness 0..100.
    void GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const;
    void GetPixelValueRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const;
    void GetNumPixelValues(StatisticsChannel channel, unsigned int* pNumPixelValues) const;
    void GetMean(StatisticsChannel channel, float* pPixelValueMean) const;
    // The histogram (one count per pixel value) belongs to this object.
    void GetHistogram(StatisticsChannel channel, int** ppHistogram) const;
    void GetStatistics(StatisticsChannel channel, unsigned int* pRangeMin, unsigned int* pRangeMax,
                       unsigned int* pPixelValueMin, unsigned int* pPixelValueMax,
                       unsigned int* pNumPixelValues, float* pPixelValueMean, int** ppHistogram) const;

private:
    friend struct ImageStatisticsAccess;
    ImageStatisticsData* m_pData;
};

} // namespace Quorvane
