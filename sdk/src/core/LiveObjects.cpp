// Counts of live SDK objects.
#include <cstring>
#include "core/CoreInternal.h"

namespace Quorvane {
namespace core {

LiveCounter g_live[kNumLiveKinds];

int64_t LiveObjects(const char* kind) noexcept {
    // The loop reads g_live[i] for kNames[i], so both must follow the order of QUOR_LIVE_KINDS.
    static const char* const kNames[] = {
#define QUOR_LIVE_KIND(name) #name,
        QUOR_LIVE_KINDS(QUOR_LIVE_KIND)
#undef QUOR_LIVE_KIND
    };
    // A null or unknown name gives -1, and the relaxed load may lag behind other threads.
    if (!kind) return -1;
    for (size_t i = 0; i < kNumLiveKinds; ++i)
        if (std::strcmp(kind, kNames[i]) == 0) return g_live[i].count.load(std::memory_order_relaxed);
    return -1;
}

} // namespace core
} // namespace Quorvane
