// Internals of the image library, shared by its sources; the only header of the
// image area that other parts of the SDK include. Its ImageFactory part makes
// images inside the SDK (the device layer's frames); those functions are
// exported for the SDK's own tests and are no part of the public headers.
#pragma once
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>
#include "Quorvane/Image.h"
#include "Quorvane/Exception.h"
#include "core/CoreInternal.h"

namespace Quorvane {

constexpr uint32_t kNumPixelFormats = 252;
constexpr uint32_t kUnknownPixelFormat = 251;

namespace img {

// Called by every image's destructor, for the pause of the test hook
// quorvane_sim_pause_statistics.
void NoteImageDestroyed(const Image* image);

// Inside a catch (...): throws the SDK exception that stands for the caught
// one (out of memory for std::bad_alloc), so that no other exception leaves
// the library. (Exported for the video writer library.)
[[noreturn]] QUORVANE_API void RethrowAsSdk();

// The private records of the SDK's value classes: made, copied and assigned
// with failures reported as SDK exceptions.
template <class T, class... A>
T* NewRecord(const A&... args) {
    try {
        return new T(args...);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        RethrowAsSdk();
    }
}
template <class T>
void AssignRecord(T& to, const T& from) {
    try {
        if (&to != &from) to = from;
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        RethrowAsSdk();
    }
}
// A copy of a record that has a core::RecordLock `lock`, taken under it.
template <class T>
T LockedCopy(const T& record) {
    try {
        core::RecordGuard guard(record.lock.mutex);
        return record;
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        RethrowAsSdk();
    }
}

enum class Family : uint8_t { MONO, BAYER, RGB, YUV, OTHER, UNKNOWN };
enum class Packing : uint8_t { NONE, U8, U16, LSBP, GIGE };
enum class Matrix : uint8_t { NONE, FULL601, LIM601, LIM709 };

// What the library knows of one pixel format (one row of PixelFormats.def).
struct PixelFormatInfo {
    const char* name;
    uint32_t bitsPerPixel;
    uint32_t channels;
    PixelFormatIntType intType;
    Family family;
    const char* order;
    uint32_t componentBits;
    Packing packing;
    Matrix matrix;
    uint64_t tlCode;
    PixelFormatNamespaceID tlNamespace;
};

// The row of a format; throws QUORVANE_ERR_INVALID_PARAMETER for a value
// outside the enumeration.
const PixelFormatInfo& FormatInfo(PixelFormatEnums format);
bool IsValidFormat(uint32_t format);
// Bytes of one row of width pixels without padding.
size_t RowBytes(const PixelFormatInfo& info, size_t width);
// Throws for a value outside ColorProcessingAlgorithm; resolves DEFAULT.
ColorProcessingAlgorithm ResolveAlgorithm(ColorProcessingAlgorithm algorithm);

} // namespace img

// Chunk values behind ChunkData, under the lock of their record (an image's
// chunk data is also reached without the image, through GetChunkData).
struct ChunkDataValues {
#define QUOR_CHUNK_FIELD(type, name) type name = 0;
    QUORVANE_CHUNK_VALUES(QUOR_CHUNK_FIELD)
#undef QUOR_CHUNK_FIELD
    bool crcPresent = false;
    InferenceBoundingBoxResult inference;
    core::RecordLock lock;
};

struct ChunkDataAccess {
    static ChunkDataValues& Values(ChunkData& c) { return *c.m_pValues; }
    static const ChunkDataValues& Values(const ChunkData& c) { return *c.m_pValues; }
};

// An image buffer from malloc/calloc (large zeroed blocks are then mapped
// lazily instead of written).
struct FreeBuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};
using OwnedBuffer = std::unique_ptr<uint8_t[], FreeBuffer>;
// A block of size bytes, zeroed or not; throws QUORVANE_ERR_IM_MALLOC.
OwnedBuffer AllocateBuffer(size_t size, bool zeroed);

// What the transport layer reports of the payload an image was received in.
// An image that was not received (one the user made, or a conversion's result)
// has these values.
struct ReceivedPayload {
    PayloadTypeInfoIDs tlPayloadType = PAYLOAD_TYPE_IMAGE;
    size_t payloadType = 0;              // the device's own payload type
    size_t validPayloadSize = 0;         // bytes of payload received
};

// The description of an image: everything it reports but its pixels and what
// the image object is to its stream. A copy of an image takes it whole, by
// assignment; an operation that makes an image from another (DeepCopy,
// Convert) assigns the source's, then changes only what the operation
// changes. A field added to an image's description belongs here, so that no
// copy forgets it.
struct ImageDescription {
    // First: the only member whose copy can fail, so that a failed assignment
    // leaves the others as they were. Its address is fixed for the image's
    // life (GetChunkData hands it out); an assignment copies the values.
    ChunkData chunk;
    size_t width = 0, height = 0, offsetX = 0, offsetY = 0, xPadding = 0, yPadding = 0;
    PixelFormatEnums pixelFormat = static_cast<PixelFormatEnums>(kUnknownPixelFormat);
    uint64_t tlPixelFormat = 0;
    PixelFormatNamespaceID tlNamespace = QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN;
    uint64_t frameId = 0, timeStamp = 0, chunkLayoutId = 0;
    ReceivedPayload payload;
    bool incomplete = false;
    ImageStatus status = IMAGE_NO_ERROR;
    ColorProcessingAlgorithm colorProcessing = NO_COLOR_PROCESSING;

    size_t Stride() const;
    size_t ImageSize() const;
    const img::PixelFormatInfo& Info() const { return img::FormatInfo(pixelFormat); }
    // Sets geometry and format (with the format's transport-layer code).
    void SetGeometry(size_t w, size_t h, size_t ox, size_t oy, PixelFormatEnums f, size_t xPad, size_t yPad);
};

// Everything an image holds: its description, its pixel buffer, and what the
// image object itself is, which no copy takes (its id, the stream's hold on it
// and the private data of its stream buffer). Two threads may use one image:
// its operations hold `lock`, shared to read the image, exclusive to change it,
// for the whole operation (a conversion or a file written from the pixels
// included). An operation on two images (Convert, DeepCopy) takes both locks
// together (std::lock), so that no order of two such operations deadlocks;
// with an image's lock held, only the leaf locks of its chunk values and of a
// statistics record are taken, and no user code runs.
struct ImageData : ImageDescription {
    mutable std::shared_mutex lock;
    // The pixel buffer.
    uint8_t* data = nullptr;             // the current buffer (owned or the caller's)
    size_t bufferSize = 0;               // bytes at data; 0 if unknown (caller's buffer)
    OwnedBuffer owned;                   // set when the image owns its buffer
    // The image object's own.
    uint64_t id = 0;
    void* privateData = nullptr;
    std::atomic<bool> inUse{false};
    std::function<void()> releaseHook;

    ImageDescription& Description() { return *this; }
    const ImageDescription& Description() const { return *this; }
    // Sets geometry and format; allocates an owned zeroed buffer when pData is null.
    void Reset(size_t w, size_t h, size_t ox, size_t oy, PixelFormatEnums f, void* pData,
               size_t xPad = 0, size_t yPad = 0, size_t givenSize = 0);
};

// Locks a source image for reading and a destination for writing, both at
// once in an order that never deadlocks; only the destination when both are
// the same image.
class SourceAndDestination {
public:
    SourceAndDestination(const ImageData& source, ImageData& destination);

private:
    std::shared_lock<std::shared_mutex> m_read;
    std::unique_lock<std::shared_mutex> m_write;
};

struct ImageAccess {
    static Image* New() { return new Image(); }
    static ImageData& Data(Image& i) { return *i.m_pData; }
    static const ImageData& Data(const Image& i) { return *i.m_pData; }
    // The data of any image of this library; throws for another implementation.
    static const ImageData& Data(const IImage& i);
    static ImagePtr Wrap(Image* image);
    static uint64_t NextId();
};

namespace img {
// Writes src, converted to dst's pixel format, into dst's buffer (dst has its
// geometry set already). The callers hold the locks of both.
void ConvertInto(const ImageData& src, ImageData& dst, ColorProcessingAlgorithm algorithm);

// An image decoded to 16-bit samples: 1 channel (grey) or 3 (R, G, B).
struct Plane {
    size_t width = 0, height = 0;
    int channels = 1;
    int bits = 8;
    std::vector<uint16_t> v;
};
// Bayer images are demosaiced with the algorithm (grey with NO_COLOR_PROCESSING).
Plane Decode(const ImageData& src, ColorProcessingAlgorithm algorithm);

// Options of every writer; Save uses the one of the chosen format.
struct SaveOptions {
    PNGOption png;
    PPMOption ppm;
    PGMOption pgm;
    TIFFOption tiff;
    JPEGOption jpeg;
    JPG2Option jpg2;
    BMPOption bmp;
};
// Writes the image to exactly the given path. FROM_FILE_EXT takes the format
// from the file name's extension.
void Save(const ImageData& d, const char* path, ImageFileFormat format, const SaveOptions& options);
} // namespace img

// ---------------------------------------------------------------- making images in the SDK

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

// The pixel format of that name (the enumerator without "PixelFormat_", as
// the PixelFormat feature's entries are named); false if none has it.
QUORVANE_API bool PixelFormatFromName(const std::string& name, PixelFormatEnums* pPixelFormat);

// The pixel format with that transport-layer code (the current name where an
// older name shares the code, e.g. RGB8 rather than RGB8Packed); false if
// none has it.
QUORVANE_API bool PixelFormatFromTLCode(uint64_t code, PixelFormatEnums* pPixelFormat);

// Makes a new image (heap, reference-counted) that owns a zeroed buffer of
// ImageSize() bytes; *ppBuffer receives that buffer for filling before the
// image is handed to anyone else.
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

// The image's chunk values, for filling in before the image is handed to
// anyone else (see ChunkDataValues above: one field per chunk getter, plus
// the inference result); no lock is taken.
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

// Test hook, callable from C and from Python's ctypes: the next
// CalculateStatistics of any image waits `ms` milliseconds using the image
// before it reads it (0: none waits). Returns how many images were destroyed
// while such a call waited, so far.
extern "C" QUORVANE_API int64_t quorvane_sim_pause_statistics(unsigned int ms);
// Whether a calculation is waiting in such a pause now (1) or not (0).
extern "C" QUORVANE_API int quorvane_sim_statistics_paused(void);
// Ends the pause of a waiting calculation now.
extern "C" QUORVANE_API void quorvane_sim_release_statistics(void);
