// Images whose making runs out of memory: every allocation of the making fails
// in turn, and the making leaves no image behind. The allocations come from
// this test program's operator new (it replaces the C++ library's for the whole
// process, the SDK's library included), which fails on request on the calling
// thread only.
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Quorvane/Image.h"
#include "device_test_util.h"

namespace {
// The allocations this thread makes before one fails (-1: none fails).
thread_local long t_allocationsBeforeFailure = -1;
} // namespace

void* operator new(std::size_t size) {
    if (t_allocationsBeforeFailure == 0) {
        t_allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (t_allocationsBeforeFailure > 0) --t_allocationsBeforeFailure;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace Quorvane;

TEST(ImageMaking, AMakingThatRunsOutOfMemoryLeavesNoImage) {
    std::vector<uint8_t> pixels(16 * 8 * 3, 7);
    const ImagePtr source = Image::Create(16, 8, 0, 0, PixelFormat_BGR8, pixels.data());
    struct Case {
        const char* what;
        std::function<ImagePtr()> make;
    } cases[] = {
        {"an empty image", [] { return Image::Create(); }},
        {"an image over a buffer", [&] { return Image::Create(16, 8, 0, 0, PixelFormat_BGR8, pixels.data()); }},
        {"a copy", [&] { return Image::Create(source); }},
        {"a conversion", [&] { return source->Convert(PixelFormat_Mono8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t images = quorvane_sim_live_objects("Image"), pointers = quorvane_sim_live_objects("ImagePtr");
        int failures = 0;
        for (long allowed = 0; allowed < 1000; ++allowed) {
            t_allocationsBeforeFailure = allowed;
            const Error error = quortest::ErrorOf([&] { c.make(); });
            const bool failed = t_allocationsBeforeFailure == -1;  // the allocation failed (and was reached)
            t_allocationsBeforeFailure = -1;
            EXPECT_EQ(quorvane_sim_live_objects("Image"), images) << "after " << allowed << " allocations";
            EXPECT_EQ(quorvane_sim_live_objects("ImagePtr"), pointers) << "after " << allowed << " allocations";
            if (!failed) {
                EXPECT_EQ(error, QUORVANE_ERR_SUCCESS);
                break;
            }
            EXPECT_EQ(error, QUORVANE_ERR_OUT_OF_MEMORY) << "after " << allowed << " allocations";
            ++failures;
        }
        EXPECT_GE(failures, 2) << "the making allocates the image and its pointer";
    }
}
