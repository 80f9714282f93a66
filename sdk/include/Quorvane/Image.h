// The image interface and the image class.
#pragma once
#include "ImageDefs.h"
#include "ImageOptions.h"
#include "ImagePtr.h"
#include "ChunkData.h"
#include "ImageStatistics.h"
#include "GenICam/gcstring.h"

namespace Quorvane {

// The image's internal state; only the name is declared here, and it is reached through
// Image::m_pData.
struct ImageData;

// Abstract image: every method is pure virtual, and ImagePtr points at this type, so callers
// holding an ImagePtr see only these methods.
class QUORVANE_API IImage {
public:
    virtual ~IImage();

    // Algorithm that produced the image.
    virtual ColorProcessingAlgorithm GetColorProcessing() const = 0;
    // Converts to another pixel format: a new image, or into a given one.
    virtual ImagePtr Convert(PixelFormatEnums format,
                             ColorProcessingAlgorithm colorAlgorithm = DEFAULT) const = 0;
    // Writes into destinationImage instead of returning a new image; DEFAULT stands for the
    // process-wide algorithm set by Image::SetDefaultColorProcessing.
    virtual void Convert(ImagePtr destinationImage, PixelFormatEnums format,
                         ColorProcessingAlgorithm colorAlgorithm = DEFAULT) const = 0;
    // Gives the image new dimensions: a fresh owned buffer, or the caller's
    // buffer pData, which must hold the whole image and outlive it.
    virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                            PixelFormatEnums pixelFormat) = 0;
    virtual void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                            PixelFormatEnums pixelFormat, void* pData) = 0;
    // Hands an image from a stream back to it.
    virtual void Release() = 0;
    virtual uint64_t GetID() const = 0;
    virtual void* GetData() const = 0;
    virtual void* GetPrivateData() const = 0;
    virtual float GetDataAbsoluteMax() const = 0;
    virtual float GetDataAbsoluteMin() const = 0;
    virtual size_t GetBufferSize() const = 0;
    // Makes this image a copy of the source with a buffer of its own.
    virtual void DeepCopy(const ImagePtr pSrcImage) = 0;
    virtual size_t GetWidth() const = 0;
    virtual size_t GetHeight() const = 0;
    virtual size_t GetStride() const = 0;
    virtual size_t GetBitsPerPixel() const = 0;
    virtual size_t GetNumChannels() const = 0;
    virtual size_t GetXOffset() const = 0;
    virtual size_t GetYOffset() const = 0;
    virtual size_t GetXPadding() const = 0;
    virtual size_t GetYPadding() const = 0;
    virtual uint64_t GetFrameID() const = 0;
    // Gives a size_t, while GetTLPayloadType gives the PayloadTypeInfoIDs enumeration.
    virtual size_t GetPayloadType() const = 0;
    virtual PayloadTypeInfoIDs GetTLPayloadType() const = 0;
    // The code is read in the namespace given by GetTLPixelFormatNamespace; for example a result
    // of QUORVANE_PIXELFORMAT_NAMESPACE_PFNC_32BIT (4) names the namespace this value belongs to.
    virtual uint64_t GetTLPixelFormat() const = 0;
    virtual PixelFormatNamespaceID GetTLPixelFormatNamespace() const = 0;
    virtual GenICam::gcstring GetPixelFormatName() const = 0;
    virtual PixelFormatEnums GetPixelFormat() const = 0;
    // The IntType values tell the bit-packed p forms from the byte-pair P forms, for example
    // IntType_UINT12p (6) against IntType_UINT12P (7).
    virtual PixelFormatIntType GetPixelFormatIntType() const = 0;
    virtual bool IsIncomplete() const = 0;
    virtual size_t GetValidPayloadSize() const = 0;
    virtual uint64_t GetChunkLayoutId() const = 0;
    virtual uint64_t GetTimeStamp() const = 0;
    // The default FROM_FILE_EXT is -1, outside the concrete formats PGM (0) to JPEG12_C (8).
    virtual void Save(const char* pFilename, ImageFileFormat format = FROM_FILE_EXT) = 0;
    // These overloads take the option record by non-const reference; its fields keep the defaults
    // of ImageOptions.h unless set, for example PNG compressionLevel 6 and JPEG quality 75.
    virtual void Save(const char* pFilename, PNGOption& pOption) = 0;
    virtual void Save(const char* pFilename, PPMOption& pOption) = 0;
    virtual void Save(const char* pFilename, PGMOption& pOption) = 0;
    virtual void Save(const char* pFilename, TIFFOption& pOption) = 0;
    virtual void Save(const char* pFilename, JPEGOption& pOption) = 0;
    virtual void Save(const char* pFilename, JPG2Option& pOption) = 0;
    virtual void Save(const char* pFilename, BMPOption& pOption) = 0;
    // Valid until the image is released.
    virtual const ChunkData& GetChunkData() const = 0;
    virtual void CalculateStatistics(ImageStatistics& pStatistics) = 0;
    virtual bool HasCRC() const = 0;
    virtual bool CheckCRC() const = 0;
    virtual size_t GetImageSize() const = 0;
    virtual bool IsInUse() = 0;
    // IMAGE_NO_ERROR is 0 and IMAGE_UNKNOWN_ERROR is -1; Image::GetImageStatusDescription turns a
    // status into text.
    virtual ImageStatus GetImageStatus() const = 0;

protected:
    IImage();
    // Protected and read-only, so the image's state is reachable only by derived classes and not
    // by callers.
    virtual const ImageData* GetImageData() const = 0;
};

// Implements every IImage method; the constructor is private and copying is deleted, so outside
// code gets an Image only from Create or through the friend ImageAccess.
class QUORVANE_API Image : public IImage {
public:
    // An empty image; a deep copy of another; an image over the caller's
    // buffer pData (not copied: it must outlive the image).
    static ImagePtr Create();
    static ImagePtr Create(const ImagePtr image);
    static ImagePtr Create(size_t width, size_t height, size_t offsetX, size_t offsetY,
                           PixelFormatEnums pixelFormat, void* pData);
    // The algorithm that DEFAULT stands for, process-wide.
    static ColorProcessingAlgorithm GetDefaultColorProcessing();
    static void SetDefaultColorProcessing(ColorProcessingAlgorithm colorAlgorithm);
    static const char* GetImageStatusDescription(ImageStatus status);

    // IImage has a virtual destructor, so destroying an image through an IImage pointer, as
    // ImagePtr holds it, runs this one.
    ~Image() override;

    // Not virtual and not part of IImage, so it cannot be called through an ImagePtr without first
    // casting to Image.
    bool IsCompressed() const;

    ColorProcessingAlgorithm GetColorProcessing() const override;
    ImagePtr Convert(PixelFormatEnums format, ColorProcessingAlgorithm colorAlgorithm = DEFAULT) const override;
    void Convert(ImagePtr destinationImage, PixelFormatEnums format,
                 ColorProcessingAlgorithm colorAlgorithm = DEFAULT) const override;
    void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                    PixelFormatEnums pixelFormat) override;
    void ResetImage(size_t width, size_t height, size_t offsetX, size_t offsetY,
                    PixelFormatEnums pixelFormat, void* pData) override;
    void Release() override;
    uint64_t GetID() const override;
    void* GetData() const override;
    void* GetPrivateData() const override;
    float GetDataAbsoluteMax() const override;
    float GetDataAbsoluteMin() const override;
    size_t GetBufferSize() const override;
    void DeepCopy(const ImagePtr pSrcImage) override;
    size_t GetWidth() const override;
    size_t GetHeight() const override;
    size_t GetStride() const override;
    size_t GetBitsPerPixel() const override;
    size_t GetNumChannels() const override;
    size_t GetXOffset() const override;
    size_t GetYOffset() const override;
    size_t GetXPadding() const override;
    size_t GetYPadding() const override;
    uint64_t GetFrameID() const override;
    size_t GetPayloadType() const override;
    PayloadTypeInfoIDs GetTLPayloadType() const override;
    uint64_t GetTLPixelFormat() const override;
    PixelFormatNamespaceID GetTLPixelFormatNamespace() const override;
    GenICam::gcstring GetPixelFormatName() const override;
    PixelFormatEnums GetPixelFormat() const override;
    PixelFormatIntType GetPixelFormatIntType() const override;
    bool IsIncomplete() const override;
    size_t GetValidPayloadSize() const override;
    uint64_t GetChunkLayoutId() const override;
    uint64_t GetTimeStamp() const override;
    void Save(const char* pFilename, ImageFileFormat format = FROM_FILE_EXT) override;
    void Save(const char* pFilename, PNGOption& pOption) override;
    void Save(const char* pFilename, PPMOption& pOption) override;
    void Save(const char* pFilename, PGMOption& pOption) override;
    void Save(const char* pFilename, TIFFOption& pOption) override;
    void Save(const char* pFilename, JPEGOption& pOption) override;
    void Save(const char* pFilename, JPG2Option& pOption) override;
    void Save(const char* pFilename, BMPOption& pOption) override;
    const ChunkData& GetChunkData() const override;
    void CalculateStatistics(ImageStatistics& pStatistics) override;
    bool HasCRC() const override;
    bool CheckCRC() const override;
    size_t GetImageSize() const override;
    bool IsInUse() override;
    ImageStatus GetImageStatus() const override;

protected:
    // Keeps the accessor protected in Image as well, so outside code reads the state only through
    // the public getters.
    const ImageData* GetImageData() const override;

private:
    // The only outside type allowed to reach the private constructor and m_pData.
    friend struct ImageAccess;
    // Private: images come from the static Create functions or from the friend ImageAccess.
    Image();
    // Copying is deleted; DeepCopy or Create(image) give a second image with a buffer of its own
    // instead.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // The image's state; its type is only declared in this header, so the layout can change
    // without changing Image's size.
    ImageData* m_pData;
};

} // namespace Quorvane
