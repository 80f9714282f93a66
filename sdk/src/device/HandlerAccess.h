// SDK-internal access to the private state of an event handler.
#pragma once
#include <cstdint>
#include <string>
#include "Quorvane/EventHandler.h"

namespace Quorvane {

struct EventHandlerAccess {
    // Kept for reads of the id and name after the delivery has ended.
    static void RememberDeviceEvent(EventHandler& handler, uint64_t id, const std::string& name);
    // The event being delivered to the handler on this thread, else the last one.
    static void LastDeviceEvent(const EventHandler& handler, uint64_t& id, std::string& name);
};

} // namespace Quorvane
