// Interface of handlers that receive the SDK's log records.
#pragma once
#include "EventHandler.h"
#include "SmartPointers.h"

namespace Quorvane {

class QUORVANE_API ILoggingEventHandler : public virtual EventHandler {
public:
    virtual ~ILoggingEventHandler();
    virtual void OnLogEvent(LoggingEventDataPtr eventPtr) = 0;

protected:
    ILoggingEventHandler();
};

} // namespace Quorvane
