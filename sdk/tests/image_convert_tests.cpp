// Pixel format table, packing and conversions with known pixel values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include "image_test_util.h"

using namespace Quorvane;
using quortest::Bytes;
using quortest::ErrorOf;
using quortest::Le16;
using quortest::MakeImage;

// Each format's bits per pixel, channel count, integer type and name, checked on a 4x2 image over
// a caller buffer.
TEST(ImageFormatTable, DescribesFormats) {
    struct Row {
        PixelFormatEnums format;
        size_t bpp, channels;
        PixelFormatIntType intType;
        const char* name;
    } rows[] = {
        {PixelFormat_Mono8, 8, 1, IntType_UINT8, "Mono8"},
        {PixelFormat_Mono8s, 8, 1, IntType_INT8, "Mono8s"},
        {PixelFormat_Mono10, 16, 1, IntType_UINT10, "Mono10"},
        {PixelFormat_Mono10p, 10, 1, IntType_UINT10p, "Mono10p"},
        {PixelFormat_Mono10Packed, 12, 1, IntType_UINT10P, "Mono10Packed"},
        {PixelFormat_Mono12Packed, 12, 1, IntType_UINT12P, "Mono12Packed"},
        {PixelFormat_Mono12p, 12, 1, IntType_UINT12p, "Mono12p"},
        {PixelFormat_Mono14, 16, 1, IntType_UINT14, "Mono14"},
        {PixelFormat_Mono16, 16, 1, IntType_UINT16, "Mono16"},
        {PixelFormat_Mono32f, 32, 1, IntType_FLOAT32, "Mono32f"},
        {PixelFormat_BayerRG8, 8, 1, IntType_UINT8, "BayerRG8"},
        {PixelFormat_RGB8, 24, 3, IntType_UINT8, "RGB8"},
        {PixelFormat_BGRa8, 32, 4, IntType_UINT8, "BGRa8"},
        {PixelFormat_RGB16, 48, 3, IntType_UINT16, "RGB16"},
        {PixelFormat_RGB16s, 48, 3, IntType_INT16, "RGB16s"},
        {PixelFormat_YUV411Packed, 12, 3, IntType_UINT8, "YUV411Packed"},
        {PixelFormat_YUV422Packed, 16, 3, IntType_UINT8, "YUV422Packed"},
        {PixelFormat_YCbCr10_CbYCr, 48, 3, IntType_UINT10, "YCbCr10_CbYCr"},
        {PixelFormat_Coord3D_ABC32f, 96, 3, IntType_FLOAT32, "Coord3D_ABC32f"},
        {PixelFormat_B12_Jpeg, 12, 1, IntType_UNKNOWN, "B12_Jpeg"},
    };
    std::vector<uint8_t> buffer(64);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ImagePtr img = Image::Create(4, 2, 0, 0, r.format, buffer.data());
        EXPECT_EQ(img->GetBitsPerPixel(), r.bpp);
        EXPECT_EQ(img->GetNumChannels(), r.channels);
        EXPECT_EQ(img->GetPixelFormatIntType(), r.intType);
        EXPECT_STREQ(img->GetPixelFormatName().c_str(), r.name);
        EXPECT_EQ(img->GetPixelFormat(), r.format);
        // Stride is 4 pixels of bits rounded up to whole bytes. Mono10p: 40 bits gives (40+7)/8 =
        // 5 bytes, so the image is 10. YUV411Packed: 48 bits gives 6.
        EXPECT_EQ(img->GetStride(), (4 * r.bpp + 7) / 8);
        EXPECT_EQ(img->GetImageSize(), 2 * ((4 * r.bpp + 7) / 8));
    }
}

TEST(ImageFormatTable, RefusesValuesOutsideTheEnumeration) {
    std::vector<uint8_t> buffer(16);
    // NUM_PIXELFORMAT is the count of formats (the loop at the end runs f below it), so it is the
    // first value outside the enumeration.
    EXPECT_EQ(ErrorOf([&] { Image::Create(2, 2, 0, 0, static_cast<PixelFormatEnums>(NUM_PIXELFORMAT), buffer.data()); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    // ResetImage on an empty image checks the format just as Create does.
    ImagePtr img = Image::Create();
    EXPECT_EQ(ErrorOf([&] { img->ResetImage(2, 2, 0, 0, static_cast<PixelFormatEnums>(0xFFFFFFFFu)); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    // A null buffer is refused even when the size and format are valid.
    EXPECT_EQ(ErrorOf([&] { Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
}

// Known bytes of the packed formats and their unpacking.
TEST(ImageConvert, PackedMonoFormats) {
    // Each case holds pixel values and the exact bytes of the packed layout. Mono12p packs 0xABC,
    // 0x123 as 0xBC (low byte of the first), 0x3A (its high nibble A low, the second's low nibble
    // 3 high), 0x12. Mono12Packed puts the high bits first: 0xAB, then 0x3C, then 0x12.
    struct Case {
        PixelFormatEnums packed;
        std::vector<uint16_t> values;  // at the packed format's depth
        std::vector<uint8_t> bytes;
    } cases[] = {
        {PixelFormat_Mono12p, {0xABC, 0x123}, {0xBC, 0x3A, 0x12}},
        {PixelFormat_Mono12Packed, {0xABC, 0x123}, {0xAB, 0x3C, 0x12}},
        {PixelFormat_Mono10p, {0x3FF, 0x001, 0x155, 0x2AA}, {0xFF, 0x07, 0x50, 0x95, 0xAA}},
        {PixelFormat_Mono10Packed, {0x3FF, 0x001}, {0xFF, 0x13, 0x00}},
        {PixelFormat_BayerRG12p, {0xABC, 0x123}, {0xBC, 0x3A, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.packed));
        ImagePtr packed = MakeImage(c.values.size(), 1, c.packed, c.bytes);
        // Packed Bayer widens to the 16-bit Bayer format of the same pattern, so the mosaic is
        // kept. Packed mono widens to Mono16.
        PixelFormatEnums wide = c.packed == PixelFormat_BayerRG12p ? PixelFormat_BayerRG16 : PixelFormat_Mono16;
        ImagePtr unpacked = packed->Convert(wide);
        std::vector<uint8_t> got = Bytes(unpacked);
        // Widening left-aligns the value in 16 bits: 10-bit values shift by 6, 12-bit ones by 4,
        // so 0xABC becomes 0xABC0.
        const int shift = 16 - (c.packed == PixelFormat_Mono10p || c.packed == PixelFormat_Mono10Packed ? 10 : 12);
        std::vector<uint16_t> expect;
        for (uint16_t v : c.values) expect.push_back(static_cast<uint16_t>(v << shift));
        ASSERT_EQ(got.size(), 2 * expect.size());
        // The 16-bit output is little-endian, low byte first.
        for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(got[2 * i] | (got[2 * i + 1] << 8), expect[i]);
        // And back: the packed bytes again.
        EXPECT_EQ(Bytes(unpacked->Convert(c.packed)), c.bytes);
    }
}

TEST(ImageConvert, MonoDepths) {
    // Mono8 widens by a left shift: 0x80 to Mono16 is 0x8000, 0xFF to Mono12 is 0xFF0.
    ImagePtr m8 = MakeImage(3, 1, PixelFormat_Mono8, {0, 0x80, 0xFF});
    EXPECT_EQ(Bytes(m8->Convert(PixelFormat_Mono16)), Le16({0, 0x8000, 0xFF00}));
    EXPECT_EQ(Bytes(m8->Convert(PixelFormat_Mono12)), Le16({0, 0x800, 0xFF0}));
    // Mono16 narrows to its high byte: 0x1234 gives 0x12.
    ImagePtr m16 = MakeImage(3, 1, PixelFormat_Mono16, Le16({0x1234, 0xFFFF, 0x00FF}));
    EXPECT_EQ(Bytes(m16->Convert(PixelFormat_Mono8)), (std::vector<uint8_t>{0x12, 0xFF, 0x00}));
    // Only the low 12 bits count: 0xF123 is read as 0x123, and 0x123 >> 4 gives 0x12.
    ImagePtr m12 = MakeImage(2, 1, PixelFormat_Mono12, Le16({0xF123, 0x0FFF}));  // stray high bits ignored
    EXPECT_EQ(Bytes(m12->Convert(PixelFormat_Mono8)), (std::vector<uint8_t>{0x12, 0xFF}));
}

TEST(ImageConvert, RgbFamily) {
    // Pixels (10,20,30) and (255,0,0). Their grey is 18150/1000 = 18.15, giving 18, and 76245/1000
    // = 76.245, giving 76. Added alpha is 255, and RGB16 shifts by 8, so 10 gives 0x0A00.
    ImagePtr rgb = MakeImage(2, 1, PixelFormat_RGB8, {10, 20, 30, 255, 0, 0});
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_BGR8)), (std::vector<uint8_t>{30, 20, 10, 0, 0, 255}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_RGBa8)), (std::vector<uint8_t>{10, 20, 30, 255, 255, 0, 0, 255}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_BGRa8)), (std::vector<uint8_t>{30, 20, 10, 255, 0, 0, 255, 255}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_RGB16)), Le16({0x0A00, 0x1400, 0x1E00, 0xFF00, 0, 0}));
    // Grey: (299 R + 587 G + 114 B) / 1000, rounded.
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_Mono8)), (std::vector<uint8_t>{18, 76}));
    // Grey to colour copies the level into all three channels.
    ImagePtr grey = MakeImage(2, 1, PixelFormat_Mono8, {7, 200});
    EXPECT_EQ(Bytes(grey->Convert(PixelFormat_BGR8)), (std::vector<uint8_t>{7, 7, 7, 200, 200, 200}));
    // The 16-bit values are stored B, G, R, A. RGB8 drops alpha, reverses the order and keeps each
    // high byte: R 0x33, G 0x22, B 0x11.
    ImagePtr bgra16 = MakeImage(1, 1, PixelFormat_BGRa16, Le16({0x1111, 0x2222, 0x3333, 0x4444}));
    EXPECT_EQ(Bytes(bgra16->Convert(PixelFormat_RGB8)), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
}

TEST(ImageConvert, YuvKnownValues) {
    // Full-range BT.601 for the YUV formats, limited range for YCbCr601/709.
    ImagePtr rgb = MakeImage(2, 1, PixelFormat_RGB8, {255, 255, 255, 0, 0, 0});
    // Byte orders follow from the expected bytes. YUV444Packed is U,Y,V per pixel; YCbCr8 is
    // Y,Cb,Cr; the limited-range CbYCr format puts white at 235 and black at 16.
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_YUV444Packed)), (std::vector<uint8_t>{128, 255, 128, 128, 0, 128}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_YCbCr8)), (std::vector<uint8_t>{255, 128, 128, 0, 128, 128}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_YCbCr601_8_CbYCr)), (std::vector<uint8_t>{128, 235, 128, 128, 16, 128}));
    // The two pixels share one chroma pair: YUV422Packed is U,Y0,V,Y1, and YUV422_8 is Y0,U,Y1,V.
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_YUV422Packed)), (std::vector<uint8_t>{128, 255, 128, 0}));
    EXPECT_EQ(Bytes(rgb->Convert(PixelFormat_YUV422_8)), (std::vector<uint8_t>{255, 128, 0, 128}));
    // YUV8_UYV is Cb,Y,Cr: 84.98 gives 85, and 76.245 gives 76.
    ImagePtr red = MakeImage(1, 1, PixelFormat_RGB8, {255, 0, 0});
    // Y = 0.299*255, Cb = 128 - 0.1687*255, Cr = 255 (clamped 255.5).
    EXPECT_EQ(Bytes(red->Convert(PixelFormat_YUV8_UYV)), (std::vector<uint8_t>{85, 76, 255}));
}

namespace {

// YCbCr with 8-bit codes, straight from the standards: with the matrix's Kr and Kb,
// E'Y = Kr E'R + (1 - Kr - Kb) E'G + Kb E'B, E'Cb = (E'B - E'Y) / (2 (1 - Kb)),
// E'Cr = (E'R - E'Y) / (2 (1 - Kr)); limited range D'Y = 16 + 219 E'Y and
// D'Cb/Cr = 128 + 224 E'Cb/Cr, full range 255 E'Y and 128 + 255 E'Cb/Cr; and back.
// The exact values; a code is the nearest one, clamped to 0..255.
struct YCbCrStandard {
    // kr and kb weigh red and blue in luma; green gets 1 - kr - kb.
    double kr, kb;
    bool limited;

    // The scale and offset are the 8-bit code ranges, applied to the normalized 0..1 values.
    double YScale() const { return limited ? 219 : 255; }
    double YOffset() const { return limited ? 16 : 0; }
    double CScale() const { return limited ? 224 : 255; }

    // Returns unrounded code values. BT.709 limited red gives y = 0.2126, so Y = 16 + 219*0.2126 =
    // 62.56 (63), Cb = 128 - 224*0.2126/1.8556 = 102.34 (102), and Cr = 128 + 224*0.7874/1.5748 =
    // 240.
    std::array<double, 3> FromRgb(int r8, int g8, int b8) const {  // Y, Cb, Cr
        const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
        const double y = kr * r + (1 - kr - kb) * g + kb * b;
        return {YOffset() + YScale() * y, 128 + CScale() * (b - y) / (2 * (1 - kb)),
                128 + CScale() * (r - y) / (2 * (1 - kr))};
    }
    // Inverts FromRgb. R and B come straight from Cr and Cb; G is solved from the luma equation.
    // The result is 0..255-scaled and not clamped, so out-of-gamut codes give values below 0 or
    // above 255. Example: (16,128,128) gives 0,0,0.
    std::array<double, 3> ToRgb(int yc, int cbc, int crc) const {  // R, G, B
        const double y = (yc - YOffset()) / YScale(), cb = (cbc - 128) / CScale(), cr = (crc - 128) / CScale();
        const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
        const double g = (y - kr * r - kb * b) / (1 - kr - kb);
        return {255 * r, 255 * g, 255 * b};
    }
};

// Rounds half up and clamps: 62.56 gives 63, 255.5 gives 255, and -3 gives 0.
uint8_t Code(double v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : std::floor(v + 0.5)); }

std::vector<uint8_t> Codes(const std::array<double, 3>& v) { return {Code(v[0]), Code(v[1]), Code(v[2])}; }

// Whether a converted code is the nearest one to the exact value; a value
// exactly half-way (the three-decimal BT.601 coefficients make some) may
// round either way.
bool IsNearest(uint8_t got, double exact) {
    // Clamps first, so an exact value of 260 must come out as 255.
    const double clamped = std::min(255.0, std::max(0.0, exact));
    // Within 1e-9 of a half, for example 126.5, both 126 and 127 are accepted.
    if (std::fabs(clamped - std::floor(clamped) - 0.5) < 1e-9) return got == std::floor(clamped) || got == std::ceil(clamped);
    return got == Code(exact);
}

// The limited BT.709 and BT.601 matrices serve the 709 and 601 formats. Full-range BT.601 serves
// YCbCr8_CbYCr.
constexpr YCbCrStandard kBt709{0.2126, 0.0722, true}, kBt601{0.299, 0.114, true}, kBt601Full{0.299, 0.114, false};

}  // namespace

TEST(ImageConvert, YCbCr709KnownValues) {
    // Limited-range BT.709 codes of the primaries, secondaries, black, white and mid grey.
    struct Colour {
        const char* name;
        uint8_t rgb[3], ycbcr[3];
    } colours[] = {
        {"black", {0, 0, 0}, {16, 128, 128}},         {"white", {255, 255, 255}, {235, 128, 128}},
        {"grey", {128, 128, 128}, {126, 128, 128}},   {"red", {255, 0, 0}, {63, 102, 240}},
        {"green", {0, 255, 0}, {173, 42, 26}},        {"blue", {0, 0, 255}, {32, 240, 118}},
        {"cyan", {0, 255, 255}, {188, 154, 16}},      {"magenta", {255, 0, 255}, {78, 214, 230}},
        {"yellow", {255, 255, 0}, {219, 16, 138}},    {"orange", {200, 100, 50}, {117, 96, 174}},
    };
    // rgb is the input. The other three vectors hold the expected bytes in three layouts.
    std::vector<uint8_t> rgb, cbycr, yuyv, uyvy;
    for (const Colour& c : colours) {
        // Checks the table against the arithmetic first, so a wrong table entry fails here rather
        // than in the conversion.
        EXPECT_EQ(Codes(kBt709.FromRgb(c.rgb[0], c.rgb[1], c.rgb[2])), std::vector<uint8_t>(c.ycbcr, c.ycbcr + 3))
            << c.name;
        const uint8_t y = c.ycbcr[0], cb = c.ycbcr[1], cr = c.ycbcr[2];
        // Each colour is written twice, so each 4:2:2 pair holds one colour and its chroma is
        // exact.
        for (int twice = 0; twice < 2; ++twice) rgb.insert(rgb.end(), c.rgb, c.rgb + 3);
        // Byte orders: CbYCr holds Cb,Y,Cr per pixel, 422_8 holds Y,Cb,Y,Cr per pair, and CbYCrY
        // holds Cb,Y,Cr,Y per pair.
        cbycr.insert(cbycr.end(), {cb, y, cr, cb, y, cr});
        yuyv.insert(yuyv.end(), {y, cb, y, cr});
        uyvy.insert(uyvy.end(), {cb, y, cr, y});
    }
    // Each colour fills two pixels, so the 4:2:2 formats carry it unchanged.
    ImagePtr image = MakeImage(2 * std::size(colours), 1, PixelFormat_RGB8, rgb);
    EXPECT_EQ(Bytes(image->Convert(PixelFormat_YCbCr709_8_CbYCr)), cbycr);
    EXPECT_EQ(Bytes(image->Convert(PixelFormat_YCbCr709_422_8)), yuyv);
    EXPECT_EQ(Bytes(image->Convert(PixelFormat_YCbCr709_422_8_CbYCrY)), uyvy);

    // And back: the codes above, and the codes of a few other colours.
    struct Back {
        // The codes of the primaries decode near but not exactly to them; red comes back as
        // 255,1,0 because of code rounding. Grey 126 gives 255*110/219 = 128.08, hence 128.
        uint8_t ycbcr[3], rgb[3];
    } backs[] = {
        {{16, 128, 128}, {0, 0, 0}},     {{235, 128, 128}, {255, 255, 255}}, {{126, 128, 128}, {128, 128, 128}},
        {{63, 102, 240}, {255, 1, 0}},   {{173, 42, 26}, {0, 255, 1}},       {{32, 240, 118}, {1, 0, 255}},
        {{100, 150, 90}, {30, 113, 144}}, {{180, 60, 200}, {255, 167, 47}},
    };
    std::vector<uint8_t> codes, want;
    for (const Back& b : backs) {
        EXPECT_EQ(Codes(kBt709.ToRgb(b.ycbcr[0], b.ycbcr[1], b.ycbcr[2])), std::vector<uint8_t>(b.rgb, b.rgb + 3))
            << int(b.ycbcr[0]) << "," << int(b.ycbcr[1]) << "," << int(b.ycbcr[2]);
        // Stored Cb,Y,Cr to match the format's layout.
        codes.insert(codes.end(), {b.ycbcr[1], b.ycbcr[0], b.ycbcr[2]});
        want.insert(want.end(), b.rgb, b.rgb + 3);
    }
    EXPECT_EQ(Bytes(MakeImage(std::size(backs), 1, PixelFormat_YCbCr709_8_CbYCr, codes)->Convert(PixelFormat_RGB8)),
              want);
}

// Every colour of a grid, and every code triple of a grid, converts as the
// standard's arithmetic says, for each matrix (the formats hold Cb, Y, Cr).
TEST(ImageConvert, YCbCrMatchesTheStandardsOverAGrid) {
    // Each case pairs a format with the arithmetic it must match.
    struct Case {
        PixelFormatEnums format;
        YCbCrStandard standard;
    } cases[] = {
        {PixelFormat_YCbCr709_8_CbYCr, kBt709},
        {PixelFormat_YCbCr601_8_CbYCr, kBt601},
        {PixelFormat_YCbCr8_CbYCr, kBt601Full},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << k.format);
        std::vector<uint8_t> rgb;
        std::vector<double> wantCodes;
        // A step of 17 gives 16 levels per channel, 0 to 255, and 4096 colours.
        for (int r = 0; r < 256; r += 17)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 17) {
                    rgb.insert(rgb.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
                    auto c = k.standard.FromRgb(r, g, b);
                    // Reordered to Cb,Y,Cr, the layout of the converted bytes.
                    wantCodes.insert(wantCodes.end(), {c[1], c[0], c[2]});
                }
        std::vector<uint8_t> got = Bytes(MakeImage(rgb.size() / 3, 1, PixelFormat_RGB8, rgb)->Convert(k.format));
        ASSERT_EQ(got.size(), wantCodes.size());
        // The index i/3*3 is the start of the pixel's triple, so the message names the input
        // colour.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(IsNearest(got[i], wantCodes[i])) << int(got[i]) << " for " << wantCodes[i] << ", colour " << int(rgb[i / 3 * 3]) << ","
                                                      << int(rgb[i / 3 * 3 + 1]) << "," << int(rgb[i / 3 * 3 + 2])
                                                      << " component " << i % 3;

        std::vector<uint8_t> codes;
        std::vector<double> wantRgb;
        // Y takes 16, 27, ... 225, and Cb and Cr take 16, 30, ... 240: 20*17*17 triples. Many lie
        // outside the RGB gamut, and IsNearest expects those clamped.
        for (int y = 16; y <= 235; y += 11)
            for (int cb = 16; cb <= 240; cb += 14)
                for (int cr = 16; cr <= 240; cr += 14) {
                    codes.insert(codes.end(), {uint8_t(cb), uint8_t(y), uint8_t(cr)});
                    auto c = k.standard.ToRgb(y, cb, cr);
                    wantRgb.insert(wantRgb.end(), c.begin(), c.end());
                }
        got = Bytes(MakeImage(codes.size() / 3, 1, k.format, codes)->Convert(PixelFormat_RGB8));
        ASSERT_EQ(got.size(), wantRgb.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(IsNearest(got[i], wantRgb[i])) << int(got[i]) << " for " << wantRgb[i] << ", codes Cb,Y,Cr " << int(codes[i / 3 * 3]) << ","
                                                    << int(codes[i / 3 * 3 + 1]) << "," << int(codes[i / 3 * 3 + 2])
                                                    << " component " << i % 3;
    }
}

// Limited range at 10 and 12 bits: the codes of the 8-bit range times
// 2^(n-8) stand for the full RGB range 0 to 2^n - 1 (white 940 at 10 bits,
// 3760 at 12). The codes of white, black and the primaries as the standards'
// arithmetic gives them, and the nearest RGB values those codes decode to.
TEST(ImageConvert, YCbCrLimitedRangeAt10And12Bits) {
    // Each case lists white, black, red, green and blue: their codes, and the RGB those codes
    // decode to.
    struct Case {
        PixelFormatEnums rgb, ycbcr;
        uint16_t codes[5][3];  // Y, Cb, Cr of white, black, red, green, blue
        uint16_t back[5][3];   // R, G, B those codes decode to
    } cases[] = {
        {PixelFormat_RGB10, PixelFormat_YCbCr709_10_CbYCr,
         {{940, 512, 512}, {64, 512, 512}, {250, 409, 960}, {691, 167, 105}, {127, 960, 471}},
         {{1023, 1023, 1023}, {0, 0, 0}, {1023, 0, 0}, {0, 1023, 1}, {0, 0, 1023}}},
        {PixelFormat_RGB10, PixelFormat_YCbCr601_10_CbYCr,
         {{940, 512, 512}, {64, 512, 512}, {326, 361, 960}, {578, 215, 137}, {164, 960, 439}},
         {{1023, 1023, 1023}, {0, 0, 0}, {1023, 0, 0}, {0, 1023, 0}, {0, 0, 1023}}},
        {PixelFormat_RGB12, PixelFormat_YCbCr709_12_CbYCr,
         {{3760, 2048, 2048}, {256, 2048, 2048}, {1001, 1637, 3840}, {2762, 667, 420}, {509, 3840, 1884}},
         {{4095, 4095, 4095}, {0, 0, 0}, {4095, 0, 0}, {0, 4095, 1}, {1, 0, 4095}}},
        {PixelFormat_RGB12, PixelFormat_YCbCr601_12_CbYCr,
         {{3760, 2048, 2048}, {256, 2048, 2048}, {1304, 1443, 3840}, {2313, 861, 547}, {655, 3840, 1757}},
         {{4095, 4095, 4095}, {0, 0, 0}, {4095, 0, 0}, {0, 4095, 1}, {0, 0, 4094}}},
    };
    // Writes 16-bit words little-endian, the byte order of these formats.
    auto bytes = [](const std::vector<uint16_t>& v) {
        std::vector<uint8_t> b;
        for (uint16_t x : v) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8)});
        return b;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << k.ycbcr);
        // The top of the RGB range: 1023 at 10 bits, 4095 at 12.
        const uint16_t top = k.rgb == PixelFormat_RGB10 ? 1023 : 4095;
        // Five pixels, in the order of the codes rows: white, black, red, green, blue.
        const std::vector<uint16_t> rgb = {top, top, top, 0, 0, 0, top, 0, 0, 0, top, 0, 0, 0, top};
        std::vector<uint16_t> cbycr, back;
        for (int i = 0; i < 5; ++i) {
            // Reordered to Cb,Y,Cr. At 10 bits white is Y 16*4 + 219*4 = 940 with chroma 128*4 =
            // 512.
            cbycr.insert(cbycr.end(), {k.codes[i][1], k.codes[i][0], k.codes[i][2]});
            back.insert(back.end(), k.back[i], k.back[i] + 3);
        }
        // Both directions must match exactly. Decoding needn't return the primaries exactly: green
        // decodes to 0,1023,1.
        EXPECT_EQ(Bytes(MakeImage(5, 1, k.rgb, bytes(rgb))->Convert(k.ycbcr)), bytes(cbycr));
        EXPECT_EQ(Bytes(MakeImage(5, 1, k.ycbcr, bytes(cbycr))->Convert(k.rgb)), bytes(back));
    }
}

// A 4x2 image of one colour puts one chroma in each pair and quad, so only rounding differs; 3
// covers it.
TEST(ImageConvert, YuvRoundTrips) {
    // Pixel pairs (and quads) of one colour survive subsampling within rounding.
    const uint8_t colours[][3] = {{200, 100, 50}, {16, 128, 240}, {90, 90, 90}, {255, 0, 255}};
    const PixelFormatEnums formats[] = {PixelFormat_YUV411Packed, PixelFormat_YUV422Packed, PixelFormat_YUV444Packed,
                                        PixelFormat_YCbCr422_8, PixelFormat_YCbCr411_8, PixelFormat_YCbCr709_422_8,
                                        PixelFormat_YCbCr601_411_8_CbYYCrYY, PixelFormat_YCbCr10_CbYCr,
                                        PixelFormat_YCbCr422_10p, PixelFormat_YCbCr709_12_CbYCr};
    for (PixelFormatEnums f : formats) {
        for (const auto& c : colours) {
            SCOPED_TRACE(::testing::Message() << "format " << f << " colour " << int(c[0]));
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 8; ++i) bytes.insert(bytes.end(), c, c + 3);
            ImagePtr back = MakeImage(4, 2, PixelFormat_RGB8, bytes)->Convert(f)->Convert(PixelFormat_RGB8);
            std::vector<uint8_t> got = Bytes(back);
            ASSERT_EQ(got.size(), bytes.size());
            for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], bytes[i], 3) << "byte " << i;
        }
    }
    // A width of 3 can't be split into the pairs of YUV422Packed, so the conversion is refused
    // with the convert error.
    EXPECT_EQ(ErrorOf([&] { MakeImage(3, 1, PixelFormat_RGB8, std::vector<uint8_t>(9))->Convert(PixelFormat_YUV422Packed); }),
              QUORVANE_ERR_IM_CONVERT);
}

namespace {

// A w x h image of one colour mosaiced into the given Bayer format.
ImagePtr FlatBayer(PixelFormatEnums bayer, size_t w, size_t h, const uint8_t rgb[3]) {
    // Every pixel gets the colour; the Bayer conversion then keeps one channel per site.
    std::vector<uint8_t> bytes(3 * w * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rgb[i % 3];
    return MakeImage(w, h, PixelFormat_RGB8, bytes)->Convert(bayer);
}

} // namespace

// cell lists the 2x2 sites row by row. BayerRG8 has R at (0,0), G at (1,0) and (0,1), and B at
// (1,1).
TEST(ImageConvert, BayerMosaicPlacesColours) {
    const uint8_t c[3] = {200, 100, 50};
    struct Case {
        PixelFormatEnums f;
        uint8_t cell[4];
    } cases[] = {
        {PixelFormat_BayerRG8, {200, 100, 100, 50}},
        {PixelFormat_BayerGR8, {100, 200, 50, 100}},
        {PixelFormat_BayerGB8, {100, 50, 200, 100}},
        {PixelFormat_BayerBG8, {50, 100, 100, 200}},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> got = Bytes(FlatBayer(k.f, 2, 2, c));
        EXPECT_EQ(got, std::vector<uint8_t>(k.cell, k.cell + 4)) << "format " << k.f;
    }
}

// Every algorithm reproduces a flat colour field exactly, for every pattern,
// depth and destination order; odd sizes exercise the border handling.
TEST(ImageConvert, DemosaicFlatFields) {
    // At 7x5 both sides are odd, so the last row and column end on an unpaired site.
    const uint8_t c[3] = {200, 100, 50};
    const PixelFormatEnums patterns[] = {PixelFormat_BayerRG8, PixelFormat_BayerGR8, PixelFormat_BayerGB8,
                                         PixelFormat_BayerBG8, PixelFormat_BayerRG16, PixelFormat_BayerBG12p,
                                         PixelFormat_BayerGB10Packed};
    const ColorProcessingAlgorithm algorithms[] = {DEFAULT, NEAREST_NEIGHBOR, NEAREST_NEIGHBOR_AVG, BILINEAR,
                                                   EDGE_SENSING, HQ_LINEAR, DIRECTIONAL_FILTER,
                                                   WEIGHTED_DIRECTIONAL_FILTER, RIGOROUS};
    for (PixelFormatEnums p : patterns) {
        ImagePtr bayer = FlatBayer(p, 7, 5, c);
        for (ColorProcessingAlgorithm a : algorithms) {
            SCOPED_TRACE(::testing::Message() << "pattern " << p << " algorithm " << a);
            ImagePtr rgb = bayer->Convert(PixelFormat_RGB8, a);
            std::vector<uint8_t> got = Bytes(rgb);
            // Each output byte must equal its channel exactly, border included.
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], c[i % 3]) << "byte " << i;
            std::vector<uint8_t> bgra = Bytes(bayer->Convert(PixelFormat_BGRa8, a));
            // BGRa8 reverses the channels and adds an opaque alpha.
            const uint8_t e[4] = {50, 100, 200, 255};
            for (size_t i = 0; i < bgra.size(); ++i) ASSERT_EQ(bgra[i], e[i % 4]) << "byte " << i;
            // DEFAULT records whatever the process-wide default is; any other algorithm is
            // recorded as given.
            EXPECT_EQ(rgb->GetColorProcessing(), a == DEFAULT ? Image::GetDefaultColorProcessing() : a);
        }
    }
}

TEST(ImageConvert, BilinearInterpolatesNeighbours) {
    // BayerRG8 4x4; the green at the red site (1 row down, 1 col right of
    // origin is blue) interior pixel (2,2) is red: G = mean of 4 neighbours.
    std::vector<uint8_t> raw = {10, 20, 30, 40,  //
                                50, 60, 70, 80,  //
                                90, 100, 110, 120,  //
                                130, 140, 150, 160};
    // The top-left 2x2 is R G / G B, so even x and even y is a red site.
    ImagePtr rgb = MakeImage(4, 4, PixelFormat_BayerRG8, raw)->Convert(PixelFormat_RGB8, BILINEAR);
    std::vector<uint8_t> got = Bytes(rgb);
    // Pixel (2,2) begins at byte (2*4+2)*3 = 30; its raw value is 110.
    const uint8_t* px = &got[(2 * 4 + 2) * 3];  // red site
    EXPECT_EQ(px[0], 110);
    // Green at (2,1), (2,3), (1,2), (3,2) is 70, 150, 100, 120; (440+2)/4 = 110. The +2 rounds
    // half up.
    EXPECT_EQ(px[1], (70 + 150 + 100 + 120 + 2) / 4);
    // Blue on the diagonals is 60, 80, 140, 160; (440+2)/4 = 110.
    EXPECT_EQ(px[2], (60 + 80 + 140 + 160 + 2) / 4);
    // Odd y with even x is a green site in a row holding green and blue.
    const uint8_t* g = &got[(1 * 4 + 2) * 3];  // green in a blue row (x=2, y=1)
    EXPECT_EQ(g[1], 70);
    // Blue at (1,1) and (3,1) is 60 and 80; (140+1)/2 = 70.
    EXPECT_EQ(g[2], (60 + 80 + 1) / 2);   // blue left and right
    // Red at (2,0) and (2,2) is 30 and 110; (140+1)/2 = 70.
    EXPECT_EQ(g[0], (30 + 110 + 1) / 2);  // red above and below
}

TEST(ImageConvert, NoColorProcessingKeepsRawSamples) {
    std::vector<uint8_t> raw = {10, 20, 30, 40};
    ImagePtr bayer = MakeImage(2, 2, PixelFormat_BayerGB8, raw);
    // Without colour processing, Mono8 gets the mosaic samples as they are.
    EXPECT_EQ(Bytes(bayer->Convert(PixelFormat_Mono8, NO_COLOR_PROCESSING)), raw);
    // Bayer to wider Bayer of the same pattern shifts by 8, like mono.
    EXPECT_EQ(Bytes(bayer->Convert(PixelFormat_BayerGB16)), Le16({0x0A00, 0x1400, 0x1E00, 0x2800}));
}

// Refusals are split between not supported (a valid pair the conversion lacks) and invalid
// parameter (a value outside its enumeration). An empty source gives the convert error.
TEST(ImageConvert, RefusesUnsupportedPairsAndValues) {
    std::vector<uint8_t> buffer(64);
    ImagePtr mono = MakeImage(4, 2, PixelFormat_Mono8, buffer);
    ImagePtr bayer = MakeImage(4, 2, PixelFormat_BayerRG8, buffer);
    struct Case {
        ImagePtr src;
        PixelFormatEnums to;
        ColorProcessingAlgorithm alg;
        Error err;
    } cases[] = {
        {mono, PixelFormat_Coord3D_ABC8, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {mono, PixelFormat_Mono32f, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {mono, PixelFormat_BayerRG8, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {mono, PixelFormat_Mono1p, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {MakeImage(4, 2, PixelFormat_Mono32f, buffer), PixelFormat_Mono8, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {MakeImage(4, 2, PixelFormat_JPEGMono8, buffer), PixelFormat_Mono8, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {bayer, PixelFormat_BayerGB8, DEFAULT, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {bayer, PixelFormat_RGB8, IPP, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {bayer, PixelFormat_RGB8, static_cast<ColorProcessingAlgorithm>(11), QUORVANE_ERR_INVALID_PARAMETER},
        {bayer, static_cast<PixelFormatEnums>(NUM_PIXELFORMAT), DEFAULT, QUORVANE_ERR_INVALID_PARAMETER},
        {Image::Create(), PixelFormat_Mono8, DEFAULT, QUORVANE_ERR_IM_CONVERT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "to " << c.to << " algorithm " << c.alg);
        EXPECT_EQ(ErrorOf([&] { c.src->Convert(c.to, c.alg); }), c.err);
    }
    // A failed conversion leaves the destination untouched.
    ImagePtr dest = MakeImage(2, 1, PixelFormat_Mono8, {1, 2});
    // Changing the Bayer pattern is refused, and the check below requires dest's bytes unchanged.
    EXPECT_NE(ErrorOf([&] { bayer->Convert(dest, PixelFormat_BayerGB8); }), QUORVANE_ERR_SUCCESS);
    EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{1, 2}));
    // A null destination is an invalid parameter.
    EXPECT_EQ(ErrorOf([&] { mono->Convert(ImagePtr(), PixelFormat_Mono8); }), QUORVANE_ERR_INVALID_PARAMETER);
    // DEFAULT can't be the default, since it stands for the default.
    EXPECT_EQ(ErrorOf([&] { Image::SetDefaultColorProcessing(DEFAULT); }), QUORVANE_ERR_INVALID_PARAMETER);
}

TEST(ImageConvert, IntoDestinationImages) {
    ImagePtr src = MakeImage(2, 1, PixelFormat_Mono8, {5, 6});
    // Into itself.
    src->Convert(src, PixelFormat_Mono16);
    EXPECT_EQ(src->GetPixelFormat(), PixelFormat_Mono16);
    EXPECT_EQ(Bytes(src), Le16({0x0500, 0x0600}));
    // Into an image over a caller's buffer that is large enough: written there.
    std::vector<uint8_t> user(6, 0xEE);
    // dest is RGB8 3x1 over six bytes. A Mono8 2x1 result needs two bytes, fits, and is written
    // there.
    ImagePtr dest = Image::Create(3, 1, 0, 0, PixelFormat_RGB8, user.data());
    MakeImage(2, 1, PixelFormat_Mono8, {9, 8})->Convert(dest, PixelFormat_Mono8);
    EXPECT_EQ(dest->GetData(), user.data());
    // The 0xEE fill shows which bytes the conversion wrote.
    EXPECT_EQ(user[0], 9);
    EXPECT_EQ(user[1], 8);
    // The destination takes the source's size and format.
    EXPECT_EQ(dest->GetWidth(), 2u);
}

TEST(ImageLifecycle, CopiesBuffersAndOwnership) {
    std::vector<uint8_t> user = {1, 2, 3, 4};
    // The buffer is borrowed: the image reads the caller's bytes, and offsets 3 and 4 are stored
    // as given.
    ImagePtr over = Image::Create(2, 2, 3, 4, PixelFormat_Mono8, user.data());
    EXPECT_EQ(over->GetData(), user.data());  // borrowed, not copied
    EXPECT_EQ(over->GetXOffset(), 3u);
    EXPECT_EQ(over->GetYOffset(), 4u);
    // Create from an image copies the pixels, so the later write to user[0] shows through over but
    // not through copy.
    ImagePtr copy = Image::Create(over);
    user[0] = 99;
    EXPECT_EQ(static_cast<uint8_t*>(over->GetData())[0], 99);
    EXPECT_EQ(static_cast<uint8_t*>(copy->GetData())[0], 1);
    ImagePtr other = Image::Create();
    // DeepCopy copies pixels and offsets but keeps the receiving image's own ID.
    other->DeepCopy(over);
    EXPECT_NE(other->GetData(), over->GetData());
    EXPECT_EQ(Bytes(other), Bytes(over));
    EXPECT_EQ(other->GetXOffset(), 3u);
    EXPECT_NE(other->GetID(), over->GetID());
    EXPECT_EQ(ErrorOf([&] { other->DeepCopy(ImagePtr()); }), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([&] { Image::Create(ImagePtr()); }), QUORVANE_ERR_INVALID_PARAMETER);

    ImagePtr blank = Image::Create();
    EXPECT_EQ(blank->GetImageSize(), 0u);
    // Resetting an empty image allocates zeroed pixels: 3*2 pixels of 3 bytes is 18.
    blank->ResetImage(3, 2, 0, 0, PixelFormat_RGB8);
    EXPECT_EQ(blank->GetImageSize(), 18u);
    EXPECT_EQ(Bytes(blank), std::vector<uint8_t>(18, 0));
    EXPECT_FALSE(blank->IsInUse());
    // Release on an image the caller made must be harmless.
    blank->Release();  // a user image: nothing to hand back
    // The maximum is the format's top value: 255 at 8 bits, 4095 for Mono12p.
    EXPECT_EQ(blank->GetDataAbsoluteMax(), 255.0f);
    blank->ResetImage(3, 2, 0, 0, PixelFormat_Mono12p);
    EXPECT_EQ(blank->GetDataAbsoluteMax(), 4095.0f);
    // The stride is three 12-bit pixels, 36 bits, rounded up to 5 bytes.
    EXPECT_EQ(blank->GetStride(), 5u);  // 36 bits
    // Sizes beyond memory or beyond 2^31 pixels a side are refused, and the
    // image stays as it was.
    EXPECT_EQ(ErrorOf([&] { blank->ResetImage(size_t(1) << 31, size_t(1) << 31, 0, 0, PixelFormat_Mono8); }),
              QUORVANE_ERR_IM_MALLOC);
    // A side of 2^31 is allowed (the Mono8 case above fails only for memory, as 2^62 bytes). 2^31
    // + 1 is over the limit.
    EXPECT_EQ(ErrorOf([&] { blank->ResetImage((size_t(1) << 31) + 1, 1, 0, 0, PixelFormat_Mono8); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    // Four 32-bit channels are 16 bytes a pixel: 2^62 pixels need 2^66 bytes.
    EXPECT_EQ(ErrorOf([&] { blank->ResetImage(size_t(1) << 31, size_t(1) << 31, 0, 0, PixelFormat_RGBa32f); }),
              QUORVANE_ERR_INVALID_PARAMETER);  // byte count beyond 64 bits
    // After the three refusals the image keeps the width and format of the last successful reset.
    EXPECT_EQ(blank->GetWidth(), 3u);
    EXPECT_EQ(blank->GetPixelFormat(), PixelFormat_Mono12p);
}

TEST(ImageLifecycle, DefaultColorProcessingIsProcessWide) {
    // The default is process-wide, so the test restores it to keep it from leaking into later
    // conversions.
    ColorProcessingAlgorithm old = Image::GetDefaultColorProcessing();
    Image::SetDefaultColorProcessing(NEAREST_NEIGHBOR);
    std::vector<uint8_t> raw(16, 40);
    ImagePtr rgb = MakeImage(4, 4, PixelFormat_BayerRG8, raw)->Convert(PixelFormat_RGB8);
    EXPECT_EQ(rgb->GetColorProcessing(), NEAREST_NEIGHBOR);
    Image::SetDefaultColorProcessing(old);
    EXPECT_EQ(Image::GetDefaultColorProcessing(), old);
    // Each status has fixed text; a value outside the enumeration, such as 77, gets the generic
    // text.
    EXPECT_STREQ(Image::GetImageStatusDescription(IMAGE_NO_ERROR),
                 "Image is returned from GetNextImage() call without any errors.");
    EXPECT_STREQ(Image::GetImageStatusDescription(static_cast<ImageStatus>(77)), "Unknown image status.");
}

// Away from the border, the interpolating algorithms rebuild linear colour
// ramps exactly (up to rounding); nearest neighbour is off by at most one
// pixel's step.
TEST(ImageConvert, DemosaicLinearRamps) {
    const size_t w = 16, h = 12;
    std::vector<uint8_t> truth(3 * w * h);
    // The ramps stay within 0..255 on this grid: red at most 92, green at most 120, blue at least
    // 137.
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &truth[3 * (y * w + x)];
            p[0] = static_cast<uint8_t>(4 * x + 2 * y + 10);
            p[1] = static_cast<uint8_t>(3 * x + 5 * y + 20);
            p[2] = static_cast<uint8_t>(200 - 2 * x - 3 * y);
        }
    struct Case {
        ColorProcessingAlgorithm alg;
        int tolerance;
    } cases[] = {{BILINEAR, 1}, {HQ_LINEAR, 1}, {EDGE_SENSING, 1}, {DIRECTIONAL_FILTER, 1},
                 {WEIGHTED_DIRECTIONAL_FILTER, 1}, {RIGOROUS, 1}, {NEAREST_NEIGHBOR, 9},
                 {NEAREST_NEIGHBOR_AVG, 9}};
    for (PixelFormatEnums pattern : {PixelFormat_BayerRG8, PixelFormat_BayerGR8, PixelFormat_BayerGB8,
                                     PixelFormat_BayerBG8, PixelFormat_BayerRG12}) {
        // The mosaic is made from the ramp, so each site holds the exact ramp value; BayerRG12
        // adds a deeper format.
        ImagePtr bayer = MakeImage(w, h, PixelFormat_RGB8, truth)->Convert(pattern);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " algorithm " << c.alg);
            std::vector<uint8_t> got = Bytes(bayer->Convert(PixelFormat_RGB8, c.alg));
            // Two pixels of border are skipped on each side; the rule covers only pixels with full
            // neighbourhoods.
            for (size_t y = 2; y + 2 < h; ++y)
                for (size_t x = 2; x + 2 < w; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        size_t i = 3 * (y * w + x) + ch;
                        ASSERT_NEAR(got[i], truth[i], c.tolerance) << "x " << x << " y " << y << " channel " << ch;
                    }
        }
    }
}

// Every pixel format either converts from and back to RGB8 (grey levels
// survive, within YUV rounding) or is refused with the not-supported error;
// reading any format's bytes never fails otherwise.
TEST(ImageConvert, EveryFormatRoundTripsOrIsRefused) {
    const size_t w = 8, h = 4;
    int converted = 0;
    // Every value below NUM_PIXELFORMAT is tried as a target.
    for (uint32_t f = 0; f < NUM_PIXELFORMAT; ++f) {
        const PixelFormatEnums format = static_cast<PixelFormatEnums>(f);
        SCOPED_TRACE(::testing::Message() << "format " << f);
        // Four levels, including both ends of the range.
        for (uint8_t level : {0, 37, 128, 255}) {
            ImagePtr grey = MakeImage(w, h, PixelFormat_RGB8, std::vector<uint8_t>(3 * w * h, level));
            ImagePtr there;
            Error err = ErrorOf([&] { there = grey->Convert(format); });
            if (err != QUORVANE_ERR_SUCCESS) {
                ASSERT_EQ(err, QUORVANE_ERR_IM_NOT_SUPPORTED);
                // The first refusal ends the levels for this format, so a refused format is
                // counted neither converted nor failed.
                break;
            }
            // Counts each format once, on its first level.
            if (level == 0) ++converted;
            std::vector<uint8_t> back = Bytes(there->Convert(PixelFormat_RGB8));
            ASSERT_EQ(back.size(), 3 * w * h);
            for (uint8_t v : back) ASSERT_NEAR(v, level, 2);
        }
        // 64 bytes a pixel of fixed pseudo-random bytes (i*131+7, modulo 256), read as this
        // format.
        std::vector<uint8_t> noise(64 * w * h);
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
        ImagePtr raw = Image::Create(w, h, 0, 0, format, noise.data());
        Error err = ErrorOf([&] { raw->Convert(PixelFormat_BGRa8); });
        // Any byte pattern must convert or be refused as unsupported, never fail otherwise.
        EXPECT_TRUE(err == QUORVANE_ERR_SUCCESS || err == QUORVANE_ERR_IM_NOT_SUPPORTED) << err;
    }
    // More than 140 formats must convert both ways.
    EXPECT_GT(converted, 140);
}

// On a grey scene with sharp edges every colour is false colour; the
// edge-aware algorithms make less of it than bilinear interpolation.
TEST(ImageConvert, EdgeAwareAlgorithmsMakeLessFalseColour) {
    const size_t w = 32, h = 32;
    std::vector<uint8_t> grey(3 * w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Blocks 5 wide and 7 tall alternate 230 and 20, making vertical and horizontal edges.
            uint8_t v = ((x / 5) + (y / 7)) % 2 ? 230 : 20;  // blocks with edges both ways
            for (int c = 0; c < 3; ++c) grey[3 * (y * w + x) + c] = v;
        }
    ImagePtr bayer = MakeImage(w, h, PixelFormat_RGB8, grey)->Convert(PixelFormat_BayerRG8);
    auto falseColour = [&](ColorProcessingAlgorithm a) {
        std::vector<uint8_t> rgb = Bytes(bayer->Convert(PixelFormat_RGB8, a));
        long total = 0;
        for (size_t i = 0; i < w * h; ++i)
            total += std::abs(rgb[3 * i] - rgb[3 * i + 1]) + std::abs(rgb[3 * i + 2] - rgb[3 * i + 1]);
        return total;
    };
    const long bilinear = falseColour(BILINEAR);
    for (ColorProcessingAlgorithm a : {EDGE_SENSING, DIRECTIONAL_FILTER, WEIGHTED_DIRECTIONAL_FILTER, RIGOROUS})
        EXPECT_LT(falseColour(a), bilinear) << "algorithm " << a;
    // RIGOROUS must also beat the weighted directional filter on this scene.
    EXPECT_LT(falseColour(RIGOROUS), falseColour(WEIGHTED_DIRECTIONAL_FILTER));
}
