// Chunk data: the values a camera sends in the payload together with an image.
#pragma once
#include "ImageDefs.h"
#include "Inference.h"

namespace Quorvane {
namespace GenApi {
// A forward declaration is enough here, since SetChunks only takes the map by reference.
class INodeMap;
}

// The chunk values in the order of the interface: (type, name). Each gives a
// getter Get<name>() and a field <name> of ChunkValues.
#define QUORVANE_CHUNK_VALUES(X)                 \
    X(float64_t, BlackLevel)                     \
    X(int64_t, FrameID)                          \
    X(float64_t, ExposureTime)                   \
    X(int64_t, Timestamp)                        \
    X(int64_t, ExposureEndLineStatusAll)         \
    X(int64_t, Width)                            \
    X(int64_t, Image)                            \
    X(int64_t, Height)                           \
    X(float64_t, Gain)                           \
    X(int64_t, SequencerSetActive)               \
    X(int64_t, CRC)                              \
    X(int64_t, OffsetX)                          \
    X(int64_t, OffsetY)                          \
    X(int64_t, SerialDataLength)                 \
    X(int64_t, PartSelector)                     \
    X(int64_t, PixelDynamicRangeMin)             \
    X(int64_t, PixelDynamicRangeMax)             \
    X(int64_t, TimestampLatchValue)              \
    X(int64_t, LineStatusAll)                    \
    X(int64_t, CounterValue)                     \
    X(float64_t, TimerValue)                     \
    X(int64_t, ScanLineSelector)                 \
    X(int64_t, EncoderValue)                     \
    X(int64_t, LinePitch)                        \
    X(int64_t, TransferBlockID)                  \
    X(int64_t, TransferQueueCurrentBlockCount)   \
    X(int64_t, StreamChannelID)                  \
    X(float64_t, Scan3dCoordinateScale)          \
    X(float64_t, Scan3dCoordinateOffset)         \
    X(float64_t, Scan3dInvalidDataValue)         \
    X(float64_t, Scan3dAxisMin)                  \
    X(float64_t, Scan3dAxisMax)                  \
    X(float64_t, Scan3dTransformValue)           \
    X(float64_t, Scan3dCoordinateReferenceValue) \
    X(int64_t, InferenceFrameId)                 \
    X(int64_t, InferenceResult)                  \
    X(float64_t, InferenceConfidence)

// An abstract interface with one pure getter per entry of QUORVANE_CHUNK_VALUES, plus the
// bounding-box result, which the list does not carry.
class QUORVANE_API IChunkData {
public:
    virtual ~IChunkData();
    // Reads the chunk values from the chunk features of a node map.
    virtual void SetChunks(GenApi::INodeMap& pNodeMap) = 0;
// Each (type, name) pair expands into a pure getter: X(int64_t, FrameID) becomes virtual int64_t
// GetFrameID() const = 0. The macro is undefined right after so ChunkData can reuse the name.
#define QUOR_CHUNK_GETTER(type, name) virtual type Get##name() const = 0;
    QUORVANE_CHUNK_VALUES(QUOR_CHUNK_GETTER)
#undef QUOR_CHUNK_GETTER
    virtual InferenceBoundingBoxResult GetInferenceBoundingBoxResult() const = 0;

protected:
    // Protected, so only derived classes such as ChunkData construct the interface.
    IChunkData();
};

// Left opaque, so the stored values' layout stays out of this header.
struct ChunkDataValues;

class QUORVANE_API ChunkData : public IChunkData {
public:
    ChunkData();
    // Declared explicitly because the class holds a raw pointer, which the implicit copy would
    // only copy.
    ChunkData(const ChunkData& src);
    ChunkData& operator=(const ChunkData& src);
    ~ChunkData() override;

    void SetChunks(GenApi::INodeMap& pNodeMap) override;
// The same list expands again, now as overriding declarations, so adding one entry to
// QUORVANE_CHUNK_VALUES declares both the pure getter and its override. Reordering or inserting
// entries changes the order of the virtual functions, and so the virtual table that
// already-compiled callers rely on.
#define QUOR_CHUNK_GETTER(type, name) type Get##name() const override;
    QUORVANE_CHUNK_VALUES(QUOR_CHUNK_GETTER)
#undef QUOR_CHUNK_GETTER
    InferenceBoundingBoxResult GetInferenceBoundingBoxResult() const override;

private:
    // Grants ChunkDataAccess direct access to m_pValues.
    friend struct ChunkDataAccess;
    // Allocated and owned through the special members declared above.
    ChunkDataValues* m_pValues;
};

} // namespace Quorvane
