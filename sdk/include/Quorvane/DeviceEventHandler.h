// Base class for device event handlers: derive and implement OnDeviceEvent.
// GetDeviceEventId and GetDeviceEventName report the event being delivered.
#pragma once
#include "IDeviceEventHandler.h"

namespace Quorvane {

class QUORVANE_API DeviceEventHandler : public IDeviceEventHandler {
public:
    DeviceEventHandler();
    virtual ~DeviceEventHandler();
    virtual void OnDeviceEvent(GenICam::gcstring eventName) = 0;
    virtual uint64_t GetDeviceEventId() const;
    virtual GenICam::gcstring GetDeviceEventName() const;
};

} // namespace Quorvane
