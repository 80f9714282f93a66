// Enumerations and scalar types of the image library.
#pragma once
#include <cstdint>
#include <cstddef>
#include "QuorDefs.h"
#if __has_include("CameraDefs.h")
#include "CameraDefs.h"
#endif

namespace Quorvane {

// The camera's pixel formats (values from CameraDefs.h).
enum PixelFormatEnums : uint32_t;

typedef float float32_t;
typedef double float64_t;

// Namespace in which an image's transport-layer pixel format code is read.
enum PixelFormatNamespaceID : uint32_t {
    QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    QUORVANE_PIXELFORMAT_NAMESPACE_GEV = 1,
    QUORVANE_PIXELFORMAT_NAMESPACE_IIDC = 2,
    QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    QUORVANE_PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

// Colour processing (demosaicing) algorithms.
enum ColorProcessingAlgorithm : uint32_t {
    DEFAULT = 0,
    NO_COLOR_PROCESSING = 1,
    NEAREST_NEIGHBOR = 2,
    NEAREST_NEIGHBOR_AVG = 3,
    BILINEAR = 4,
    EDGE_SENSING = 5,
    HQ_LINEAR = 6,
    IPP = 7,
    DIRECTIONAL_FILTER = 8,
    RIGOROUS = 9,
    WEIGHTED_DIRECTIONAL_FILTER = 10
};

// File formats of Save.
enum ImageFileFormat : int32_t {
    FROM_FILE_EXT = -1,
    PGM = 0,
    PPM = 1,
    BMP = 2,
    JPEG = 3,
    JPEG2000 = 4,
    TIFF = 5,
    PNG = 6,
    RAW = 7,
    JPEG12_C = 8,
    IMAGE_FILE_FORMAT_FORCE_32BITS = 0x7FFFFFFF
};

// Data integrity of a received image.
enum ImageStatus : int32_t {
    IMAGE_UNKNOWN_ERROR = -1,
    IMAGE_NO_ERROR = 0,
    IMAGE_CRC_CHECK_FAILED = 1,
    IMAGE_DATA_OVERFLOW = 2,
    IMAGE_MISSING_PACKETS = 3,
    IMAGE_LEADER_BUFFER_SIZE_INCONSISTENT = 4,
    IMAGE_TRAILER_BUFFER_SIZE_INCONSISTENT = 5,
    IMAGE_PACKETID_INCONSISTENT = 6,
    IMAGE_MISSING_LEADER = 7,
    IMAGE_MISSING_TRAILER = 8,
    IMAGE_DATA_INCOMPLETE = 9,
    IMAGE_INFO_INCONSISTENT = 10,
    IMAGE_CHUNK_DATA_INVALID = 11,
    IMAGE_NO_SYSTEM_RESOURCES = 12
};

// Channels that ImageStatistics measures.
enum StatisticsChannel : uint32_t {
    GREY = 0,
    RED = 1,
    GREEN = 2,
    BLUE = 3,
    HUE = 4,
    SATURATION = 5,
    LIGHTNESS = 6,
    NUM_STATISTICS_CHANNELS = 7
};

// Transport-layer payload types.
enum PayloadTypeInfoIDs : uint32_t {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4,
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_CUSTOM_ID = 1000,
    PAYLOAD_TYPE_EXTENDED_CHUNK = 1001
};

// Integer type of one pixel component. A lower-case p marks the bit-packed
// formats (Mono12p), an upper-case P the older byte-pair packing (Mono12Packed).
enum PixelFormatIntType : uint32_t {
    IntType_UINT8 = 0,
    IntType_INT8 = 1,
    IntType_UINT10 = 2,
    IntType_UINT10p = 3,
    IntType_UINT10P = 4,
    IntType_UINT12 = 5,
    IntType_UINT12p = 6,
    IntType_UINT12P = 7,
    IntType_UINT14 = 8,
    IntType_UINT16 = 9,
    IntType_INT16 = 10,
    IntType_FLOAT32 = 11,
    IntType_UNKNOWN = 12
};

// Shape of an inference bounding box.
enum InferenceBoxType : uint32_t {
    INFERENCE_BOX_TYPE_RECTANGLE = 0,
    INFERENCE_BOX_TYPE_CIRCLE = 1,
    INFERENCE_BOX_TYPE_ROTATED_RECTANGLE = 2
};

} // namespace Quorvane
