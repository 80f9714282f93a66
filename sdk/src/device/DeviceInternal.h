// Internal interface of the device layer, shared by its sources and the only
// header of the layer that other parts of the SDK (the firmware updater, the
// SDK's tests) include: the simulated hardware, the event machinery and log,
// node map helpers, firmware installation and the test hooks.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "Quorvane/ActionCommand.h"
#include "Quorvane/EventHandler.h"
#include "Quorvane/ImageDefs.h"
#include "Quorvane/QuorDefs.h"
#include "Quorvane/SmartPointers.h"
#include "core/CoreInternal.h"
#include "genapi/Internal.h"

namespace Quorvane {
class IImageEventHandler;
class ILoggingEventHandler;
class IDeviceEventHandler;
class IDeviceArrivalEventHandler;
class IDeviceRemovalEventHandler;

namespace device {

// ---------------------------------------------------------------- simulated hardware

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
    // A transmission fault the next faultFrames frames carry (quorvane_sim_image_status).
    std::atomic<int32_t> faultStatus{0};
    std::atomic<uint64_t> faultFrames{0};
};

// The stream values of the next frame of a camera: IMAGE_NO_ERROR, complete
// and all of its bytes, unless a simulated fault is due (Faults.cpp).
struct FrameStatus {
    ImageStatus status = IMAGE_NO_ERROR;
    bool incomplete = false;
    size_t validPayloadSize = 0;
};
FrameStatus NextFrameStatus(SimCamera& sim, size_t imageSize);

// The interfaces and cameras of the simulation. One world per process; it
// outlives every system.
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
// The level applied to one of the camera's lines from outside (quorvane_sim_set_line).
void CameraInputLine(Camera* camera, unsigned line, bool level);
// Answers an action command for one camera; false when the camera does not take it.
bool CameraAction(Camera* camera, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                  unsigned long long actionTime, int32_t& status);
// The object behind one of the camera's feature members, at the address of its
// most derived class; null for a name that is no member.
const void* FeatureObject(Camera& camera, const std::string& member);
// Sends an action command to the cameras of one interface (or, with -1, all)
// and stores at most *pResultSize answers; *pResultSize becomes the number stored.
void SendAction(int interfaceIndex, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                unsigned long long actionTime, unsigned int* pResultSize, ActionCommandResult* results);

// ---------------------------------------------------------------- transport-layer node maps

// A camera's device module: its addressing, instance and location, and its
// access status (PublishDeviceAccess alone: open after Init, not after DeInit).
void PublishDeviceTransportLayer(const SimCamera& sim, const GenApi::INodeMap* tlDevice);
void PublishDeviceAccess(const GenApi::INodeMap* tlDevice, bool open);
// An interface's addressing, and the list of devices it reaches (DeviceCount,
// and the Device* features per DeviceSelector).
void PublishInterfaceTransportLayer(unsigned index, const GenApi::INodeMap* tlInterface);
void PublishInterfaceDevices(const GenApi::INodeMap* tlInterface,
                             const std::vector<std::shared_ptr<SimCamera>>& cameras);
// The system's list of interfaces (the Interface* features per InterfaceSelector).
void PublishSystemInterfaces(const GenApi::INodeMap* tlSystem, const std::vector<InterfacePtr>& interfaces);

// ---------------------------------------------------------------- firmware (the updater library's view)

struct FirmwareTarget {
    uint64_t serial;
    std::string model;
    std::string version;
    bool inUse; // initialised, or images of it still held
};

// The cameras present now.
QUORVANE_API std::vector<FirmwareTarget> ListFirmwareTargets();
// Installs a new firmware version on the camera; throws QUORVANE_ERR_INVALID_ID
// when it is no longer present and QUORVANE_ERR_BUSY when it is in use.
QUORVANE_API void InstallFirmware(uint64_t serial, const std::string& version);

// ---------------------------------------------------------------- events

// What a registration receives.
enum EventKind : unsigned {
    KIND_IMAGE = 1u,
    KIND_DEVICE = 2u,
    KIND_ARRIVAL = 4u,
    KIND_REMOVAL = 8u,
    KIND_LOG = 16u,
};

// Sources that are not an SDK object of their own.
const void* SystemSource();        // system-wide arrival/removal
const void* LogSource();           // logging handlers
const void* AllInterfacesSource(); // handlers the system put on every interface

// One registration: the handler and its interfaces, found once when it was registered.
struct Registration {
    uint64_t id;
    const void* source;
    unsigned kinds;
    std::string eventName; // device events: only this one when not empty
    EventHandler* handler;
    IImageEventHandler* image;
    ILoggingEventHandler* log;
    IDeviceEventHandler* device;
    IDeviceArrivalEventHandler* arrival;
    IDeviceRemovalEventHandler* removal;
};

// The event being delivered on this thread, read by the handler's accessors.
struct Delivery {
    const EventHandler* handler = nullptr;
    const std::vector<uint8_t>* payload = nullptr;
    uint64_t eventId = 0;
    const std::string* eventName = nullptr;
};
const Delivery* CurrentDelivery(const EventHandler* handler);

// Event payload of one event, shared by all its deliveries.
struct Event {
    EventKind kind;
    std::vector<uint8_t> payload;
    uint64_t eventId = 0;
    std::string eventName;
};

class Registry {
public:
    static Registry& Get();

    // Registers the handler at the source for the kinds among `accepted` that it
    // implements. Throws QUORVANE_ERR_INVALID_PARAMETER when it implements none
    // or is already registered there.
    void Register(const void* source, EventHandler& handler, unsigned accepted, const std::string& eventName = {});
    // Removes the handler's registrations at the source and waits for its calls
    // running on other threads. Throws QUORVANE_ERR_INVALID_PARAMETER when it
    // has none there.
    void Unregister(const void* source, EventHandler& handler);
    // Removes every registration of the kinds at the source, waiting as above.
    void UnregisterAll(const void* source, unsigned kinds);
    // The handler is going away: forget it everywhere and wait for its calls.
    void Forget(const EventHandler* handler) noexcept;
    bool HasAny(const void* source, unsigned kind);

    // Delivers the event to every registration at one of the sources that takes
    // its kind, calling `call` for each. Exceptions of a handler are caught and
    // reported; they never leave this function.
    // Delivers to the registrations of the sources; `upTo` leaves out those made
    // after the event happened (an event queued for later delivery belongs to
    // the registrations of its time: see NewestId).
    void Deliver(const std::vector<const void*>& sources, const Event& event,
                 const std::function<void(const Registration&)>& call, uint64_t upTo = UINT64_MAX);
    uint64_t NewestId();

private:
    Registry() = default;
    struct Impl;
    struct InFlight;
    Impl& impl();
};

// The SDK's event thread: tasks run one after another, in order.
void Post(std::function<void()> task);
// Waits until every task posted before the call has run (no-op on the event thread).
void FlushEvents();

// ---------------------------------------------------------------- the log

// Records at the level or more severe are delivered to the logging handlers on
// the event thread.
void Log(QuorvaneLogLevel priority, const std::string& category, const std::string& message,
         const std::string& ndc = std::string());
void SetLogLevel(QuorvaneLogLevel level);
QuorvaneLogLevel GetLogLevel();
// Names the calling SDK thread in log records.
void SetThreadName(const std::string& name);

// The SDK's own log record behind a LoggingEventData.
struct LogRecord {
    std::string category, message, ndc, threadName, timestamp, priorityName;
    int priority = 0;
};

// Priority names of the log levels.
const char* LogLevelName(int priority);

// ---------------------------------------------------------------- node maps

using NodeMapHolder = std::unique_ptr<GenApi::NodeMap>;

// Loads a shipped description; on failure logs it and returns null with the
// reason in `error`.
NodeMapHolder LoadDescription(const char* description, GenApi::IPort* port, const std::string& deviceName,
                              std::string& error);

// Writes a feature the description may not have; a missing feature is skipped.
void SetIfPresent(const GenApi::INodeMap* map, const char* name, const std::string& value);
void SetIfPresent(const GenApi::INodeMap* map, const char* name, int64_t value);
void SetFloatIfPresent(const GenApi::INodeMap* map, const char* name, double value);

// Reads a feature with a fallback for a missing or unreadable one.
int64_t IntOr(const GenApi::INodeMap* map, const char* name, int64_t fallback);
double FloatOr(const GenApi::INodeMap* map, const char* name, double fallback);
std::string StringOr(const GenApi::INodeMap* map, const char* name, const std::string& fallback);

} // namespace device

// SDK-internal: binds the transport-layer set an owner holds to the owner's node
// map (a null map leaves it referring to nothing).
struct TransportLayerAccess {
    template <class Set> static void Bind(Set& set, GenApi::INodeMap* map) {
        if (map) set = *map;
    }
};

// SDK-internal access to the private state of an event handler.
struct EventHandlerAccess {
    // Kept for reads of the id and name after the delivery has ended.
    static void RememberDeviceEvent(EventHandler& handler, uint64_t id, const std::string& name);
    // The event being delivered to the handler on this thread, else the last one.
    static void LastDeviceEvent(const EventHandler& handler, uint64_t& id, std::string& name);
};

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
// How many objects of a kind are alive in the SDK now: "CameraList",
// "InterfaceList", "Image", "gcstring", or the smart pointer objects (not what
// they point to) "CameraPtr", "ImagePtr", "InterfacePtr", "SystemPtr",
// "LoggingEventDataPtr", the transport-layer sets "TransportLayerSystem",
// "TransportLayerInterface", "TransportLayerDevice", "TransportLayerStream";
// -1 for any other name or null.
QUORVANE_API int64_t quorvane_sim_live_objects(const char* kind);
// The camera's next `frames` frames arrive with this image status (an
// ImageStatus value); those whose status stands for lost data are incomplete,
// with half of their bytes as valid payload. Returns 0, or a negative Quorvane
// error code.
QUORVANE_API int quorvane_sim_image_status(uint64_t serial, int32_t status, uint64_t frames);
// The object one of the camera's feature members refers to, at the address of
// its most derived class (an IntegerNode, a FloatNode, ...); 0 when there is no
// such camera or member.
QUORVANE_API uintptr_t quorvane_sim_feature_object(uint64_t serial, const char* member);
// Sets a feature of an initialised camera from its text, as the camera's node
// map's FromString does (a command is executed); returns 0, or a negative Quorvane or
// GenICam error code.
QUORVANE_API int quorvane_sim_set_feature(uint64_t serial, const char* name, const char* value);
// Applies a level (0 low, otherwise high) to one of the lines 0 to 3 of an
// initialised camera from outside, as a signal wired to it would; an input
// line's status follows it (inverted by LineInverter) and its edges fire what
// they are the source of. Returns 0, or a negative Quorvane error code.
QUORVANE_API int quorvane_sim_set_line(uint64_t serial, unsigned int line, int level);
}
