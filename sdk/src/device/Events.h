// Event machinery of the device layer: the registry of handlers, the SDK's
// event thread, the per-call delivery context and the log.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "Quorvane/QuorDefs.h"

namespace Quorvane {
class EventHandler;
class IImageEventHandler;
class ILoggingEventHandler;
class IDeviceEventHandler;
class IDeviceArrivalEventHandler;
class IDeviceRemovalEventHandler;

namespace device {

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
    void Deliver(const std::vector<const void*>& sources, const Event& event,
                 const std::function<void(const Registration&)>& call) noexcept;

private:
    Registry() = default;
    struct Impl;
    Impl& impl();
};

// The SDK's event thread: tasks run one after another, in order.
void Post(std::function<void()> task);
// Waits until every task posted before the call has run (no-op on the event thread).
void FlushEvents();

// The log. Records at the level or more severe are delivered to the logging
// handlers on the event thread.
void Log(QuorvaneLogLevel priority, const std::string& category, const std::string& message,
         const std::string& ndc = std::string());
void SetLogLevel(QuorvaneLogLevel level);
QuorvaneLogLevel GetLogLevel();
// Names the calling SDK thread in log records.
void SetThreadName(const std::string& name);

} // namespace device
} // namespace Quorvane

namespace Quorvane {
namespace device {

// The SDK's own log record behind a LoggingEventData.
struct LogRecord {
    std::string category, message, ndc, threadName, timestamp, priorityName;
    int priority = 0;
};

// Priority names of the log levels.
const char* LogLevelName(int priority);

} // namespace device
} // namespace Quorvane
