// Simulated transmission faults: a test hook makes the next frames of a
// camera arrive with an image status other than IMAGE_NO_ERROR.
#include "device/DeviceInternal.h"
#include "Quorvane/Exception.h"

namespace Quorvane {
namespace device {

FrameStatus NextFrameStatus(SimCamera& sim, size_t imageSize) {
    FrameStatus fs;
    fs.validPayloadSize = imageSize;
    uint64_t left = sim.faultFrames.load();
    while (left > 0 && !sim.faultFrames.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) return fs;
    fs.status = static_cast<ImageStatus>(sim.faultStatus.load());
    switch (fs.status) {
    // Faults that lose part of the frame's data: half of it arrives.
    case IMAGE_MISSING_PACKETS:
    case IMAGE_PACKETID_INCONSISTENT:
    case IMAGE_MISSING_LEADER:
    case IMAGE_MISSING_TRAILER:
    case IMAGE_DATA_INCOMPLETE:
        fs.incomplete = true;
        fs.validPayloadSize = imageSize / 2;
        break;
    default: break;
    }
    return fs;
}

} // namespace device
} // namespace Quorvane

extern "C" QUORVANE_API int quorvane_sim_image_status(uint64_t serial, int32_t status, uint64_t frames) {
    using namespace Quorvane;
    if (status < IMAGE_UNKNOWN_ERROR || status > IMAGE_NO_SYSTEM_RESOURCES) return QUORVANE_ERR_INVALID_PARAMETER;
    try {
        std::shared_ptr<device::SimCamera> sim = device::World::Get().Find(serial);
        if (!sim) return QUORVANE_ERR_INVALID_ID;
        sim->faultStatus.store(status);
        sim->faultFrames.store(frames);
        return 0;
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return QUORVANE_ERR_ERROR;
    }
}
