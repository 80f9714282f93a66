// Base class for logging handlers: derive and implement OnLogEvent.
#pragma once
#include "ILoggingEventHandler.h"

namespace Quorvane {

class QUORVANE_API LoggingEventHandler : public ILoggingEventHandler {
public:
    LoggingEventHandler();
    virtual ~LoggingEventHandler();
    virtual void OnLogEvent(LoggingEventDataPtr eventPtr) = 0;
};

} // namespace Quorvane
