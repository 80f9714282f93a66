// Base class for removal handlers: derive and implement OnDeviceRemoval.
#pragma once
#include "IDeviceRemovalEventHandler.h"

namespace Quorvane {

class QUORVANE_API DeviceRemovalEventHandler : public IDeviceRemovalEventHandler {
public:
    DeviceRemovalEventHandler();
    virtual ~DeviceRemovalEventHandler();
    virtual void OnDeviceRemoval(uint64_t serialNumber) = 0;
};

} // namespace Quorvane
