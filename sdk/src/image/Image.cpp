// Images: buffers, geometry, stream values and the class-wide settings.
#include <cstring>
#include <memory>
#include <new>
#include <limits>
#include <zlib.h>
#include "ImageInternal.h"
#include "core/CoreInternal.h"

namespace Quorvane {

// ---- ImagePtr -------------------------------------------------------------

template class BasePtr<IImage, IImage>;

QUOR_DEFINE_COUNTED_POINTER(ImagePtr, IImage, IImage)

ImagePtr& ImagePtr::operator=(const ImagePtr& other) {
    BasePtr<IImage, IImage>::operator=(other);
    return *this;
}

// ---- ImageData ------------------------------------------------------------

namespace {

// The class-wide algorithm that DEFAULT stands for. It starts at HQ_LINEAR, and
// SetDefaultColorProcessing refuses DEFAULT and out-of-range values, so it always holds a concrete
// algorithm.
std::atomic<uint32_t> g_defaultAlgorithm{HQ_LINEAR};
// The source of image ids. fetch_add hands out the value from before the increment, so the first
// image gets 1 and each constructed Image gets the next number.
std::atomic<uint64_t> g_nextId{1};

// Multiplication that refuses to wrap around.
size_t CheckedMul(size_t a, size_t b) {
    // For a nonzero a, b > max / a in integer division holds exactly when a * b would not fit in
    // size_t. An a of zero gives 0. With a 64-bit size_t, 2^33 × 2^31 is refused.
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Image dimensions are too large.");
    return a * b;
}

// The deleter given to Adopt in Wrap: once the counted pointer holds the image, it frees the image
// through this function.
void DestroyImage(void* p) { delete static_cast<IImage*>(p); }

} // namespace

// Turns the exception being handled into an SDK exception. SDK exceptions pass through unchanged,
// bad_alloc becomes an out-of-memory error, other standard exceptions keep their what() text, and
// anything else becomes an unknown error.
void img::RethrowAsSdk() {
    try {
        // A bare throw rethrows the current exception, so this must run inside a catch handler;
        // with no exception active it calls std::terminate.
        throw;
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        QUOR_THROW(QUORVANE_ERR_OUT_OF_MEMORY, "Out of memory.");
    } catch (const std::exception& e) {
        QUOR_THROW(QUORVANE_ERR_ERROR, e.what());
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        QUOR_THROW(QUORVANE_ERR_ERROR, "Unknown error.");
    }
}

// The body of a public function: any failure leaves as an SDK exception.
#define QUOR_GUARDED(...)    \
    try {                    \
        __VA_ARGS__          \
    } catch (...) {          \
        QUOR_PASS_FORCED_UNWIND; \
        img::RethrowAsSdk(); \
    }

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

// A zero size allocates nothing and gives an empty buffer, so the image's data pointer ends up
// null. Otherwise calloc zero-fills when asked, and a failed allocation becomes
// QUORVANE_ERR_IM_MALLOC rather than bad_alloc.
OwnedBuffer AllocateBuffer(size_t size, bool zeroed) {
    if (size == 0) return OwnedBuffer();
    void* p = zeroed ? std::calloc(size, 1) : std::malloc(size);
    if (!p) QUOR_THROW(QUORVANE_ERR_IM_MALLOC, "Unable to allocate the image buffer.");
    return OwnedBuffer(static_cast<uint8_t*>(p));
}

// The bytes from one row's start to the next: the format's packed row length plus the per-row
// padding.
size_t ImageDescription::Stride() const { return img::RowBytes(Info(), width) + xPadding; }

// The row count times the stride, checked for overflow, plus yPadding once after the last row. For
// example, a 1000-byte stride, 480 rows and 16 bytes of yPadding give 480016.
size_t ImageDescription::ImageSize() const { return CheckedMul(Stride(), height) + yPadding; }

// Keeps the transport-layer code and namespace from the format table in step with pixelFormat.
// Only descriptive fields change; the buffer is left alone.
void ImageDescription::SetGeometry(size_t w, size_t h, size_t ox, size_t oy, PixelFormatEnums f, size_t xPad, size_t yPad) {
    const img::PixelFormatInfo& info = img::FormatInfo(f);
    width = w;
    height = h;
    offsetX = ox;
    offsetY = oy;
    xPadding = xPad;
    yPadding = yPad;
    pixelFormat = f;
    tlPixelFormat = info.tlCode;
    tlNamespace = info.tlNamespace;
}

// Every check and the allocation come before any field changes, so a throw leaves the record
// exactly as it was.
void ImageData::Reset(size_t w, size_t h, size_t ox, size_t oy, PixelFormatEnums f, void* pData,
                      size_t xPad, size_t yPad, size_t givenSize) {
    const img::PixelFormatInfo& info = img::FormatInfo(f);
    // Each side is capped at 2^31 before the size is computed, in addition to the overflow check
    // in CheckedMul.
    if (w > (size_t(1) << 31) || h > (size_t(1) << 31))
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Image dimensions are too large.");
    size_t size = CheckedMul(img::RowBytes(info, w) + xPad, h) + yPad;
    if (pData) {
        // A givenSize of zero means the caller gave no size, so the buffer is taken to hold
        // exactly the computed size.
        if (givenSize && givenSize < size)
            QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The buffer is too small for the image.");
        // The caller's buffer is used in place; any buffer owned before is released here.
        owned.reset();
        data = static_cast<uint8_t*>(pData);
        bufferSize = givenSize ? givenSize : size;
    } else if (owned && bufferSize >= size && size > 0) {
        // An owned buffer that is already large enough is reused, and only the needed bytes are
        // zeroed; bufferSize keeps the larger old capacity. A size of zero goes to the last branch
        // instead and leaves data null.
        std::memset(owned.get(), 0, size);
        data = owned.get();
    } else {
        owned = AllocateBuffer(size, true);
        data = owned.get();
        bufferSize = size;
    }
    SetGeometry(w, h, ox, oy, f, xPad, yPad);
}

// A shared and a unique lock on one mutex would deadlock, so a self-conversion takes only the
// write lock. For two images, std::lock takes both without deadlock whatever order other threads
// use, for example one thread converting A into B while another converts B into A.
SourceAndDestination::SourceAndDestination(const ImageData& source, ImageData& destination)
    : m_read(source.lock, std::defer_lock), m_write(destination.lock, std::defer_lock) {
    if (&source == &destination) m_write.lock();
    else std::lock(m_read, m_write);
}

// The dynamic_cast rejects IImage implementations other than Image, whose records this code cannot
// reach.
const ImageData& ImageAccess::Data(const IImage& i) {
    const Image* image = dynamic_cast<const Image*>(&i);
    if (!image) QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "Not an image of this library.");
    return *image->m_pData;
}

// The image is owned here until the pointer holds it: it is freed however
// wrapping fails.
ImagePtr ImageAccess::Wrap(Image* image) {
    std::unique_ptr<Image> owned(image);
    QUOR_GUARDED(ImagePtr wrapped(BasePtr<IImage, IImage>::Adopt(owned.get(), DestroyImage));
                 owned.release();
                 return wrapped;)
}

uint64_t ImageAccess::NextId() { return g_nextId.fetch_add(1); }

// The cast to uint32_t makes every value past WEIGHTED_DIRECTIONAL_FILTER fail the check. DEFAULT
// is replaced by the class-wide setting as it is at the moment of the call.
ColorProcessingAlgorithm img::ResolveAlgorithm(ColorProcessingAlgorithm algorithm) {
    if (static_cast<uint32_t>(algorithm) > WEIGHTED_DIRECTIONAL_FILTER)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid colour processing algorithm.");
    if (algorithm == DEFAULT) return static_cast<ColorProcessingAlgorithm>(g_defaultAlgorithm.load());
    return algorithm;
}

// ---- IImage / Image -------------------------------------------------------

IImage::IImage() {}
IImage::~IImage() {}

// Each image gets a fresh id and is counted as live; core::Died in the destructor balances this
// core::Born.
Image::Image() : m_pData(img::NewRecord<ImageData>()) {
    m_pData->id = ImageAccess::NextId();
    core::Born(core::Live::Image);
}
// NoteImageDestroyed is called while the record still exists; the record is deleted only
// afterwards.
Image::~Image() {
    img::NoteImageDestroyed(this);
    delete m_pData;
    core::Died(core::Live::Image);
}

// A failed new reaches the guard as bad_alloc and leaves as QUORVANE_ERR_OUT_OF_MEMORY.
ImagePtr Image::Create() { QUOR_GUARDED(return ImageAccess::Wrap(new Image());) }

// The empty-pointer check sits outside the guard and throws its own parameter error. The copy is
// wrapped first, so the pointer frees it if DeepCopy fails.
ImagePtr Image::Create(const ImagePtr image) {
    if (!image.IsValid()) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The source image pointer is empty.");
    QUOR_GUARDED(ImagePtr copy = ImageAccess::Wrap(new Image());
                 copy->DeepCopy(image);
                 return copy;)
}

// No buffer size reaches Reset, so the buffer is taken to be exactly as large as the geometry
// needs, and the image does not own it. The unique_ptr frees the Image if Reset throws.
ImagePtr Image::Create(size_t width, size_t height, size_t offsetX, size_t offsetY,
                       PixelFormatEnums pixelFormat, void* pData) {
    if (!pData) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The image buffer is null.");
    QUOR_GUARDED(std::unique_ptr<Image> image(new Image());
                 image->m_pData->Reset(width, height, offsetX, offsetY, pixelFormat, pData);
                 return ImageAccess::Wrap(image.release());)
}

ColorProcessingAlgorithm Image::GetDefaultColorProcessing() {
    return static_cast<ColorProcessingAlgorithm>(g_defaultAlgorithm.load());
}

// DEFAULT cannot be the default, because ResolveAlgorithm maps DEFAULT to this very setting.
void Image::SetDefaultColorProcessing(ColorProcessingAlgorithm colorAlgorithm) {
    if (colorAlgorithm == DEFAULT || static_cast<uint32_t>(colorAlgorithm) > WEIGHTED_DIRECTIONAL_FILTER)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid default colour processing algorithm.");
    g_defaultAlgorithm.store(colorAlgorithm);
}

// Values outside the listed cases fall out of the switch to the generic text.
const char* Image::GetImageStatusDescription(ImageStatus status) {
    switch (status) {
    case IMAGE_UNKNOWN_ERROR: return "Image has an unknown error.";
    case IMAGE_NO_ERROR: return "Image is returned from GetNextImage() call without any errors.";
    case IMAGE_CRC_CHECK_FAILED: return "Image failed CRC check.";
    case IMAGE_DATA_OVERFLOW: return "Received more data than the size of the image.";
    case IMAGE_MISSING_PACKETS: return "Image has missing packets.";
    case IMAGE_LEADER_BUFFER_SIZE_INCONSISTENT: return "Image leader is incomplete.";
    case IMAGE_TRAILER_BUFFER_SIZE_INCONSISTENT: return "Image trailer is incomplete.";
    case IMAGE_PACKETID_INCONSISTENT: return "Image has an inconsistent packet id.";
    case IMAGE_MISSING_LEADER: return "Image leader is missing.";
    case IMAGE_MISSING_TRAILER: return "Image trailer is missing.";
    case IMAGE_DATA_INCOMPLETE: return "Image data is incomplete.";
    case IMAGE_INFO_INCONSISTENT: return "Image info is corrupted.";
    case IMAGE_CHUNK_DATA_INVALID: return "Image chunk data is invalid.";
    case IMAGE_NO_SYSTEM_RESOURCES: return "Image cannot be processed due to lack of system resources.";
    }
    return "Unknown image status.";
}

// The transport-layer payload type is checked first.
bool Image::IsCompressed() const {
    ReadLock lock(m_pData->lock);
    switch (m_pData->payload.tlPayloadType) {
    case PAYLOAD_TYPE_JPEG:
    case PAYLOAD_TYPE_JPEG2000:
    case PAYLOAD_TYPE_H264: return true;
    default: break;
    }
    // Otherwise the pixel format's name decides: a name starting with "LLC" or "JPEG", or
    // containing "_Jpeg", counts as compressed.
    const char* name = m_pData->Info().name;
    return std::strncmp(name, "LLC", 3) == 0 || std::strncmp(name, "JPEG", 4) == 0 || std::strstr(name, "_Jpeg");
}

// A plain accessor: the value read under the image's lock, shared with other readers.
#define QUOR_IMAGE_READ(type, name, expr) \
    type Image::name() const {            \
        ReadLock lock(m_pData->lock);     \
        const ImageData& d = *m_pData;    \
        return expr;                      \
    }

QUOR_IMAGE_READ(ColorProcessingAlgorithm, GetColorProcessing, d.colorProcessing)

ImagePtr Image::Convert(PixelFormatEnums format, ColorProcessingAlgorithm colorAlgorithm) const {
    // Converts into a fresh, empty image, which the caller gets back.
    QUOR_GUARDED(ImagePtr result = ImageAccess::Wrap(new Image());
                 Convert(result, format, colorAlgorithm);
                 return result;)
}

namespace {

// The description of an image converted from src: the source's, with the new
// format and no padding (the converted rows are packed), the algorithm that
// made colours from a Bayer mosaic, and the payload values of an image that
// was not received (the converted bytes were not: their size is not the
// received one, and a decoded JPEG payload is no longer compressed). The frame
// values, the status and the chunk data with their layout stay the source's.
ImageDescription Converted(const ImageDescription& src, PixelFormatEnums format, const img::PixelFormatInfo& to,
                           ColorProcessingAlgorithm algorithm) {
    ImageDescription out = src;
    out.SetGeometry(src.width, src.height, src.offsetX, src.offsetY, format, 0, 0);
    // Only a Bayer-to-non-Bayer conversion demosaics. Bayer to RGB records the resolved algorithm,
    // while Bayer to Bayer or mono to RGB records NO_COLOR_PROCESSING.
    out.colorProcessing = src.Info().family == img::Family::BAYER && to.family != img::Family::BAYER
                              ? algorithm
                              : NO_COLOR_PROCESSING;
    out.payload = ReceivedPayload();
    return out;
}

// Convert with both images locked. Whatever can fail comes before the
// destination changes, so that a failure leaves it as it was (also when it is
// the source).
void ConvertLocked(const ImageData& src, ImageData& d, PixelFormatEnums format, const img::PixelFormatInfo& to,
                   ColorProcessingAlgorithm algorithm) {
    // An empty source is refused before the destination is touched.
    if (!src.data || src.width == 0 || src.height == 0)
        QUOR_THROW(QUORVANE_ERR_IM_CONVERT, "The source image holds no data.");
    const size_t rowBytes = img::RowBytes(to, src.width);
    // The packed size of the converted image, with no row or end padding, matching the zero
    // padding that Converted sets.
    const size_t need = CheckedMul(rowBytes, src.height);
    const ImageDescription converted = Converted(src.Description(), format, to, algorithm);
    // The shortcut needs the same format, two distinct images, and a caller buffer (not owned)
    // that can hold the packed result.
    if (format == src.pixelFormat && &d != &src && d.data && !d.owned && d.bufferSize >= need) {
        // The same format into the caller's buffer, which holds it: the rows
        // are copied straight there (a copy cannot fail half-way).
        d.Description() = converted;
        const size_t stride = src.Stride();
        // All rows go in one move only when the source has no row padding. A 1000-byte row with 24
        // bytes of xPadding has a stride of 1024, so each row is moved on its own and the padding
        // is dropped. memmove tolerates the two images overlapping in one caller buffer.
        if (stride == rowBytes) {
            std::memmove(d.data, src.data, need);
        } else {
            for (size_t y = 0; y < src.height; ++y)
                std::memmove(d.data + y * rowBytes, src.data + y * stride, rowBytes);
        }
        return;
    }
    // Convert into a fresh record, then move its pixels into the destination.
    ImageData out;
    // A null data pointer makes Reset allocate a zeroed, packed buffer of the target format. This
    // local record frees that buffer when the function ends, unless it is moved into the
    // destination.
    out.Reset(src.width, src.height, src.offsetX, src.offsetY, format, nullptr);
    // The last step that can fail. The destination is still untouched here, and when it is also
    // the source, the source has been fully read by now.
    img::ConvertInto(src, out, algorithm);
    d.Description() = converted;
    // A caller buffer that is large enough keeps receiving the pixels. A buffer that is too small,
    // or one that is owned, is replaced by the converted record's buffer, and the caller's bytes
    // are left untouched.
    if (d.data && !d.owned && d.bufferSize >= need) {
        // The destination works on the caller's buffer: keep writing there.
        std::memcpy(d.data, out.data, need);
    } else {
        d.owned = std::move(out.owned);
        d.data = d.owned.get();
        d.bufferSize = out.bufferSize;
    }
}

// DeepCopy with both images locked: the source's description and a copy of
// its pixels in a buffer of the destination's own.
void DeepCopyLocked(const ImageData& s, ImageData& d) {
    // A source without a buffer copies as null data with zero size; its description is copied all
    // the same.
    size_t size = s.data ? s.ImageSize() : 0;
    // The buffer is allocated and filled before the destination changes, so an allocation failure
    // leaves the destination as it was.
    OwnedBuffer block = AllocateBuffer(size, false);
    if (size) std::memcpy(block.get(), s.data, size);
    d.Description() = s.Description();
    // The old buffer is not freed when it is the caller's; an owned one is replaced.
    d.owned = std::move(block);
    d.data = d.owned.get();
    d.bufferSize = size;
}

} // namespace

// The pointer, format and algorithm checks run before any lock is taken and throw outside the
// guard. The destination may be this image; SourceAndDestination then takes a single write lock.
void Image::Convert(ImagePtr destinationImage, PixelFormatEnums format,
                    ColorProcessingAlgorithm colorAlgorithm) const {
    if (!destinationImage.IsValid())
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The destination image pointer is empty.");
    const img::PixelFormatInfo& to = img::FormatInfo(format);
    ColorProcessingAlgorithm algorithm = img::ResolveAlgorithm(colorAlgorithm);
    Image* dest = dynamic_cast<Image*>(destinationImage.get());
    if (!dest) QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The destination is not an image of this library.");
    const ImageData& src = *m_pData;
    ImageData& d = *dest->m_pData;
    QUOR_GUARDED(SourceAndDestination locks(src, d);
                 ConvertLocked(src, d, format, to, algorithm);)
}

void Image::ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                       PixelFormatEnums pixelFormat) {
    // An owned buffer that is large enough is reused and zeroed; otherwise a zeroed one is
    // allocated, as ImageData::Reset decides.
    QUOR_GUARDED(WriteLock lock(m_pData->lock);
                 m_pData->Reset(width, height, offsetX, offsetY, pixelFormat, nullptr);)
}

void Image::ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                       PixelFormatEnums pixelFormat, void* pData) {
    // The buffer's size is unknown here, so it is taken to hold exactly what the geometry needs,
    // and it stays the caller's.
    if (!pData) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The image buffer is null.");
    QUOR_GUARDED(WriteLock lock(m_pData->lock);
                 m_pData->Reset(width, height, offsetX, offsetY, pixelFormat, pData);)
}

void Image::Release() {
    // Only an image lent by a stream goes back; releasing twice is harmless.
    if (m_pData->inUse.exchange(false) && m_pData->releaseHook) {
        // exchange(false) returns true to only one caller, so concurrent Release calls run the
        // hook at most once per SetReleaseHook.
        auto hook = std::move(m_pData->releaseHook);
        // A moved-from std::function is valid but in an unspecified state, so it is cleared
        // explicitly. The hook then runs without the image's lock held, and any exception from it
        // leaves as an SDK exception.
        m_pData->releaseHook = nullptr;
        QUOR_GUARDED(hook();)
    }
}

QUOR_IMAGE_READ(uint64_t, GetID, d.id)
// The buffer's address: valid until the image changes (another thread's
// ResetImage, Convert or DeepCopy into it may replace the buffer).
QUOR_IMAGE_READ(void*, GetData, d.data)
QUOR_IMAGE_READ(void*, GetPrivateData, d.privateData)

float Image::GetDataAbsoluteMax() const {
    // The format is read through GetPixelFormat, which takes the read lock itself.
    const img::PixelFormatInfo& info = img::FormatInfo(GetPixelFormat());
    if (info.intType == IntType_FLOAT32) return std::numeric_limits<float>::max();
    if (info.intType == IntType_INT8) return 127.0f;
    if (info.intType == IntType_INT16) return 32767.0f;
    // The component depth comes from componentBits, or else from bits per pixel shared among
    // channels. For example, 24 bits over 3 channels gives 8 and a maximum of 255, and 12-bit mono
    // gives 4095. The 64-bit shift keeps a 32-bit depth from overflowing.
    uint32_t bits = info.componentBits ? info.componentBits : (info.channels ? info.bitsPerPixel / info.channels : 0);
    // An unknown depth, for example one with no channels, or a depth past 32 bits returns 0.
    if (bits == 0 || bits > 32) return 0.0f;
    return static_cast<float>((uint64_t(1) << bits) - 1);
}

float Image::GetDataAbsoluteMin() const {
    const img::PixelFormatInfo& info = img::FormatInfo(GetPixelFormat());
    // Floats span the whole float range, the listed signed types go down to their two's-complement
    // minimum, and every other type starts at 0.
    if (info.intType == IntType_FLOAT32) return std::numeric_limits<float>::lowest();
    if (info.intType == IntType_INT8) return -128.0f;
    if (info.intType == IntType_INT16) return -32768.0f;
    return 0.0f;
}

QUOR_IMAGE_READ(size_t, GetBufferSize, d.bufferSize)

void Image::DeepCopy(const ImagePtr pSrcImage) {
    if (!pSrcImage.IsValid()) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The source image pointer is empty.");
    // ImageAccess::Data rejects a source that is not an Image of this library.
    const ImageData& s = ImageAccess::Data(*pSrcImage.get());
    // Copying an image onto itself does nothing.
    if (&s == m_pData) return;
    QUOR_GUARDED(SourceAndDestination locks(s, *m_pData);
                 DeepCopyLocked(s, *m_pData);)
}

QUOR_IMAGE_READ(size_t, GetWidth, d.width)
QUOR_IMAGE_READ(size_t, GetHeight, d.height)
QUOR_IMAGE_READ(size_t, GetStride, d.Stride())
QUOR_IMAGE_READ(size_t, GetBitsPerPixel, d.Info().bitsPerPixel)
QUOR_IMAGE_READ(size_t, GetNumChannels, d.Info().channels)
QUOR_IMAGE_READ(size_t, GetXOffset, d.offsetX)
QUOR_IMAGE_READ(size_t, GetYOffset, d.offsetY)
QUOR_IMAGE_READ(size_t, GetXPadding, d.xPadding)
QUOR_IMAGE_READ(size_t, GetYPadding, d.yPadding)
QUOR_IMAGE_READ(uint64_t, GetFrameID, d.frameId)
QUOR_IMAGE_READ(size_t, GetPayloadType, d.payload.payloadType)
QUOR_IMAGE_READ(PayloadTypeInfoIDs, GetTLPayloadType, d.payload.tlPayloadType)
QUOR_IMAGE_READ(uint64_t, GetTLPixelFormat, d.tlPixelFormat)
QUOR_IMAGE_READ(PixelFormatNamespaceID, GetTLPixelFormatNamespace, d.tlNamespace)
GenICam::gcstring Image::GetPixelFormatName() const {
    // The format is read under the lock; the name lookup and the gcstring construction run inside
    // the guard.
    QUOR_GUARDED(return GenICam::gcstring(img::FormatInfo(GetPixelFormat()).name);)
}
QUOR_IMAGE_READ(PixelFormatEnums, GetPixelFormat, d.pixelFormat)
QUOR_IMAGE_READ(PixelFormatIntType, GetPixelFormatIntType, d.Info().intType)
QUOR_IMAGE_READ(bool, IsIncomplete, d.incomplete)
QUOR_IMAGE_READ(size_t, GetValidPayloadSize, d.payload.validPayloadSize)
QUOR_IMAGE_READ(uint64_t, GetChunkLayoutId, d.chunkLayoutId)
QUOR_IMAGE_READ(uint64_t, GetTimeStamp, d.timeStamp)

// The save forms differ only in the option record they take.
// The image is read under its lock until the file is written.
void Image::Save(const char* pFilename, ImageFileFormat format) {
    // The read lock keeps ResetImage, Convert and DeepCopy into this image waiting until the file
    // is written, while other readers may go on.
    QUOR_GUARDED(ReadLock lock(m_pData->lock);
                 img::Save(*m_pData, pFilename, format, img::SaveOptions());)
}
// Each generated overload default-constructs the options and sets only the field for its format,
// so the other fields keep their defaults.
#define QUOR_SAVE_WITH(Option, field, fmt)                     \
    void Image::Save(const char* pFilename, Option& pOption) { \
        img::SaveOptions options;                              \
        options.field = pOption;                               \
        QUOR_GUARDED(ReadLock lock(m_pData->lock);             \
                     img::Save(*m_pData, pFilename, fmt, options);) \
    }
QUOR_SAVE_WITH(PNGOption, png, PNG)
QUOR_SAVE_WITH(PPMOption, ppm, PPM)
QUOR_SAVE_WITH(PGMOption, pgm, PGM)
QUOR_SAVE_WITH(TIFFOption, tiff, TIFF)
QUOR_SAVE_WITH(JPEGOption, jpeg, JPEG)
QUOR_SAVE_WITH(JPG2Option, jpg2, JPEG2000)
QUOR_SAVE_WITH(BMPOption, bmp, BMP)
#undef QUOR_SAVE_WITH

// The chunk data object lives as long as the image; its values have a lock of their own.
const ChunkData& Image::GetChunkData() const { return m_pData->chunk; }

namespace {
// The CRC chunk: whether the image carries one, and its value.
std::pair<bool, int64_t> StoredCRC(const ChunkData& chunk) {
    // Presence and value are read under the chunk record's own lock, so they come from the same
    // store.
    const ChunkDataValues& v = ChunkDataAccess::Values(chunk);
    core::RecordGuard lock(v.lock.mutex);
    return {v.crcPresent, v.CRC};
}
} // namespace

// Takes only the chunk lock, not the image's lock.
bool Image::HasCRC() const { return StoredCRC(m_pData->chunk).first; }

// A missing CRC is an error rather than false, and an image without a buffer fails the check.
bool Image::CheckCRC() const {
    ReadLock lock(m_pData->lock);
    // The image lock is taken before the chunk lock, the same order StoreCRC uses.
    const auto stored = StoredCRC(m_pData->chunk);
    if (!stored.first) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The image carries no CRC.");
    if (!m_pData->data) return false;
    // crc32 called with a null buffer returns the initial CRC value.
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t left = m_pData->ImageSize();
    const Bytef* p = m_pData->data;
    while (left) {
        // crc32 takes a uInt length, so a size_t size is fed in pieces of at most 1 GiB; a 3 GiB
        // image takes three calls. The chained result equals one pass over all the bytes.
        uInt n = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    // Only the low 32 bits of the stored value are compared; StoreCRC keeps a 32-bit CRC there.
    return static_cast<uint32_t>(crc) == static_cast<uint32_t>(stored.second);
}

// Zero when there is no buffer, even if the geometry is set.
QUOR_IMAGE_READ(size_t, GetImageSize, d.data ? d.ImageSize() : 0)
bool Image::IsInUse() { return m_pData->inUse.load(); }
QUOR_IMAGE_READ(ImageStatus, GetImageStatus, d.status)
#undef QUOR_IMAGE_READ
const ImageData* Image::GetImageData() const { return m_pData; }

} // namespace Quorvane
