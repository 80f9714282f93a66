// Stamps of list contents (Container.h): one counter for every list of the
// process, so no two states of any lists share a stamp.
#include <atomic>
#include "Quorvane/GenApi/Container.h"

namespace Quorvane {
namespace GenApi {
namespace detail {

uint64_t NextListStamp() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace detail
} // namespace GenApi
} // namespace Quorvane
