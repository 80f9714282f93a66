// Interface of handlers told when cameras appear on or disappear from an interface.
#pragma once
#include "IDeviceArrivalEventHandler.h"
#include "IDeviceRemovalEventHandler.h"

namespace Quorvane {

class QUORVANE_API IInterfaceEventHandler : public virtual IDeviceArrivalEventHandler,
                                            public virtual IDeviceRemovalEventHandler {
public:
    virtual ~IInterfaceEventHandler();
    virtual void OnDeviceArrival(uint64_t serialNumber) = 0;
    virtual void OnDeviceRemoval(uint64_t serialNumber) = 0;

protected:
    IInterfaceEventHandler();
};

} // namespace Quorvane
