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

#define QUOR_DEVICE_SMART_POINTER(Name, ...)                                   \
    class QUORVANE_API Name : public BasePtr<__VA_ARGS__> {                  \
    public:                                                                    \
        Name() noexcept {}                                                     \
        Name(const int) noexcept {}                                            \
        Name(const long) noexcept {}                                           \
        Name(const std::nullptr_t) noexcept {}                                 \
        Name(const Name&) = default;                                           \
        Name(const BasePtr<__VA_ARGS__>& other) noexcept                       \
            : BasePtr<__VA_ARGS__>(other) {}                                   \
        Name& operator=(const Name& other) {                                   \
            BasePtr<__VA_ARGS__>::operator=(other);                            \
            return *this;                                                      \
        }                                                                      \
        using BasePtr<__VA_ARGS__>::operator=;                                 \
        virtual ~Name() {}                                                     \
    };

QUOR_DEVICE_SMART_POINTER(SystemPtr, ISystem)
QUOR_DEVICE_SMART_POINTER(InterfacePtr, IInterface)
QUOR_DEVICE_SMART_POINTER(CameraPtr, Camera, ICameraBase)
QUOR_DEVICE_SMART_POINTER(LoggingEventDataPtr, LoggingEventData)

#undef QUOR_DEVICE_SMART_POINTER

} // namespace Quorvane
