// Per-channel statistics of an image.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include "ImageInternal.h"

namespace Quorvane {

namespace {

// Results of one channel from the last calculation: the possible value range, the lowest and
// highest value that occurred, the mean, and one count per possible value, which is empty when the
// channel was off.
struct ChannelResult {
    bool enabled = false;
    unsigned int rangeMin = 0, rangeMax = 0;
    unsigned int pixelMin = 0, pixelMax = 0;
    float mean = 0.0f;
    std::vector<int> histogram;
};

// NUM_STATISTICS_CHANNELS passes, because SetChannelStatus uses it for all channels; only larger
// values throw.
StatisticsChannel CheckChannel(StatisticsChannel c) {
    if (static_cast<uint32_t>(c) > NUM_STATISTICS_CHANNELS)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid statistics channel.");
    return c;
}

} // namespace

// The record's values; two threads may use one record, so every operation
// holds its lock (a leaf lock, see core::RecordLock).
struct ImageStatisticsData {
    ChannelResult channels[NUM_STATISTICS_CHANNELS];
    core::RecordLock lock;
};

struct ImageStatisticsAccess {
    static ImageStatisticsData& Data(ImageStatistics& s) { return *s.m_pData; }
    static const ImageStatisticsData& Data(const ImageStatistics& s) { return *s.m_pData; }
};

namespace {

// Unlike CheckChannel, this rejects NUM_STATISTICS_CHANNELS, since reading needs one real channel.
const ChannelResult& Channel(const ImageStatisticsData& d, StatisticsChannel c) {
    if (static_cast<uint32_t>(c) >= NUM_STATISTICS_CHANNELS)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid statistics channel.");
    return d.channels[c];
}

// Switches the channels in `on` on and the others off (all channels: every flag true).
void SetChannels(ImageStatisticsData& d, std::initializer_list<StatisticsChannel> on, bool others) {
    core::RecordGuard lock(d.lock.mutex);
    // All flags take `others` first and then the listed ones are forced on, so EnableGreyOnly
    // leaves GREY as the only enabled channel.
    for (uint32_t c = 0; c < NUM_STATISTICS_CHANNELS; ++c) d.channels[c].enabled = others;
    for (StatisticsChannel c : on) d.channels[c].enabled = true;
}

} // namespace

ImageStatistics::ImageStatistics() : m_pData(img::NewRecord<ImageStatisticsData>()) {}
ImageStatistics::ImageStatistics(const ImageStatistics& other)
    : m_pData(img::NewRecord<ImageStatisticsData>(img::LockedCopy(*other.m_pData))) {}
ImageStatistics& ImageStatistics::operator=(const ImageStatistics& other) {
    if (&other == this) return *this;
    ImageStatisticsData copy = img::LockedCopy(*other.m_pData);  // two records' locks are never held together
    // The record lock is taken only after the copy is made, so a = b and b = a on two threads
    // cannot wait on each other.
    core::RecordGuard lock(m_pData->lock.mutex);
    img::AssignRecord(*m_pData, copy);
    return *this;
}
ImageStatistics::~ImageStatistics() { delete m_pData; }

// NUM_STATISTICS_CHANNELS stands for all channels.
void ImageStatistics::SetChannelStatus(StatisticsChannel channel, bool status) {
    CheckChannel(channel);
    core::RecordGuard lock(m_pData->lock.mutex);
    // Changes only the flags; results of the last calculation stay until the next one.
    for (uint32_t c = 0; c < NUM_STATISTICS_CHANNELS; ++c)
        if (channel == NUM_STATISTICS_CHANNELS || c == channel) m_pData->channels[c].enabled = status;
}

bool ImageStatistics::GetChannelStatus(StatisticsChannel channel) const {
    core::RecordGuard lock(m_pData->lock.mutex);
    return Channel(*m_pData, channel).enabled;
}

void ImageStatistics::EnableAll() { SetChannels(*m_pData, {}, true); }
void ImageStatistics::DisableAll() { SetChannels(*m_pData, {}, false); }
void ImageStatistics::EnableGreyOnly() { SetChannels(*m_pData, {GREY}, false); }
void ImageStatistics::EnableRGBOnly() { SetChannels(*m_pData, {RED, GREEN, BLUE}, false); }
void ImageStatistics::EnableHSLOnly() { SetChannels(*m_pData, {HUE, SATURATION, LIGHTNESS}, false); }

// Lets each getter pass nullptr for the values it does not want.
#define QUOR_STAT_OUT(p, v) \
    if (p) *(p) = (v)

void ImageStatistics::GetRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const {
    GetStatistics(channel, pMin, pMax, nullptr, nullptr, nullptr, nullptr, nullptr);
}
void ImageStatistics::GetPixelValueRange(StatisticsChannel channel, unsigned int* pMin, unsigned int* pMax) const {
    GetStatistics(channel, nullptr, nullptr, pMin, pMax, nullptr, nullptr, nullptr);
}
void ImageStatistics::GetNumPixelValues(StatisticsChannel channel, unsigned int* pNum) const {
    GetStatistics(channel, nullptr, nullptr, nullptr, nullptr, pNum, nullptr, nullptr);
}
void ImageStatistics::GetMean(StatisticsChannel channel, float* pMean) const {
    GetStatistics(channel, nullptr, nullptr, nullptr, nullptr, nullptr, pMean, nullptr);
}
// The histogram belongs to the record: the next calculation into it may change it.
void ImageStatistics::GetHistogram(StatisticsChannel channel, int** ppHistogram) const {
    GetStatistics(channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ppHistogram);
}
// All values of a channel from one calculation.
void ImageStatistics::GetStatistics(StatisticsChannel channel, unsigned int* pRangeMin, unsigned int* pRangeMax,
                                    unsigned int* pPixelValueMin, unsigned int* pPixelValueMax,
                                    unsigned int* pNumPixelValues, float* pPixelValueMean, int** ppHistogram) const {
    core::RecordGuard lock(m_pData->lock.mutex);
    const ChannelResult& r = Channel(*m_pData, channel);
    QUOR_STAT_OUT(pRangeMin, r.rangeMin);
    QUOR_STAT_OUT(pRangeMax, r.rangeMax);
    QUOR_STAT_OUT(pPixelValueMin, r.pixelMin);
    QUOR_STAT_OUT(pPixelValueMax, r.pixelMax);
    // The histogram size: the range plus one for an enabled channel, for example 256 at 8 bits,
    // and 0 for a disabled or never calculated one.
    QUOR_STAT_OUT(pNumPixelValues, static_cast<unsigned int>(r.histogram.size()));
    QUOR_STAT_OUT(pPixelValueMean, r.mean);
    // The pointer aims into the record's vector and is valid only until a calculation or
    // assignment rebuilds it; an empty histogram gives nullptr.
    QUOR_STAT_OUT(ppHistogram, r.histogram.empty() ? nullptr : const_cast<int*>(r.histogram.data()));
}
#undef QUOR_STAT_OUT

namespace {

// Hue in degrees 0..359, saturation and lightness in percent 0..100 (HSL).
void ToHSL(double r, double g, double b, int& h, int& s, int& l) {
    // Inputs are fractions 0..1. Example: pure red (1, 0, 0) gives light 0.5, d 1, sat 1 and hue
    // 0, so h 0, s 100, l 50; pure blue takes the last branch, 60 * 4 = 240.
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double light = (mx + mn) / 2.0;
    double d = mx - mn;
    double sat = 0.0, hue = 0.0;
    if (d > 0) {
        sat = d / (1.0 - std::fabs(2.0 * light - 1.0));
        if (mx == r) hue = 60.0 * std::fmod((g - b) / d, 6.0);
        else if (mx == g) hue = 60.0 * ((b - r) / d + 2.0);
        else hue = 60.0 * ((r - g) / d + 4.0);
        // fmod keeps the sign, so (1, 0, 0.5) gives -30 here, which becomes 330.
        if (hue < 0) hue += 360.0;
    }
    // Rounding can give 360 (from 359.6), which % 360 maps to 0; the min calls keep results inside
    // the 360- and 101-entry histograms.
    h = std::min(359, static_cast<int>(std::lround(hue)) % 360);
    s = std::min(100, static_cast<int>(std::lround(sat * 100.0)));
    l = std::min(100, static_cast<int>(std::lround(light * 100.0)));
}

// Derives min, max and mean from the histogram alone. Example: counts {0, 2, 0, 3} with count 5
// give pixelMin 1, pixelMax 3 and mean (2 + 9) / 5 = 2.2.
void Finish(ChannelResult& r, uint64_t count) {
    r.pixelMin = r.pixelMax = 0;
    double sum = 0;
    bool seen = false;
    for (size_t v = 0; v < r.histogram.size(); ++v) {
        if (!r.histogram[v]) continue;
        if (!seen) r.pixelMin = static_cast<unsigned int>(v);
        seen = true;
        r.pixelMax = static_cast<unsigned int>(v);
        sum += double(v) * r.histogram[v];
    }
    // count equals the histogram total because Calculate bumps each enabled channel once per
    // pixel; a count of 0 gives mean 0.
    r.mean = count ? static_cast<float>(sum / double(count)) : 0.0f;
}

} // namespace

namespace {

void Calculate(const ImageData& d, ImageStatisticsData& out) {
    if (!d.data || d.width == 0 || d.height == 0)
        QUOR_THROW(QUORVANE_ERR_NO_DATA, "The image holds no data.");
    img::Plane p = img::Decode(d, DEFAULT);
    const uint32_t levels = 1u << p.bits;
    const uint32_t maxv = levels - 1;
    const size_t n = p.width * p.height;
    // Indexed by channel number: the first four take the full sample range (255 at 8 bits), the
    // last three the 359 and 100 that ToHSL produces.
    const uint32_t ranges[NUM_STATISTICS_CHANNELS] = {maxv, maxv, maxv, maxv, 359, 100, 100};
    for (uint32_t c = 0; c < NUM_STATISTICS_CHANNELS; ++c) {
        ChannelResult& r = out.channels[c];
        r.rangeMin = 0;
        r.rangeMax = ranges[c];
        // Each calculation rebuilds every histogram; a disabled channel gets an empty one, which
        // bump skips and the getters report as no histogram.
        r.histogram.assign(r.enabled ? ranges[c] + 1 : 0, 0);
    }
    auto bump = [&](StatisticsChannel c, uint32_t v) {
        if (out.channels[c].enabled) ++out.channels[c].histogram[v];
    };
    // The HSL conversion runs only when one of its channels is counted.
    const bool hsl = out.channels[HUE].enabled || out.channels[SATURATION].enabled || out.channels[LIGHTNESS].enabled;
    for (size_t i = 0; i < n; ++i) {
        uint32_t r, g, b, y;
        if (p.channels == 1) {
            r = g = b = y = p.v[i];
        } else {
            r = p.v[3 * i];
            g = p.v[3 * i + 1];
            b = p.v[3 * i + 2];
            // Rounded weighted grey: (255, 0, 0) gives (76245 + 500) / 1000 = 76.
            y = (299 * r + 587 * g + 114 * b + 500) / 1000;
        }
        bump(GREY, std::min(y, maxv));
        bump(RED, r);
        bump(GREEN, g);
        bump(BLUE, b);
        if (hsl) {
            int h, s, l;
            ToHSL(double(r) / maxv, double(g) / maxv, double(b) / maxv, h, s, l);
            bump(HUE, h);
            bump(SATURATION, s);
            bump(LIGHTNESS, l);
        }
    }
    // A disabled channel skips Finish and so keeps its previous pixel values and mean.
    for (uint32_t c = 0; c < NUM_STATISTICS_CHANNELS; ++c)
        if (out.channels[c].enabled) Finish(out.channels[c], n);
}

} // namespace

namespace {
// The pause of the test hook quorvane_sim_pause_statistics: the image a paused
// calculation is using, and the images destroyed under such a calculation. A
// pause ends when its time is up or when quorvane_sim_release_statistics ends it.
std::atomic<unsigned int> g_pauseMs{0};
// Set only while Pause waits; quorvane_sim_statistics_paused reads it.
std::atomic<const Image*> g_paused{nullptr};
std::atomic<int64_t> g_freedWhilePaused{0};
// Made once and never destroyed: a calculation may still wait in its pause
// on a thread the program did not join while static objects are destroyed.
struct PauseGate {
    std::mutex lock;
    std::condition_variable end;
    // A pause ends when this differs from the value it saw on entry, so a release made before the
    // pause does not end it.
    uint64_t releases = 0;                   // guarded by lock
};
PauseGate& TheGate() {
    static PauseGate* gate = new PauseGate;
    return *gate;
}

void Pause(const Image* image, unsigned int ms) {
    PauseGate& gate = TheGate();
    std::unique_lock<std::mutex> lock(gate.lock);
    const uint64_t releases = gate.releases;
    g_paused.store(image);
    // The mutex is released while waiting so the release call can take it; the predicate also
    // ignores spurious wakeups.
    gate.end.wait_for(lock, std::chrono::milliseconds(ms), [&] { return gate.releases != releases; });
    g_paused.store(nullptr);
}
} // namespace

void img::NoteImageDestroyed(const Image* image) {
    // Counts only the image of a pause in progress.
    if (g_paused.load() == image) ++g_freedWhilePaused;
}

// The image is read under its lock and the record written under its own
// (image first, then record: the order everywhere).
void Image::CalculateStatistics(ImageStatistics& pStatistics) {
    // exchange clears the time, so one request pauses only the next calculation, on any image; no
    // lock is held yet, so the image may be destroyed meanwhile.
    if (unsigned int ms = g_pauseMs.exchange(0)) Pause(this, ms);
    try {
        std::shared_lock<std::shared_mutex> lock(m_pData->lock);
        ImageStatisticsData& out = ImageStatisticsAccess::Data(pStatistics);
        // Image lock before record lock, the order named above.
        core::RecordGuard recordLock(out.lock.mutex);
        Calculate(*m_pData, out);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        img::RethrowAsSdk();
    }
}

} // namespace Quorvane

extern "C" QUORVANE_API int64_t quorvane_sim_pause_statistics(unsigned int ms) {
    // Only stores the time for the next CalculateStatistics; returns the count of images destroyed
    // during pauses so far.
    Quorvane::g_pauseMs.store(ms);
    return Quorvane::g_freedWhilePaused.load();
}

extern "C" QUORVANE_API int quorvane_sim_statistics_paused(void) {
    return Quorvane::g_paused.load() != nullptr;
}

extern "C" QUORVANE_API void quorvane_sim_release_statistics(void) {
    Quorvane::PauseGate& gate = Quorvane::TheGate();
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        // Raised under the lock so a waiting pause's predicate sees it; notify_all then wakes
        // every pause waiting at that moment.
        ++gate.releases;
    }
    gate.end.notify_all();
}
