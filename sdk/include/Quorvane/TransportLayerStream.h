// Transport-layer feature set of a camera's stream module (the node map of
// ICameraBase::GetTLStreamNodeMap): buffer handling and the stream's statistics.
#pragma once
#include "TransportLayer.h"

// The members in declaration order: X(node interface, feature name).
#define QUOR_TL_STREAM_MEMBERS(X)                                     \
    X(GenApi::IString, StreamID)                                      \
    X(GenApi::IEnumerationT<StreamTypeEnum>, StreamType)              \
    X(GenApi::IInteger, StreamBufferCountManual)                      \
    X(GenApi::IInteger, StreamBufferCountResult)                      \
    X(GenApi::IInteger, StreamBufferCountMax)                         \
    X(GenApi::IEnumerationT<StreamBufferCountModeEnum>, StreamBufferCountMode) \
    X(GenApi::IEnumerationT<StreamBufferHandlingModeEnum>, StreamBufferHandlingMode) \
    X(GenApi::IInteger, StreamAnnounceBufferMinimum)                  \
    X(GenApi::IInteger, StreamAnnouncedBufferCount)                   \
    X(GenApi::IInteger, StreamStartedFrameCount)                      \
    X(GenApi::IInteger, StreamDeliveredFrameCount)                    \
    X(GenApi::IInteger, StreamLostFrameCount)                         \
    X(GenApi::IInteger, StreamInputBufferCount)                       \
    X(GenApi::IInteger, StreamOutputBufferCount)                      \
    X(GenApi::IBoolean, StreamCRCCheckEnable)                         \
    X(GenApi::IBoolean, GevPacketResendMode)                          \
    X(GenApi::IInteger, GevMaximumNumberResendRequests)               \
    X(GenApi::IInteger, GevPacketResendTimeout)                       \
    X(GenApi::IBoolean, StreamIsGrabbing)                             \
    X(GenApi::IInteger, StreamChunkCountMaximum)                      \
    X(GenApi::IInteger, StreamBufferAlignment)                        \
    X(GenApi::IInteger, GevTotalPacketCount)                          \
    X(GenApi::IInteger, GevFailedPacketCount)                         \
    X(GenApi::IInteger, GevResendPacketCount)                         \
    X(GenApi::IInteger, StreamFailedBufferCount)                      \
    X(GenApi::IInteger, GevResendRequestCount)                        \
    X(GenApi::IInteger, StreamBlockTransferSize)

namespace Quorvane {
// Repeats the forward declaration in TransportLayerDevice.h, which does no harm, so this header
// stands alone; ICameraBase owns both its TLDevice and its TLStream set and is the friend the
// macro below names.
class ICameraBase;
// Expands to class TransportLayerStream, with one public reference member per entry of
// QUOR_TL_STREAM_MEMBERS, in list order; for example, X(GenApi::IBoolean, StreamIsGrabbing)
// becomes GenApi::IBoolean& StreamIsGrabbing. Its copy constructor and copy assignment are
// deleted, so a camera's TLStream is used in place, and a set made with new must not outlive its
// node map's use. It is counted as Live::TransportLayerStream, so each constructor must call
// core::Born and the destructor core::Died.
QUOR_DECLARE_TL_SET(TransportLayerStream, QUOR_TL_STREAM_MEMBERS, ICameraBase)
} // namespace Quorvane
