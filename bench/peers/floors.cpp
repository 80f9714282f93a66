// The floors the node pointer benchmark measures against: the least a wrapper
// can do for the same calls, written out by hand, entered as the module's rows
// are (METH_FASTCALL: the arguments as a vector, no tuple built).
//   integer_get(p): unpack, find and check the holder (a CIntegerPtr of the
//     module), release the lock around GetValue through the pointer, build the int;
//   is_readable(mode): unpack, take a 32-bit int, test it, build the bool;
//   camera_width(p): unpack, find and check the holder (a CameraPtr of the
//     module), release the lock around operator-> on the pointer (an empty
//     one raises) and the member's address, and hand out
//     the camera's Width node borrowed, as the module makes results: a holder
//     of the node's type in an instance of its proxy class.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/SmartPointers.h"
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
void* g_camera_ptr_type = nullptr;
void* g_integer_type = nullptr;
PyTypeObject* g_integer_class = nullptr;

PyObject* setup(PyObject*, PyObject* holder) {
    g_holder_type = Py_TYPE(holder);
    g_integer_ptr_type = reinterpret_cast<Holder*>(holder)->ty;
    g_this = PyUnicode_InternFromString("this");
    Py_RETURN_NONE;
}

// The argument count, in the interpreter's own wording when it is wrong.
inline bool count_is(const char* fn, Py_ssize_t nargs, Py_ssize_t n) {
    return nargs == n || _PyArg_CheckPositional(fn, nargs, n, n);
}

// The one argument's holder (itself, or a proxy's "this") when it holds an
// object of type ty; else null with the error set.
Holder* holder_of(PyObject* const* args, Py_ssize_t nargs, const char* fn, void* ty, const char* type_name) {
    if (!count_is(fn, nargs, 1)) return nullptr;
    PyObject* obj = args[0];
    if (Py_TYPE(obj) != g_holder_type) {
        PyObject* h = PyObject_GetAttr(obj, g_this);
        if (!h) return nullptr;
        Py_DECREF(h);  // kept alive by obj
        obj = h;
    }
    Holder* h = reinterpret_cast<Holder*>(obj);
    if (Py_TYPE(obj) != g_holder_type || h->ty != ty || !h->ptr) {
        PyErr_Format(PyExc_TypeError, "in method '%s', argument 1 of type '%s'", fn, type_name);
        return nullptr;
    }
    return h;
}

// camera_setup(camera pointer holder, a Width node the module handed out).
PyObject* camera_setup(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (!count_is("camera_setup", nargs, 2)) return nullptr;
    PyObject *camera = args[0], *width = args[1];
    g_holder_type = Py_TYPE(camera);
    g_this = PyUnicode_InternFromString("this");
    g_camera_ptr_type = reinterpret_cast<Holder*>(camera)->ty;
    PyObject* h = PyObject_GetAttr(width, g_this);
    if (!h) return nullptr;
    g_integer_type = reinterpret_cast<Holder*>(h)->ty;
    Py_DECREF(h);
    g_integer_class = Py_TYPE(width);
    Py_RETURN_NONE;
}

PyObject* camera_width(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    Holder* h = holder_of(args, nargs, "camera_width", g_camera_ptr_type, "CameraPtr *");
    if (!h) return nullptr;
    Quorvane::GenApi::IInteger* node;
    PyThreadState* save = PyEval_SaveThread();
    try {
        node = &(*static_cast<Quorvane::CameraPtr*>(h->ptr))->Width;
    } catch (const Quorvane::Exception& e) {
        PyEval_RestoreThread(save);
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
    PyEval_RestoreThread(save);
    // The result as the module builds it: a holder (its fields past the
    // common ones zeroed) set as "this" of a new proxy instance.
    PyObject* holder = _PyObject_New(g_holder_type);
    if (!holder) return nullptr;
    std::memset(reinterpret_cast<char*>(holder) + sizeof(PyObject), 0, g_holder_type->tp_basicsize - sizeof(PyObject));
    Holder* r = reinterpret_cast<Holder*>(holder);
    r->ptr = node;
    r->ty = g_integer_type;
    PyObject* empty = PyTuple_New(0);
    PyObject* inst = empty ? g_integer_class->tp_new(g_integer_class, empty, nullptr) : nullptr;
    Py_XDECREF(empty);
    if (inst && PyObject_SetAttr(inst, g_this, holder) < 0) Py_CLEAR(inst);
    Py_DECREF(holder);
    return inst;
}

PyObject* integer_get(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    Holder* h = holder_of(args, nargs, "integer_get", g_integer_ptr_type, "CIntegerPtr *");
    if (!h) return nullptr;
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

PyObject* is_readable(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (!count_is("is_readable", nargs, 1)) return nullptr;
    PyObject* obj = args[0];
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
    {"integer_get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(integer_get)), METH_FASTCALL, nullptr},
    {"is_readable", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(is_readable)), METH_FASTCALL, nullptr},
    {"camera_setup", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(camera_setup)), METH_FASTCALL, nullptr},
    {"camera_width", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(camera_width)), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "floors", nullptr, -1, methods};

}  // namespace

PyMODINIT_FUNC PyInit_floors() { return PyModule_Create(&module); }
