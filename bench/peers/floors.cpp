// The floors the node pointer benchmark measures against: the least a wrapper
// can do for the same calls, written out by hand.
//   integer_get(p): unpack, find and check the holder (a CIntegerPtr of the
//     module), release the lock around GetValue through the pointer, build the int;
//   is_readable(mode): unpack, take a 32-bit int, test it, build the bool.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Quorvane/GenApi/GenApi.h"

namespace {

// The holder layout the module's runtime shares with every module of the capsule.
struct Holder {
    PyObject_HEAD
    void* ptr;
    void* ty;
    int own;
    PyObject* next;
};

PyTypeObject* g_holder_type = nullptr;
void* g_integer_ptr_type = nullptr;
PyObject* g_this = nullptr;

PyObject* setup(PyObject*, PyObject* holder) {
    g_holder_type = Py_TYPE(holder);
    g_integer_ptr_type = reinterpret_cast<Holder*>(holder)->ty;
    g_this = PyUnicode_InternFromString("this");
    Py_RETURN_NONE;
}

PyObject* integer_get(PyObject*, PyObject* args) {
    PyObject* obj;
    if (!PyArg_UnpackTuple(args, "integer_get", 1, 1, &obj)) return nullptr;
    if (Py_TYPE(obj) != g_holder_type) {
        PyObject* h = PyObject_GetAttr(obj, g_this);
        if (!h) return nullptr;
        Py_DECREF(h);  // kept alive by obj
        obj = h;
    }
    Holder* h = reinterpret_cast<Holder*>(obj);
    if (Py_TYPE(obj) != g_holder_type || h->ty != g_integer_ptr_type || !h->ptr) {
        PyErr_SetString(PyExc_TypeError, "in method 'integer_get', argument 1 of type 'CIntegerPtr *'");
        return nullptr;
    }
    auto* p = static_cast<Quorvane::GenApi::CIntegerPtr*>(h->ptr);
    int64_t v = 0;
    PyThreadState* save = PyEval_SaveThread();
    try {
        v = (*p)->GetValue(false, false);
    } catch (const std::exception& e) {
        PyEval_RestoreThread(save);
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
    PyEval_RestoreThread(save);
    return PyLong_FromLongLong(v);
}

PyObject* is_readable(PyObject*, PyObject* args) {
    PyObject* obj;
    if (!PyArg_UnpackTuple(args, "is_readable", 1, 1, &obj)) return nullptr;
    long v = PyLong_Check(obj) ? PyLong_AsLong(obj) : -1;
    if (!PyLong_Check(obj) || (v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "in method 'is_readable', argument 1 of type 'EAccessMode'");
        return nullptr;
    }
    return PyBool_FromLong(Quorvane::GenApi::IsReadable(static_cast<Quorvane::GenApi::EAccessMode>(v)));
}

PyMethodDef methods[] = {
    {"setup", setup, METH_O, nullptr},
    {"integer_get", integer_get, METH_VARARGS, nullptr},
    {"is_readable", is_readable, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "floors", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_floors() { return PyModule_Create(&module); }
