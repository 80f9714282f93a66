// Module start-up: the method table, the type table, NumPy, `cvar`, the
// constants and the exception class, in that order, in the one interpreter the
// module starts in (runtime/interpreter.cpp).
#include "PyQuor_wrap.h"

#include <cstdint>

#include "runtime/numpy_helpers.h"
#include "runtime/director.h"
#include "runtime/interpreter.h"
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
// look-ups compare them by value). The module keeps no state of its own
// (size 0): the interpreter then keeps no copy of its namespace of 8,000
// entries for a later import, which runs start-up again instead.
static struct PyModuleDef SWIG_module = {
    PyModuleDef_HEAD_INIT, "_PyQuor", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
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

// One segment of the constant table; false with the Python error set when a
// value or its entry cannot be made.
static bool set_constants(PyObject* d, const rt_const* c) {
    for (; c->name != kNoConstantText; ++c) {
        PyObject* value = c->text != kNoConstantText ? rt::from_char_ptr(kConstantText + c->text)
                                                     : PyLong_FromLong(c->value);
        if (!add(d, kConstantText + c->name, value)) return false;
    }
    return true;
}

namespace pyquor {
PyObject* event_timeout_none_get();
PyObject* event_timeout_infinite_get();
int event_timeout_none_set(PyObject*);
int event_timeout_infinite_set(PyObject*);
PyObject* gcstring_npos_get();
int gcstring_npos_set(PyObject*);
}  // namespace pyquor

// The exception class, made once per process (a start-up that failed after
// making it leaves it for the next), into the module's namespace.
static bool add_exception_class(PyObject* d) {
    if (!rt::quor_exception) {
        PyObject* dict = PyDict_New();
        PyObject* zero = PyLong_FromLong(0);
        PyObject* empty = PyUnicode_FromString("");
        bool made = dict && zero && empty && PyDict_SetItemString(dict, "errorcode", zero) == 0 &&
                    PyDict_SetItemString(dict, "message", empty) == 0 &&
                    PyDict_SetItemString(dict, "fullmessage", empty) == 0;
        Py_XDECREF(zero);
        Py_XDECREF(empty);
        if (made)
            rt::quor_exception = PyErr_NewExceptionWithDoc(
                "_PyQuor.QuorvaneException",
                "Exception class for the PyQuor module. This class has these attributes: message, errorcode, "
                "fullmessage",
                nullptr, dict);
        Py_XDECREF(dict);
        if (!rt::quor_exception) return false;
    }
    return PyDict_SetItemString(d, "QuorvaneException", rt::quor_exception) == 0;
}

// The start-up steps in order; false with the Python error set when one fails.
static bool start(PyObject* m) {
    PyObject* d = PyModule_GetDict(m);
    if (!add_functions(m, d)) return false;

    if (rt::initialize_module() < 0 || rt::import_numpy() < 0) return false;

    PyObject* globals = rt::globals();
    if (!globals || PyDict_SetItemString(d, "cvar", globals) < 0 ||
        rt::addvarlink(globals, "EVENT_TIMEOUT_NONE", pyquor::event_timeout_none_get,
                       pyquor::event_timeout_none_set) < 0 ||
        rt::addvarlink(globals, "EVENT_TIMEOUT_INFINITE", pyquor::event_timeout_infinite_get,
                       pyquor::event_timeout_infinite_set) < 0)
        return false;

    static_assert(kConstantSegments == 3, "constants: expected markers for the exception class and npos");
    if (!set_constants(d, kConstants0) || !add_exception_class(d) || !set_constants(d, kConstants1) ||
        rt::addvarlink(globals, "gcstring_npos", pyquor::gcstring_npos_get, pyquor::gcstring_npos_set) < 0 ||
        !set_constants(d, kConstants2))
        return false;
    // Thread support: the interpreter's lock always exists; what threads need
    // is the exit hook that keeps SDK threads out of an ending interpreter,
    // registered once however often start-up runs (an import after the module
    // left sys.modules runs it again).
    static bool hooked = false;
    if (!hooked && rt::install_exit_hook() < 0) return false;
    hooked = true;
    return true;
}

// A failed start-up releases the module it made and fails the import with the
// error of the step that failed; the next import runs start-up again. In
// another interpreter than the one it first started in, start-up makes nothing
// and the import fails with ImportError.
extern "C" PyMODINIT_FUNC PyInit__PyQuor(void) {
    if (rt::claim_interpreter("_PyQuor") < 0) return nullptr;
    PyObject* m = PyModule_Create2(&SWIG_module, 1013);
    if (m && !start(m)) Py_CLEAR(m);
    return m;
}
