// The global variable object `cvar`: native globals as attributes.
#include <cstring>
#include <mutex>

#include "runtime.h"
#include "varlink.h"

namespace rt {
namespace {

struct swig_globalvar {
    char* name;
    PyObject* (*get_attr)();
    int (*set_attr)(PyObject*);
    swig_globalvar* next;
};

struct swig_varlinkobject {
    PyObject_HEAD
    swig_globalvar* vars;
};

swig_varlinkobject* as_varlink(PyObject* o) { return reinterpret_cast<swig_varlinkobject*>(o); }

PyObject* varlink_repr(PyObject*) { return PyUnicode_FromString("<Swig global variables>"); }

PyObject* varlink_str(PyObject* o) {
    std::string s = "(";
    for (swig_globalvar* var = as_varlink(o)->vars; var; var = var->next) {
        s += var->name;
        if (var->next) s += ", ";
    }
    s += ")";
    return PyUnicode_FromStringAndSize(s.data(), (Py_ssize_t)s.size());
}

void varlink_dealloc(PyObject* o) {
    swig_globalvar* var = as_varlink(o)->vars;
    while (var) {
        swig_globalvar* n = var->next;
        PyMem_Free(var->name);
        PyMem_Free(var);
        var = n;
    }
    PyObject_Free(o);
}

PyObject* varlink_getattr(PyObject* o, char* n) {
    PyObject* res = nullptr;
    for (swig_globalvar* var = as_varlink(o)->vars; var; var = var->next) {
        if (strcmp(var->name, n) == 0) {
            res = (*var->get_attr)();
            break;
        }
    }
    if (!res && !PyErr_Occurred()) PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", n);
    return res;
}

int varlink_setattr(PyObject* o, char* n, PyObject* p) {
    int res = 1;
    for (swig_globalvar* var = as_varlink(o)->vars; var; var = var->next) {
        if (strcmp(var->name, n) == 0) {
            res = (*var->set_attr)(p);
            break;
        }
    }
    if (res == 1 && !PyErr_Occurred()) PyErr_Format(PyExc_AttributeError, "Unknown C global variable '%s'", n);
    return res;
}

PyTypeObject varlink_type_object;

// Readied on first use; readying that failed (no memory) is tried again on the
// next use, so a later start-up can make `cvar`.
PyTypeObject* varlink_type() {
    static PyTypeObject* const first =
        ready_static_type(&varlink_type_object, "swigvarlink", sizeof(swig_varlinkobject), varlink_dealloc,
                          "Swig var link object",
                          {.getattr = varlink_getattr,
                           .setattr = varlink_setattr,
                           .repr = varlink_repr,
                           .str = varlink_str});
    if (first) return first;
    return PyType_Ready(&varlink_type_object) < 0 ? nullptr : &varlink_type_object;
}

}  // namespace

PyObject* newvarlink() {
    PyTypeObject* t = varlink_type();
    if (!t) return nullptr;
    swig_varlinkobject* result = PyObject_New(swig_varlinkobject, t);
    if (result) result->vars = nullptr;
    return reinterpret_cast<PyObject*>(result);
}

int addvarlink(PyObject* p, const char* name, PyObject* (*get_attr)(), int (*set_attr)(PyObject*)) {
    // A start-up run again after a failed one finds its variables linked.
    for (swig_globalvar* var = as_varlink(p)->vars; var; var = var->next)
        if (strcmp(var->name, name) == 0) return 0;
    size_t size = strlen(name) + 1;
    auto* gv = static_cast<swig_globalvar*>(PyMem_Malloc(sizeof(swig_globalvar)));
    char* copy = gv ? static_cast<char*>(PyMem_Malloc(size)) : nullptr;
    if (!copy) {
        PyMem_Free(gv);
        PyErr_NoMemory();
        return -1;
    }
    memcpy(copy, name, size);
    gv->name = copy;
    gv->get_attr = get_attr;
    gv->set_attr = set_attr;
    gv->next = as_varlink(p)->vars;
    as_varlink(p)->vars = gv;
    return 0;
}

PyObject* globals() {
    // One for the process: a start-up run again links into the same. One that
    // could not be made (no memory) is made by the next start-up.
    static PyObject* made = nullptr;
    if (!made) made = newvarlink();
    return made;
}

int readonly_variable(const char* name) {
    std::string msg = std::string("Variable ") + name + " is read-only.";
    set_error_msg(PyExc_AttributeError, msg.c_str());
    return 1;
}

}  // namespace rt
