// Chunk data and inference results.
#include <cstring>
#include "ImageInternal.h"
#include "Quorvane/GenApi/GenApi.h"

namespace Quorvane {

IChunkData::IChunkData() {}
IChunkData::~IChunkData() {}

namespace {

// Replaces the values under their lock (with an object's chunk data, the
// record is copied first: two objects' locks are never held together).
void Store(ChunkDataValues& to, const ChunkDataValues& from) {
    // Only the destination's lock is taken. Both callers pass a source no other thread can reach:
    // a local record, or a copy already made under the source's own lock.
    core::RecordGuard lock(to.lock.mutex);
    img::AssignRecord(to, from);
}

} // namespace

// The record starts with default-constructed values, the same values SetChunks leaves in fields
// whose chunk is absent.
ChunkData::ChunkData() : m_pValues(img::NewRecord<ChunkDataValues>()) {}
ChunkData::ChunkData(const ChunkData& src)
    : m_pValues(img::NewRecord<ChunkDataValues>(img::LockedCopy(*src.m_pValues))) {}
ChunkData& ChunkData::operator=(const ChunkData& src) {
    // Self-assignment is skipped. Otherwise the source is copied under its lock before the
    // destination's lock is taken.
    if (&src != this) Store(*m_pValues, img::LockedCopy(*src.m_pValues));
    return *this;
}
ChunkData::~ChunkData() { delete m_pValues; }

// Expands to one getter per (type, name) field of QUORVANE_CHUNK_VALUES. Each returns a copy read
// under the record lock, so it never sees a field halfway through a Store.
#define QUOR_CHUNK_GETTER(type, name)                   \
    type ChunkData::Get##name() const {                 \
        core::RecordGuard lock(m_pValues->lock.mutex);  \
        return m_pValues->name;                         \
    }
QUORVANE_CHUNK_VALUES(QUOR_CHUNK_GETTER)
#undef QUOR_CHUNK_GETTER

InferenceBoundingBoxResult ChunkData::GetInferenceBoundingBoxResult() const {
    core::RecordGuard lock(m_pValues->lock.mutex);
    return m_pValues->inference;  // the copy constructor throws only SDK exceptions
}

namespace {

// Reads the readable chunk feature "Chunk<name>" into a value, if present;
// past the cache, since chunk values change with every image.
template <class T>
void ReadChunk(GenApi::INodeMap& map, const char* name, T& value) {
    // The feature name is "Chunk" followed by the field name that the caller passes as text.
    GenApi::INode* node = map.GetNode(GenICam::gcstring("Chunk") + name);
    if (!node || !GenApi::IsReadable(node->GetAccessMode())) return;
    // Float nodes are tried first, then integer nodes; any other node kind leaves value unchanged.
    // The static_cast drops the fraction when a float node feeds an integer field.
    if (auto* f = dynamic_cast<GenApi::IFloat*>(node)) value = static_cast<T>(f->GetValue(false, true));
    else if (auto* i = dynamic_cast<GenApi::IInteger*>(node)) value = static_cast<T>(i->GetValue(false, true));
}

} // namespace

void ChunkData::SetChunks(GenApi::INodeMap& pNodeMap) {
    try {
        // Values are gathered in this local record, starting from defaults. A chunk missing from
        // this image resets its field instead of keeping the last image's value, and a throw below
        // leaves the stored values untouched.
        ChunkDataValues v;
#define QUOR_CHUNK_READ(type, name) ReadChunk(pNodeMap, #name, v.name);
        QUORVANE_CHUNK_VALUES(QUOR_CHUNK_READ)
#undef QUOR_CHUNK_READ
        v.crcPresent = pNodeMap.GetNode("ChunkCRC") != nullptr &&
                       GenApi::IsReadable(pNodeMap.GetNode("ChunkCRC")->GetAccessMode());
        GenApi::INode* boxes = pNodeMap.GetNode("ChunkInferenceBoundingBoxResult");
        // dynamic_cast of a null node yields null, so a missing feature leaves v.inference an
        // empty default result.
        if (auto* reg = dynamic_cast<GenApi::IRegister*>(boxes)) {
            if (GenApi::IsReadable(reg->GetAccessMode())) {
                // A negative register length counts as zero, which yields an empty result with the
                // default version and box size.
                std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, reg->GetLength())));
                if (!bytes.empty()) reg->Get(bytes.data(), static_cast<int64_t>(bytes.size()), false, true);
                // Malformed data makes the constructor throw, which lands in the catch below
                // before anything is stored.
                v.inference = InferenceBoundingBoxResult(bytes.data(), static_cast<int64_t>(bytes.size()));
            }
        }
        // The node map is read first, without the lock (reading a node takes
        // the node map's lock and may reach the user's port).
        Store(*m_pValues, v);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        // Every exception, whether from GenApi or from parsing, leaves here as an SDK exception.
        img::RethrowAsSdk();
    }
}

// ---- InferenceBoundingBoxResult ------------------------------------------

struct InferenceBoundingBoxResultData {
    // These defaults are reported when there is no data: zero-length input or the default
    // constructor.
    int8_t version = InferenceBoundingBoxResult::kVersion;
    int8_t boxSize = InferenceBoundingBoxResult::kBoxSize;
    std::vector<InferenceBoundingBox> boxes;
};

namespace {
// Little-endian signed 16-bit: bytes 0x34 0x12 give 0x1234, and bytes 0xFF 0xFF give -1.
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
}

InferenceBoundingBoxResult::InferenceBoundingBoxResult()
    : m_pData(img::NewRecord<InferenceBoundingBoxResultData>()) {}

InferenceBoundingBoxResult::InferenceBoundingBoxResult(const uint8_t* data, const int64_t lengthInBytes)
    : m_pData(nullptr) {
    // m_pData stays null unless Parse succeeds. A failing Parse makes the constructor throw, so no
    // object with a null record is left.
    try {
        Parse(data, lengthInBytes);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        img::RethrowAsSdk();
    }
}

void InferenceBoundingBoxResult::Parse(const uint8_t* data, int64_t lengthInBytes) {
    if (lengthInBytes < 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Negative length of inference data.");
    // Null data is accepted with zero length, and zero length yields an empty result with the
    // default version and box size.
    if (!data && lengthInBytes > 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Inference data is null.");
    // The unique_ptr frees the partly filled record if a check throws; m_pData receives it only
    // after every box has parsed.
    std::unique_ptr<InferenceBoundingBoxResultData> d(new InferenceBoundingBoxResultData);
    if (lengthInBytes > 0) {
        if (lengthInBytes < kHeaderSize)
            QUOR_THROW(QUORVANE_ERR_PARSING_CHUNK_DATA, "Inference data is shorter than its header.");
        d->version = static_cast<int8_t>(data[0]);
        d->boxSize = static_cast<int8_t>(data[1]);
        // Header: byte 0 is the version, byte 1 the box size, and bytes 2 and 3 the little-endian
        // box count.
        int16_t count = ReadI16(data + 2);
        if (d->version != kVersion)
            QUOR_THROW(QUORVANE_ERR_PARSING_CHUNK_DATA, "Unknown version of inference data.");
        if (d->boxSize != kBoxSize || count < 0)
            QUOR_THROW(QUORVANE_ERR_PARSING_CHUNK_DATA, "Malformed inference data header.");
        // Computed in 64 bits so the product cannot overflow. With count 3, the input must hold
        // kHeaderSize + 3 * kBoxSize bytes, and any bytes beyond that are ignored.
        if (lengthInBytes < kHeaderSize + int64_t(count) * kBoxSize)
            QUOR_THROW(QUORVANE_ERR_PARSING_CHUNK_DATA, "Inference data is shorter than its boxes.");
        const uint8_t* p = data + kHeaderSize;
        for (int i = 0; i < count; ++i, p += kBoxSize) {
            InferenceBoundingBox box;
            // Box fields, all little-endian from the box's first byte: type (unsigned 16-bit),
            // class id (signed 16-bit), four confidence bytes, then six signed 16-bit shape
            // values.
            uint16_t type = static_cast<uint16_t>(p[0] | (p[1] << 8));
            if (type > INFERENCE_BOX_TYPE_ROTATED_RECTANGLE)
                QUOR_THROW(QUORVANE_ERR_PARSING_CHUNK_DATA, "Unknown inference box type.");
            box.boxType = static_cast<InferenceBoxType>(type);
            box.classId = ReadI16(p + 2);
            uint32_t bits = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
            // The bytes are assembled little-endian and copied bit for bit into confidence,
            // whatever the host's byte order.
            std::memcpy(&box.confidence, &bits, 4);
            int16_t s[6];
            for (int k = 0; k < 6; ++k) s[k] = ReadI16(p + 8 + 2 * k);
            // A circle takes the first three shape values, a rotated rectangle five, and every
            // other type a rectangle of four.
            if (box.boxType == INFERENCE_BOX_TYPE_CIRCLE) {
                box.circle = {s[0], s[1], s[2]};
            } else if (box.boxType == INFERENCE_BOX_TYPE_ROTATED_RECTANGLE) {
                box.rotatedRect = {s[0], s[1], s[2], s[3], s[4]};
            } else {
                box.rect = {s[0], s[1], s[2], s[3]};
            }
            d->boxes.push_back(box);
        }
    }
    m_pData = d.release();
}

InferenceBoundingBoxResult::InferenceBoundingBoxResult(const InferenceBoundingBoxResult& other)
    : m_pData(img::NewRecord<InferenceBoundingBoxResultData>(*other.m_pData)) {}

InferenceBoundingBoxResult& InferenceBoundingBoxResult::operator=(const InferenceBoundingBoxResult& other) {
    img::AssignRecord(*m_pData, *other.m_pData);
    return *this;
}

InferenceBoundingBoxResult::~InferenceBoundingBoxResult() { delete m_pData; }

int8_t InferenceBoundingBoxResult::GetVersion() const { return m_pData->version; }
// A parsed count came from a signed 16-bit field, so the size always fits the int16 result.
int16_t InferenceBoundingBoxResult::GetBoxCount() const { return static_cast<int16_t>(m_pData->boxes.size()); }
int8_t InferenceBoundingBoxResult::GetBoxSize() const { return m_pData->boxSize; }

InferenceBoundingBox InferenceBoundingBoxResult::GetBoxAt(const uint16_t index) const {
    // Any index past the last box throws, and an empty result throws for every index.
    if (index >= m_pData->boxes.size())
        QUOR_THROW(QUORVANE_ERR_INVALID_INDEX, "Inference box index out of range.");
    return m_pData->boxes[index];
}

} // namespace Quorvane
