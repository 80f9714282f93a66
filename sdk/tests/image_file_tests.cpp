// Saved image files, decoded again with independent readers.
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include "image_test_util.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::ReadFile;
using quortest::TempDir;
using quortest::MakeImage;

namespace {

// Decoded file contents: samples in row order, 8 or 16 bits.
struct Decoded {
    // Width and height stay 0 when a reader returns early, so the first assertion in ExpectSamples
    // stops any check against a file that could not be opened or parsed.
    size_t width = 0, height = 0;
    // bits is the sample depth the file reports; at 16 each entry of samples holds a whole 16-bit
    // value, otherwise only the low 8 bits are used.
    int channels = 0, bits = 0;
    std::vector<uint16_t> samples;
};



// Reads the rows exactly as stored in the file and appends them row by row, channels interleaved.
Decoded ReadPng(const std::string& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any decode error; the partial result is dropped, the libpng state
    // and the file are freed, and an empty Decoded is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Decoded();
    }
    png_init_io(png, f);
    // PNG_TRANSFORM_IDENTITY asks for no expansion or stripping, so the depth and channel count
    // below are the ones written in the file, which is what the tests check.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.channels = png_get_channels(png, info);
    d.bits = png_get_bit_depth(png, info);
    png_bytepp rows = png_get_rows(png, info);
    // A 16-bit PNG sample is stored high byte first, so two row bytes make one sample: 0x12 then
    // 0x30 gives 0x1230.
    for (size_t y = 0; y < d.height; ++y)
        for (size_t i = 0; i < d.width * d.channels; ++i)
            d.samples.push_back(d.bits == 16 ? uint16_t(rows[y][2 * i] << 8 | rows[y][2 * i + 1]) : rows[y][i]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return d;
}

// Always reports 8 bits. It decodes one scanline at a time into row and appends that row to
// samples.
Decoded ReadJpeg(const std::string& path) {
    Decoded d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    d.width = c.output_width;
    d.height = c.output_height;
    d.channels = c.output_components;
    d.bits = 8;
    std::vector<uint8_t> row(d.width * d.channels);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
        d.samples.insert(d.samples.end(), row.begin(), row.end());
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return d;
}

// When compression is given, the file's compression tag is stored there, so a test can check which
// method the writer used.
Decoded ReadTiff(const std::string& path, uint16_t* compression = nullptr) {
    Decoded d;
    ::TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return d;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
    if (compression) TIFFGetField(t, TIFFTAG_COMPRESSION, compression);
    d.width = w;
    d.height = h;
    d.channels = spp;
    d.bits = bps;
    // TIFFScanlineSize is the byte length of one decoded row, so one buffer serves every row.
    std::vector<uint8_t> row(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(t, row.data(), y, 0);
        // A 16-bit row is read as uint16_t in host byte order, the order libtiff hands samples
        // back in; an 8-bit row is widened byte by byte.
        for (size_t i = 0; i < size_t(w) * spp; ++i)
            d.samples.push_back(bps == 16 ? reinterpret_cast<uint16_t*>(row.data())[i] : row[i]);
    }
    TIFFClose(t);
    return d;
}

// Each step from header to end of decompression must succeed; otherwise the result stays empty.
// The codec, image and stream are freed either way.
Decoded ReadJp2(const std::string& path) {
    Decoded d;
    opj_stream_t* s = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* c = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(c, &p);
    opj_image_t* img = nullptr;
    if (s && opj_read_header(s, c, &img) && opj_decode(c, s, img) && opj_end_decompress(c, s)) {
        d.width = img->comps[0].w;
        d.height = img->comps[0].h;
        d.channels = static_cast<int>(img->numcomps);
        d.bits = static_cast<int>(img->comps[0].prec);
        // Components come back planar, one array per channel. This loop interleaves them into
        // pixel order to match the other readers. Width, height and depth are taken from component
        // 0.
        for (size_t i = 0; i < d.width * d.height; ++i)
            for (int k = 0; k < d.channels; ++k) d.samples.push_back(static_cast<uint16_t>(img->comps[k].data[i]));
    }
    if (img) opj_image_destroy(img);
    opj_destroy_codec(c);
    if (s) opj_stream_destroy(s);
    return d;
}

// PGM/PPM, binary or text.
Decoded ReadNetpbm(const std::string& path) {
    Decoded d;
    std::string all = ReadFile(path);
    std::istringstream in(all);
    std::string magic;
    unsigned maxval = 0;
    in >> magic >> d.width >> d.height >> maxval;
    d.channels = (magic == "P3" || magic == "P6") ? 3 : 1;
    // A maxval above 255 means two bytes per binary sample; 65535, for example, gives 16 bits.
    d.bits = maxval > 255 ? 16 : 8;
    size_t n = d.width * d.height * d.channels;
    if (magic == "P5" || magic == "P6") {
        // Skips the single whitespace byte after maxval, so the binary samples start at the next
        // byte.
        in.get();
        std::string rest(std::istreambuf_iterator<char>(in), {});
        for (size_t i = 0; i < n; ++i)
            d.samples.push_back(d.bits == 16 ? uint16_t(uint8_t(rest[2 * i]) << 8 | uint8_t(rest[2 * i + 1]))
                                             : uint8_t(rest[i]));
    } else {
        // The text forms are read one number at a time until width × height × channels values are
        // in.
        unsigned v;
        while (d.samples.size() < n && in >> v) d.samples.push_back(static_cast<uint16_t>(v));
    }
    return d;
}

// 8-bit indexed or 24-bit BMP, returned as grey (8-bit grey palette) or RGB.
Decoded ReadBmp(const std::string& path) {
    Decoded d;
    std::string s = ReadFile(path);
    // BMP header fields are little-endian, low byte first.
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24); };
    // 54 bytes is the length of the file header plus the info header. A shorter file, or one not
    // starting with BM, gives an empty result.
    if (s.size() < 54 || s[0] != 'B' || s[1] != 'M') return d;
    // These are the header's pixel-data offset (10), width (18), height (22) and bits per pixel
    // (28).
    uint32_t offset = u32(10);
    d.width = u32(18);
    d.height = u32(22);
    int bpp = uint8_t(s[28]);
    d.bits = 8;
    d.channels = bpp == 8 ? 1 : 3;
    // Each stored row is padded to a multiple of 4 bytes. At width 37, 24 bits gives 111 bytes,
    // rounded up to 112; 8 bits gives 37, rounded up to 40.
    size_t rowBytes = ((d.width * bpp / 8) + 3) & ~size_t(3);
    d.samples.resize(d.width * d.height * d.channels);
    for (size_t y = 0; y < d.height; ++y) {
        // Rows are stored bottom-up, so output row y is file row height − 1 − y.
        const char* row = s.data() + offset + (d.height - 1 - y) * rowBytes;
        for (size_t x = 0; x < d.width; ++x) {
            // An 8-bit pixel's palette index is taken as the grey value. A 24-bit pixel is stored
            // blue, green, red, so index 2 − c turns it into RGB.
            if (bpp == 8) {
                d.samples[y * d.width + x] = uint8_t(row[x]);
            } else {
                for (int c = 0; c < 3; ++c) d.samples[(y * d.width + x) * 3 + c] = uint8_t(row[3 * x + 2 - c]);
            }
        }
    }
    return d;
}

// A test picture: smooth ramps so that lossy codecs stay close.
std::vector<uint8_t> Rgb8Picture(size_t w, size_t h) {
    // Channel 0 ramps across and channel 1 ramps down, each from 0 to 255; channel 2 stays at 128.
    // At w = 37, x = 18 gives 18·255/36 = 127. w and h must be at least 2, since the ramps divide
    // by w − 1 and h − 1.
    std::vector<uint8_t> v;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            v.push_back(static_cast<uint8_t>(x * 255 / (w - 1)));
            v.push_back(static_cast<uint8_t>(y * 255 / (h - 1)));
            v.push_back(static_cast<uint8_t>(128));
        }
    return v;
}

// Shape and depth must match exactly. With tolerance 0 every sample must be equal; otherwise only
// the mean absolute difference is bounded. For 64×48 RGB, tolerance 2 allows a total of 9216·2 =
// 18432.
void ExpectSamples(const Decoded& d, size_t w, size_t h, int channels, int bits, const std::vector<uint16_t>& want,
                   int tolerance) {
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    ASSERT_EQ(d.channels, channels);
    ASSERT_EQ(d.bits, bits);
    ASSERT_EQ(d.samples.size(), want.size());
    double total = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        int diff = std::abs(int(d.samples[i]) - int(want[i]));
        total += diff;
        // An ASSERT here leaves only ExpectSamples, at the first differing sample, so the caller's
        // test goes on.
        if (tolerance == 0) ASSERT_EQ(d.samples[i], want[i]) << "sample " << i;
    }
    if (tolerance) EXPECT_LE(total / want.size(), tolerance);
}

// Copies each byte into a 16-bit sample, so 8-bit pictures compare against Decoded::samples.
std::vector<uint16_t> Widen(const std::vector<uint8_t>& v) { return std::vector<uint16_t>(v.begin(), v.end()); }

} // namespace

TEST(ImageSave, LosslessFormatsReadBackExactly) {
    TempDir dir;
    const size_t w = 37, h = 21;
    std::vector<uint8_t> rgb = Rgb8Picture(w, h);
    ImagePtr colour = MakeImage(w, h, PixelFormat_RGB8, rgb);
    // The readers all return RGB order, so the BGR image is expected to read back as rgb.
    ImagePtr bgr = colour->Convert(PixelFormat_BGR8);  // stored as BGR, saved as RGB
    ImagePtr grey = colour->Convert(PixelFormat_Mono8);
    std::vector<uint8_t> greyBytes = quortest::Bytes(grey);

    struct Case {
        ImagePtr image;
        const char* name;
        ImageFileFormat format;
        // A plain one-parameter function pointer: ReadTiff, with its second, defaulted parameter,
        // enters the table through captureless lambdas.
        Decoded (*read)(const std::string&);
        int channels;
        const std::vector<uint8_t>* want;
    } cases[] = {
        {bgr, "c.png", FROM_FILE_EXT, ReadPng, 3, &rgb},
        {grey, "g.png", PNG, ReadPng, 1, &greyBytes},
        {bgr, "c.ppm", FROM_FILE_EXT, ReadNetpbm, 3, &rgb},
        {grey, "g.pgm", PGM, ReadNetpbm, 1, &greyBytes},
        {bgr, "c.bmp", BMP, ReadBmp, 3, &rgb},
        {grey, "g.BMP", FROM_FILE_EXT, ReadBmp, 1, &greyBytes},
        {bgr, "c.tif", FROM_FILE_EXT, [](const std::string& p) { return ReadTiff(p); }, 3, &rgb},
        {grey, "g.tiff", Quorvane::TIFF, [](const std::string& p) { return ReadTiff(p); }, 1, &greyBytes},
    };
    // Each case covers both a format chosen from the extension (the upper-case .BMP included) and
    // one named outright; lossless, so tolerance 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.image->Save(dir.Path(c.name).c_str(), c.format);
        ExpectSamples(c.read(dir.Path(c.name)), w, h, c.channels, 8, Widen(*c.want), 0);
    }
}

TEST(ImageSave, OptionsAreHonoured) {
    TempDir dir;
    const size_t w = 64, h = 48;
    std::vector<uint8_t> rgb = Rgb8Picture(w, h);
    ImagePtr colour = MakeImage(w, h, PixelFormat_RGB8, rgb);

    // Text forms of PGM and PPM.
    PPMOption ppm;
    ppm.binaryFile = false;
    colour->Save(dir.Path("t.ppm").c_str(), ppm);
    // P3 is the text PPM magic; the header is followed by a newline.
    EXPECT_EQ(ReadFile(dir.Path("t.ppm")).substr(0, 3), "P3\n");
    ExpectSamples(ReadNetpbm(dir.Path("t.ppm")), w, h, 3, 8, Widen(rgb), 0);
    PGMOption pgm;
    pgm.binaryFile = false;
    colour->Save(dir.Path("t.pgm").c_str(), pgm);
    // Only the text PGM's magic is checked here; its grey samples are not decoded.
    EXPECT_EQ(ReadFile(dir.Path("t.pgm")).substr(0, 3), "P2\n");

    // Interlaced PNG decodes to the same pixels.
    PNGOption png;
    png.interlaced = true;
    png.compressionLevel = 9;
    colour->Save(dir.Path("i.png").c_str(), png);
    ExpectSamples(ReadPng(dir.Path("i.png")), w, h, 3, 8, Widen(rgb), 0);
    // 9 was accepted above; 10 is one past it and must be refused with no file expected.
    png.compressionLevel = 10;
    EXPECT_EQ(ErrorOf([&] { colour->Save(dir.Path("bad.png").c_str(), png); }), QUORVANE_ERR_INVALID_PARAMETER);

    // JPEG quality changes the size; progressive files carry the progressive
    // frame marker; both decode close to the picture.
    JPEGOption low, high;
    low.quality = 10;
    high.quality = 95;
    colour->Save(dir.Path("low.jpg").c_str(), low);
    colour->Save(dir.Path("high.jpg").c_str(), high);
    EXPECT_LT(ReadFile(dir.Path("low.jpg")).size(), ReadFile(dir.Path("high.jpg")).size());
    ExpectSamples(ReadJpeg(dir.Path("high.jpg")), w, h, 3, 8, Widen(rgb), 2);
    // Without progressive set, the marker must be absent from the same quality-95 file.
    EXPECT_EQ(ReadFile(dir.Path("high.jpg")).find("\xFF\xC2"), std::string::npos);
    high.progressive = true;
    colour->Save(dir.Path("prog.jpg").c_str(), high);
    EXPECT_NE(ReadFile(dir.Path("prog.jpg")).find("\xFF\xC2"), std::string::npos);
    ExpectSamples(ReadJpeg(dir.Path("prog.jpg")), w, h, 3, 8, Widen(rgb), 2);
    low.quality = 0;
    EXPECT_EQ(ErrorOf([&] { colour->Save(dir.Path("q0.jpg").c_str(), low); }), QUORVANE_ERR_INVALID_PARAMETER);

    // TIFF compression methods are written into the file.
    struct {
        TIFFOption::CompressionMethod method;
        uint16_t tag;
    } methods[] = {{TIFFOption::NONE, COMPRESSION_NONE}, {TIFFOption::PACKBITS, COMPRESSION_PACKBITS},
                   {TIFFOption::DEFLATE, COMPRESSION_DEFLATE}, {TIFFOption::ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE},
                   {TIFFOption::LZW, COMPRESSION_LZW}};
    for (auto m : methods) {
        TIFFOption t;
        t.compression = m.method;
        // The enum's numeric value names the file, so each method writes its own file.
        std::string path = dir.Path("m" + std::to_string(m.method) + ".tif");
        colour->Save(path.c_str(), t);
        uint16_t written = 0;
        ExpectSamples(ReadTiff(path, &written), w, h, 3, 8, Widen(rgb), 0);
        EXPECT_EQ(written, m.tag);
    }
    TIFFOption jpegTiff;
    jpegTiff.compression = TIFFOption::JPEG;
    colour->Save(dir.Path("j.tif").c_str(), jpegTiff);
    uint16_t tag = 0;
    // JPEG inside TIFF is lossy, so only the tag is checked and not the samples.
    ReadTiff(dir.Path("j.tif"), &tag);
    EXPECT_EQ(tag, COMPRESSION_JPEG);
    TIFFOption fax;
    fax.compression = TIFFOption::CCITTFAX4;
    // A fax compression method is refused for this colour image as not supported, while value 0 is
    // no method at all and is refused as invalid.
    EXPECT_EQ(ErrorOf([&] { colour->Save(dir.Path("f.tif").c_str(), fax); }), QUORVANE_ERR_IM_NOT_SUPPORTED);
    fax.compression = static_cast<TIFFOption::CompressionMethod>(0);
    EXPECT_EQ(ErrorOf([&] { colour->Save(dir.Path("z.tif").c_str(), fax); }), QUORVANE_ERR_INVALID_PARAMETER);

    // JPEG 2000: ratio 1 is lossless, 16 is lossy but close.
    JPG2Option lossless, lossy;
    lossless.quality = 1;
    colour->Save(dir.Path("l.jp2").c_str(), lossless);
    ExpectSamples(ReadJp2(dir.Path("l.jp2")), w, h, 3, 8, Widen(rgb), 0);
    // lossy keeps JPG2Option's default quality. It must decode within a mean difference of 4 and
    // come out smaller than the lossless file.
    colour->Save(dir.Path("d.jp2").c_str(), lossy);
    ExpectSamples(ReadJp2(dir.Path("d.jp2")), w, h, 3, 8, Widen(rgb), 4);
    EXPECT_LT(ReadFile(dir.Path("d.jp2")).size(), ReadFile(dir.Path("l.jp2")).size());

    // Indexed BMP of a colour image: 8 bits per pixel with a palette.
    BMPOption bmp;
    bmp.indexedColor_8bit = true;
    colour->Save(dir.Path("x.bmp").c_str(), bmp);
    std::string file = ReadFile(dir.Path("x.bmp"));
    EXPECT_EQ(uint8_t(file[28]), 8);
    // 54 header bytes, 1024 palette bytes (256 entries of 4 bytes) and one byte per pixel; width
    // 64 needs no row padding, giving 54 + 1024 + 3072 = 4150.
    EXPECT_EQ(file.size(), 54u + 1024u + w * h);
}

// The PNG header (signature, then the IHDR chunk) records what was asked for:
// size, depth, colour type and, in IHDR data byte 12, the interlace method
// (0 none, 1 Adam7); an interlaced file still decodes to the same pixels.
TEST(ImageSave, PngHeaderRecordsInterlacing) {
    TempDir dir;
    const size_t w = 19, h = 11;
    std::vector<uint8_t> rgb = Rgb8Picture(w, h);
    ImagePtr colour = MakeImage(w, h, PixelFormat_RGB8, rgb);
    ImagePtr grey = colour->Convert(PixelFormat_Mono8);
    ImagePtr deep = colour->Convert(PixelFormat_Mono16);
    enum How { OPTION, EXTENSION, FORMAT };
    struct Case {
        const char* name;
        ImagePtr image;
        How how;
        bool interlaced;
        int bits, colourType;
    } cases[] = {
        {"c0.png", colour, OPTION, false, 8, 2},   {"c1.png", colour, OPTION, true, 8, 2},
        {"g0.png", grey, OPTION, false, 8, 0},     {"g1.png", grey, OPTION, true, 8, 0},
        {"d0.png", deep, OPTION, false, 16, 0},    {"d1.png", deep, OPTION, true, 16, 0},
        {"e.png", colour, EXTENSION, false, 8, 2}, {"f.png", grey, FORMAT, false, 8, 0},
    };
    // PNG integers are big-endian, the opposite of the BMP reader's u32.
    auto u32 = [](const std::string& s, size_t at) {
        return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
               uint8_t(s[at + 3]);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        PNGOption option;
        option.interlaced = c.interlaced;
        switch (c.how) {
        case OPTION: c.image->Save(path.c_str(), option); break;
        case EXTENSION: c.image->Save(path.c_str()); break;
        case FORMAT: c.image->Save(path.c_str(), PNG); break;
        }
        const std::string file = ReadFile(path);
        // 33 bytes reach the end of IHDR: an 8-byte signature, 4 for the length, 4 for the type,
        // 13 of data and 4 of CRC.
        ASSERT_GE(file.size(), 33u);
        EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(u32(file, 8), 13u) << "IHDR data length";
        EXPECT_EQ(file.substr(12, 4), "IHDR");
        const size_t ihdr = 16;
        EXPECT_EQ(u32(file, ihdr), w);
        EXPECT_EQ(u32(file, ihdr + 4), h);
        EXPECT_EQ(int(uint8_t(file[ihdr + 8])), c.bits);
        // PNG colour type 2 is RGB and 0 is grey, which is why 2 maps to 3 channels below.
        EXPECT_EQ(int(uint8_t(file[ihdr + 9])), c.colourType);
        EXPECT_EQ(int(uint8_t(file[ihdr + 10])), 0) << "compression method";
        EXPECT_EQ(int(uint8_t(file[ihdr + 11])), 0) << "filter method";
        EXPECT_EQ(int(uint8_t(file[ihdr + 12])), c.interlaced ? 1 : 0) << "interlace method";
        const std::vector<uint8_t> bytes = quortest::Bytes(c.image);
        std::vector<uint16_t> samples;
        // Mono16 bytes in memory are low byte first, so the expected values are built that way and
        // compared with the values ReadPng recombines from the file's high-byte-first samples.
        if (c.bits == 16)
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
        else
            samples = Widen(bytes);
        ExpectSamples(ReadPng(path), w, h, c.colourType == 2 ? 3 : 1, c.bits, samples, 0);
    }
}

TEST(ImageSave, DeepFormatsKeepSixteenBits) {
    TempDir dir;
    std::vector<uint8_t> bytes = quortest::Le16({0x0123, 0x0FFF, 0x0800, 0x0001});
    ImagePtr m12 = MakeImage(2, 2, PixelFormat_Mono12, bytes);
    // Le16 stores the Mono12 values low byte first. The 16-bit files hold them shifted left by 4:
    // 0x0123 becomes 0x1230 and 0x0FFF becomes 0xFFF0.
    const std::vector<uint16_t> want = {0x1230, 0xFFF0, 0x8000, 0x0010};
    m12->Save(dir.Path("d.png").c_str());
    ExpectSamples(ReadPng(dir.Path("d.png")), 2, 2, 1, 16, want, 0);
    m12->Save(dir.Path("d.tif").c_str());
    ExpectSamples(ReadTiff(dir.Path("d.tif")), 2, 2, 1, 16, want, 0);
    m12->Save(dir.Path("d.pgm").c_str());
    ExpectSamples(ReadNetpbm(dir.Path("d.pgm")), 2, 2, 1, 16, want, 0);
    m12->Save(dir.Path("d.jpg").c_str());  // JPEG: 8 bits
    // JPEG keeps 8 bits, the high byte of each 16-bit value (0x1230 to 0x12), within a mean
    // difference of 16.
    ExpectSamples(ReadJpeg(dir.Path("d.jpg")), 2, 2, 1, 8, {0x12, 0xFF, 0x80, 0x00}, 16);
    // Raw: the image bytes as they are.
    m12->Save(dir.Path("d.raw").c_str());
    // The raw file holds the image bytes unchanged, still low byte first.
    EXPECT_EQ(ReadFile(dir.Path("d.raw")), std::string(bytes.begin(), bytes.end()));
}

// Every pixel is the same colour, so demosaicing the Bayer mosaic back to RGB must give the same
// three values everywhere, exactly.
TEST(ImageSave, BayerImagesAreDemosaiced) {
    TempDir dir;
    std::vector<uint8_t> flat;
    for (int i = 0; i < 36; ++i) flat.insert(flat.end(), {200, 100, 50});
    ImagePtr bayer = MakeImage(6, 6, PixelFormat_RGB8, flat)->Convert(PixelFormat_BayerGR8);
    bayer->Save(dir.Path("b.png").c_str());
    ExpectSamples(ReadPng(dir.Path("b.png")), 6, 6, 3, 8, Widen(flat), 0);
}

TEST(ImageSave, Failures) {
    TempDir dir;
    ImagePtr img = MakeImage(2, 2, PixelFormat_Mono8, {1, 2, 3, 4});
    struct Case {
        std::string path;
        ImageFileFormat format;
        Error err;
    } cases[] = {
        {dir.Path("noext"), FROM_FILE_EXT, QUORVANE_ERR_INVALID_PARAMETER},
        {dir.Path("a.xyz"), FROM_FILE_EXT, QUORVANE_ERR_INVALID_PARAMETER},
        {dir.Path("a.d/noext"), FROM_FILE_EXT, QUORVANE_ERR_INVALID_PARAMETER},
        {dir.Path("a.png"), static_cast<ImageFileFormat>(99), QUORVANE_ERR_INVALID_PARAMETER},
        {dir.Path("a.png"), IMAGE_FILE_FORMAT_FORCE_32BITS, QUORVANE_ERR_INVALID_PARAMETER},
        {dir.Path("a.jpg"), JPEG12_C, QUORVANE_ERR_IM_NOT_SUPPORTED},
        {dir.Path("missing/a.png"), PNG, QUORVANE_ERR_IO},
        {dir.Path("missing/a.pgm"), PGM, QUORVANE_ERR_IO},
        {dir.Path("missing/a.tif"), Quorvane::TIFF, QUORVANE_ERR_IO},
        {dir.Path("missing/a.jp2"), JPEG2000, QUORVANE_ERR_IO},
        {"", PNG, QUORVANE_ERR_INVALID_PARAMETER},
    };
    // No extension, an unknown extension, or a dot only in the folder name all leave the format
    // unknown. Out-of-range formats are invalid. A missing folder gives an IO error from each
    // writer tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorOf([&] { img->Save(c.path.c_str(), c.format); }), c.err);
    }
    // A null path is refused before any format is picked.
    EXPECT_EQ(ErrorOf([&] { img->Save(nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
    // An image created with no arguments has no pixels to write.
    EXPECT_EQ(ErrorOf([&] { Image::Create()->Save(dir.Path("e.png").c_str()); }), QUORVANE_ERR_NO_DATA);
    std::vector<uint8_t> coords(24);
    // Coord3D_ABC16 data has no PNG form and is refused as not supported.
    EXPECT_EQ(ErrorOf([&] { MakeImage(2, 2, PixelFormat_Coord3D_ABC16, coords)->Save(dir.Path("c.png").c_str()); }),
              QUORVANE_ERR_IM_NOT_SUPPORTED);
    // A path with a space and a quote is written as it is.
    std::string odd = dir.Path("it's a file.pgm");
    img->Save(odd.c_str());
    // The .pgm extension picks PGM, and the grey bytes come back unchanged from the odd path.
    EXPECT_EQ(ReadNetpbm(odd).samples, (std::vector<uint16_t>{1, 2, 3, 4}));
}
