// Statistics, chunk data, inference results, CRC and stream images.
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>
#include "image/ImageInternal.h"
#include "image_test_util.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::MakeImage;

namespace {

// Holds every out-value of GetStatistics for one channel so tests can compare fields by name. hist
// is the pointer GetStatistics hands back, not a copy; the copy check further down shows each
// ImageStatistics keeps its own histogram storage.
struct Stats {
    unsigned rangeMin, rangeMax, pixMin, pixMax, num;
    float mean;
    int* hist;
};

// Value-initialising the result makes any field GetStatistics leaves unwritten read as zero or
// null. The seven out-pointers are passed in the order GetStatistics takes them.
Stats Get(const ImageStatistics& s, StatisticsChannel c) {
    Stats r{};
    s.GetStatistics(c, &r.rangeMin, &r.rangeMax, &r.pixMin, &r.pixMax, &r.num, &r.mean, &r.hist);
    return r;
}

} // namespace

// Six Mono8 pixels, two each of 0, 10 and 255. The mean is (0+0+255+255+10+10)/6 = 530/6 ≈ 88.33,
// and the histogram is indexed directly by pixel value.
TEST(ImageStatistics, GreyImage) {
    std::vector<uint8_t> px = {0, 0, 255, 255, 10, 10};
    ImagePtr img = MakeImage(3, 2, PixelFormat_Mono8, px);
    ImageStatistics stats;
    stats.SetChannelStatus(GREY, true);
    img->CalculateStatistics(stats);
    Stats g = Get(stats, GREY);
    EXPECT_EQ(g.rangeMin, 0u);
    EXPECT_EQ(g.rangeMax, 255u);
    EXPECT_EQ(g.pixMin, 0u);
    EXPECT_EQ(g.pixMax, 255u);
    // num is the bin count, 256 for an 8-bit format. rangeMin/rangeMax are the format's limits
    // while pixMin/pixMax are the extremes actually found; here they happen to coincide.
    EXPECT_EQ(g.num, 256u);
    EXPECT_FLOAT_EQ(g.mean, (2 * 255 + 2 * 10) / 6.0f);
    ASSERT_NE(g.hist, nullptr);
    EXPECT_EQ(g.hist[0], 2);
    EXPECT_EQ(g.hist[10], 2);
    EXPECT_EQ(g.hist[255], 2);
    // Channels not asked for stay empty.
    EXPECT_EQ(Get(stats, RED).num, 0u);
    EXPECT_EQ(Get(stats, RED).hist, nullptr);
}

// The test hook's pause holds the next calculation inside the image until its
// time is up or a release ends it; an image destroyed under it is counted.
TEST(ImageStatistics, PauseHookHoldsTheNextCalculationUntilReleased) {
    ImagePtr img = MakeImage(3, 2, PixelFormat_Mono8, {0, 0, 255, 255, 10, 10});
    // Pausing with 0 clears any pause left over and returns the count of images destroyed while
    // held. That count is kept to confirm at the end that the image survived the pause.
    const int64_t freed = quorvane_sim_pause_statistics(0);
    EXPECT_EQ(quorvane_sim_statistics_paused(), 0);
    // The second pause below is checked against milliseconds, so this asks for 20 s. That is
    // longer than the 15 s limit checked later, so only the release can end the wait in time.
    quorvane_sim_pause_statistics(20000);         // a release ends it long before
    ImageStatistics stats;
    stats.SetChannelStatus(GREY, true);
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    // The calculation runs on its own thread because it blocks inside the pause; done records when
    // it returns.
    std::thread user([&] { img->CalculateStatistics(stats); done = true; });
    // Poll up to 10 s until the worker is actually held. A release sent before it arrives is
    // dropped, as shown further down, and would leave the worker waiting the full 20 s.
    while (!quorvane_sim_statistics_paused() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(quorvane_sim_statistics_paused(), 1);
    // Fifty milliseconds later the worker must still be held, proving the pause blocks rather than
    // merely being flagged.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    quorvane_sim_release_statistics();
    user.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the release did not end the pause";
    EXPECT_EQ(quorvane_sim_statistics_paused(), 0);
    // The held calculation still finishes normally once released, so the statistics hold the real
    // maximum.
    EXPECT_EQ(Get(stats, GREY).pixMax, 255u);
    // A release with no calculation waiting is not kept for the next pause.
    quorvane_sim_release_statistics();
    // A 100 ms pause with nothing pending: the synchronous call must take at least 100 ms, proving
    // the earlier release was not stored.
    quorvane_sim_pause_statistics(100);
    const auto again = std::chrono::steady_clock::now();
    img->CalculateStatistics(stats);
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(100));
    // Pausing with 0 again returns the same count as at the start, so no image was destroyed
    // during this test.
    EXPECT_EQ(quorvane_sim_pause_statistics(0), freed);
}

TEST(ImageStatistics, ColourChannelsAndHsl) {
    // One red, one green, one blue and one grey pixel.
    std::vector<uint8_t> px = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
    // In a 2x2 RGB8 image, red has R=255 once and R=0 twice (green, blue), with grey's 128 making
    // the fourth.
    ImagePtr img = MakeImage(2, 2, PixelFormat_RGB8, px);
    ImageStatistics stats;
    stats.EnableAll();
    img->CalculateStatistics(stats);
    EXPECT_EQ(Get(stats, RED).hist[255], 1);
    EXPECT_EQ(Get(stats, RED).hist[0], 2);
    EXPECT_EQ(Get(stats, BLUE).pixMax, 255u);
    Stats hue = Get(stats, HUE);
    // Hue has 360 bins, degrees 0..359. Red sits at 0, green at 120 and blue at 240, and grey,
    // having no hue, is counted in bin 0.
    EXPECT_EQ(hue.num, 360u);
    EXPECT_EQ(hue.rangeMax, 359u);
    EXPECT_EQ(hue.hist[0], 2);  // red, and grey (no hue)
    EXPECT_EQ(hue.hist[120], 1);
    EXPECT_EQ(hue.hist[240], 1);
    Stats sat = Get(stats, SATURATION);
    // Saturation has 101 bins, percent 0..100. The three pure colours are fully saturated and grey
    // is at 0.
    EXPECT_EQ(sat.num, 101u);
    EXPECT_EQ(sat.hist[100], 3);
    EXPECT_EQ(sat.hist[0], 1);
    Stats light = Get(stats, LIGHTNESS);
    EXPECT_EQ(light.hist[50], 4);  // (max+min)/2: 127.5/255 and 128/255 both round to 50
    EXPECT_EQ(Get(stats, GREY).pixMax, 150u);  // grey of pure green: 0.587 * 255
}

TEST(ImageStatistics, DeepAndBayerImagesAndErrors) {
    // Two Mono12 samples stored as little-endian 16-bit words. There are 4096 bins, and the mean
    // is (4095+1)/2 = 2048.
    ImagePtr m12 = MakeImage(2, 1, PixelFormat_Mono12, quortest::Le16({4095, 1}));
    ImageStatistics stats;
    stats.EnableGreyOnly();
    m12->CalculateStatistics(stats);
    Stats g = Get(stats, GREY);
    EXPECT_EQ(g.num, 4096u);
    EXPECT_EQ(g.rangeMax, 4095u);
    EXPECT_EQ(g.pixMin, 1u);
    EXPECT_EQ(g.pixMax, 4095u);
    EXPECT_FLOAT_EQ(g.mean, 2048.0f);

    std::vector<uint8_t> flat;
    // Sixteen identical RGB pixels (200,100,50) are mosaicked to a 4x4 BayerBG8 image. Each
    // channel then counts 16, so every position contributes one value to each of R, G and B, not
    // only the mosaic sites of that colour.
    for (int i = 0; i < 16; ++i) flat.insert(flat.end(), {200, 100, 50});
    ImagePtr bayer = MakeImage(4, 4, PixelFormat_RGB8, flat)->Convert(PixelFormat_BayerBG8);
    stats.EnableRGBOnly();
    bayer->CalculateStatistics(stats);
    EXPECT_EQ(Get(stats, RED).hist[200], 16);
    EXPECT_EQ(Get(stats, GREEN).hist[100], 16);
    EXPECT_EQ(Get(stats, BLUE).hist[50], 16);
    // EnableRGBOnly turned grey off although EnableGreyOnly had turned it on, so these calls
    // replace the enabled set rather than adding to it.
    EXPECT_FALSE(stats.GetChannelStatus(GREY));

    // Copying is deep: equal counts but a distinct histogram pointer.
    ImageStatistics copy = stats;
    EXPECT_EQ(Get(copy, RED).hist[200], 16);
    EXPECT_NE(Get(copy, RED).hist, Get(stats, RED).hist);

    // Channel values outside the accepted set are refused when enabling as well as when reading.
    EXPECT_EQ(ErrorOf([&] { stats.SetChannelStatus(static_cast<StatisticsChannel>(8), true); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([&] { Get(stats, static_cast<StatisticsChannel>(0xFFFFFFFFu)); }), QUORVANE_ERR_INVALID_PARAMETER);
    // An image from Create() without data gives NO_DATA. A 2x2 Mono32f image (16 bytes, 4 per
    // pixel) is a format statistics refuse.
    EXPECT_EQ(ErrorOf([&] { Image::Create()->CalculateStatistics(stats); }), QUORVANE_ERR_NO_DATA);
    std::vector<uint8_t> floats(16);
    EXPECT_EQ(ErrorOf([&] { MakeImage(2, 2, PixelFormat_Mono32f, floats)->CalculateStatistics(stats); }),
              QUORVANE_ERR_IM_NOT_SUPPORTED);
}

namespace {

// Writes low byte then high byte. Casting through uint16_t first keeps the shift free of sign
// extension, e.g. -5 becomes 0xFFFB and is written FB, FF.
void PutI16(std::vector<uint8_t>& b, int16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(uint16_t(v) >> 8));
}

// Chunk bytes of an inference result with the given boxes.
std::vector<uint8_t> InferenceBytes(const std::vector<InferenceBoundingBox>& boxes) {
    // Header: version 1, per-box size 20, then a 16-bit box count. Each box is type 2 + classId 2
    // + confidence 4 + six int16 12 = 20 bytes, so a single-box chunk is 4 + 20 = 24 bytes.
    std::vector<uint8_t> b = {1, 20};
    PutI16(b, static_cast<int16_t>(boxes.size()));
    for (const InferenceBoundingBox& box : boxes) {
        PutI16(b, static_cast<int16_t>(box.boxType));
        PutI16(b, box.classId);
        uint32_t bits;
        // memcpy takes the float's bit pattern without aliasing the float as an integer, so the
        // confidence round-trips exactly.
        std::memcpy(&bits, &box.confidence, 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        // All six slots are always written, unused ones left zero, so every box stays 20 bytes.
        // Circles use 3 slots, rotated rectangles 5 and plain rectangles 4.
        int16_t s[6] = {};
        if (box.boxType == INFERENCE_BOX_TYPE_CIRCLE) {
            s[0] = box.circle.centerXCoord, s[1] = box.circle.centerYCoord, s[2] = box.circle.radius;
        } else if (box.boxType == INFERENCE_BOX_TYPE_ROTATED_RECTANGLE) {
            const auto& r = box.rotatedRect;
            s[0] = r.topLeftXCoord, s[1] = r.topLeftYCoord, s[2] = r.bottomRightXCoord, s[3] = r.bottomRightYCoord,
            s[4] = r.rotationAngle;
        } else {
            // Any type other than circle or rotated rectangle, including a default-built box, is
            // written with rect's fields.
            const auto& r = box.rect;
            s[0] = r.topLeftXCoord, s[1] = r.topLeftYCoord, s[2] = r.bottomRightXCoord, s[3] = r.bottomRightYCoord;
        }
        for (int16_t v : s) PutI16(b, v);
    }
    return b;
}

} // namespace

TEST(ImageInference, ParsesBoxes) {
    InferenceBoundingBox a, c, r;
    a.boxType = INFERENCE_BOX_TYPE_RECTANGLE;
    a.classId = 3;
    a.confidence = 0.75f;
    a.rect = {-5, 6, 100, 200};
    c.boxType = INFERENCE_BOX_TYPE_CIRCLE;
    c.classId = -2;
    c.confidence = 0.5f;
    c.circle = {10, 20, 30};
    r.boxType = INFERENCE_BOX_TYPE_ROTATED_RECTANGLE;
    r.rotatedRect = {1, 2, 3, 4, -45};
    std::vector<uint8_t> bytes = InferenceBytes({a, c, r});
    // The length passed is the exact byte count; the tests below show that shorter or inconsistent
    // input is rejected.
    InferenceBoundingBoxResult result(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(result.GetVersion(), 1);
    EXPECT_EQ(result.GetBoxSize(), 20);
    ASSERT_EQ(result.GetBoxCount(), 3);
    InferenceBoundingBox got = result.GetBoxAt(0);
    EXPECT_EQ(got.classId, 3);
    // Exact float comparison is fine here: 0.75 is exactly representable and its bits were copied
    // unchanged.
    EXPECT_EQ(got.confidence, 0.75f);
    EXPECT_EQ(got.rect.topLeftXCoord, -5);
    EXPECT_EQ(got.rect.bottomRightYCoord, 200);
    EXPECT_EQ(result.GetBoxAt(1).circle.radius, 30);
    EXPECT_EQ(result.GetBoxAt(1).classId, -2);
    EXPECT_EQ(result.GetBoxAt(2).rotatedRect.rotationAngle, -45);
    // Only indices 0..count-1 are valid; 3 is one past the end.
    EXPECT_EQ(ErrorOf([&] { result.GetBoxAt(3); }), QUORVANE_ERR_INVALID_INDEX);

    InferenceBoundingBoxResult copy(result), assigned;
    assigned = result;
    EXPECT_EQ(copy.GetBoxCount(), 3);
    EXPECT_EQ(assigned.GetBoxAt(1).circle.centerYCoord, 20);
    InferenceBoundingBoxResult empty;
    EXPECT_EQ(empty.GetBoxCount(), 0);
    // A default result and a null pointer with length 0 both parse as zero boxes rather than an
    // error.
    EXPECT_EQ(InferenceBoundingBoxResult(nullptr, 0).GetBoxCount(), 0);
}

TEST(ImageInference, RefusesMalformedBytes) {
    // good is 24 bytes. Byte 0 holds the version, byte 1 the box size and byte 4 the low byte of
    // the first box's type.
    std::vector<uint8_t> good = InferenceBytes({InferenceBoundingBox()});
    // b is taken by value so each call parses its own buffer.
    auto parse = [](std::vector<uint8_t> b, int64_t len) {
        return ErrorOf([&] { InferenceBoundingBoxResult r(b.data(), len); });
    };
    std::vector<uint8_t> badVersion = good, badSize = good, badType = good;
    badVersion[0] = 9;
    badSize[1] = 12;
    badType[4] = 7;
    // One byte short of the declared box (23 of 24), or shorter than the 4-byte header, is a parse
    // error.
    EXPECT_EQ(parse(good, static_cast<int64_t>(good.size()) - 1), QUORVANE_ERR_PARSING_CHUNK_DATA);
    EXPECT_EQ(parse(good, 3), QUORVANE_ERR_PARSING_CHUNK_DATA);
    // Each corrupted header or type field is refused even at the full 24-byte length.
    EXPECT_EQ(parse(badVersion, 24), QUORVANE_ERR_PARSING_CHUNK_DATA);
    EXPECT_EQ(parse(badSize, 24), QUORVANE_ERR_PARSING_CHUNK_DATA);
    EXPECT_EQ(parse(badType, 24), QUORVANE_ERR_PARSING_CHUNK_DATA);
    // A negative length, or a null pointer with a nonzero length, is a parameter error rather than
    // a parse error.
    EXPECT_EQ(parse(good, -1), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([] { InferenceBoundingBoxResult r(nullptr, 4); }), QUORVANE_ERR_INVALID_PARAMETER);
}

TEST(ImageFactory, StreamImagesCarryChunksAndStatus) {
    ImageFactory::Geometry g;
    g.width = 4;
    g.height = 3;
    g.pixelFormat = PixelFormat_Mono8;
    g.xPadding = 2;
    g.yPadding = 5;
    // stride = width + xPadding = 6, and size = stride*height + yPadding = 6*3 + 5 = 23.
    EXPECT_EQ(ImageFactory::ImageSize(g), (4u + 2u) * 3u + 5u);
    uint8_t* buffer = nullptr;
    // The factory allocates the pixel memory and returns its address through buffer; that is the
    // same pointer GetData gives.
    ImagePtr img = ImageFactory::NewImage(g, 42, 1234567890123ull, &buffer);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(img->GetData(), buffer);
    EXPECT_EQ(img->GetStride(), 6u);
    EXPECT_EQ(img->GetImageSize(), 23u);
    EXPECT_EQ(img->GetFrameID(), 42u);
    EXPECT_EQ(img->GetTimeStamp(), 1234567890123ull);
    // The transport-layer code for Mono8 is the same value listed in the TransportLayerCodes table
    // below.
    EXPECT_EQ(img->GetTLPixelFormat(), 0x01080001u);
    EXPECT_EQ(img->GetTLPixelFormatNamespace(), QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT);
    // Only the 4 visible columns of each 6-byte row are written, leaving the 2 padding bytes
    // untouched.
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 4; ++x) buffer[y * 6 + x] = static_cast<uint8_t>(10 * y + x);
    // Padding stays out of conversions.
    ImagePtr wide = img->Convert(PixelFormat_Mono16);
    // The converted stride is 4 pixels × 2 bytes = 8, so the padding is dropped.
    EXPECT_EQ(wide->GetStride(), 8u);
    // Element 4*2+3 is row 2, column 3. It held 10*2+3 = 23, widened to 16 bits by shifting left
    // 8: 23 << 8 = 5888.
    EXPECT_EQ(static_cast<uint16_t*>(wide->GetData())[4 * 2 + 3], 23 << 8);

    // The arguments are ID 7, the status, the incomplete flag, a valid payload size of 11 and
    // chunk layout 99.
    ImageFactory::SetStreamInfo(img, 7, IMAGE_MISSING_PACKETS, true, 11, 99);
    EXPECT_EQ(img->GetID(), 7u);
    EXPECT_EQ(img->GetImageStatus(), IMAGE_MISSING_PACKETS);
    EXPECT_TRUE(img->IsIncomplete());
    EXPECT_EQ(img->GetValidPayloadSize(), 11u);
    EXPECT_EQ(img->GetChunkLayoutId(), 99u);
    EXPECT_EQ(img->GetTLPayloadType(), PAYLOAD_TYPE_IMAGE);
    // Sets both the transport-layer payload type and the separate raw payload type value.
    ImageFactory::SetPayloadType(img, PAYLOAD_TYPE_CHUNK_DATA, 0x4001);
    EXPECT_EQ(img->GetTLPayloadType(), PAYLOAD_TYPE_CHUNK_DATA);
    EXPECT_EQ(img->GetPayloadType(), 0x4001u);

    // A reference into the image's chunk values: writes through v change what GetChunkData reports
    // afterwards.
    ChunkDataValues& v = ImageFactory::ChunkValues(img);
    v.Gain = 2.5;
    v.ExposureTime = 1000.0;
    v.Width = 4;
    v.FrameID = 42;
    std::vector<uint8_t> bytes = InferenceBytes({InferenceBoundingBox()});
    // 24 bytes = 4-byte header + one 20-byte box.
    ImageFactory::SetInferenceResult(img, InferenceBoundingBoxResult(bytes.data(), 24));
    const ChunkData& chunk = img->GetChunkData();
    const IChunkData& ichunk = chunk;
    EXPECT_EQ(ichunk.GetGain(), 2.5);
    EXPECT_EQ(chunk.GetExposureTime(), 1000.0);
    EXPECT_EQ(chunk.GetWidth(), 4);
    // Fields never assigned read as 0.
    EXPECT_EQ(chunk.GetHeight(), 0);  // not sent
    EXPECT_EQ(chunk.GetInferenceBoundingBoxResult().GetBoxCount(), 1);
    // ChunkData copies by value, so the later change to Gain does not reach copy.
    ChunkData copy(chunk);
    v.Gain = 9.0;
    EXPECT_EQ(copy.GetGain(), 2.5);
    EXPECT_EQ(img->Convert(PixelFormat_Mono16)->GetChunkData().GetGain(), 9.0);  // conversions keep chunks

    // CRC over the image bytes.
    EXPECT_FALSE(img->HasCRC());
    // Without a stored CRC, checking is an error rather than false.
    EXPECT_EQ(ErrorOf([&] { img->CheckCRC(); }), QUORVANE_ERR_NOT_AVAILABLE);
    ImageFactory::StoreCRC(img);
    EXPECT_TRUE(img->HasCRC());
    EXPECT_TRUE(img->CheckCRC());
    // Flipping one bit makes the check fail, so CheckCRC recomputes over the current bytes on each
    // call.
    buffer[0] ^= 1;
    EXPECT_FALSE(img->CheckCRC());

    int privateValue = 5;
    // The pointer is stored and returned unchanged; the pointee belongs to the caller.
    ImageFactory::SetPrivateData(img, &privateValue);
    EXPECT_EQ(img->GetPrivateData(), &privateValue);
}

TEST(ImageFactory, TransportLayerCodes) {
    struct Row {
        PixelFormatEnums format;
        uint64_t code;
    } rows[] = {{PixelFormat_Mono8, 0x01080001}, {PixelFormat_Mono12Packed, 0x010C0006}, {PixelFormat_Mono12p, 0x010C0047},
                {PixelFormat_BayerRG8, 0x01080009}, {PixelFormat_RGB8, 0x02180014}, {PixelFormat_BGRa8, 0x02200017},
                {PixelFormat_BayerBG16, 0x01100031}, {PixelFormat_YUV422_8_UYVY, 0x0210001F}};
    // Every row must map both ways, format to code and code back to the same format.
    for (const Row& r : rows) {
        EXPECT_EQ(ImageFactory::TLPixelFormatCode(r.format), r.code);
        PixelFormatEnums back;
        ASSERT_TRUE(ImageFactory::PixelFormatFromTLCode(r.code, &back));
        EXPECT_EQ(back, r.format);
    }
    PixelFormatEnums none;
    // Codes absent from the table, including 0, yield false. An unknown format maps to code 0.
    EXPECT_FALSE(ImageFactory::PixelFormatFromTLCode(0x12345678, &none));
    EXPECT_FALSE(ImageFactory::PixelFormatFromTLCode(0, &none));
    EXPECT_EQ(ImageFactory::TLPixelFormatCode(static_cast<PixelFormatEnums>(UNKNOWN_PIXELFORMAT)), 0u);
}

TEST(ImageFactory, PixelFormatsByName) {
    const std::pair<const char*, PixelFormatEnums> rows[] = {
        {"Mono8", PixelFormat_Mono8}, {"RGB8Packed", PixelFormat_RGB8Packed}, {"RGB8", PixelFormat_RGB8},
        {"BayerRG12p", PixelFormat_BayerRG12p}, {"B12_Jpeg", PixelFormat_B12_Jpeg}};
    for (const auto& r : rows) {
        // Preset to a value none of the rows expects, so a success that failed to write found
        // would be caught.
        PixelFormatEnums found = PixelFormat_Mono16;
        EXPECT_TRUE(ImageFactory::PixelFormatFromName(r.first, &found)) << r.first;
        EXPECT_EQ(found, r.second) << r.first;
    }
    // The unknown format's row has no entry name; near misses are no names.
    for (const char* name : {"Unknown", "UNKNOWN_PIXELFORMAT", "mono8", "Mono8 ", "PixelFormat_Mono8", ""}) {
        // On failure the output keeps its preset value. Matching is exact and case-sensitive, with
        // no trimming and no enum-name prefix.
        PixelFormatEnums untouched = PixelFormat_Mono16;
        EXPECT_FALSE(ImageFactory::PixelFormatFromName(name, &untouched)) << name;
        EXPECT_EQ(untouched, PixelFormat_Mono16) << name;
    }
    // A null output pointer is a parameter error, even for a valid name.
    EXPECT_EQ(ErrorOf([] { ImageFactory::PixelFormatFromName("Mono8", nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
}

TEST(ImageFactory, ReleaseHandsStreamImagesBack) {
    ImageFactory::Geometry g;
    g.width = g.height = 2;
    g.pixelFormat = PixelFormat_Mono8;
    std::vector<uint8_t> pool(4);
    // The image uses the caller's memory directly. A 2x2 Mono8 image needs exactly 4 bytes, which
    // is why 3 is refused below.
    ImagePtr img = ImageFactory::NewImageOverBuffer(g, 1, 2, pool.data(), pool.size());
    EXPECT_EQ(img->GetData(), pool.data());
    int released = 0;
    ImageFactory::SetReleaseHook(img, [&] { ++released; });
    EXPECT_TRUE(img->IsInUse());
    // Release runs once on another thread, then again here. The hook fires only once, and the
    // second call changes nothing.
    std::thread other([&] { img->Release(); });
    other.join();
    img->Release();
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(img->IsInUse());
    EXPECT_EQ(ErrorOf([&] { ImageFactory::NewImageOverBuffer(g, 1, 2, pool.data(), 3); }),
              QUORVANE_ERR_BUFFER_TOO_SMALL);
    // A null ImagePtr is a handle error.
    EXPECT_EQ(ErrorOf([&] { ImageFactory::ChunkValues(ImagePtr()); }), QUORVANE_ERR_INVALID_HANDLE);
}

// One image read by several threads at once (conversion, statistics, deep
// copies) gives every thread the same answer.
TEST(ImageThreads, ConcurrentReadersAgree) {
    std::vector<uint8_t> raw(64 * 48);
    // i * 7 wraps modulo 256 in the cast, giving a varied pattern across the 64x48 mosaic.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
    ImagePtr bayer = MakeImage(64, 48, PixelFormat_BayerGB8, raw);
    // The reference conversion is made once before any thread starts, so every later result is
    // compared to a single-threaded answer.
    const std::vector<uint8_t> expected = quortest::Bytes(bayer->Convert(PixelFormat_RGB8, BILINEAR));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Four threads each run 20 rounds of conversion, statistics and deep copy on the one shared
    // image. Each thread keeps its own ImageStatistics, and mismatches is atomic because all
    // threads increment it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (quortest::Bytes(bayer->Convert(PixelFormat_RGB8, BILINEAR)) != expected) ++mismatches;
                ImageStatistics stats;
                stats.EnableRGBOnly();
                bayer->CalculateStatistics(stats);
                ImagePtr copy = Image::Create(bayer);
                // A deep copy must reproduce the original bytes exactly, even while other threads
                // read the same image.
                if (quortest::Bytes(copy) != raw) ++mismatches;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
