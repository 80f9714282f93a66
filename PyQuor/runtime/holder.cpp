// Holder objects: the Python object that carries one native pointer.
#include <unordered_set>

#include "runtime.h"

namespace rt {
namespace {

SwigPyObject* as_holder(PyObject* o) { return reinterpret_cast<SwigPyObject*>(o); }

PyObject* holder_repr_one(PyObject* v) {
    const char* name = type_pretty_name(as_holder(v)->ty);
    return PyUnicode_FromFormat("<Swig Object of type '%s' at %p>", name ? name : "unknown", (void*)v);
}

// The texts of the holders chained behind this one follow it directly. The walk
// is a loop, not a recursion, and shows a chain that loops back only once round.
PyObject* holder_repr(PyObject* v) {
    if (!as_holder(v)->next) return holder_repr_one(v);
    PyObject* parts = PyList_New(0);
    if (!parts) return nullptr;
    std::unordered_set<PyObject*> seen;
    for (PyObject* h = v; h && seen.insert(h).second; h = as_holder(h)->next) {
        PyObject* one = holder_repr_one(h);
        if (!one || PyList_Append(parts, one) < 0) {
            Py_XDECREF(one);
            Py_DECREF(parts);
            return nullptr;
        }
        Py_DECREF(one);
    }
    PyObject* empty = PyUnicode_FromStringAndSize(nullptr, 0);
    PyObject* joined = empty ? PyUnicode_Join(empty, parts) : nullptr;
    Py_XDECREF(empty);
    Py_DECREF(parts);
    return joined;
}

PyObject* holder_repr_method(PyObject* v, PyObject*) { return holder_repr(v); }

PyObject* holder_long(PyObject* v) { return PyLong_FromVoidPtr(as_holder(v)->ptr); }

PyObject* holder_richcompare(PyObject* v, PyObject* w, int op) {
    if ((op != Py_EQ && op != Py_NE) || !holder_check(w)) Py_RETURN_NOTIMPLEMENTED;
    bool same = as_holder(v)->ptr == as_holder(w)->ptr;
    return PyBool_FromLong(op == Py_EQ ? same : !same);
}

void holder_dealloc(PyObject* v) {
    SwigPyObject* sobj = as_holder(v);
    PyObject* next = sobj->next;
    // An object lent by the owner this holder keeps is never freed here,
    // whatever the ownership flag says (own(1) on a borrowed result).
    if (sobj->own == 1 && !sobj->owner) {
        swig_type_info* ty = sobj->ty;
        SwigPyClientData* data = ty ? static_cast<SwigPyClientData*>(ty->clientdata) : nullptr;
        PyObject* destroy = data ? data->destroy : nullptr;
        if (destroy) {
            PyObject *etype, *evalue, *etb;
            PyErr_Fetch(&etype, &evalue, &etb);
            PyObject* res = nullptr;
            // The destroy method gets a live twin of the dying holder that
            // inherits its ownership, whether it takes an argument tuple (the
            // delete_ functions) or one object, so that nothing it does with its
            // argument can reach a holder that is being freed.
            PyObject* tmp = holder_new(sobj->ptr, ty, 1);
            if (tmp) {
                if (data->delargs) {
                    res = PyObject_CallFunctionObjArgs(destroy, tmp, nullptr);
                } else {
                    res = PyCFunction_GET_FUNCTION(destroy)(PyCFunction_GET_SELF(destroy), tmp);
                }
                as_holder(tmp)->own = 0;  // whatever the destroy method did, the twin frees nothing
                Py_DECREF(tmp);
            }
            if (!res) PyErr_WriteUnraisable(destroy);
            PyErr_Restore(etype, evalue, etb);
            Py_XDECREF(res);
        } else if (Drop free = native_free_of(ty)) {
            free(sobj->ptr);
        } else {
            const char* name = type_pretty_name(ty);
            printf("swig/python detected a memory leak of type '%s', no destructor found.\n", name ? name : "unknown");
            fflush(stdout);
        }
    }
    // Release the chain behind this holder front to back in a loop: a next
    // holder that only this one keeps alive hands its own next over first, so
    // a long chain does not recurse once per holder.
    while (next && Py_REFCNT(next) == 1 && holder_check(next)) {
        PyObject* after = as_holder(next)->next;
        as_holder(next)->next = nullptr;
        Py_DECREF(next);
        next = after;
    }
    Py_XDECREF(next);
    if (SwigPyObject* o = holder_state(reinterpret_cast<SwigPyObject*>(sobj->owner))) forget_dependent(o, sobj);
    Py_XDECREF(sobj->owner);
    PyObject_Free(v);
}

PyObject* holder_disown(PyObject* v, PyObject*) {
    as_holder(v)->own = 0;
    Py_RETURN_NONE;
}

PyObject* holder_acquire(PyObject* v, PyObject*) {
    as_holder(v)->own = 1;
    Py_RETURN_NONE;
}

PyObject* holder_own(PyObject* v, PyObject* args) {
    PyObject* val = nullptr;
    if (!PyArg_UnpackTuple(args, "own", 0, 1, &val)) return nullptr;
    SwigPyObject* sobj = as_holder(v);
    PyObject* was = PyBool_FromLong(sobj->own);
    if (val) {
        int truth = PyObject_IsTrue(val);
        if (truth < 0) {
            Py_DECREF(was);
            return nullptr;
        }
        sobj->own = truth ? 1 : 0;
    }
    return was;
}

PyObject* holder_append(PyObject* v, PyObject* next) {
    if (!holder_check(next)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return nullptr;
    }
    SwigPyObject* sobj = as_holder(v);
    PyObject* old = sobj->next;
    Py_INCREF(next);
    sobj->next = next;
    Py_XDECREF(old);
    Py_RETURN_NONE;
}

PyObject* holder_next(PyObject* v, PyObject*) {
    SwigPyObject* sobj = as_holder(v);
    PyObject* n = sobj->next ? sobj->next : Py_None;
    Py_INCREF(n);
    return n;
}

PyMethodDef holder_methods[] = {
    {"disown", holder_disown, METH_NOARGS, "releases ownership of the pointer"},
    {"acquire", holder_acquire, METH_NOARGS, "acquires ownership of the pointer"},
    {"own", holder_own, METH_VARARGS, "returns/sets ownership of the pointer"},
    {"append", holder_append, METH_O, "appends another 'this' object"},
    {"next", holder_next, METH_NOARGS, "returns the next 'this' object"},
    // Coexists with the repr slot, so that this entry (and its doc string) is
    // what the type's namespace holds under "__repr__".
    {"__repr__", holder_repr_method, METH_NOARGS | METH_COEXIST, "returns object representation"},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods holder_as_number = [] {
    PyNumberMethods m{};
    m.nb_int = holder_long;
    return m;
}();

PyTypeObject holder_type_object;

}  // namespace

PyTypeObject* g_holder_type = nullptr;

PyTypeObject* holder_type() {
    static PyTypeObject* const type = [] {
        PyTypeObject* t = &holder_type_object;
        if (!ready_static_type(t, "SwigPyObject", sizeof(SwigPyObject), holder_dealloc,
                               "Swig object carries a C/C++ instance pointer",
                               {.repr = holder_repr,
                                .as_number = &holder_as_number,
                                .getattro = PyObject_GenericGetAttr,
                                .richcompare = holder_richcompare,
                                .methods = holder_methods}))
            PyErr_Clear();
        g_holder_type = t;
        return t;
    }();
    return type;
}

PyObject* holder_new(void* ptr, swig_type_info* ty, int own) {
    SwigPyObject* sobj = PyObject_New(SwigPyObject, holder_type());
    if (!sobj) return nullptr;
    sobj->ptr = ptr;
    sobj->ty = ty;
    sobj->own = own;
    sobj->next = nullptr;
    sobj->users = 0;
    sobj->pending_thunk = 0;
    sobj->owner = nullptr;
    sobj->pending = nullptr;
    sobj->pending_ptr = nullptr;
    return reinterpret_cast<PyObject*>(sobj);
}

}  // namespace rt
