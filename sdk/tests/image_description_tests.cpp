// What an image made from another keeps of the other's description: a deep
// copy keeps all of it; a conversion keeps all but the pixel format, the
// padding, the colour processing and the received payload's values. Neither
// takes the source's id, private data or stream hold, and a refused conversion
// changes nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "image/ImageInternal.h"
#include "image_test_util.h"

using namespace Quorvane;
using quortest::ErrorOf;

namespace {

// Stand-ins for the private data of two stream buffers.
int g_receivedPrivate = 0;
int g_usedPrivate = 0;

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Stream values given to an image, as a stream gives them to a frame.
struct StreamValues {
    uint64_t id;
    ImageStatus status;
    bool incomplete;
    size_t validPayloadSize;
    uint64_t chunkLayoutId;
    PayloadTypeInfoIDs tlPayloadType;
    size_t payloadType;
    int64_t chunkFrameId, chunkWidth;
    void* privateData;
};

ImagePtr Streamed(ImagePtr image, const StreamValues& v) {
    ImageFactory::SetStreamInfo(image, v.id, v.status, v.incomplete, v.validPayloadSize, v.chunkLayoutId);
    ImageFactory::SetPayloadType(image, v.tlPayloadType, v.payloadType);
    ChunkDataValues& chunk = ImageFactory::ChunkValues(image);
    chunk.FrameID = v.chunkFrameId;
    chunk.Width = v.chunkWidth;
    ImageFactory::StoreCRC(image);
    ImageFactory::SetPrivateData(image, v.privateData);
    ImageFactory::SetReleaseHook(image, [] {});
    return image;
}

// A received frame: a padded Bayer image with every stream value set, none of
// them what a new image has.
ImagePtr Received() {
    const ImageFactory::Geometry g{.width = 4, .height = 3, .pixelFormat = PixelFormat_BayerRG8, .offsetX = 5,
                                   .offsetY = 6, .xPadding = 2, .yPadding = 3};
    uint8_t* buffer = nullptr;
    ImagePtr image = ImageFactory::NewImage(g, 42, 1234567890123ull, &buffer);
    for (size_t i = 0; i < ImageFactory::ImageSize(g); ++i) buffer[i] = static_cast<uint8_t>(7 * i + 1);
    return Streamed(image, {7, IMAGE_MISSING_PACKETS, true, 11, 99, PAYLOAD_TYPE_CHUNK_DATA, 0x4001, 42, 4,
                            &g_receivedPrivate});
}

// An image used before, each of whose values differs from the received
// frame's: a frame converted with BILINEAR, then reset to a format without a
// transport-layer code, with stream values of its own.
ImagePtr Used() {
    uint8_t* buffer = nullptr;
    ImagePtr image = ImageFactory::NewImage({.width = 6, .height = 5, .pixelFormat = PixelFormat_BayerGB8}, 900, 901,
                                            &buffer)->Convert(PixelFormat_RGB8, BILINEAR);
    image->ResetImage(6, 5, 1, 2, PixelFormat_RGB16s);
    return Streamed(image, {500, IMAGE_DATA_OVERFLOW, false, 777, 555, PAYLOAD_TYPE_JPEG, 0x77, 900, 6,
                            &g_usedPrivate});
}

// The operations, one per column of the table below.
const std::vector<std::pair<std::string, std::function<ImagePtr()>>>& Operations() {
    static const std::vector<std::pair<std::string, std::function<ImagePtr()>>> ops = {
        {"DeepCopy into a used image",
         [] {
             ImagePtr d = Used();
             d->DeepCopy(Received());
             return d;
         }},
        {"Image::Create of a copy", [] { return Image::Create(Received()); }},
        {"Convert", [] { return Received()->Convert(PixelFormat_RGB8, BILINEAR); }},
        {"Convert into a used image",
         [] {
             ImagePtr d = Used();
             Received()->Convert(d, PixelFormat_RGB8, BILINEAR);
             return d;
         }},
        {"Convert into itself",
         [] {
             ImagePtr s = Received();
             s->Convert(s, PixelFormat_RGB8, BILINEAR);
             return s;
         }},
        {"a refused Convert into a used image",
         [] {
             ImagePtr d = Used();
             EXPECT_EQ(ErrorOf([&] { Received()->Convert(d, PixelFormat_Mono8s); }), QUORVANE_ERR_IM_NOT_SUPPORTED);
             return d;
         }},
    };
    return ops;
}

constexpr size_t kColumns = 6;
using Column = std::optional<uint64_t>;  // nullopt: a new image's own, not pinned
const Column kNew = std::nullopt;

struct Row {
    const char* field;
    std::function<uint64_t(IImage&)> get;
    Column expected[kColumns];
};

} // namespace

TEST(ImageDescription, WhatCopiesAndConversionsKeep) {
    // The received frame: 4 x 3 BayerRG8 at (5, 6), rows of 6 bytes, 21 bytes in all;
    // converted: RGB8 rows of 12 bytes, 36 in all. The used image: 6 x 5 RGB16s at
    // (1, 2), 36-byte rows, 180 bytes.
    const Row rows[] = {
        // field                get                                  deep copy      Create         Convert        into used      into itself    refused
        {"width", [](IImage& i) { return i.GetWidth(); },            {4, 4, 4, 4, 4, 6}},
        {"height", [](IImage& i) { return i.GetHeight(); },          {3, 3, 3, 3, 3, 5}},
        {"x offset", [](IImage& i) { return i.GetXOffset(); },       {5, 5, 5, 5, 5, 1}},
        {"y offset", [](IImage& i) { return i.GetYOffset(); },       {6, 6, 6, 6, 6, 2}},
        {"x padding", [](IImage& i) { return i.GetXPadding(); },     {2, 2, 0, 0, 0, 0}},
        {"y padding", [](IImage& i) { return i.GetYPadding(); },     {3, 3, 0, 0, 0, 0}},
        {"stride", [](IImage& i) { return i.GetStride(); },          {6, 6, 12, 12, 12, 36}},
        {"image size", [](IImage& i) { return i.GetImageSize(); },   {21, 21, 36, 36, 36, 180}},
        {"buffer size", [](IImage& i) { return i.GetBufferSize(); }, {21, 21, 36, 36, 36, 180}},
        {"pixel format", [](IImage& i) { return uint64_t(i.GetPixelFormat()); },
         {PixelFormat_BayerRG8, PixelFormat_BayerRG8, PixelFormat_RGB8, PixelFormat_RGB8, PixelFormat_RGB8,
          PixelFormat_RGB16s}},
        {"TL pixel format", [](IImage& i) { return i.GetTLPixelFormat(); },
         {0x01080009, 0x01080009, 0x02180014, 0x02180014, 0x02180014, 0}},
        {"TL pixel format namespace", [](IImage& i) { return uint64_t(i.GetTLPixelFormatNamespace()); },
         {QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT, QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT,
          QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT, QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT,
          QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT, QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN}},
        {"frame id", [](IImage& i) { return i.GetFrameID(); },       {42, 42, 42, 42, 42, 900}},
        {"time stamp", [](IImage& i) { return i.GetTimeStamp(); },
         {1234567890123ull, 1234567890123ull, 1234567890123ull, 1234567890123ull, 1234567890123ull, 901}},
        {"chunk layout id", [](IImage& i) { return i.GetChunkLayoutId(); }, {99, 99, 99, 99, 99, 555}},
        {"TL payload type", [](IImage& i) { return uint64_t(i.GetTLPayloadType()); },
         {PAYLOAD_TYPE_CHUNK_DATA, PAYLOAD_TYPE_CHUNK_DATA, PAYLOAD_TYPE_IMAGE, PAYLOAD_TYPE_IMAGE,
          PAYLOAD_TYPE_IMAGE, PAYLOAD_TYPE_JPEG}},
        {"payload type", [](IImage& i) { return i.GetPayloadType(); }, {0x4001, 0x4001, 0, 0, 0, 0x77}},
        {"valid payload size", [](IImage& i) { return i.GetValidPayloadSize(); }, {11, 11, 0, 0, 0, 777}},
        {"incomplete", [](IImage& i) { return uint64_t(i.IsIncomplete()); }, {1, 1, 1, 1, 1, 0}},
        {"image status", [](IImage& i) { return uint64_t(i.GetImageStatus()); },
         {IMAGE_MISSING_PACKETS, IMAGE_MISSING_PACKETS, IMAGE_MISSING_PACKETS, IMAGE_MISSING_PACKETS,
          IMAGE_MISSING_PACKETS, IMAGE_DATA_OVERFLOW}},
        {"colour processing", [](IImage& i) { return uint64_t(i.GetColorProcessing()); },
         {NO_COLOR_PROCESSING, NO_COLOR_PROCESSING, BILINEAR, BILINEAR, BILINEAR, BILINEAR}},
        {"chunk frame id", [](IImage& i) { return uint64_t(i.GetChunkData().GetFrameID()); },
         {42, 42, 42, 42, 42, 900}},
        {"chunk width", [](IImage& i) { return uint64_t(i.GetChunkData().GetWidth()); }, {4, 4, 4, 4, 4, 6}},
        // The chunk's CRC is the received bytes': it matches a copy, not a conversion.
        {"has CRC", [](IImage& i) { return uint64_t(i.HasCRC()); }, {1, 1, 1, 1, 1, 1}},
        {"CRC matches", [](IImage& i) { return uint64_t(i.CheckCRC()); }, {1, 1, 0, 0, 0, 1}},
        // The image object's own.
        {"id", [](IImage& i) { return i.GetID(); },                  {500, kNew, kNew, 500, 7, 500}},
        {"private data", [](IImage& i) { return Address(i.GetPrivateData()); },
         {Address(&g_usedPrivate), 0, 0, Address(&g_usedPrivate), Address(&g_receivedPrivate),
          Address(&g_usedPrivate)}},
        {"in use", [](IImage& i) { return uint64_t(i.IsInUse()); }, {1, 0, 0, 1, 1, 1}},
    };
    const auto& ops = Operations();
    ASSERT_EQ(ops.size(), kColumns);
    for (size_t c = 0; c < kColumns; ++c) {
        ImagePtr image = ops[c].second();
        ASSERT_TRUE(image.IsValid()) << ops[c].first;
        for (const Row& row : rows) {
            if (row.expected[c])
                EXPECT_EQ(row.get(*image), *row.expected[c]) << row.field << " after " << ops[c].first;
        }
    }
}

// The pixels travel with the description: a copy keeps the padded rows as they
// are; a conversion packs them.
TEST(ImageDescription, PixelsOfCopiesAndConversions) {
    ImagePtr source = Received();
    const std::vector<uint8_t> bytes = quortest::Bytes(source);
    ImagePtr used = Used();
    used->DeepCopy(source);
    EXPECT_EQ(quortest::Bytes(used), bytes);
    EXPECT_NE(used->GetData(), source->GetData());
    ImagePtr raw = source->Convert(PixelFormat_BayerRG8);  // the same format: the rows without padding
    std::vector<uint8_t> packed;
    for (size_t y = 0; y < 3; ++y) packed.insert(packed.end(), bytes.begin() + y * 6, bytes.begin() + y * 6 + 4);
    EXPECT_EQ(quortest::Bytes(raw), packed);
}
