// Pixel format conversion.
#include "ImageInternal.h"

namespace Quorvane {
namespace img {

void ConvertInto(const ImageData&, ImageData&, ColorProcessingAlgorithm) { QUOR_NOT_IMPLEMENTED(); }
Plane Decode(const ImageData&, ColorProcessingAlgorithm, bool) { QUOR_NOT_IMPLEMENTED(); }

} // namespace img
} // namespace Quorvane
