// The device-layer variables of `cvar`: the two time-outs of GetNextImage.
#include "Quorvane/QuorDefs.h"
#include "runtime/runtime.h"
#include "runtime/varlink.h"

namespace pyquor {

PyObject* event_timeout_none_get() { return PyLong_FromUnsignedLongLong(Quorvane::EVENT_TIMEOUT_NONE); }
PyObject* event_timeout_infinite_get() { return PyLong_FromUnsignedLongLong(Quorvane::EVENT_TIMEOUT_INFINITE); }
int event_timeout_none_set(PyObject*) { return rt::readonly_variable("EVENT_TIMEOUT_NONE"); }
int event_timeout_infinite_set(PyObject*) { return rt::readonly_variable("EVENT_TIMEOUT_INFINITE"); }

}  // namespace pyquor
