// Reads an image file with the format's own library (libpng, libjpeg, libtiff,
// OpenJPEG), independently of the SDK that wrote it, for the module's tests.
//
// Usage: image_check FILE
// Writes one line of key=value pairs (width, height, channels, bits, and per
// format: png interlace, jpeg progressive, tiff compression), then the decoded
// samples, rows packed, channels interleaved: one byte per 8-bit sample, two
// (little-endian) per 16-bit sample. Exit status 1 and a message on standard
// error when the file cannot be read.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

namespace {

// The decoded image as main prints it: the four header fields, `extra` holding the format's own
// key=value text (each starting with a space), and the sample stream.
struct Decoded {
    unsigned width = 0, height = 0, channels = 0, bits = 0;
    std::string extra;
    std::vector<uint8_t> bytes;  // 8-bit samples, or 16-bit little-endian
};

// Ends the program with status 1; it is also reached from inside the libpng and libjpeg error
// jumps.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "image_check: %s\n", why.c_str());
    std::exit(1);
}

// Low byte first: 0x1234 appends 0x34 then 0x12.
void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

Decoded read_png(FILE* f) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps back here on any later error, and fail then ends the program from this
    // point.
    if (setjmp(png_jmpbuf(png))) fail("libpng could not read the file");
    png_init_io(png, f);
    png_read_info(png, info);
    Decoded d;
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bits = png_get_bit_depth(png, info);
    d.channels = png_get_channels(png, info);
    d.extra = " interlace=" + std::to_string(png_get_interlace_type(png, info)) +
              " colortype=" + std::to_string(png_get_color_type(png, info));
    // Makes png_read_image undo Adam7 interlacing so full rows come back; the interlace value
    // printed is the one read from the file above.
    png_set_interlace_handling(png);
    // Updates the info so png_get_rowbytes reflects the transforms asked for.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Rows are stored contiguously in `image`, with `rows` pointing into it at each row's start.
    std::vector<uint8_t> image(rowBytes * d.height);
    std::vector<png_bytep> rows(d.height);
    for (unsigned y = 0; y < d.height; ++y) rows[y] = image.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Samples are swapped to little-endian: file bytes 0x12 0x34 give 0x1234, written as 0x34
    // 0x12.
    if (d.bits == 16) {  // big-endian in the file
        for (size_t i = 0; i + 1 < image.size(); i += 2) put16(d.bytes, (image[i] << 8) | image[i + 1]);
    } else {
        d.bytes = std::move(image);
    }
    return d;
}

// mgr is the first member, so the error manager pointer libjpeg passes to error_exit can be cast
// back to a JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

Decoded read_jpeg(FILE* f) {
    jpeg_decompress_struct c;
    JpegError err;
    c.err = jpeg_std_error(&err.mgr);
    // Replaces the default error_exit with a jump to the setjmp below; a captureless lambda
    // converts to the function pointer libjpeg needs.
    err.mgr.error_exit = [](j_common_ptr ci) { longjmp(reinterpret_cast<JpegError*>(ci->err)->jump, 1); };
    if (setjmp(err.jump)) fail("libjpeg could not read the file");
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    Decoded d;
    d.extra = " progressive=" + std::to_string(c.progressive_mode ? 1 : 0);
    // The output dimensions and component count are set only once decompression starts, so they
    // are read after this call.
    jpeg_start_decompress(&c);
    d.width = c.output_width;
    d.height = c.output_height;
    d.channels = c.output_components;
    d.bits = 8;
    d.bytes.resize(size_t(d.width) * d.height * d.channels);
    while (c.output_scanline < c.output_height) {
        // Each call reads one scanline into its row offset (scanline × width × channels) until
        // output_scanline reaches the height.
        JSAMPROW row = d.bytes.data() + size_t(c.output_scanline) * d.width * d.channels;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return d;
}

Decoded read_tiff(const char* path) {
    TIFF* t = TIFFOpen(path, "r");
    if (!t) fail("libtiff could not open the file");
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 8, compression = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The Defaulted reads fill in the TIFF default when the tag is absent; width and height have
    // none and stay 0.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    Decoded d;
    d.width = w;
    d.height = h;
    d.channels = spp;
    d.bits = bps;
    d.extra = " compression=" + std::to_string(compression);
    std::vector<uint8_t> row(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) != 1) fail("libtiff could not read a row");
        // n counts the sample bytes of one row: width × samples per pixel × bytes per sample, e.g.
        // 640 × 3 × 2 = 3840 for 16-bit RGB.
        const size_t n = size_t(w) * spp * (bps / 8);
        d.bytes.insert(d.bytes.end(), row.begin(), row.begin() + n);  // native (little-endian) order
    }
    TIFFClose(t);
    return d;
}

Decoded read_jp2(const char* path) {
    opj_stream_t* stream = opj_stream_create_default_file_stream(path, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_image_t* image = nullptr;
    // The checks short-circuit, so the first step that fails ends the program.
    if (!stream || !codec || !opj_setup_decoder(codec, &p) || !opj_read_header(stream, codec, &image) ||
        !opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream))
        fail("OpenJPEG could not read the file");
    Decoded d;
    d.width = image->comps[0].w;
    d.height = image->comps[0].h;
    d.channels = image->numcomps;
    // A precision above 8 is stored as 16-bit; size and bits come from component 0 and apply to
    // every component.
    d.bits = image->comps[0].prec > 8 ? 16 : 8;
    d.extra = " precision=" + std::to_string(image->comps[0].prec);
    // OpenJPEG keeps each component as its own plane; here they are interleaved per pixel, e.g.
    // comp0[i], comp1[i], comp2[i] for three components.
    for (size_t i = 0; i < size_t(d.width) * d.height; ++i)
        for (unsigned c = 0; c < d.channels; ++c) {
            const int v = image->comps[c].data[i];
            if (d.bits == 16) put16(d.bytes, static_cast<unsigned>(v));
            else d.bytes.push_back(static_cast<uint8_t>(v));
        }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: image_check FILE");
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) fail(std::string("cannot open ") + argv[1]);
    // Twelve bytes cover the longest signature tested, the JPEG 2000 one.
    uint8_t magic[12] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, f);
    // Rewinds so that libpng and libjpeg, which read from f, start at byte 0.
    std::rewind(f);
    Decoded d;
    const char* format;
    // png_sig_cmp returns 0 when the 8 bytes match the PNG signature.
    if (got >= 8 && !png_sig_cmp(magic, 0, 8)) {
        format = "png";
        d = read_png(f);
    } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        format = "jpeg";
        d = read_jpeg(f);
    } else if (got >= 4 && (!std::memcmp(magic, "II*\0", 4) || !std::memcmp(magic, "MM\0*", 4))) {
        format = "tiff";
        // libtiff and OpenJPEG open the file by path, so the stdio handle is closed and f set to
        // null to skip the fclose below.
        std::fclose(f);
        f = nullptr;
        d = read_tiff(argv[1]);
    } else if (got >= 12 && !std::memcmp(magic, "\0\0\0\x0cjP  \r\n\x87\n", 12)) {
        format = "jp2";
        std::fclose(f);
        f = nullptr;
        d = read_jp2(argv[1]);
    } else {
        fail("not a PNG, JPEG, TIFF or JPEG 2000 file");
    }
    if (f) std::fclose(f);
    std::printf("format=%s width=%u height=%u channels=%u bits=%u%s\n", format, d.width, d.height, d.channels, d.bits,
                d.extra.c_str());
    std::fwrite(d.bytes.data(), 1, d.bytes.size(), stdout);
    return 0;
}
