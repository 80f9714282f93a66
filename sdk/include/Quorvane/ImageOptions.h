// Option records of the image file writers and of the video writer.
#pragma once
#include "ImageDefs.h"

namespace Quorvane {

struct PNGOption {
    bool interlaced = false;
    unsigned int compressionLevel = 6;  // zlib level 0..9
    unsigned int reserved[16] = {};
};

struct PPMOption {
    bool binaryFile = true;
    unsigned int reserved[16] = {};
};

struct PGMOption {
    bool binaryFile = true;
    unsigned int reserved[16] = {};
};

struct TIFFOption {
    enum CompressionMethod : int32_t {
        NONE = 1,
        PACKBITS = 2,
        DEFLATE = 3,
        ADOBE_DEFLATE = 4,
        CCITTFAX3 = 5,  // bilevel images only
        CCITTFAX4 = 6,  // bilevel images only
        LZW = 7,
        JPEG = 8
    };
    CompressionMethod compression = LZW;
    unsigned int reserved[16] = {};
};

struct JPEGOption {
    bool progressive = false;
    unsigned int quality = 75;  // 1..100
    unsigned int reserved[16] = {};
};

struct JPG2Option {
    unsigned int quality = 16;  // compression ratio; 0 or 1 is lossless
    unsigned int reserved[16] = {};
};

struct BMPOption {
    bool indexedColor_8bit = false;
    unsigned int reserved[16] = {};
};

namespace Video {

struct AVIOption {
    float frameRate = 15.0f;
    unsigned int reserved[256] = {};
};

struct MJPGOption {
    float frameRate = 15.0f;
    unsigned int quality = 75;  // 1..100
    unsigned int reserved[256] = {};
};

struct H264Option {
    float frameRate = 15.0f;
    unsigned int width = 0;   // 0: the width of the first image
    unsigned int height = 0;  // 0: the height of the first image
    unsigned int bitrate = 1000000;
    unsigned int reserved[256] = {};
};

} // namespace Video
} // namespace Quorvane
