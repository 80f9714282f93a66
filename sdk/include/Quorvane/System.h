// The SDK's system: one per process, reached through System::GetInstance().
#pragma once
#include "ISystem.h"

namespace Quorvane {

struct SystemData;

class QUORVANE_API System : public ISystem {
public:
    // The process's system; made on first use and after ReleaseInstance.
    static SystemPtr GetInstance();

    virtual ~System();
    // Counterpart of GetInstance: once the instance is released, the next GetInstance call makes a
    // new system.
    virtual void ReleaseInstance();
    virtual InterfaceList GetInterfaces(bool updateInterface = true);
    // Both flags default to true and are positional, so a call with one argument sets
    // updateInterfaces only, and updateCameras cannot be given without it.
    virtual CameraList GetCameras(bool updateInterfaces = true, bool updateCameras = true);
    virtual bool UpdateCameras(bool updateInterfaces = true);
    virtual void UpdateInterfaceList();
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister);
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister);
    virtual void RegisterInterfaceEventHandler(EventHandler& evtHandlerToRegister, bool updateInterface = true);
    virtual void UnregisterInterfaceEventHandler(EventHandler& evtHandlerToUnregister);
    virtual void RegisterLoggingEventHandler(LoggingEventHandler& handler);
    virtual void UnregisterAllLoggingEventHandlers();
    virtual void UnregisterLoggingEventHandler(LoggingEventHandler& handler);
    virtual void SetLoggingEventPriorityLevel(QuorvaneLogLevel level);
    virtual QuorvaneLogLevel GetLoggingEventPriorityLevel();
    virtual bool IsInUse();
    virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                   unsigned long long actionTime = 0, unsigned int* pResultSize = 0,
                                   ActionCommandResult results[] = 0);
    virtual LibraryVersion GetLibraryVersion();
    virtual GenApi::INodeMap& GetTLNodeMap() const;

protected:
    friend struct SystemData;
    // Protected, with SystemData as friend: code other than SystemData and derived classes reaches
    // the system only through GetInstance.
    System();
    // Pointer to the private record, of type SystemData; being a friend, that record can reach
    // this class's protected members, the constructor included.
    SystemData* m_pSystemData;
};

} // namespace Quorvane
