// Fields of the module's own records that hold a Python object: the record
// owns one reference to it. Call with the interpreter lock held.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rt {

// Stores `value` (a new reference is taken) and gives back the old one.
inline void replace_ref(PyObject*& field, PyObject* value) {
    Py_XINCREF(value);
    PyObject* old = field;
    field = value;
    Py_XDECREF(old);
}

// The stored object as a new reference (None for an empty field).
inline PyObject* new_ref(PyObject* field) {
    PyObject* o = field ? field : Py_None;
    Py_INCREF(o);
    return o;
}

}  // namespace rt
