// A test hook of the simulation: delivers a burst of image events from an SDK
// thread as fast as the registered handlers take them, to measure delivery.
#include <chrono>
#include <thread>

#include "device/DeviceInternal.h"
#include "Quorvane/QuorDevice.h"
#include "image/ImageInternal.h"

// Looks up the simulated camera with the given serial and makes one 8×8 Mono8 image. On a separate
// thread it hands that same image to the registry count times as an image event from the camera's
// source, and each delivery calls OnImageEvent on the matching registrations. It returns the
// nanoseconds the loop took, measured with steady_clock, or QUORVANE_ERR_INVALID_ID when no camera
// matches, or the error code of a thrown exception. The thread is joined before returning, so its
// by-reference captures of image, count and elapsed stay valid throughout.
extern "C" QUORVANE_API int64_t quorvane_sim_image_event_burst(uint64_t serial, uint64_t count) {
    using namespace Quorvane;
    try {
        std::shared_ptr<device::SimCamera> sim = device::World::Get().Find(serial);
        if (!sim || !sim->camera) return QUORVANE_ERR_INVALID_ID;
        const void* source = device::CameraSource(static_cast<ICameraBase*>(sim->camera.get()));
        ImageFactory::Geometry g;
        g.width = 8;
        g.height = 8;
        g.pixelFormat = PixelFormat_Mono8;
        uint8_t* buffer = nullptr;
        ImagePtr image = ImageFactory::NewImage(g, 0, 0, &buffer);
        int64_t elapsed = 0;
        std::thread sdk_thread([&] {
            device::Event event{device::KIND_IMAGE, {}, 0, {}};
            auto start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < count; ++i)
                device::Registry::Get().Deliver({source}, event,
                                                [&](const device::Registration& r) { r.image->OnImageEvent(image); });
            elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                          .count();
        });
        sdk_thread.join();
        return elapsed;
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return QUORVANE_ERR_ERROR;
    }
}
