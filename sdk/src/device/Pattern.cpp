// The pixels of the simulated cameras' frames.
#include <algorithm>
#include <cmath>

#include "Quorvane/Image.h"
#include "device/CameraData.h"

namespace Quorvane {
namespace device {

// The test pattern: a diagonal ramp moving one step per frame, brightened by
// exposure and gain; TestPattern picks other fixed patterns.
void DrawTestPattern(IImage& image, const FrameParams& p, uint64_t frame) {
    // Writes every sample of the image in place. The image's own width, height, stride, bits per
    // pixel and channel count decide the layout; a channel count of 0 is treated as 1.
    uint8_t* base = static_cast<uint8_t*>(image.GetData());
    const size_t width = image.GetWidth(), height = image.GetHeight(), stride = image.GetStride();
    const size_t bpp = image.GetBitsPerPixel(), channels = std::max<size_t>(1, image.GetNumChannels());
    // Exposure 10000 µs at 0 dB gives 1.0; 20000 µs at 6 dB gives about 2 × 1.995 ≈ 3.99. The
    // value is clamped to 0..4, and only the moving pattern applies it.
    const double brightness = std::clamp(p.exposureUs / 10000.0 * std::pow(10.0, p.gainDb / 20.0), 0.0, 4.0);
    // Black level lifts the floor (in percent of full scale); gamma bends the curve.
    const double floor = std::clamp(p.blackLevel / 100.0, 0.0, 1.0);
    const bool curved = p.gamma != 1.0;
    // The look-up table, when enabled, maps the shaped level (at 8 bits) last.
    auto shaped = [&](double v) {
        // Example: black level 10 gives floor 0.1, and v = 0.5 with gamma 1 becomes 0.1 + 0.9 ×
        // 0.5 = 0.55. With the look-up table on, the index is lround(0.55 × 255) = 140. The min
        // keeps the index at most 255.
        v = std::min(1.0, floor + (1.0 - floor) * (curved ? std::pow(v, 1.0 / p.gamma) : v));
        return p.lutEnabled ? p.lut[static_cast<size_t>(std::lround(v * 255.0))] / 255.0 : v;
    };
    enum { MOVING, BLACK, WHITE, HRAMP, VRAMP, INCREMENT } pattern = MOVING;
    const std::pair<const char*, decltype(pattern)> patterns[] = {
        {"Black", BLACK}, {"White", WHITE}, {"GreyHorizontalRamp", HRAMP}, {"GreyVerticalRamp", VRAMP},
        {"Increment", INCREMENT}};
    // An unknown or empty pattern name leaves the moving pattern.
    for (const auto& entry : patterns)
        if (p.pattern == entry.first) pattern = entry.second;
    auto rawLevel = [&](size_t x, size_t y, size_t c) -> double {
        // Output positions map to sensor coordinates: x = 3 with binH 2 and offsetX 10 samples
        // sensor column 16.
        const double sx = static_cast<double>(p.offsetX + x * p.binH), sy = static_cast<double>(p.offsetY + y * p.binV);
        switch (pattern) {
        case BLACK: return 0.0;
        case WHITE: return 1.0;
        // The ramps repeat every 256 sensor pixels: column 255 gives 1.0, and column 256 returns
        // to 0.
        case HRAMP: return std::fmod(sx, 256.0) / 255.0;
        case VRAMP: return std::fmod(sy, 256.0) / 255.0;
        case INCREMENT: return std::fmod(sx + sy + static_cast<double>(frame), 256.0) / 255.0;
        case MOVING: break;
        }
        // The ramp advances 4 per frame: pixel (10,20) gives 30/255 in frame 0 and 34/255 in frame
        // 1. Channel 1 is inverted and channel 2 is shifted by half.
        double v = std::fmod(sx + sy + 4.0 * static_cast<double>(frame), 256.0) / 255.0;
        if (c == 1) v = 1.0 - v;            // channels differ, so colour stays visible
        if (c == 2) v = std::fmod(v + 0.5, 1.0);
        return std::min(1.0, v * brightness);
    };
    auto level = [&](size_t x, size_t y, size_t c) -> double {
        // Reversal mirrors the output position before the pattern is looked up.
        if (p.reverseX) x = width - 1 - x;
        if (p.reverseY) y = height - 1 - y;
        return shaped(rawLevel(x, y, c));
    };
    // Each sample fills whole bytes and is written least significant byte first: 16 bits with 1
    // channel gives 2 bytes and a maximum of 65535, and 24 bits with 3 channels gives 1 byte per
    // sample.
    if (bpp % (8 * channels) == 0) {
        const size_t bytes = bpp / 8 / channels; // 1, 2 or 4 bytes per sample
        // From 4 bytes up the scale stays at the 32-bit maximum.
        const double maxValue = bytes >= 4 ? 4294967295.0 : static_cast<double>((uint64_t{1} << (8 * bytes)) - 1);
        for (size_t y = 0; y < height; ++y) {
            uint8_t* row = base + y * stride;
            for (size_t x = 0; x < width; ++x)
                for (size_t c = 0; c < channels; ++c) {
                    uint64_t v = static_cast<uint64_t>(std::lround(level(x, y, c) * maxValue));
                    uint8_t* sample = row + (x * channels + c) * bytes;
                    for (size_t b = 0; b < bytes; ++b) sample[b] = static_cast<uint8_t>(v >> (8 * b));
                }
        }
    } else {
        // Packed formats: the pattern goes into the raw bytes.
        const size_t rowBytes = (width * bpp + 7) / 8;
        // Each raw byte takes the level of x = byte index, channel 0; a 12-bit row 100 pixels wide
        // gives (1200 + 7) / 8 = 150 bytes.
        for (size_t y = 0; y < height; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                base[y * stride + i] = static_cast<uint8_t>(std::lround(shaped(rawLevel(i, y, 0)) * 255.0));
    }
}

// Returns the mean of all samples as a fraction of full scale, reading the same byte layout
// DrawTestPattern writes. It returns -1 when there is no data, a packed format, or an empty image.
double MeanLevel(const IImage& image) {
    const uint8_t* base = static_cast<const uint8_t*>(image.GetData());
    const size_t width = image.GetWidth(), height = image.GetHeight(), stride = image.GetStride();
    const size_t bpp = image.GetBitsPerPixel(), channels = std::max<size_t>(1, image.GetNumChannels());
    if (!base || bpp % (8 * channels) != 0 || width == 0 || height == 0) return -1.0;
    const size_t bytes = bpp / 8 / channels;
    const double maxValue = bytes >= 4 ? 4294967295.0 : static_cast<double>((uint64_t{1} << (8 * bytes)) - 1);
    double sum = 0.0;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = base + y * stride;
        for (size_t i = 0; i < width * channels; ++i) {
            uint64_t v = 0;
            for (size_t b = 0; b < bytes; ++b) v |= uint64_t{row[i * bytes + b]} << (8 * b);
            sum += static_cast<double>(v);
        }
    }
    // Example: a 2×1 8-bit mono image holding 0 and 255 gives 255 / (2 × 255) = 0.5.
    return sum / (static_cast<double>(width * height * channels) * maxValue);
}

} // namespace device
} // namespace Quorvane
