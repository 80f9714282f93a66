// Reference-counted pointer to an image.
#pragma once
#include <cstddef>
#include "BasePtr.h"

namespace Quorvane {

class IImage;

// The pointer template's code for images lives in the library.
extern template class QUORVANE_API BasePtr<IImage, IImage>;

class QUORVANE_API ImagePtr : public BasePtr<IImage, IImage> {
public:
    ImagePtr() noexcept;
    // The null forms: any value gives an empty pointer.
    ImagePtr(const int) noexcept;
    ImagePtr(const long) noexcept;
    ImagePtr(const std::nullptr_t) noexcept;
    ImagePtr(const ImagePtr& other) noexcept;
    ImagePtr(const BasePtr<IImage, IImage>& other) noexcept;
    ImagePtr& operator=(const ImagePtr& other);
    using BasePtr<IImage, IImage>::operator=;
    virtual ~ImagePtr();
};

} // namespace Quorvane
