// The SDK's interface implementation. Interfaces are made by the system only.
#pragma once
#include "IInterface.h"

namespace Quorvane {

class QUORVANE_API Interface : public IInterface {
public:
    virtual ~Interface();
    virtual CameraList GetCameras(bool updateCameras = true) const;
    virtual bool UpdateCameras();
    virtual GenApi::INodeMap& GetTLNodeMap() const;
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister);
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister);
    virtual bool IsInUse() const;
    // The last three parameters default to zero: an actionTime of 0 and a null pResultSize and
    // results array, so a call may pass just the three keys.
    virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                   unsigned long long actionTime = 0, unsigned int* pResultSize = 0,
                                   ActionCommandResult results[] = 0) const;
    virtual bool IsValid();

protected:
    // Together with the protected constructor below, this lets InterfaceData create Interface
    // objects, while code outside it and outside derived classes cannot construct one.
    friend struct InterfaceData;
    Interface();
};

} // namespace Quorvane
