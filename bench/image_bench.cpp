// Demosaicing speed: BayerRG8 to RGB8 of 2448 x 2048 on one thread with the
// default colour processing; prints frames per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "Quorvane/QuorImage.h"
#include "Quorvane/CameraDefs.h"

using namespace Quorvane;

int main(int argc, char** argv) {
    const size_t width = 2448, height = 2048;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    // BayerRG8 uses one byte per pixel: 2448 × 2048 = 5,013,504 bytes.
    std::vector<uint8_t> raw(width * height);
    uint32_t seed = 12345;
    // A linear congruential generator fills the mosaic; each byte is the top 8 bits of the state,
    // and the fixed seed makes every run convert the same data.
    for (auto& b : raw) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    ImagePtr source = Image::Create(width, height, 0, 0, PixelFormat_BayerRG8, raw.data());
    ImagePtr dest = Image::Create();
    // This first conversion is kept out of the timing, so the timed loop reuses the destination.
    source->Convert(dest, PixelFormat_RGB8);  // warm-up: allocates the destination
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) source->Convert(dest, PixelFormat_RGB8);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rate is frames divided by seconds: 60 frames in 2.0 s print 30.0 frames/s.
    std::printf("BayerRG8 -> RGB8 %zux%zu, algorithm %d: %.1f frames/s\n", width, height,
                static_cast<int>(Image::GetDefaultColorProcessing()), frames / seconds);
    // Covers every algorithm value from NEAREST_NEIGHBOR to WEIGHTED_DIRECTIONAL_FILTER except
    // IPP, with 5 conversions each and no separate warm-up.
    for (int alg = NEAREST_NEIGHBOR; alg <= WEIGHTED_DIRECTIONAL_FILTER; ++alg) {
        if (alg == IPP) continue;
        const int n = 5;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            source->Convert(dest, PixelFormat_RGB8, static_cast<ColorProcessingAlgorithm>(alg));
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  algorithm %d: %.1f frames/s\n", alg, n / s);
    }
    return 0;
}
