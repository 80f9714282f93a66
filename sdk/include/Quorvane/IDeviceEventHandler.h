// Interface of handlers that receive a camera's device events.
#pragma once
#include <cstdint>
#include "EventHandler.h"
#include "GenICam/gcstring.h"

namespace Quorvane {

class QUORVANE_API IDeviceEventHandler : public virtual EventHandler {
public:
    virtual ~IDeviceEventHandler();
    virtual void OnDeviceEvent(GenICam::gcstring eventName) = 0;
    // Id and name of the event being delivered.
    virtual uint64_t GetDeviceEventId() const = 0;
    virtual GenICam::gcstring GetDeviceEventName() const = 0;

protected:
    IDeviceEventHandler();
};

} // namespace Quorvane
