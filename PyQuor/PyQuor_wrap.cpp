// Module start-up: the method table, the type table, NumPy, `cvar`, the
// constants and the exception class, in that order.
#include "PyQuor_wrap.h"

#include <cstdint>

#include "runtime/numpy_helpers.h"
#include "runtime/director.h"
#include "runtime/runtime.h"
#include "runtime/varlink.h"

// A constant: its name and, for a string constant, its text as offsets into
// kConstantText (the table holds no pointers, so loading relocates none).
constexpr uint32_t kNoConstantText = 0xffffffff;
struct rt_const {
    uint32_t name;  // kNoConstantText ends a segment
    uint32_t text;  // string constants; kNoConstantText for an int
    long value;
};
#include "constants_gen.inc"

extern PyMethodDef SwigMethods[];

PyObject* SWIG_PyInstanceMethod_New(PyObject*, PyObject* func) { return PyInstanceMethod_New(func); }

// The module is made without its rows; start-up adds them in table order.
// The interpreter's own loop interns every name, which took more than half of
// the import of all the rows; the names work as well uninterned (attribute
// look-ups compare them by value).
static struct PyModuleDef SWIG_module = {
    PyModuleDef_HEAD_INIT, "_PyQuor", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// One name and object into the module's namespace; false if Python failed.
static bool add(PyObject* d, const char* name, PyObject* obj) {
    PyObject* key = obj ? PyUnicode_FromString(name) : nullptr;
    bool ok = key && PyDict_SetItem(d, key, obj) == 0;
    Py_XDECREF(key);
    Py_XDECREF(obj);
    return ok;
}

static bool add_functions(PyObject* m, PyObject* d) {
    PyObject* modname = PyModule_GetNameObject(m);
    if (!modname) return false;
    bool ok = true;
    for (PyMethodDef* row = SwigMethods; ok && row->ml_name; ++row)
        ok = add(d, row->ml_name, PyCFunction_NewEx(row, m, modname));
    Py_DECREF(modname);
    return ok;
}

static void set_constants(PyObject* d, const rt_const* c) {
    for (; c->name != kNoConstantText; ++c) {
        PyObject* value = c->text != kNoConstantText ? rt::from_char_ptr(kConstantText + c->text)
                                                     : PyLong_FromLong(c->value);
        if (!add(d, kConstantText + c->name, value)) PyErr_Clear();
    }
}

namespace pyquor {
PyObject* event_timeout_none_get();
PyObject* event_timeout_infinite_get();
int event_timeout_none_set(PyObject*);
int event_timeout_infinite_set(PyObject*);
PyObject* gcstring_npos_get();
int gcstring_npos_set(PyObject*);
}  // namespace pyquor

static PyObject* make_exception_class(PyObject* d) {
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    PyObject* zero = PyLong_FromLong(0);
    PyObject* empty = PyUnicode_FromString("");
    if (zero && empty) {
        PyDict_SetItemString(dict, "errorcode", zero);
        PyDict_SetItemString(dict, "message", empty);
        PyDict_SetItemString(dict, "fullmessage", empty);
    }
    Py_XDECREF(zero);
    Py_XDECREF(empty);
    PyObject* cls = PyErr_NewExceptionWithDoc(
        "_PyQuor.QuorvaneException",
        "Exception class for the PyQuor module. This class has these attributes: message, errorcode, fullmessage",
        nullptr, dict);
    Py_DECREF(dict);
    if (!cls) return nullptr;
    rt::quor_exception = cls;
    Py_INCREF(cls);
    PyDict_SetItemString(d, "QuorvaneException", cls);
    Py_DECREF(cls);
    return cls;
}

extern "C" PyMODINIT_FUNC PyInit__PyQuor(void) {
    PyObject* m = PyModule_Create2(&SWIG_module, 1013);
    if (!m) return nullptr;
    PyObject* d = PyModule_GetDict(m);
    if (!add_functions(m, d)) {
        Py_DECREF(m);
        return nullptr;
    }

    rt::initialize_module();

    if (rt::import_numpy() < 0) {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
        return nullptr;
    }

    PyObject* globals = rt::globals();
    if (!globals) {
        Py_DECREF(m);
        return nullptr;
    }
    PyDict_SetItemString(d, "cvar", globals);
    rt::addvarlink(globals, "EVENT_TIMEOUT_NONE", pyquor::event_timeout_none_get, pyquor::event_timeout_none_set);
    rt::addvarlink(globals, "EVENT_TIMEOUT_INFINITE", pyquor::event_timeout_infinite_get,
                   pyquor::event_timeout_infinite_set);

    static_assert(kConstantSegments == 3, "constants: expected markers for the exception class and npos");
    set_constants(d, kConstants0);
    if (!rt::quor_exception && !make_exception_class(d)) {
        Py_DECREF(m);
        return nullptr;
    }
    set_constants(d, kConstants1);
    rt::addvarlink(globals, "gcstring_npos", pyquor::gcstring_npos_get, pyquor::gcstring_npos_set);
    set_constants(d, kConstants2);
    // Thread support: the interpreter's lock always exists; what threads need
    // is the exit hook that keeps SDK threads out of an ending interpreter.
    if (PyErr_Occurred() || rt::install_exit_hook() < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
