// Making images inside the SDK.
#include <zlib.h>
#include "ImageInternal.h"

namespace Quorvane {
namespace ImageFactory {
namespace {

// ImageAccess::Data returns a const record and rejects images not made by this library. The
// constness is cast away so the factory can fill in values that the public API only reads.
ImageData& DataOf(const ImagePtr& image) {
    if (!image.IsValid()) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "The image pointer is empty.");
    return const_cast<ImageData&>(ImageAccess::Data(*image.get()));
}

// The unique_ptr frees the image if Reset throws. A null buffer makes Reset allocate a zeroed,
// owned buffer, and a size of zero skips the buffer-size check.
ImagePtr Make(const Geometry& g, uint64_t frameId, uint64_t timeStamp, void* buffer, size_t size) {
    std::unique_ptr<Image> image(ImageAccess::New());
    ImageData& d = ImageAccess::Data(*image);
    d.Reset(g.width, g.height, g.offsetX, g.offsetY, g.pixelFormat, buffer, g.xPadding, g.yPadding, size);
    d.frameId = frameId;
    d.timeStamp = timeStamp;
    // The valid payload size starts as the whole image size, padding included; SetStreamInfo can
    // overwrite it.
    d.payload.validPayloadSize = d.ImageSize();
    return ImageAccess::Wrap(image.release());
}

} // namespace

uint64_t TLPixelFormatCode(PixelFormatEnums pixelFormat) { return img::FormatInfo(pixelFormat).tlCode; }

// A linear search by exact name. kUnknownPixelFormat is never matched, and the first match
// returns. When nothing matches, the output is left unchanged.
bool PixelFormatFromName(const std::string& name, PixelFormatEnums* pPixelFormat) {
    if (!pPixelFormat) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "pPixelFormat is null.");
    for (uint32_t f = 0; f < kNumPixelFormats; ++f) {
        if (f != kUnknownPixelFormat && name == img::FormatInfo(static_cast<PixelFormatEnums>(f)).name) {
            *pPixelFormat = static_cast<PixelFormatEnums>(f);
            return true;
        }
    }
    return false;
}

bool PixelFormatFromTLCode(uint64_t code, PixelFormatEnums* pPixelFormat) {
    if (!pPixelFormat) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "pPixelFormat is null.");
    // Zero is never looked up; it returns false without touching the output.
    if (code == 0) return false;
    bool found = false;
    for (uint32_t f = 0; f < kNumPixelFormats; ++f) {
        if (img::FormatInfo(static_cast<PixelFormatEnums>(f)).tlCode == code) {
            *pPixelFormat = static_cast<PixelFormatEnums>(f);  // the last (current) name wins
            found = true;
        }
    }
    return found;
}

// The same formula as ImageDescription::ImageSize: a 2048-byte row, no xPadding, 1000 rows and no
// yPadding give 2048000 bytes.
size_t ImageSize(const Geometry& g) {
    const img::PixelFormatInfo& info = img::FormatInfo(g.pixelFormat);
    return (img::RowBytes(info, g.width) + g.xPadding) * g.height + g.yPadding;
}

// The caller gets the address of the new image's own zeroed buffer to fill. The pointer is null
// when the geometry's size is zero.
ImagePtr NewImage(const Geometry& g, uint64_t frameId, uint64_t timeStamp, uint8_t** ppBuffer) {
    if (!ppBuffer) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "ppBuffer is null.");
    ImagePtr image = Make(g, frameId, timeStamp, nullptr, 0);
    *ppBuffer = DataOf(image).data;
    return image;
}

ImagePtr NewImageOverBuffer(const Geometry& g, uint64_t frameId, uint64_t timeStamp, void* pBuffer,
                            size_t bufferSize) {
    // Reset then refuses a buffer smaller than the geometry needs.
    if (!pBuffer) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The buffer is null.");
    if (bufferSize == 0) QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The buffer is empty.");
    return Make(g, frameId, timeStamp, pBuffer, bufferSize);
}

// The setters below take the image's lock: the SDK's tests also use them on
// images that other threads read.
using WriteLock = std::unique_lock<std::shared_mutex>;

// The given id replaces the one assigned at construction.
void SetStreamInfo(const ImagePtr& image, uint64_t imageId, ImageStatus status, bool incomplete,
                   size_t validPayloadSize, uint64_t chunkLayoutId) {
    ImageData& d = DataOf(image);
    WriteLock lock(d.lock);
    d.id = imageId;
    d.status = status;
    d.incomplete = incomplete;
    d.payload.validPayloadSize = validPayloadSize;
    d.chunkLayoutId = chunkLayoutId;
}

void SetPayloadType(const ImagePtr& image, PayloadTypeInfoIDs tlPayloadType, size_t payloadType) {
    ImageData& d = DataOf(image);
    WriteLock lock(d.lock);
    d.payload.tlPayloadType = tlPayloadType;
    d.payload.payloadType = payloadType;
}

ChunkDataValues& ChunkValues(const ImagePtr& image) { return ChunkDataAccess::Values(DataOf(image).chunk); }

void SetInferenceResult(const ImagePtr& image, const InferenceBoundingBoxResult& result) {
    ChunkDataValues& v = ChunkValues(image);
    core::RecordGuard lock(v.lock.mutex);
    v.inference = result;
}

// A shared image lock is enough because only chunk values change, and those change under their own
// lock. crc32_z takes a size_t length, so no pieces are needed. The CRC is stored as a
// non-negative 64-bit value.
void StoreCRC(const ImagePtr& image) {
    ImageData& d = DataOf(image);
    std::shared_lock<std::shared_mutex> lock(d.lock);
    uLong crc = crc32(0L, Z_NULL, 0);
    if (d.data) crc = crc32_z(crc, d.data, d.ImageSize());
    ChunkDataValues& v = ChunkDataAccess::Values(d.chunk);
    core::RecordGuard chunkLock(v.lock.mutex);
    v.CRC = static_cast<int64_t>(static_cast<uint32_t>(crc));
    v.crcPresent = true;
}

// Setting the hook also marks the image in use; Image::Release clears the mark and runs the hook
// once.
void SetReleaseHook(const ImagePtr& image, std::function<void()> hook) {
    ImageData& d = DataOf(image);
    WriteLock lock(d.lock);
    d.releaseHook = std::move(hook);
    d.inUse.store(true);
}

// The value is read back by Image::GetPrivateData.
void SetPrivateData(const ImagePtr& image, void* privateData) {
    ImageData& d = DataOf(image);
    WriteLock lock(d.lock);
    d.privateData = privateData;
}

} // namespace ImageFactory
} // namespace Quorvane
