// One log record handed to the logging event handlers.
#pragma once
#include "QuorDefs.h"

namespace Quorvane {

class QUORVANE_API LoggingEventData {
public:
    // SDK-internal: wraps the SDK's own record (takes ownership of it).
    explicit LoggingEventData(void* data);
    ~LoggingEventData();
    LoggingEventData(const LoggingEventData&) = delete;
    LoggingEventData& operator=(const LoggingEventData&) = delete;

    const char* GetCategoryName() const;
    const char* GetLogMessage() const;
    const char* GetNDC() const;
    const int GetPriority() const;
    const char* GetThreadName() const;
    const char* GetTimestamp() const;
    const char* GetPriorityName() const;

private:
    void* m_pLoggingEventData;
};

} // namespace Quorvane
