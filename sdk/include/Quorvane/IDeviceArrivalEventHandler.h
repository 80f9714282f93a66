// Interface of handlers told when a camera appears.
#pragma once
#include <cstdint>
#include "EventHandler.h"

namespace Quorvane {

class QUORVANE_API IDeviceArrivalEventHandler : public virtual EventHandler {
public:
    virtual ~IDeviceArrivalEventHandler();
    virtual void OnDeviceArrival(uint64_t serialNumber) = 0;

protected:
    IDeviceArrivalEventHandler();
};

} // namespace Quorvane
