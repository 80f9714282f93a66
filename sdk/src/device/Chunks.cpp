// Chunk data of the simulated cameras' frames: which chunks are enabled, and
// their values in the image and in the node map's chunk features.
#include <string>
#include <type_traits>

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
                CHUNK_EXPOSURE, CHUNK_GAIN, CHUNK_BLACK_LEVEL, CHUNK_PIXEL_FORMAT, CHUNK_TIMESTAMP };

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
    return mask | (1u << CHUNK_IMAGE);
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
    if (mask & (1u << CHUNK_CRC)) {
        ImageFactory::StoreCRC(image);
        device::SetIfPresent(map, "ChunkCRC", image->GetChunkData().GetCRC());
    }
}


} // namespace Quorvane
