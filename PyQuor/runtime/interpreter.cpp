// A module of the runtime starts in one interpreter per process. Its static
// state holds objects of the interpreter it started in (interned names, type
// objects, NumPy's function table, the exception class, the type ring's
// capsule) and that interpreter's end of the program (the exit hook's closing
// flag, which keeps SDK threads' callbacks out of it for good). A program that
// embeds Python may finalise the interpreter and initialise a new one while
// the module's shared object stays loaded: in the new interpreter that state
// would point into a dead one, so start-up refuses there with ImportError, and
// the closing flag stays set for callbacks the SDK still delivers to the dead
// interpreter's objects.
//
// Telling the interpreters apart: a static flag survives the interpreter; the
// main interpreter's address is the same in the next one (CPython keeps it in
// a static of its runtime) and so is its id (0). What lives exactly as long as
// an interpreter is its own dictionary (PyInterpreterState_GetDict): CPython
// 3.11 makes it on first use and clears it in PyInterpreterState_Clear, late in
// the finalisation, after the exit functions and the modules' teardown; a new
// interpreter starts with an empty one. The first start-up puts a marker there
// (its key names this copy of the module: another copy loaded from elsewhere
// has its own state); a start-up that finds it runs in the same interpreter.
// The marker's destructor runs as that dictionary is cleared and notes the
// interpreter finalised, which picks the refusal's text.
#include "interpreter.h"

namespace rt {
namespace {

enum class First { none, running, finalised };
First g_first = First::none;  // the interpreter the module started in; read and written with the lock held

constexpr const char* kMarkerName = "pyquor.interpreter";

void first_finalised(PyObject*) { g_first = First::finalised; }

}  // namespace

int claim_interpreter(const char* module) {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!dict) {
        PyErr_NoMemory();
        return -1;
    }
    PyObject* key = PyUnicode_FromFormat("%s started here (%p)", module, static_cast<void*>(&g_first));
    int found = key ? PyDict_Contains(dict, key) : -1;
    if (found == 0 && g_first == First::none) {
        PyObject* marker = PyCapsule_New(&g_first, kMarkerName, nullptr);
        found = marker ? PyDict_SetItem(dict, key, marker) : -1;
        if (found == 0) {
            PyCapsule_SetDestructor(marker, first_finalised);
            g_first = First::running;
            found = 1;
        }
        Py_XDECREF(marker);
    } else if (found == 0) {
        PyErr_Format(PyExc_ImportError,
                     g_first == First::finalised
                         ? "%s cannot be initialised again after the interpreter that loaded it was finalised "
                           "(its state stays with that interpreter): a new interpreter needs a new process"
                         : "%s cannot be initialised in a second interpreter while the interpreter that loaded "
                           "it runs (its state belongs to that interpreter): use it there, or in another process",
                     module);
        found = -1;
    }
    Py_XDECREF(key);
    return found < 0 ? -1 : 0;
}

}  // namespace rt
