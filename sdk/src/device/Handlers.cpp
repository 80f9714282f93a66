// The event handler classes and log records.
#include <atomic>
#include <mutex>

#include "Quorvane/DeviceArrivalEventHandler.h"
#include "Quorvane/DeviceEventHandler.h"
#include "Quorvane/DeviceRemovalEventHandler.h"
#include "Quorvane/ImageEventHandler.h"
#include "Quorvane/InterfaceEventHandler.h"
#include "Quorvane/LoggingEventData.h"
#include "Quorvane/LoggingEventHandler.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

// Private state behind each EventHandler's pointer. The event type is atomic, so SetEventType and
// GetEventType take no lock; the mutex guards only the last event's id and name.
struct EventHandlerData {
    std::atomic<int32_t> eventType{QUORVANE_EVENT_UNKNOWN};
    // The last device event delivered, for reads outside a delivery.
    std::mutex mutex;
    uint64_t lastEventId = 0;
    std::string lastEventName;
};

// Both fields are written under the handler's mutex, so a reader in LastDeviceEvent on another
// thread gets the id and name of the same event, never one from each.
void EventHandlerAccess::RememberDeviceEvent(EventHandler& handler, uint64_t id, const std::string& name) {
    std::lock_guard<std::mutex> lock(handler.m_pEventHandlerData->mutex);
    handler.m_pEventHandlerData->lastEventId = id;
    handler.m_pEventHandlerData->lastEventName = name;
}

// A delivery that is current for this handler on the calling thread takes precedence over the
// stored pair; such a delivery without a name yields an empty string. Only when no delivery is
// found is the remembered pair read, under the lock.
void EventHandlerAccess::LastDeviceEvent(const EventHandler& handler, uint64_t& id, std::string& name) {
    if (const device::Delivery* d = device::CurrentDelivery(&handler)) {
        id = d->eventId;
        name = d->eventName ? *d->eventName : std::string();
        return;
    }
    std::lock_guard<std::mutex> lock(handler.m_pEventHandlerData->mutex);
    id = handler.m_pEventHandlerData->lastEventId;
    name = handler.m_pEventHandlerData->lastEventName;
}

// Each handler owns its EventHandlerData, which is freed in the destructor.
EventHandler::EventHandler() : m_pEventHandlerData(new EventHandlerData) {}

EventHandler::~EventHandler() {
    // The handler is forgotten by the registry before its data is deleted, so the registry no
    // longer holds this handler while its state is freed.
    DetachFromSDK();
    delete m_pEventHandlerData;
}

void EventHandler::DetachFromSDK() noexcept { device::Registry::Get().Forget(this); }

void EventHandler::SetEventType(EventType eventType) { m_pEventHandlerData->eventType.store(eventType); }

EventType EventHandler::GetEventType() const {
    return static_cast<EventType>(m_pEventHandlerData->eventType.load());
}

// Nonzero only while a delivery for this handler is current on this thread and carries a payload;
// otherwise 0.
const size_t EventHandler::GetEventPayloadDataSize() const {
    const device::Delivery* d = device::CurrentDelivery(this);
    return d && d->payload ? d->payload->size() : 0;
}

const void* EventHandler::GetEventPayloadData() const {
    // A static byte gives a non-null pointer when there is no delivery, no payload or an empty
    // payload, so callers always get an address to pair with a size of 0.
    static const uint8_t empty = 0;
    const device::Delivery* d = device::CurrentDelivery(this);
    return d && d->payload && !d->payload->empty() ? d->payload->data() : &empty;
}

// The interfaces have nothing of their own to set up or tear down.
#define QUOR_HANDLER_INTERFACE(Name) \
    Name::Name() {}                  \
    Name::~Name() {}
QUOR_HANDLER_INTERFACE(IImageEventHandler)
QUOR_HANDLER_INTERFACE(ILoggingEventHandler)
QUOR_HANDLER_INTERFACE(IDeviceEventHandler)
QUOR_HANDLER_INTERFACE(IDeviceArrivalEventHandler)
QUOR_HANDLER_INTERFACE(IDeviceRemovalEventHandler)
QUOR_HANDLER_INTERFACE(IInterfaceEventHandler)
#undef QUOR_HANDLER_INTERFACE

// The handler classes: each names the events it serves and, being the first
// of the SDK's destructors to run, takes itself out of the registries before
// its parts go away.
#define QUOR_HANDLER_CLASS(Name, Type) \
    Name::Name() { SetEventType(Type); } \
    Name::~Name() { DetachFromSDK(); }
QUOR_HANDLER_CLASS(ImageEventHandler, QUORVANE_EVENT_NEW_BUFFER)
QUOR_HANDLER_CLASS(LoggingEventHandler, QUORVANE_EVENT_LOGGING_EVENT)
QUOR_HANDLER_CLASS(DeviceEventHandler, QUORVANE_EVENT_DEVICE)
QUOR_HANDLER_CLASS(DeviceArrivalEventHandler, QUORVANE_EVENT_ARRIVAL_REMOVAL)
QUOR_HANDLER_CLASS(DeviceRemovalEventHandler, QUORVANE_EVENT_ARRIVAL_REMOVAL)
QUOR_HANDLER_CLASS(InterfaceEventHandler, QUORVANE_EVENT_INTERFACE_ARRIVAL_REMOVAL)
#undef QUOR_HANDLER_CLASS

uint64_t DeviceEventHandler::GetDeviceEventId() const {
    // Both device-event getters fetch the pair through LastDeviceEvent and keep only their half,
    // so they follow the same delivery-first rule.
    uint64_t id;
    std::string name;
    EventHandlerAccess::LastDeviceEvent(*this, id, name);
    return id;
}

GenICam::gcstring DeviceEventHandler::GetDeviceEventName() const {
    uint64_t id;
    std::string name;
    EventHandlerAccess::LastDeviceEvent(*this, id, name);
    // The name is copied with its explicit length, so the result keeps every byte of the string,
    // not just those up to a first zero byte.
    return GenICam::gcstring(name.c_str(), name.size());
}

// ---------------------------------------------------------------- log records

namespace {
// A null record pointer is turned into QUORVANE_ERR_INVALID_HANDLE instead of a dereference; every
// getter below goes through this check.
const device::LogRecord& Record(const void* p) {
    if (!p) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "The log record is empty.");
    return *static_cast<const device::LogRecord*>(p);
}
} // namespace

// The object takes ownership of the record it is handed.
LoggingEventData::LoggingEventData(void* data) : m_pLoggingEventData(data) {}
// The record is deleted as a device::LogRecord, so the pointer given to the constructor must come
// from a new device::LogRecord. The strings returned by the getters live only as long as this
// object.
LoggingEventData::~LoggingEventData() { delete static_cast<device::LogRecord*>(m_pLoggingEventData); }
const char* LoggingEventData::GetCategoryName() const { return Record(m_pLoggingEventData).category.c_str(); }
const char* LoggingEventData::GetLogMessage() const { return Record(m_pLoggingEventData).message.c_str(); }
const char* LoggingEventData::GetNDC() const { return Record(m_pLoggingEventData).ndc.c_str(); }
const int LoggingEventData::GetPriority() const { return Record(m_pLoggingEventData).priority; }
const char* LoggingEventData::GetThreadName() const { return Record(m_pLoggingEventData).threadName.c_str(); }
const char* LoggingEventData::GetTimestamp() const { return Record(m_pLoggingEventData).timestamp.c_str(); }
const char* LoggingEventData::GetPriorityName() const { return Record(m_pLoggingEventData).priorityName.c_str(); }

} // namespace Quorvane
