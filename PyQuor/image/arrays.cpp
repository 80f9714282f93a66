// Image bytes as NumPy arrays, and images made from NumPy arrays.
#include "image/arrays.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numpy_helpers.h"
#include "runtime.h"

namespace pyquor {
namespace {

using namespace Quorvane;

const char* const kFile = "SWIG/Image";
const char* const kShapedCopy = "Quorvane_IImage_GetNDArray";
const char* const kFlatCopy = "Quorvane_IImage_GetData__SWIG_1";

[[noreturn]] void fail(int line, const char* function, const char* message, Error code) {
    throw Exception(line, kFile, function, __DATE__, __TIME__, message, code);
}

// The pixel formats whose pixels the shaped copy lays out as rows of pixels
// of whole channels.
constexpr PixelFormatEnums kShapedFormats[] = {
    PixelFormat_Mono8, PixelFormat_Mono16, PixelFormat_RGB8Packed, PixelFormat_BayerGR8, PixelFormat_BayerRG8,
    PixelFormat_BayerGB8, PixelFormat_BayerBG8, PixelFormat_BayerGR16, PixelFormat_BayerRG16, PixelFormat_BayerGB16,
    PixelFormat_BayerBG16, PixelFormat_YUV444Packed, PixelFormat_YCbCr8, PixelFormat_BGR8, PixelFormat_BGRa8,
    PixelFormat_Mono8s, PixelFormat_Mono10, PixelFormat_Mono12, PixelFormat_Mono14, PixelFormat_BayerBG10,
    PixelFormat_BayerBG12, PixelFormat_BayerGB10, PixelFormat_BayerGB12, PixelFormat_BayerGR10, PixelFormat_BayerGR12,
    PixelFormat_BayerRG10, PixelFormat_BayerRG12, PixelFormat_RGBa8, PixelFormat_RGBa10, PixelFormat_RGBa12,
    PixelFormat_RGBa14, PixelFormat_RGBa16, PixelFormat_RGB8, PixelFormat_RGB10, PixelFormat_RGB12, PixelFormat_RGB14,
    PixelFormat_RGB16, PixelFormat_BGRa10, PixelFormat_BGRa12, PixelFormat_BGRa14, PixelFormat_BGRa16,
    PixelFormat_BGR10, PixelFormat_BGR12, PixelFormat_BGR14, PixelFormat_BGR16, PixelFormat_R8, PixelFormat_R10,
    PixelFormat_R12, PixelFormat_R16, PixelFormat_G8, PixelFormat_G10, PixelFormat_G12, PixelFormat_G16,
    PixelFormat_B8, PixelFormat_B10, PixelFormat_B12, PixelFormat_B16, PixelFormat_YCbCr8_CbYCr,
    PixelFormat_YCbCr10_CbYCr, PixelFormat_YCbCr12_CbYCr, PixelFormat_YCbCr601_8_CbYCr,
    PixelFormat_YCbCr601_10_CbYCr, PixelFormat_YCbCr709_8_CbYCr, PixelFormat_YCbCr709_10_CbYCr,
    PixelFormat_YCbCr709_12_CbYCr, PixelFormat_YUV8_UYV, PixelFormat_Raw16, PixelFormat_Raw8,
};
static_assert(std::size(kShapedFormats) == 68);

bool shaped_format(PixelFormatEnums format) {
    return std::find(std::begin(kShapedFormats), std::end(kShapedFormats), format) != std::end(kShapedFormats);
}

struct Element {
    int typenum;  // 0: refused
    int64_t size;
};

// The element type of one pixel component. The shaped copy takes only whole
// 8- and 16-bit components; the flat copy reads any image, packed ones as bytes.
Element element_of(PixelFormatIntType type, bool shaped) {
    switch (type) {
        case IntType_UINT8: return {rt::NPY_UBYTE_CODE, 1};
        case IntType_INT8: return {rt::NPY_INT8_CODE, 1};
        case IntType_UINT10:
        case IntType_UINT12:
        case IntType_UINT14:
        case IntType_UINT16: return {rt::NPY_UINT16_CODE, 2};
        case IntType_FLOAT32:
            if (!shaped) return {rt::NPY_FLOAT32_CODE, 4};
            break;
        default: break;
    }
    return shaped ? Element{0, 0} : Element{rt::NPY_UBYTE_CODE, 1};
}

bool mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// A copy of an image's bytes in a block that an array can own.
struct Block {
    void* p = nullptr;
    uint64_t size = 0;
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { std::free(p); }
    void allocate(uint64_t bytes, int line, const char* function) {
        std::free(p);
        p = rt::array_block(bytes);
        if (!p) fail(line, function, "Unable to allocate memory.", QUORVANE_ERR_OUT_OF_MEMORY);
        size = bytes;
    }
    void* release() {
        void* q = p;
        p = nullptr;
        return q;
    }
};

// Copies GetImageSize() bytes from GetData(), provided the image's buffer
// holds them: a null buffer, or a buffer smaller than the image, is refused.
void copy_image(IImage* image, Block& block, int line, const char* function) {
    const uint64_t size = image->GetImageSize();
    const void* data = image->GetData();
    const uint64_t buffer = image->GetBufferSize();
    if (size > 0 && !data) fail(line, function, "The image has no buffer.", QUORVANE_ERR_INVALID_BUFFER);
    if ((buffer != 0 && buffer < size) || size > uint64_t(INT64_MAX))
        fail(line, function, "The image is larger than its buffer.", QUORVANE_ERR_INVALID_BUFFER);
    block.allocate(size, line, function);
    if (size) std::memcpy(block.p, data, size);
}

// An image's bytes and the geometry they have.
struct Copy {
    PixelFormatIntType type = IntType_UINT8;
    uint64_t height = 0, width = 0, channels = 0, stride = 0;
    Block block;
};

void read_geometry(const IImage& image, Copy& c) {
    c.type = image.GetPixelFormatIntType();
    c.height = image.GetHeight();
    c.width = image.GetWidth();
    c.channels = image.GetNumChannels();
    c.stride = image.GetStride();
}

// The bytes of an image of the SDK's own class in the given format, made by
// the SDK in one operation under the image's lock: Convert, which for the
// image's own format copies the rows (without padding) straight into the
// block. Another thread that changes the image meanwhile can neither tear the
// copy nor free the bytes it reads. The geometry is the copy's, a private
// image's.
void convert_copy(const Image& image, PixelFormatEnums format, Copy& c, int line, const char* function) {
    const uint64_t size = image.GetImageSize();
    if (size == 0) {  // nothing to copy
        read_geometry(image, c);
        c.block.allocate(0, line, function);
        return;
    }
    if (size > uint64_t(INT64_MAX))
        fail(line, function, "The image is larger than its buffer.", QUORVANE_ERR_INVALID_BUFFER);
    c.block.allocate(size, line, function);
    // A private image over the block, of rows of bytes that fit in it: the SDK
    // writes there when the image still fits, else into a buffer of its own.
    const uint64_t row = uint64_t(1) << 30;
    ImagePtr copy = Image::Create(size <= row ? size : row, size <= row ? 1 : size / row, 0, 0, PixelFormat_Mono8,
                                  c.block.p);
    image.Convert(copy, format);
    read_geometry(*copy, c);
    const uint64_t bytes = copy->GetImageSize();
    if (copy->GetData() == c.block.p) {
        c.block.size = bytes;
        return;
    }
    Block own;  // the image grew after its size was read
    own.allocate(bytes, line, function);
    std::memcpy(own.p, copy->GetData(), bytes);
    std::swap(c.block.p, own.p);
    c.block.size = bytes;
}

// A copy of the image's bytes in the given pixel format (the image's, as
// read before), with their geometry: of an image of the SDK's own class in
// one SDK operation (should another thread have given the image another
// format since, the copy is its pixels converted to this one, or the SDK's
// error where they do not convert), of any other implementation of the
// interface through its accessors, whose answers the caller checks.
void copy_of(IImage* image, PixelFormatEnums format, Copy& c, int line, const char* function) {
    if (const Image* own = dynamic_cast<const Image*>(image)) return convert_copy(*own, format, c, line, function);
    read_geometry(*image, c);
    copy_image(image, c.block, line, function);
}

// The array over the block, made with the interpreter lock taken for it; null
// with the Python error set when NumPy cannot make it (the block is freed).
// Once the program ends on another thread, the block is freed and the call
// ends this thread (rt::ProgramEnding).
PyObject* make_array(const Element& e, int nd, const int64_t* dims, const int64_t* strides, Block& block) {
    rt::CallLock lock;
    return rt::array_over_block(e.typenum, nd, dims, strides, block.release(), false);
}

// The shaped copy's element type of a pixel component.
Element shaped_element(PixelFormatIntType type) {
    const Element e = element_of(type, true);
    if (!e.typenum)
        fail(197, kShapedCopy,
             "Packed image formats are not supported in this function. Please convert the image to a supported "
             "format.",
             QUORVANE_ERR_NOT_IMPLEMENTED);
    return e;
}

}  // namespace

PyObject* image_ndarray(IImage* image) {
    const PixelFormatEnums format = image->GetPixelFormat();
    if (!shaped_format(format))
        fail(171, kShapedCopy,
             "The current pixel format is not supported. Please convert the image to a supported format.",
             QUORVANE_ERR_NOT_IMPLEMENTED);
    shaped_element(image->GetPixelFormatIntType());  // refused before anything is copied
    Copy c;
    copy_of(image, format, c, 228, kShapedCopy);
    const Element e = shaped_element(c.type);  // the copy's
    const uint64_t height = c.height, width = c.width, channels = c.channels, stride = c.stride;
    Block& block = c.block;
    // Every element of the array must lie inside the copy: the rows, each
    // `stride` bytes after the last, of width pixels of whole channels.
    uint64_t step = 0, row = 0, extent = 0;
    bool fits = height <= uint64_t(INT64_MAX) && width <= uint64_t(INT64_MAX) && channels <= uint64_t(INT64_MAX) &&
                stride <= uint64_t(INT64_MAX) && mul(channels, uint64_t(e.size), step) &&
                mul(width, std::max(step, uint64_t(e.size)), row);
    if (fits && height > 0 && width > 0)
        fits = (height == 1 || stride >= row) && mul(height - 1, stride, extent) &&
               !__builtin_add_overflow(extent, row, &extent) && extent <= block.size;
    if (!fits)
        fail(236, kShapedCopy, "The image's size, stride and pixel format do not fit its bytes.",
             QUORVANE_ERR_INVALID_BUFFER);
    const int64_t dims[3] = {int64_t(height), int64_t(width), int64_t(channels)};
    const int64_t strides[3] = {int64_t(stride), int64_t(step), e.size};
    return make_array(e, channels > 1 ? 3 : 2, dims, strides, block);
}

PyObject* image_bytes(IImage* image) {
    Copy c;
    copy_of(image, image->GetPixelFormat(), c, 67, kFlatCopy);
    const Element e = element_of(c.type, false);
    const int64_t dims[1] = {int64_t(c.block.size / uint64_t(e.size))};
    const int64_t strides[1] = {e.size};
    return make_array(e, 1, dims, strides, c.block);
}

namespace {

const int kArrayLine = 250;

// The NumPy rule: the last argument must be an array.
void require_array(PyObject* array, const char* wrapper) {
    if (!array) fail(kArrayLine, wrapper, "Last argument is not a NumPy array.", QUORVANE_ERR_INVALID_PARAMETER);
}

// What an image of a geometry takes from an array: its bytes and the element
// type of its pixel components, learnt from an image of one row of that
// width (the SDK allocates only that row, and checks the geometry).
struct Need {
    uint64_t bytes;
    PixelFormatIntType type;
};

Need need_of(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
             const char* wrapper) {
    ImagePtr row = Image::Create();
    row->ResetImage(width, height ? 1 : 0, offsetX, offsetY, pixelFormat);
    Need need{0, row->GetPixelFormatIntType()};
    if (mul(row->GetImageSize(), height ? height : 0, need.bytes) && need.bytes <= uint64_t(INT64_MAX)) return need;
    fail(kArrayLine, wrapper, "The image is too large.", QUORVANE_ERR_INVALID_PARAMETER);
}

// The array must be C-contiguous, of uint8 or of the pixel format's own
// element type in the machine's byte order, and hold at least the image's
// bytes; otherwise it is refused before any of its bytes is read.
const rt::ArrayView check_array(PyObject* array, const Need& need, const char* wrapper) {
    require_array(array, wrapper);
    const rt::ArrayView v = rt::array_view(array);
    const int own = element_of(need.type, false).typenum;
    if ((v.typenum != rt::NPY_UBYTE_CODE && v.typenum != own) || !v.native_order)
        fail(kArrayLine, wrapper, "The NumPy array's element type does not fit the pixel format.",
             QUORVANE_ERR_INVALID_PARAMETER);
    if (!v.c_contiguous)
        fail(kArrayLine, wrapper, "The NumPy array is not C-contiguous.", QUORVANE_ERR_INVALID_PARAMETER);
    if (uint64_t(v.nbytes) < need.bytes) {
        char text[160];
        std::snprintf(text, sizeof text, "The NumPy array holds %lld bytes; the image needs %llu.",
                      static_cast<long long>(v.nbytes), static_cast<unsigned long long>(need.bytes));
        fail(kArrayLine, wrapper, text, QUORVANE_ERR_INVALID_PARAMETER);
    }
    return v;
}

// The image made or reset must take exactly the bytes that were checked.
void require_size(IImage& image, const Need& need, const char* wrapper) {
    if (image.GetImageSize() != need.bytes || (need.bytes && !image.GetData()))
        fail(kArrayLine, wrapper, "The image does not have the size of its geometry.", QUORVANE_ERR_INVALID_BUFFER);
}

}  // namespace

ImagePtr image_from_array(size_t width, size_t height, size_t offsetX, size_t offsetY, PixelFormatEnums pixelFormat,
                          PyObject* array, const char* wrapper) {
    require_array(array, wrapper);  // before the SDK is called
    const Need need = need_of(width, height, offsetX, offsetY, pixelFormat, wrapper);
    const rt::ArrayView v = check_array(array, need, wrapper);
    // The SDK's image over the array's pixels lives only for this call: its
    // deep copy, which owns a copy of the pixels, is the new image.
    ImagePtr over = Image::Create(width, height, offsetX, offsetY, pixelFormat, v.data);
    require_size(*over, need, wrapper);
    return Image::Create(over);
}

void reset_from_array(IImage* image, size_t width, size_t height, size_t offsetX, size_t offsetY,
                      PixelFormatEnums pixelFormat, PyObject* array, const char* wrapper) {
    require_array(array, wrapper);
    // Checked before the image changes: a refused array leaves it as it was.
    const Need need = need_of(width, height, offsetX, offsetY, pixelFormat, wrapper);
    const rt::ArrayView v = check_array(array, need, wrapper);
    // The image takes the pixels in one SDK operation (DeepCopy of an image
    // over the array's pixels): another thread that uses the image meanwhile
    // sees it before or after, never half-way, and no bytes are written
    // through an address that another thread's change may free.
    ImagePtr over = Image::Create(width, height, offsetX, offsetY, pixelFormat, v.data);
    require_size(*over, need, wrapper);
    image->DeepCopy(over);
}

}  // namespace pyquor
