// The pixel format table.
#include "ImageInternal.h"

namespace Quorvane {
namespace img {
namespace {

// Each PF row of PixelFormats.def becomes one PixelFormatInfo: its name is stringized, and its
// short tokens are pasted onto the IntType_, Family, Packing, Matrix and namespace names.
#define PF(name, bpp, ch, it, fam, order, cbits, pk, mat, code, ns) \
    {#name, bpp, ch, IntType_##it, Family::fam, order, cbits, Packing::pk, Matrix::mat, code, \
     QUORVANE_PIXELFORMAT_NAMESPACE_##ns},
// A row with no format gets a placeholder named "Unknown", with zero sizes, no packing and no
// transport-layer code.
#define PF_UNKNOWN(name) \
    {"Unknown", 0, 0, IntType_UNKNOWN, Family::UNKNOWN, "", 0, Packing::NONE, Matrix::NONE, 0, \
     QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN},
const PixelFormatInfo kFormats[] = {
#include "PixelFormats.def"
};
#undef PF
#undef PF_UNKNOWN
// The table holds exactly one row per enumerator, so FormatInfo can index it directly by the
// enumerator's value.
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == kNumPixelFormats);

#if __has_include("Quorvane/CameraDefs.h")
// The table's order is the enumeration's.
#define PF(name, ...) PixelFormat_##name,
#define PF_UNKNOWN(name) name,
constexpr PixelFormatEnums kOrder[] = {
#include "PixelFormats.def"
};
#undef PF
#undef PF_UNKNOWN
// This runs at compile time: row i of the .def must be enumerator i, or kFormats[format] would
// describe another format.
constexpr bool InOrder() {
    for (uint32_t i = 0; i < kNumPixelFormats; ++i)
        if (static_cast<uint32_t>(kOrder[i]) != i) return false;
    return true;
}
static_assert(InOrder(), "pixel format table out of order");
static_assert(static_cast<uint32_t>(NUM_PIXELFORMAT) == kNumPixelFormats);
#endif

} // namespace

bool IsValidFormat(uint32_t format) { return format < kNumPixelFormats; }

const PixelFormatInfo& FormatInfo(PixelFormatEnums format) {
    if (!IsValidFormat(format))
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Invalid pixel format.");
    return kFormats[format];
}

// Rounds up to whole bytes: 5 pixels at 12 bits are 60 bits, and (60 + 7) / 8 = 8 bytes.
size_t RowBytes(const PixelFormatInfo& info, size_t width) {
    return (width * info.bitsPerPixel + 7) / 8;
}

} // namespace img
} // namespace Quorvane
