// The module's entry point and method table.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

extern PyMethodDef SwigMethods[];
extern const int kMethodCount;
extern "C" PyMODINIT_FUNC PyInit__PyQuor(void);
