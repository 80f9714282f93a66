// The string variable of `cvar`: the SDK string's "no position" value.
#include "Quorvane/GenICam/gcstring.h"
#include "runtime/runtime.h"
#include "runtime/varlink.h"

namespace pyquor {

PyObject* gcstring_npos_get() { return rt::from_size_t(Quorvane::GenICam::gcstring::npos); }
int gcstring_npos_set(PyObject*) { return rt::readonly_variable("gcstring_npos"); }

}  // namespace pyquor
