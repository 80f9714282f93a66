// Base class for interface handlers: derive and implement both methods.
#pragma once
#include "IInterfaceEventHandler.h"

namespace Quorvane {

class QUORVANE_API InterfaceEventHandler : public IInterfaceEventHandler {
public:
    InterfaceEventHandler();
    virtual ~InterfaceEventHandler();
    virtual void OnDeviceArrival(uint64_t serialNumber) = 0;
    virtual void OnDeviceRemoval(uint64_t serialNumber) = 0;
};

} // namespace Quorvane
