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
        free(var->name);
        free(var);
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

PyTypeObject* varlink_type() {
    static PyTypeObject* const type =
        ready_static_type(&varlink_type_object, "swigvarlink", sizeof(swig_varlinkobject), varlink_dealloc,
                          "Swig var link object",
                          {.getattr = varlink_getattr,
                           .setattr = varlink_setattr,
                           .repr = varlink_repr,
                           .str = varlink_str});
    return type;
}

}  // namespace

PyObject* newvarlink() {
    PyTypeObject* t = varlink_type();
    if (!t) return nullptr;
    swig_varlinkobject* result = PyObject_New(swig_varlinkobject, t);
    if (result) result->vars = nullptr;
    return reinterpret_cast<PyObject*>(result);
}

void addvarlink(PyObject* p, const char* name, PyObject* (*get_attr)(), int (*set_attr)(PyObject*)) {
    // A start-up run again after a failed one finds its variables linked.
    for (swig_globalvar* var = as_varlink(p)->vars; var; var = var->next)
        if (strcmp(var->name, name) == 0) return;
    auto* gv = static_cast<swig_globalvar*>(malloc(sizeof(swig_globalvar)));
    if (!gv) return;
    size_t size = strlen(name) + 1;
    gv->name = static_cast<char*>(malloc(size));
    if (!gv->name) {
        free(gv);
        return;
    }
    memcpy(gv->name, name, size);
    gv->get_attr = get_attr;
    gv->set_attr = set_attr;
    gv->next = as_varlink(p)->vars;
    as_varlink(p)->vars = gv;
}

PyObject* globals() {
    static PyObject* const made = newvarlink();
    return made;
}

int readonly_variable(const char* name) {
    std::string msg = std::string("Variable ") + name + " is read-only.";
    set_error_msg(PyExc_AttributeError, msg.c_str());
    return 1;
}

}  // namespace rt
