#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rt {
PyObject* newvarlink();
void addvarlink(PyObject* p, const char* name, PyObject* (*get_attr)(), int (*set_attr)(PyObject*));
PyObject* globals();  // the module's `cvar`, made on first use
int readonly_variable(const char* name);  // sets the read-only AttributeError; returns 1
}  // namespace rt
