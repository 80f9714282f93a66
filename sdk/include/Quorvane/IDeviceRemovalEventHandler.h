// Interface of handlers told when a camera disappears.
#pragma once
#include <cstdint>
#include "EventHandler.h"

namespace Quorvane {

class QUORVANE_API IDeviceRemovalEventHandler : public virtual EventHandler {
public:
    virtual ~IDeviceRemovalEventHandler();
    virtual void OnDeviceRemoval(uint64_t serialNumber) = 0;

protected:
    IDeviceRemovalEventHandler();
};

} // namespace Quorvane
