// Making images inside the SDK (the device layer's frames). The functions are
// exported for the SDK's own tests; they are no part of the public headers.
#pragma once
#include <functional>
#include "Quorvane/Image.h"

namespace Quorvane {
struct ChunkDataValues;

namespace ImageFactory {

// Geometry of a new image.
struct Geometry {
    size_t width = 0;
    size_t height = 0;
    PixelFormatEnums pixelFormat;
    size_t offsetX = 0;
    size_t offsetY = 0;
    size_t xPadding = 0;  // bytes after each row
    size_t yPadding = 0;  // bytes after the last row
};

// Bytes of an image of this geometry (rows with padding, then yPadding).
// Throws QUORVANE_ERR_INVALID_PARAMETER for an invalid pixel format.
QUORVANE_API size_t ImageSize(const Geometry& geometry);

// The transport-layer (GenICam PFNC) code of a pixel format, 0 if it has none.
QUORVANE_API uint64_t TLPixelFormatCode(PixelFormatEnums pixelFormat);

// The pixel format with that transport-layer code (the current name where an
// older name shares the code, e.g. RGB8 rather than RGB8Packed); false if
// none has it.
QUORVANE_API bool PixelFormatFromTLCode(uint64_t code, PixelFormatEnums* pPixelFormat);

// Makes a new image (heap, reference-counted) that owns a zeroed buffer of
// ImageSize() bytes; *ppBuffer receives that buffer for filling.
QUORVANE_API ImagePtr NewImage(const Geometry& geometry, uint64_t frameId, uint64_t timeStamp, uint8_t** ppBuffer);

// The same over the caller's buffer of bufferSize bytes, which the image
// neither copies nor frees; throws QUORVANE_ERR_BUFFER_TOO_SMALL if it is.
QUORVANE_API ImagePtr NewImageOverBuffer(const Geometry& geometry, uint64_t frameId, uint64_t timeStamp,
                            void* pBuffer, size_t bufferSize);

// Stream values of an image: its id in the stream, status, completeness,
// payload bytes received and chunk layout.
QUORVANE_API void SetStreamInfo(const ImagePtr& image, uint64_t imageId, ImageStatus status, bool incomplete,
                   size_t validPayloadSize, uint64_t chunkLayoutId = 0);

// Payload types of the image: the transport layer's and the device's own.
QUORVANE_API void SetPayloadType(const ImagePtr& image, PayloadTypeInfoIDs tlPayloadType, size_t payloadType);

// The image's chunk values, for filling in (see ChunkDataValues in
// ImageInternal.h: one field per chunk getter, plus the inference result).
QUORVANE_API ChunkDataValues& ChunkValues(const ImagePtr& image);

// Attaches an inference result to the image's chunk data.
QUORVANE_API void SetInferenceResult(const ImagePtr& image, const InferenceBoundingBoxResult& result);

// Computes the CRC-32 of the image bytes and stores it as the CRC chunk, so
// that HasCRC() is true and CheckCRC() succeeds while the bytes are unchanged.
QUORVANE_API void StoreCRC(const ImagePtr& image);

// Marks the image as lent by a stream: IsInUse() is true until Release(),
// which runs the hook once (on the releasing thread).
QUORVANE_API void SetReleaseHook(const ImagePtr& image, std::function<void()> hook);

// Sets the pointer GetPrivateData() returns.
QUORVANE_API void SetPrivateData(const ImagePtr& image, void* privateData);

} // namespace ImageFactory
} // namespace Quorvane
