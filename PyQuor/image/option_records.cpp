// Bookkeeping of the reserved-word blocks that option records hand out.
#include "image/option_records.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "runtime.h"

namespace pyquor {
namespace {

// Block address -> number of words. Guarded by its own mutex because the
// accessors run with the interpreter lock released; the mutex is never held
// while Python or the SDK runs.
struct Blocks {
    std::mutex mutex;
    std::unordered_map<const unsigned int*, size_t> sizes;
};

Blocks& blocks() {
    static Blocks* b = new Blocks;  // never destroyed: records may die at interpreter exit
    return *b;
}

}  // namespace

void remember_words(const unsigned int* words, size_t count) {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    b.sizes[words] = count;
}

void forget_words(const unsigned int* words) {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    b.sizes.erase(words);
}

int copy_known_words(unsigned int* dst, size_t count, const unsigned int* src) {
    Blocks& b = blocks();
    // The copy runs under the mutex, so the source's record cannot be freed
    // (its block forgotten first) while it is read.
    std::lock_guard<std::mutex> hold(b.mutex);
    auto it = b.sizes.find(src);
    if (it == b.sizes.end() || it->second < count) return -1;
    std::memmove(dst, src, count * sizeof(unsigned int));
    return 0;
}

void reserved_error(bool null_holder, const char* setter, const char* decl) {
    char text[256];
    if (null_holder) {
        std::snprintf(text, sizeof text, "invalid null reference in variable 'reserved' of type '%s'", decl);
        rt::set_error_msg(PyExc_ValueError, text);
    } else {
        std::snprintf(text, sizeof text, "in method '%s', argument 2 of type '%s'", setter, decl);
        rt::set_error_msg(PyExc_TypeError, text);
    }
}

}  // namespace pyquor
