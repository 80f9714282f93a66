// The simulated hardware behind the device layer: interfaces and the cameras
// plugged into them. One world per process; it outlives every system.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "Quorvane/ActionCommand.h"
#include "Quorvane/SmartPointers.h"

namespace Quorvane {
namespace device {

// A camera model the simulation can plug in (one row of the model table).
struct CameraModel {
    const char* name;
    const char* vendor;
    int64_t sensorWidth;
    int64_t sensorHeight;
    bool color;
    const char* firmwareVersion; // as shipped
};
// The model of that name, or null.
const CameraModel* FindModel(const std::string& name);
const CameraModel& DefaultModel(size_t index);

// One simulated camera as the hardware knows it.
struct SimCamera {
    uint64_t serial = 0;
    std::string serialText;
    const CameraModel* model = nullptr;
    std::string uniqueId;
    unsigned interfaceIndex = 0;
    uint32_t ipAddress = 0;
    std::atomic<bool> present{true};
    std::mutex mutex;             // guards firmwareVersion
    std::string firmwareVersion;
    CameraPtr camera;             // the SDK's camera object; dropped when unplugged
};

class World {
public:
    static World& Get();

    std::vector<InterfacePtr> Interfaces();
    // Present cameras, of one interface or (index -1) of all.
    std::vector<std::shared_ptr<SimCamera>> Cameras(int interfaceIndex = -1);
    std::shared_ptr<SimCamera> Find(uint64_t serial);
    // Bumped whenever a camera comes or goes.
    uint64_t Generation() const { return m_generation.load(); }

    // Plugs in a camera of the model on the interface; returns its serial number.
    // Throws QUORVANE_ERR_INVALID_PARAMETER for an unknown model or interface.
    uint64_t AddCamera(const std::string& model, unsigned interfaceIndex);
    // Unplugs the camera; throws QUORVANE_ERR_INVALID_ID when no such camera is present.
    void RemoveCamera(uint64_t serial);

private:
    World();
    struct Impl;
    Impl* m_impl;
    std::atomic<uint64_t> m_generation{0};
};

// Internal views of the SDK objects.
const std::string& SerialOf(const Camera* camera);
// Source keys under which handlers register on an interface or a camera.
const void* InterfaceSource(unsigned interfaceIndex);
const void* CameraSource(const ICameraBase* camera);
// Makes the SDK objects of the simulation.
CameraPtr MakeCamera(const std::shared_ptr<SimCamera>& sim);
InterfacePtr MakeInterface(unsigned index);
// Called when the camera is unplugged: stops it and makes it invalid.
void CameraUnplugged(Camera* camera);
// The camera's firmware version changed: its node maps show the new one.
void CameraFirmwareChanged(Camera* camera);
// True when the camera is initialised or has images out.
bool CameraInUse(Camera* camera);
// Answers an action command for one camera; false when the camera does not take it.
bool CameraAction(Camera* camera, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                  unsigned long long actionTime, int32_t& status);
// Sends an action command to the cameras of one interface (or, with -1, all)
// and stores at most *pResultSize answers; *pResultSize becomes the number stored.
void SendAction(int interfaceIndex, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                unsigned long long actionTime, unsigned int* pResultSize, ActionCommandResult* results);

} // namespace device
} // namespace Quorvane

// Test hooks of the simulation, callable from C and from Python's ctypes.
extern "C" {
// Plugs in a camera of the named model (null: the first default model) on the
// interface; returns its serial number, or a negative Quorvane error code.
QUORVANE_API int64_t quorvane_sim_add_camera(const char* model, unsigned int interfaceIndex);
// Unplugs the camera; returns 0, or a negative Quorvane error code.
QUORVANE_API int quorvane_sim_remove_camera(uint64_t serial);
// Waits until the SDK's event thread has delivered every event queued so far.
QUORVANE_API void quorvane_sim_flush_events(void);
// The camera's firmware version text into buf (NUL-terminated, cut to size);
// returns 0, or a negative Quorvane error code.
QUORVANE_API int quorvane_sim_firmware_version(uint64_t serial, char* buf, size_t size);
// Delivers `count` image events of one small image to the camera's image
// handlers on an SDK thread; returns the nanoseconds it took, or a negative
// Quorvane error code.
QUORVANE_API int64_t quorvane_sim_image_event_burst(uint64_t serial, uint64_t count);
}
