// The common base of every event handler: the kind of event it serves and the
// payload of the event being delivered.
//
// Handlers are registered by reference; the SDK never owns them. The SDK may
// call a handler on any of its threads. A handler that is destroyed while it is
// still registered is unregistered first, and its destruction waits until calls
// already running on other threads have returned. An exception thrown by a
// handler on an SDK thread is caught and logged by the SDK.
#pragma once
#include <cstddef>
#include "QuorDefs.h"

namespace Quorvane {

struct EventHandlerData;

class QUORVANE_API EventHandler {
public:
    virtual ~EventHandler();

    void SetEventType(EventType eventType);
    EventType GetEventType() const;
    // The payload of the event being delivered (empty outside a delivery).
    const size_t GetEventPayloadDataSize() const;
    const void* GetEventPayloadData() const;

protected:
    EventHandler();
    // SDK-internal: take the handler out of every registry and wait for calls
    // running on other threads; called by the handler classes' destructors.
    void DetachFromSDK() noexcept;

private:
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;
    friend struct EventHandlerAccess;
    EventHandlerData* m_pEventHandlerData;
};

} // namespace Quorvane
