// Reference-counted pointers to the device-layer objects. Each derives from
// its BasePtr instance at the same address and adds only constructors that
// make an empty pointer and a destructor.
#pragma once
#include <cstddef>
#include "BasePtr.h"

namespace Quorvane {

class ISystem;
class IInterface;
class ICameraBase;
class Camera;
class LoggingEventData;

// Their code lives in the library.
#define QUOR_DEVICE_SMART_POINTER(Name, ...)                                   \
    class QUORVANE_API Name : public BasePtr<__VA_ARGS__> {                  \
    public:                                                                    \
        Name() noexcept;                                                       \
        Name(const int) noexcept;                                              \
        Name(const long) noexcept;                                             \
        Name(const std::nullptr_t) noexcept;                                   \
        Name(const Name& other) noexcept;                                      \
        Name(const BasePtr<__VA_ARGS__>& other) noexcept;                      \
        Name& operator=(const Name& other) {                                   \
            BasePtr<__VA_ARGS__>::operator=(other);                            \
            return *this;                                                      \
        }                                                                      \
        using BasePtr<__VA_ARGS__>::operator=;                                 \
        virtual ~Name();                                                       \
    };

// The pointers: name, then the BasePtr arguments.
#define QUOR_DEVICE_SMART_POINTERS(X)            \
    X(SystemPtr, ISystem)                        \
    X(InterfacePtr, IInterface)                  \
    X(CameraPtr, Camera, ICameraBase)            \
    X(LoggingEventDataPtr, LoggingEventData)

QUOR_DEVICE_SMART_POINTERS(QUOR_DEVICE_SMART_POINTER)

#undef QUOR_DEVICE_SMART_POINTER

} // namespace Quorvane
