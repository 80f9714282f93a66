// The deleters of owned objects whose types no proxy class wraps (see
// native_free_with in runtime.h). A handful of types at most: a short list,
// read and written with the interpreter lock held.
#include "runtime.h"

namespace rt {
namespace {

struct NativeFree {
    const swig_type_info* ty;
    Drop drop;
};

constexpr int kMaxTypes = 32;
NativeFree g_free[kMaxTypes];
int g_count = 0;

}  // namespace

void native_free_with(swig_type_info* ty, Drop drop) {
    if (!ty || !drop || native_free_of(ty)) return;
    if (g_count < kMaxTypes) g_free[g_count++] = {ty, drop};
}

Drop native_free_of(const swig_type_info* ty) {
    for (int i = 0; i < g_count; ++i)
        if (g_free[i].ty == ty) return g_free[i].drop;
    return nullptr;
}

}  // namespace rt
