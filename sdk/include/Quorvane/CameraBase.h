// The SDK's camera implementation.
#pragma once
#include "ICameraBase.h"

namespace Quorvane {

// Every camera operation is virtual, so derived classes can override any of them; the protected
// constructor means only derived classes or friends can create instances.
class QUORVANE_API CameraBase : public ICameraBase {
public:
    virtual ~CameraBase();
    virtual void Init();
    virtual void DeInit();
    virtual bool IsInitialized();
    virtual bool IsValid();
    virtual GenApi::INodeMap& GetNodeMap() const;
    virtual GenApi::INodeMap& GetTLDeviceNodeMap() const;
    virtual GenApi::INodeMap& GetTLStreamNodeMap() const;
    virtual GenApi::EAccessMode GetAccessMode() const;
    virtual void ReadPort(uint64_t iAddress, void* pBuffer, size_t iSize);
    virtual void WritePort(uint64_t iAddress, const void* pBuffer, size_t iSize);
    virtual void BeginAcquisition();
    virtual void EndAcquisition();
    virtual BufferOwnership GetBufferOwnership() const;
    virtual void SetBufferOwnership(const BufferOwnership mode);
    virtual uint64_t GetUserBufferCount() const;
    virtual uint64_t GetUserBufferSize() const;
    virtual uint64_t GetUserBufferTotalSize() const;
    // One overload takes a single contiguous block with its total size; the other takes an array
    // of bufferCount separate buffers, each bufferSize long.
    virtual void SetUserBuffers(void* const pMemBuffers, uint64_t totalSize);
    virtual void SetUserBuffers(void** const ppMemBuffers, const uint64_t bufferCount, const uint64_t bufferSize);
    // Called with no arguments, this uses EVENT_TIMEOUT_INFINITE as the timeout and stream 0.
    virtual ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0);
    virtual GenICam::gcstring GetUniqueID();
    virtual bool IsStreaming() const;
    virtual GenICam::gcstring GetGuiXml() const;
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister);
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister, const GenICam::gcstring& eventName);
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister);
    virtual unsigned int GetNumImagesInUse();
    virtual unsigned int GetNumDataStreams();
    virtual unsigned int DiscoverMaxPacketSize();
    virtual void ForceIP();

protected:
    // Protected, so CameraBase is never constructed on its own.
    CameraBase();
};

} // namespace Quorvane
