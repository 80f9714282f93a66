// An image whose SDK answers the tests choose freely, consistent or not:
// the module's array copies must refuse any geometry that does not fit the
// bytes they copy, whatever the SDK says.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>

#include "sdk_all.h"

struct FakeImage : Quorvane::IImage {
    // The answers of the image's accessors.
    uint64_t height = 0, width = 0, channels = 1, stride = 0, size = 0, bufferSize = 0;
    Quorvane::PixelFormatEnums format = Quorvane::PixelFormat_Mono8;
    Quorvane::PixelFormatIntType intType = Quorvane::IntType_UINT8;
    void* data = nullptr;

    // Every byte of the buffer the fake image hands out is its own offset
    // modulo 251; the bytes after `size` are 0xEE, so that a copy that reads
    // past the image shows.
    static constexpr size_t kBuffer = 4096;
    static uint8_t* buffer();

    using ImagePtr = Quorvane::ImagePtr;
    using Fmt = Quorvane::PixelFormatEnums;
    using Alg = Quorvane::ColorProcessingAlgorithm;
    Alg GetColorProcessing() const override { return Quorvane::NO_COLOR_PROCESSING; }
    ImagePtr Convert(Fmt, Alg) const override { return ImagePtr(); }
    void Convert(ImagePtr, Fmt, Alg) const override {}
    void ResetImage(size_t, size_t, size_t, size_t, Fmt) override {}
    void ResetImage(size_t, size_t, size_t, size_t, Fmt, void*) override {}
    void Release() override {}
    uint64_t GetID() const override { return 0; }
    void* GetData() const override { return data; }
    void* GetPrivateData() const override { return nullptr; }
    float GetDataAbsoluteMax() const override { return 0; }
    float GetDataAbsoluteMin() const override { return 0; }
    size_t GetBufferSize() const override { return bufferSize; }
    void DeepCopy(const ImagePtr) override {}
    size_t GetWidth() const override { return width; }
    size_t GetHeight() const override { return height; }
    size_t GetStride() const override { return stride; }
    size_t GetBitsPerPixel() const override { return 8; }
    size_t GetNumChannels() const override { return channels; }
    size_t GetXOffset() const override { return 0; }
    size_t GetYOffset() const override { return 0; }
    size_t GetXPadding() const override { return 0; }
    size_t GetYPadding() const override { return 0; }
    uint64_t GetFrameID() const override { return 0; }
    size_t GetPayloadType() const override { return 0; }
    Quorvane::PayloadTypeInfoIDs GetTLPayloadType() const override { return Quorvane::PAYLOAD_TYPE_IMAGE; }
    uint64_t GetTLPixelFormat() const override { return 0; }
    Quorvane::PixelFormatNamespaceID GetTLPixelFormatNamespace() const override {
        return Quorvane::QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN;
    }
    Quorvane::GenICam::gcstring GetPixelFormatName() const override { return "Fake"; }
    Fmt GetPixelFormat() const override { return format; }
    Quorvane::PixelFormatIntType GetPixelFormatIntType() const override { return intType; }
    bool IsIncomplete() const override { return false; }
    size_t GetValidPayloadSize() const override { return 0; }
    uint64_t GetChunkLayoutId() const override { return 0; }
    uint64_t GetTimeStamp() const override { return 0; }
    void Save(const char*, Quorvane::ImageFileFormat) override {}
    void Save(const char*, Quorvane::PNGOption&) override {}
    void Save(const char*, Quorvane::PPMOption&) override {}
    void Save(const char*, Quorvane::PGMOption&) override {}
    void Save(const char*, Quorvane::TIFFOption&) override {}
    void Save(const char*, Quorvane::JPEGOption&) override {}
    void Save(const char*, Quorvane::JPG2Option&) override {}
    void Save(const char*, Quorvane::BMPOption&) override {}
    const Quorvane::ChunkData& GetChunkData() const override;
    void CalculateStatistics(Quorvane::ImageStatistics&) override {}
    bool HasCRC() const override { return false; }
    bool CheckCRC() const override { return false; }
    size_t GetImageSize() const override { return size; }
    bool IsInUse() override { return false; }
    Quorvane::ImageStatus GetImageStatus() const override { return Quorvane::IMAGE_NO_ERROR; }

protected:
    const Quorvane::ImageData* GetImageData() const override { return nullptr; }
};

namespace testmod {
// Sets a feature of a node map from its text form (while the node classes are
// not wrapped, tests set camera features with this).
void set_feature(Quorvane::GenApi::INodeMap& map, const char* name, const char* value);
std::string get_feature(Quorvane::GenApi::INodeMap& map, const char* name);
// A buffer of inference bytes: two boxes, a rectangle of class 4 with
// confidence 0.5 at (1, 2)-(30, 40) and a circle of class -3 with confidence
// 0.25 at (100, -100), radius 9; then a byte 0xEE.
const uint8_t* inference_bytes();
// A copy of a fake image with these answers: `kind` 1 asks for the shaped
// copy (0 the flat one), plus 2 for 16-bit components (Mono16). Its data is
// the fake buffer, or null when `hasData` is false.
PyObject* fake_copy(int kind, uint64_t height, uint64_t width, uint64_t channels, uint64_t stride, uint64_t size,
                    uint64_t bufferSize, bool hasData);
}  // namespace testmod
