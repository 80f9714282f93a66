// Image files: PNG (libpng), JPEG (libjpeg), JPEG 2000 (OpenJPEG), TIFF
// (libtiff); BMP, PGM, PPM and raw bytes are written here. Each writer writes
// exactly the path it is given.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include "ImageInternal.h"

namespace Quorvane {
namespace img {
namespace {

// Pixels ready for a file: grey or RGB, 8 or 16 bits per sample, rows packed.
struct FilePixels {
    // Only one of p8 and p16 holds samples, chosen by sixteen; samples are interleaved per pixel
    // and rows follow each other without padding.
    size_t width = 0, height = 0;
    int channels = 1;
    bool sixteen = false;
    std::vector<uint8_t> p8;
    std::vector<uint16_t> p16;
    size_t Samples() const { return width * height * channels; }
};

// Decodes with the DEFAULT algorithm, then scales every sample to 8 or 16 bits, so that each
// writer only needs to handle these two depths.
FilePixels Prepare(const ImageData& d, bool allowSixteen) {
    Plane p = Decode(d, DEFAULT);
    FilePixels f;
    f.width = p.width;
    f.height = p.height;
    f.channels = p.channels;
    // 16 bits are used only when the writer accepts them and the source has more than 8 bits per
    // sample.
    f.sixteen = allowSixteen && p.bits > 8;
    if (f.sixteen) {
        f.p16.resize(p.v.size());
        // Shifting left fills the 16-bit range: a 12-bit 4095 becomes 4095 << 4 = 65520.
        for (size_t i = 0; i < p.v.size(); ++i) f.p16[i] = static_cast<uint16_t>(p.v[i] << (16 - p.bits));
    } else {
        f.p8.resize(p.v.size());
        // Keeps the top 8 bits: with 10 bits the shift is 2, so 1023 becomes 255.
        const int shift = p.bits - 8;
        for (size_t i = 0; i < p.v.size(); ++i) f.p8[i] = static_cast<uint8_t>(p.v[i] >> shift);
    }
    return f;
}

// A C file that is closed on every path.
struct File {
    // Set to null by Close, so the destructor closes only a file that was left open by an
    // exception.
    FILE* f;
    // Opens in binary mode and truncates any existing file; a failure to open throws before
    // anything is written.
    explicit File(const char* path) : f(std::fopen(path, "wb")) {
        if (!f) QUOR_THROW(QUORVANE_ERR_IO, (std::string("Unable to open file for writing: ") + path).c_str());
    }
    ~File() {
        if (f) std::fclose(f);
    }
    // A zero-length write is skipped. A short write throws, and the destructor then closes the
    // file.
    void Write(const void* p, size_t n) {
        if (n && std::fwrite(p, 1, n, f) != n) QUOR_THROW(QUORVANE_ERR_IO, "Unable to write the file.");
    }
    // f is cleared before fclose, so a throw here cannot lead to a second close. fclose also
    // reports errors from flushing buffered data, which fwrite did not see.
    void Close() {
        FILE* g = f;
        f = nullptr;
        if (std::fclose(g) != 0) QUOR_THROW(QUORVANE_ERR_IO, "Unable to write the file.");
    }
};

// Writes the buffer's ImageSize() bytes exactly as stored, with no decoding or header.
void WriteRaw(const ImageData& d, const char* path) {
    File file(path);
    file.Write(d.data, d.ImageSize());
    file.Close();
}

// PGM (grey) and PPM (RGB); 16-bit samples are big-endian as the format says.
void WriteNetpbm(const ImageData& d, const char* path, bool colour, bool binary) {
    // 16-bit output is allowed because both formats accept a maxval of 65535.
    FilePixels f = Prepare(d, true);
    const int want = colour ? 3 : 1;
    // A grey source is copied into all three channels for PPM. An RGB source is reduced to luma
    // for PGM.
    if (f.channels != want) {  // grey <-> colour as the format needs
        FilePixels g = f;
        g.channels = want;
        // Only the vector that holds the samples is sized; the other stays empty, so sixteen still
        // tells them apart.
        g.p8.assign(f.p8.empty() ? 0 : f.width * f.height * want, 0);
        g.p16.assign(f.p16.empty() ? 0 : f.width * f.height * want, 0);
        for (size_t i = 0; i < f.width * f.height; ++i) {
            for (int c = 0; c < want; ++c) {
                auto pick = [&](auto& src) -> uint32_t {
                    if (f.channels == 1) return src[i];
                    // Integer luma with weights 0.299, 0.587 and 0.114, rounded by +500: pure red
                    // 255 gives (299 * 255 + 500) / 1000 = 76.
                    return (299u * src[3 * i] + 587u * src[3 * i + 1] + 114u * src[3 * i + 2] + 500u) / 1000u;
                };
                if (f.sixteen) g.p16[i * want + c] = static_cast<uint16_t>(pick(f.p16));
                else g.p8[i * want + c] = static_cast<uint8_t>(pick(f.p8));
            }
        }
        f = std::move(g);
    }
    const int maxval = f.sixteen ? 65535 : 255;
    // P2 and P3 are the plain-text grey and colour forms; P5 and P6 are the binary forms.
    std::string header = std::string(colour ? (binary ? "P6" : "P3") : (binary ? "P5" : "P2")) + "\n" +
                         std::to_string(f.width) + " " + std::to_string(f.height) + "\n" + std::to_string(maxval) + "\n";
    File file(path);
    file.Write(header.data(), header.size());
    const size_t n = f.Samples();
    if (binary) {
        if (f.sixteen) {
            // Netpbm stores 16-bit samples with the high byte first, whatever the host's byte
            // order.
            std::vector<uint8_t> be(2 * n);
            for (size_t i = 0; i < n; ++i) {
                be[2 * i] = static_cast<uint8_t>(f.p16[i] >> 8);
                be[2 * i + 1] = static_cast<uint8_t>(f.p16[i]);
            }
            file.Write(be.data(), be.size());
        } else {
            file.Write(f.p8.data(), n);
        }
    } else {
        std::string text;
        // In text form, a newline ends each row of width * channels samples, and a space separates
        // the samples within a row.
        const size_t perLine = f.width * f.channels;
        for (size_t i = 0; i < n; ++i) {
            text += std::to_string(f.sixteen ? f.p16[i] : f.p8[i]);
            text += (i + 1) % perLine == 0 ? '\n' : ' ';
        }
        file.Write(text.data(), text.size());
    }
    file.Close();
}

// BMP: 24-bit BGR, or 8-bit indexed (grey palette for grey images, a 3-3-2
// colour palette for colour images when indexed colour is asked for).
void WriteBmp(const ImageData& d, const char* path, const BMPOption& o) {
    // BMP takes only 8-bit samples, so 16-bit data is reduced here.
    FilePixels f = Prepare(d, false);
    const bool indexed = f.channels == 1 || o.indexedColor_8bit;
    const uint32_t bpp = indexed ? 8 : 24;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes, and (15 + 3) &
    // ~3 = 16.
    const size_t rowBytes = ((f.width * bpp / 8) + 3) & ~size_t(3);
    // The palette has 256 entries of 4 bytes each (blue, green, red, reserved).
    const uint32_t paletteBytes = indexed ? 1024 : 0;
    // The size is computed in 64 bits so that the 32-bit limit check below sees it before any
    // narrowing. The 54 bytes are the 14-byte file header plus the 40-byte info header.
    const uint64_t fileSize = 54ull + paletteBytes + uint64_t(rowBytes) * f.height;
    if (fileSize > 0xFFFFFFFFull || f.width > 0x7FFFFFFF || f.height > 0x7FFFFFFF)
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The image is too large for a BMP file.");
    // The other header bytes start at zero, so compression (offset 30) stays 0, which means
    // uncompressed.
    uint8_t h[54] = {'B', 'M'};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, static_cast<uint32_t>(fileSize));
    // Pixel data starts right after the headers and the palette.
    put32(10, 54 + paletteBytes);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(f.width));
    // A positive height makes the rows bottom-up, which is why the row loop below starts at the
    // last row.
    put32(22, static_cast<uint32_t>(f.height));
    // The plane count, which must be 1.
    h[26] = 1;
    h[28] = static_cast<uint8_t>(bpp);
    put32(34, static_cast<uint32_t>(rowBytes * f.height));
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    // The number of colours used by the palette, written only for indexed images.
    if (indexed) put32(46, 256);
    File file(path);
    file.Write(h, sizeof h);
    if (indexed) {
        uint8_t pal[1024];
        for (int i = 0; i < 256; ++i) {
            if (f.channels == 1) {
                pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<uint8_t>(i);
            } else {  // index = RRRGGGBB
                // Splits the index as RRRGGGBB: index 146 gives R = 4 * 255 / 7 = 145, G = 145, B
                // = 2 * 255 / 3 = 170.
                pal[4 * i + 2] = static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7);
                pal[4 * i + 1] = static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7);
                pal[4 * i] = static_cast<uint8_t>((i & 3) * 255 / 3);
            }
            pal[4 * i + 3] = 0;
        }
        file.Write(pal, sizeof pal);
    }
    // The row is zeroed once, so the padding bytes beyond the pixels stay zero in every row.
    std::vector<uint8_t> row(rowBytes, 0);
    // Counts y down from height - 1 to 0 without wrapping, because the test happens before the
    // decrement.
    for (size_t y = f.height; y-- > 0;) {
        const uint8_t* s = f.p8.data() + y * f.width * f.channels;
        for (size_t x = 0; x < f.width; ++x) {
            if (f.channels == 1) {
                row[x] = s[x];
            } else if (indexed) {
                const uint8_t* c = s + 3 * x;
                // Rounds each channel to the palette's steps: red 200 gives (1400 + 127) / 255 =
                // 5, which goes into the top three bits as 160.
                row[x] = static_cast<uint8_t>(((c[0] * 7 + 127) / 255) << 5 | ((c[1] * 7 + 127) / 255) << 2 |
                                              ((c[2] * 3 + 127) / 255));
            } else {
                // BMP stores 24-bit pixels as blue, green, red.
                row[3 * x] = s[3 * x + 2];
                row[3 * x + 1] = s[3 * x + 1];
                row[3 * x + 2] = s[3 * x];
            }
        }
        file.Write(row.data(), rowBytes);
    }
    file.Close();
}

// ---- PNG ----------------------------------------------------------------------

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
// Warnings are dropped. Errors go through PngError, which jumps back to the setjmp in WritePng
// instead of returning into libpng.
void PngWarning(png_structp, png_const_charp) {}

void WritePng(const ImageData& d, const char* path, const PNGOption& o) {
    // The check comes before any decoding or file creation, so a bad option leaves no file behind.
    if (o.compressionLevel > 9) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "PNG compression level must be 0 to 9.");
    FilePixels f = Prepare(d, true);
    if (f.width > PNG_UINT_31_MAX || f.height > PNG_UINT_31_MAX)
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The image is too large for a PNG file.");
    // libpng reads one pointer per row. 16-bit samples are first copied high byte first, as PNG
    // stores them.
    std::vector<png_bytep> rows(f.height);
    std::vector<uint8_t> be;
    const size_t rowSamples = f.width * f.channels;
    if (f.sixteen) {
        be.resize(2 * f.Samples());
        for (size_t i = 0; i < f.Samples(); ++i) {
            be[2 * i] = static_cast<uint8_t>(f.p16[i] >> 8);
            be[2 * i + 1] = static_cast<uint8_t>(f.p16[i]);
        }
        for (size_t y = 0; y < f.height; ++y) rows[y] = be.data() + 2 * y * rowSamples;
    } else {
        for (size_t y = 0; y < f.height; ++y) rows[y] = f.p8.data() + y * rowSamples;
    }
    // The file is opened before libpng's structures exist, so its destructor closes it if any of
    // the throws below happen.
    File file(path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // This one check covers a failure to create either structure, because info stays null when png
    // is null.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        QUOR_THROW(QUORVANE_ERR_IM_MALLOC, "Unable to start the PNG writer.");
    }
    bool ok = false;
    // A libpng error returns here a second time with a nonzero value, which skips the writing and
    // leaves ok false.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file.f);
        png_set_compression_level(png, static_cast<int>(o.compressionLevel));
        png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
                     f.sixteen ? 16 : 8, f.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    // The structures are freed on both paths before any throw. The file is closed only after that,
    // so that Close can still report errors from flushing.
    png_destroy_write_struct(&png, &info);
    if (!ok) QUOR_THROW(QUORVANE_ERR_IO, "Unable to write the PNG file.");
    file.Close();
}

// ---- JPEG ---------------------------------------------------------------------

struct JpegError {
    // mgr comes first, so the error manager pointer that libjpeg hands to JpegFail is also the
    // address of the whole JpegError, jump buffer included.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// Replaces libjpeg's default error_exit, which ends the process, with a jump back to WriteJpeg.
void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

void WriteJpeg(const ImageData& d, const char* path, const JPEGOption& o) {
    if (o.quality < 1 || o.quality > 100) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "JPEG quality must be 1 to 100.");
    // The JPEG path here writes only 8-bit samples.
    FilePixels f = Prepare(d, false);
    if (f.width > JPEG_MAX_DIMENSION || f.height > JPEG_MAX_DIMENSION)
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The image is too large for a JPEG file.");
    File file(path);
    jpeg_compress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    bool ok = false;
    // A libjpeg error comes back here with a nonzero value, leaving ok false.
    if (!setjmp(err.jump)) {
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, file.f);
        c.image_width = static_cast<JDIMENSION>(f.width);
        c.image_height = static_cast<JDIMENSION>(f.height);
        c.input_components = f.channels;
        c.in_color_space = f.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c);
        // TRUE limits the quantization tables to baseline values.
        jpeg_set_quality(&c, static_cast<int>(o.quality), TRUE);
        if (o.progressive) jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        // jpeg_write_scanlines advances next_scanline, so each pass hands over the next packed
        // row.
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = f.p8.data() + size_t(c.next_scanline) * f.width * f.channels;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        ok = true;
    }
    // The compressor is destroyed on both paths before the result is checked.
    jpeg_destroy_compress(&c);
    if (!ok) QUOR_THROW(QUORVANE_ERR_IO, "Unable to write the JPEG file.");
    file.Close();
}

// ---- TIFF ---------------------------------------------------------------------

int TiffError(::TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    // The text is cut to 511 characters; a later error overwrites an earlier one, so the exception
    // reports the last error.
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *static_cast<std::string*>(user) = text;
    return 1;
}
int TiffWarning(::TIFF*, void*, const char*, const char*, va_list) { return 1; }

void WriteTiff(const ImageData& d, const char* path, const TIFFOption& o) {
    uint16_t method;
    switch (o.compression) {
    case TIFFOption::NONE: method = COMPRESSION_NONE; break;
    case TIFFOption::PACKBITS: method = COMPRESSION_PACKBITS; break;
    case TIFFOption::DEFLATE: method = COMPRESSION_DEFLATE; break;
    case TIFFOption::ADOBE_DEFLATE: method = COMPRESSION_ADOBE_DEFLATE; break;
    case TIFFOption::LZW: method = COMPRESSION_LZW; break;
    case TIFFOption::JPEG: method = COMPRESSION_JPEG; break;
    // Both CCITT methods are rejected, since the writer produces only 8- or 16-bit grey or RGB
    // images.
    case TIFFOption::CCITTFAX3:
    case TIFFOption::CCITTFAX4:
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "CCITT compression needs a bilevel image.");
    default:
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid TIFF compression method.");
    }
    // JPEG compression inside TIFF is fed 8-bit samples only.
    FilePixels f = Prepare(d, method != COMPRESSION_JPEG);
    // libtiff's messages go into the exception instead of standard error.
    std::string message;
    // The handlers send libtiff's errors into message. The options are freed right after the open,
    // whether or not it succeeded.
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) QUOR_THROW(QUORVANE_ERR_IM_MALLOC, "Unable to start the TIFF writer.");
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffError, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarning, nullptr);
    ::TIFF* t = TIFFOpenExt(path, "w", opts);
    TIFFOpenOptionsFree(opts);
    if (!t) QUOR_THROW(QUORVANE_ERR_IO, (std::string("Unable to open file for writing: ") + path).c_str());
    // The && chain stops at the first field that fails to set, and no rows are written after that.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(f.width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(f.height)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(f.channels)) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(f.sixteen ? 16 : 8)) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, method) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // In bytes, used for the 8-bit pointer; the 16-bit pointer is advanced in uint16_t units
    // instead.
    const size_t rowBytes = f.width * f.channels * (f.sixteen ? 2 : 1);
    for (size_t y = 0; ok && y < f.height; ++y) {
        void* row = f.sixteen ? static_cast<void*>(f.p16.data() + y * f.width * f.channels)
                              : static_cast<void*>(f.p8.data() + y * rowBytes);
        // Sample 0 is passed because the samples are interleaved (contiguous planar
        // configuration).
        ok = TIFFWriteScanline(t, row, static_cast<uint32_t>(y), 0) == 1;
    }
    // The directory is written only if every row succeeded. TIFFClose runs either way, before any
    // throw.
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    if (!ok) QUOR_THROW(QUORVANE_ERR_IO, ("Unable to write the TIFF file: " + message).c_str());
}

// ---- JPEG 2000 ----------------------------------------------------------------

void WriteJp2(const ImageData& d, const char* path, const JPG2Option& o) {
    FilePixels f = Prepare(d, true);
    if (f.width > 0x7FFFFFFF || f.height > 0x7FFFFFFF)
        QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "The image is too large for a JPEG 2000 file.");
    // Three entries cover both grey and RGB. Entries that are not used stay zeroed.
    opj_image_cmptparm_t parms[3];
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < f.channels; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = static_cast<OPJ_UINT32>(f.width);
        parms[c].h = static_cast<OPJ_UINT32>(f.height);
        parms[c].prec = f.sixteen ? 16 : 8;
        parms[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(f.channels), parms,
                                          f.channels == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image) QUOR_THROW(QUORVANE_ERR_IM_MALLOC, "Unable to start the JPEG 2000 writer.");
    // Sets the image area to run from the origin to width by height.
    image->x1 = static_cast<OPJ_UINT32>(f.width);
    image->y1 = static_cast<OPJ_UINT32>(f.height);
    // Splits the interleaved samples into one array per component, as OpenJPEG stores them.
    for (size_t i = 0; i < f.width * f.height; ++i)
        for (int c = 0; c < f.channels; ++c)
            image->comps[c].data[i] = f.sixteen ? f.p16[i * f.channels + c] : f.p8[i * f.channels + c];
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    // A quality above 1 becomes the layer's compression ratio (20 means about 20:1); any value of
    // 0 or 1 is lossless.
    p.tcp_rates[0] = o.quality > 1 ? static_cast<float>(o.quality) : 0.0f;  // 0: lossless
    p.cp_disto_alloc = 1;
    // Adds one resolution level per doubling that still fits the smaller side, up to 6. A 40 by 30
    // image gets 5 levels, because 32 > 30; a 1 by 1 image keeps 1.
    int levels = 1;
    while (levels < 6 && (size_t(1) << levels) <= std::min(f.width, f.height)) ++levels;
    p.numresolution = levels;
    // Turns on the colour transform across the three components of RGB.
    if (f.channels == 3) p.tcp_mct = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = nullptr;
    // Fails if no codec was made or the encoder rejects the parameters. In that case no file is
    // opened.
    bool ok = codec && opj_setup_encoder(codec, &p, image);
    if (ok) {
        // If the file cannot be opened, the codec and the image are freed here before the throw,
        // since the common cleanup below is skipped.
        stream = opj_stream_create_default_file_stream(path, OPJ_FALSE);
        if (!stream) {
            opj_destroy_codec(codec);
            opj_image_destroy(image);
            QUOR_THROW(QUORVANE_ERR_IO, (std::string("Unable to open file for writing: ") + path).c_str());
        }
        // Each step runs only if the previous one succeeded.
        ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    // Frees whatever was made, on both paths, before reporting a failure.
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok) QUOR_THROW(QUORVANE_ERR_IO, "Unable to write the JPEG 2000 file.");
}

// The format that a file name's extension names.
ImageFileFormat FormatFromName(const char* path) {
    std::string name(path);
    // A dot counts only after the last '/': "dir.v2/file" has no extension and throws.
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The file name has no extension to choose the format by.");
    std::string ext = name.substr(dot + 1);
    // Lowercased, so "IMG.PNG" maps to PNG.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    static const struct {
        const char* ext;
        ImageFileFormat format;
    } kExtensions[] = {{"pgm", PGM}, {"ppm", PPM}, {"bmp", BMP}, {"jpg", JPEG}, {"jpeg", JPEG}, {"jp2", JPEG2000},
                       {"tif", TIFF}, {"tiff", TIFF}, {"png", PNG}, {"raw", RAW}, {"bin", RAW}};
    // The first entry that matches the whole extension decides the format; "jpeg" and "tiff" are
    // spelled out as aliases.
    for (const auto& e : kExtensions)
        if (ext == e.ext) return e.format;
    QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Unknown image file extension.");
}

} // namespace

// These checks run before the format is resolved, so an empty image fails with NO_DATA even when
// the path has no extension.
void Save(const ImageData& d, const char* path, ImageFileFormat format, const SaveOptions& options) {
    if (!path || !*path) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The file name is empty.");
    if (!d.data || d.width == 0 || d.height == 0) QUOR_THROW(QUORVANE_ERR_NO_DATA, "The image holds no data.");
    if (format == FROM_FILE_EXT) format = FormatFromName(path);
    // Each writer opens the path itself. A check that fails before its open leaves no file behind.
    switch (format) {
    case PGM: return WriteNetpbm(d, path, false, options.pgm.binaryFile);
    case PPM: return WriteNetpbm(d, path, true, options.ppm.binaryFile);
    case BMP: return WriteBmp(d, path, options.bmp);
    case JPEG: return WriteJpeg(d, path, options.jpeg);
    case JPEG2000: return WriteJp2(d, path, options.jpg2);
    case TIFF: return WriteTiff(d, path, options.tiff);
    case PNG: return WritePng(d, path, options.png);
    case RAW: return WriteRaw(d, path);
    // Rejected before any file is opened.
    case JPEG12_C: QUOR_THROW(QUORVANE_ERR_IM_NOT_SUPPORTED, "12-bit JPEG files are not supported.");
    default: QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid image file format.");
    }
}

} // namespace img
} // namespace Quorvane
