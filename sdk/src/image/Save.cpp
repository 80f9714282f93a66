// Image files.
#include "ImageInternal.h"

namespace Quorvane {
namespace img {

void Save(const ImageData&, const char*, ImageFileFormat, const SaveOptions&) { QUOR_NOT_IMPLEMENTED(); }

} // namespace img
} // namespace Quorvane
