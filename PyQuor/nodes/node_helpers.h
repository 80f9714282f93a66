// Small helpers of the node-layer wrappers.
#pragma once
#include <cstddef>

#include "runtime.h"
#include "sdk_all.h"

namespace pyquor {

// Element i of a valid-value vector. The index is checked against the
// vector's size before the SDK's element access is reached, so an index past
// the end never reads outside the vector, whatever the SDK checks itself.
template <class V>
inline auto item(V& v, size_t i) -> decltype(v[i]) {
    if (i >= v.size()) throw rt::PythonError{PyExc_IndexError, "Index out of bounds"};
    return v[i];
}

}  // namespace pyquor
