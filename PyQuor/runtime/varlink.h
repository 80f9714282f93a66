#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rt {
PyObject* newvarlink();
// Links a native global as an attribute of `cvar` (nothing when one of the name
// is linked): 0, or -1 with MemoryError set.
int addvarlink(PyObject* p, const char* name, PyObject* (*get_attr)(), int (*set_attr)(PyObject*));
PyObject* globals();  // the module's `cvar`, made on first use; null with the Python error set
int readonly_variable(const char* name);  // sets the read-only AttributeError; returns 1
}  // namespace rt
