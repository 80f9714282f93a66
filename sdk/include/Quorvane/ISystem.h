// The process-wide root of the device layer.
#pragma once
#include "ActionCommand.h"
#include "CameraList.h"
#include "EventHandler.h"
#include "InterfaceList.h"
#include "LibraryVersion.h"
#include "LoggingEventHandler.h"
#include "TransportLayerSystem.h"

namespace Quorvane {
namespace GenApi { class INodeMap; }

class QUORVANE_API ISystem {
public:
    virtual ~ISystem();
    // Gives up the process's system; fails with QUORVANE_ERR_RESOURCE_IN_USE
    // while a camera is initialised or images are in use.
    virtual void ReleaseInstance() = 0;
    virtual InterfaceList GetInterfaces(bool updateInterface = true) = 0;
    virtual CameraList GetCameras(bool updateInterfaces = true, bool updateCameras = true) = 0;
    // Rescans; true when the cameras changed.
    virtual bool UpdateCameras(bool updateInterfaces = true) = 0;
    virtual void UpdateInterfaceList() = 0;
    // Arrival, removal and interface handlers for cameras on any interface.
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister) = 0;
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister) = 0;
    // Registers the handler on every interface (interfaces found later included).
    virtual void RegisterInterfaceEventHandler(EventHandler& evtHandlerToRegister, bool updateInterface = true) = 0;
    virtual void UnregisterInterfaceEventHandler(EventHandler& evtHandlerToUnregister) = 0;
    virtual void RegisterLoggingEventHandler(LoggingEventHandler& handler) = 0;
    virtual void UnregisterAllLoggingEventHandlers() = 0;
    virtual void UnregisterLoggingEventHandler(LoggingEventHandler& handler) = 0;
    // Records of this priority or more severe (a lower value) are delivered.
    virtual void SetLoggingEventPriorityLevel(QuorvaneLogLevel level) = 0;
    virtual QuorvaneLogLevel GetLoggingEventPriorityLevel() = 0;
    virtual bool IsInUse() = 0;
    virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                   unsigned long long actionTime = 0, unsigned int* pResultSize = 0,
                                   ActionCommandResult results[] = 0) = 0;
    virtual LibraryVersion GetLibraryVersion() = 0;
    virtual GenApi::INodeMap& GetTLNodeMap() const = 0;

    TransportLayerSystem TLSystem;

protected:
    ISystem();

private:
    ISystem(const ISystem&) = delete;
    ISystem& operator=(const ISystem&) = delete;
};

} // namespace Quorvane
