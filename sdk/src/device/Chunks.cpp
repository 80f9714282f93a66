// Chunk data of the simulated cameras' frames: which chunks are enabled, and
// their values in the image and in the node map's chunk features.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Quorvane/Image.h"
#include "device/CameraData.h"
#include "image/ImageInternal.h"

namespace Quorvane {

namespace {

// The chunks a frame may carry, by their ChunkSelector entry; a chunk's bit in
// the enabled mask is its row. Each row fills the image's chunk value and the
// node map's chunk feature.
struct ChunkInfo {
    const char* entry;
    const char* feature;
};
const ChunkInfo kChunks[] = {
    {"Image", nullptr},          {"CRC", "ChunkCRC"},
    {"FrameID", "ChunkFrameID"}, {"OffsetX", "ChunkOffsetX"},
    {"OffsetY", "ChunkOffsetY"}, {"Width", "ChunkWidth"},
    {"Height", "ChunkHeight"},   {"ExposureTime", "ChunkExposureTime"},
    {"Gain", "ChunkGain"},       {"BlackLevel", "ChunkBlackLevel"},
    {"PixelFormat", "ChunkPixelFormat"}, {"Timestamp", "ChunkTimestamp"},
};
enum ChunkRow { CHUNK_IMAGE, CHUNK_CRC, CHUNK_FRAME_ID, CHUNK_OFFSET_X, CHUNK_OFFSET_Y, CHUNK_WIDTH, CHUNK_HEIGHT,
                CHUNK_EXPOSURE, CHUNK_GAIN, CHUNK_BLACK_LEVEL, CHUNK_PIXEL_FORMAT, CHUNK_TIMESTAMP,
                // not selectable: the inference chunks come with every frame in chunk mode
                CHUNK_INFERENCE };

// The simulated inference engine: three boxes about the centre of the region
// of interest, one of each shape (class ids 0 rectangle, 1 circle, 2 rotated
// rectangle). The best box, the inference result, is box frame % 3 with
// confidence 0.875; box k otherwise has (k + 1) / 8. The rotated rectangle
// turns by 15 degrees a frame.
constexpr int64_t kInferenceAddress = 0x2000;
constexpr float kBestConfidence = 0.875f;

std::vector<uint8_t> InferenceBytes(const device::FrameParams& p, uint64_t frame) {
    const int16_t w = static_cast<int16_t>(std::min<int64_t>(p.width, INT16_MAX)),
                  h = static_cast<int16_t>(std::min<int64_t>(p.height, INT16_MAX));
    const int16_t x0 = w / 4, y0 = h / 4, x1 = 3 * (w / 4), y1 = 3 * (h / 4);
    const int16_t shapes[3][6] = {{x0, y0, x1, y1, 0, 0},
                                  {static_cast<int16_t>(w / 2), static_cast<int16_t>(h / 2),
                                   static_cast<int16_t>(std::min(w, h) / 8), 0, 0, 0},
                                  {x0, y0, x1, y1, static_cast<int16_t>(frame * 15 % 360), 0}};
    std::vector<uint8_t> bytes;
    auto put16 = [&](int v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(unsigned(v) >> 8)}); };
    bytes.insert(bytes.end(), {uint8_t(InferenceBoundingBoxResult::kVersion),
                               uint8_t(InferenceBoundingBoxResult::kBoxSize)});
    put16(3);
    for (int k = 0; k < 3; ++k) {
        put16(k);  // box type
        put16(k);  // class id
        const float confidence = uint64_t(k) == frame % 3 ? kBestConfidence : float(k + 1) / 8;
        uint8_t c[4];
        std::memcpy(c, &confidence, 4);
        bytes.insert(bytes.end(), c, c + 4);
        for (int16_t v : shapes[k]) put16(v);
    }
    return bytes;
}

} // namespace

unsigned CameraData::ReadChunkSettings() {
    GenApi::INodeMap* map = nodeMap.get();
    if (!device::IntOr(map, "ChunkModeActive", 0)) return 0;
    const std::string saved = device::StringOr(map, "ChunkSelector", "");
    unsigned mask = 0;
    for (size_t i = 0; i < sizeof kChunks / sizeof kChunks[0]; ++i) {
        device::SetIfPresent(map, "ChunkSelector", kChunks[i].entry);
        if (device::StringOr(map, "ChunkSelector", "") == kChunks[i].entry && device::IntOr(map, "ChunkEnable", 0))
            mask |= 1u << i;
    }
    if (!saved.empty()) device::SetIfPresent(map, "ChunkSelector", saved);
    return mask | (1u << CHUNK_IMAGE) | (1u << CHUNK_INFERENCE);
}

void CameraData::AttachChunks(const ImagePtr& image, const device::FrameParams& p, unsigned mask, uint64_t frame,
                              uint64_t timestamp) {
    ChunkDataValues& v = ImageFactory::ChunkValues(image);
    GenApi::INodeMap* map = nodeMap.get();
    auto put = [&](ChunkRow row, auto value, auto& field) {
        if (!(mask & (1u << row))) return;
        field = value;
        if (kChunks[row].feature) {
            if constexpr (std::is_floating_point_v<decltype(value)>)
                device::SetIfPresent(map, kChunks[row].feature, std::to_string(value));
            else
                device::SetIfPresent(map, kChunks[row].feature, static_cast<int64_t>(value));
        }
    };
    put(CHUNK_FRAME_ID, static_cast<int64_t>(frame), v.FrameID);
    put(CHUNK_TIMESTAMP, static_cast<int64_t>(timestamp), v.Timestamp);
    put(CHUNK_OFFSET_X, p.offsetX, v.OffsetX);
    put(CHUNK_OFFSET_Y, p.offsetY, v.OffsetY);
    put(CHUNK_WIDTH, p.width, v.Width);
    put(CHUNK_HEIGHT, p.height, v.Height);
    put(CHUNK_EXPOSURE, p.exposureUs, v.ExposureTime);
    put(CHUNK_GAIN, p.gainDb, v.Gain);
    put(CHUNK_BLACK_LEVEL, p.blackLevel, v.BlackLevel);
    if (mask & (1u << CHUNK_PIXEL_FORMAT))
        device::SetIfPresent(map, "ChunkPixelFormat", std::string(img::FormatInfo(p.format).name));
    if (mask & (1u << CHUNK_INFERENCE)) {
        const std::vector<uint8_t> bytes = InferenceBytes(p, frame);
        const int64_t best = static_cast<int64_t>(frame % 3);
        v.InferenceFrameId = static_cast<int64_t>(frame);
        v.InferenceResult = best;
        v.InferenceConfidence = kBestConfidence;
        v.inference = InferenceBoundingBoxResult(bytes.data(), static_cast<int64_t>(bytes.size()));
        port.Write(bytes.data(), kInferenceAddress, static_cast<int64_t>(bytes.size()));
        device::SetIfPresent(map, "ChunkInferenceFrameId", static_cast<int64_t>(frame));
        device::SetIfPresent(map, "ChunkInferenceResult", best);
        device::SetIfPresent(map, "ChunkInferenceConfidence", std::to_string(kBestConfidence));
    }
    if (mask & (1u << CHUNK_CRC)) {
        ImageFactory::StoreCRC(image);
        device::SetIfPresent(map, "ChunkCRC", image->GetChunkData().GetCRC());
    }
}


} // namespace Quorvane
