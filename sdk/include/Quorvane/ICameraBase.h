// The camera interface: initialisation, node maps, acquisition, images,
// buffers, events and the register port.
#pragma once
#include <cstdint>
#include "EventHandler.h"
#include "GenICam/gcstring.h"
#include "ImagePtr.h"
#include "TransportLayerDevice.h"
#include "TransportLayerStream.h"

namespace Quorvane {
namespace GenApi {
// Declared here without its definition, so the camera can hand out node map references without the
// header including the GenApi headers.
class INodeMap;
// An enum may be declared without its values only because its underlying type, int32_t, is fixed;
// the definition must use the same type.
enum _EAccessMode : int32_t;
typedef _EAccessMode EAccessMode;
} // namespace GenApi

// The camera's internal state; only the name is declared here, so the layout stays out of the
// public header and is reached through m_pCameraData.
struct CameraData;

// Abstract camera: every operation is pure virtual, the constructor is protected and copying is
// deleted, so cameras are only made by derived classes and passed by reference or pointer.
class QUORVANE_API ICameraBase {
public:
    virtual ~ICameraBase();
    virtual void Init() = 0;
    virtual void DeInit() = 0;
    virtual bool IsInitialized() = 0;
    virtual bool IsValid() = 0;
    virtual GenApi::INodeMap& GetNodeMap() const = 0;
    virtual GenApi::INodeMap& GetTLDeviceNodeMap() const = 0;
    virtual GenApi::INodeMap& GetTLStreamNodeMap() const = 0;
    virtual GenApi::EAccessMode GetAccessMode() const = 0;
    virtual void ReadPort(uint64_t iAddress, void* pBuffer, size_t iSize) = 0;
    virtual void WritePort(uint64_t iAddress, const void* pBuffer, size_t iSize) = 0;
    virtual void BeginAcquisition() = 0;
    virtual void EndAcquisition() = 0;
    virtual BufferOwnership GetBufferOwnership() const = 0;
    virtual void SetBufferOwnership(const BufferOwnership mode) = 0;
    virtual uint64_t GetUserBufferCount() const = 0;
    virtual uint64_t GetUserBufferSize() const = 0;
    virtual uint64_t GetUserBufferTotalSize() const = 0;
    // One block of memory that the camera divides into equal buffers.
    virtual void SetUserBuffers(void* const pMemBuffers, uint64_t totalSize) = 0;
    // bufferCount separate buffers of bufferSize bytes each.
    virtual void SetUserBuffers(void** const ppMemBuffers, const uint64_t bufferCount,
                                const uint64_t bufferSize) = 0;
    // With the defaults the call uses EVENT_TIMEOUT_INFINITE on stream 0; GetNumDataStreams gives
    // the number of streams for a camera with more than one.
    virtual ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0) = 0;
    virtual GenICam::gcstring GetUniqueID() = 0;
    virtual bool IsStreaming() const = 0;
    virtual GenICam::gcstring GetGuiXml() const = 0;
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister) = 0;
    virtual void RegisterEventHandler(EventHandler& evtHandlerToRegister, const GenICam::gcstring& eventName) = 0;
    virtual void UnregisterEventHandler(EventHandler& evtHandlerToUnregister) = 0;
    virtual unsigned int GetNumImagesInUse() = 0;
    virtual unsigned int GetNumDataStreams() = 0;
    virtual unsigned int DiscoverMaxPacketSize() = 0;
    virtual void ForceIP() = 0;

    // Public members, built and destroyed together with the camera object like any other data
    // member.
    TransportLayerDevice TLDevice;
    TransportLayerStream TLStream;

protected:
    ICameraBase();
    // Protected, so derived classes reach the camera's state through it; the header itself never
    // dereferences it.
    CameraData* m_pCameraData;

private:
    // Deleted: a default copy would copy m_pCameraData, leaving two cameras pointing at one state.
    ICameraBase(const ICameraBase&) = delete;
    ICameraBase& operator=(const ICameraBase&) = delete;
};

} // namespace Quorvane
