// Base class for arrival handlers: derive and implement OnDeviceArrival.
#pragma once
#include "IDeviceArrivalEventHandler.h"

namespace Quorvane {

class QUORVANE_API DeviceArrivalEventHandler : public IDeviceArrivalEventHandler {
public:
    DeviceArrivalEventHandler();
    virtual ~DeviceArrivalEventHandler();
    virtual void OnDeviceArrival(uint64_t serialNumber) = 0;
};

} // namespace Quorvane
