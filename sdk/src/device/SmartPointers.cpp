// The device layer's smart pointers; each pointer object is counted while it lives.
#include "Quorvane/SmartPointers.h"
#include "core/CoreInternal.h"

namespace Quorvane {

QUOR_DEVICE_SMART_POINTERS(QUOR_DEFINE_COUNTED_POINTER)

} // namespace Quorvane
