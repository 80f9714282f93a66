// A transport-layer interface and the cameras it reaches.
#pragma once
#include "ActionCommand.h"
#include "CameraList.h"
#include "EventHandler.h"
#include "TransportLayerInterface.h"

namespace Quorvane {
namespace GenApi { class INodeMap; }

// The interface's internal state; only the name is declared here, and it is reached through
// m_pInterfaceData.
struct InterfaceData;

class QUORVANE_API IInterface {
public:
    virtual ~IInterface();
    virtual CameraList GetCameras(bool updateCameras = true) const = 0;
    // Rescans the interface; true when its cameras changed.
    virtual bool UpdateCameras() = 0;
    virtual GenApi::INodeMap& GetTLNodeMap() const = 0;
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister) = 0;
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister) = 0;
    virtual bool IsInUse() const = 0;
    // actionTime defaults to 0, and pResultSize and results default to null pointers, so a command
    // can be sent without asking for per-device results.
    virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                   unsigned long long actionTime = 0, unsigned int* pResultSize = 0,
                                   ActionCommandResult results[] = 0) const = 0;
    virtual bool IsValid() = 0;

    TransportLayerInterface TLInterface;

protected:
    // Protected: only derived classes construct interfaces.
    IInterface();
    InterfaceData* m_pInterfaceData;

private:
    // Deleted, as a default copy would share m_pInterfaceData between two objects.
    IInterface(const IInterface&) = delete;
    IInterface& operator=(const IInterface&) = delete;
};

} // namespace Quorvane
