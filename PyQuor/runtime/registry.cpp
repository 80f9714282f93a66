// The type registry: cast lists, proxy class data, the ring of modules that
// share the runtime capsule, and the registration functions.
#include <cstring>

#include "runtime.h"

namespace rt {

static const char kCapsuleName[] = "swig_runtime_data4.type_pointer_capsule";
swig_module_info* type_pointer = nullptr;

PyTypeObject* ready_static_type(PyTypeObject* t, const char* name, Py_ssize_t size, destructor dealloc,
                               const char* doc, const TypeSlots& slots) {
    Py_SET_TYPE(t, &PyType_Type);
    Py_SET_REFCNT(t, 1);
    t->tp_name = name;
    t->tp_basicsize = size;
    t->tp_dealloc = dealloc;
    t->tp_getattr = slots.getattr;
    t->tp_setattr = slots.setattr;
    t->tp_repr = slots.repr;
    t->tp_as_number = slots.as_number;
    t->tp_str = slots.str;
    t->tp_getattro = slots.getattro;
    t->tp_flags = Py_TPFLAGS_DEFAULT;
    t->tp_doc = doc;
    t->tp_richcompare = slots.richcompare;
    t->tp_methods = slots.methods;
    return PyType_Ready(t) < 0 ? nullptr : t;
}

const char* type_pretty_name(const swig_type_info* ty) {
    if (!ty) return nullptr;
    if (ty->str) {
        const char* last = ty->str;
        for (const char* s = ty->str; *s; ++s)
            if (*s == '|') last = s + 1;
        return last;
    }
    return ty->name;
}

swig_cast_info* type_check(const char* name, swig_type_info* ty) { return type_check_from(nullptr, name, ty); }

// As type_check; a record identical to `from` matches without comparing names.
swig_cast_info* type_check_from(const swig_type_info* from, const char* name, swig_type_info* ty) {
    if (!ty) return nullptr;
    swig_cast_info* head = ty->cast;
    for (swig_cast_info* iter = head; iter; iter = iter->next) {
        if (iter->type == from || strcmp(iter->type->name, name) == 0) {
            if (iter == head) return iter;
            // Move to the front so that recently converted types are found first.
            iter->prev->next = iter->next;
            if (iter->next) iter->next->prev = iter->prev;
            iter->next = head;
            iter->prev = nullptr;
            head->prev = iter;
            ty->cast = iter;
            return iter;
        }
    }
    return nullptr;
}

void* type_cast(swig_cast_info* c, void* ptr) {
    int newmemory = 0;
    return c->converter ? c->converter(ptr, &newmemory) : ptr;
}

void type_client_data(swig_type_info* ti, void* clientdata) {
    ti->clientdata = clientdata;
    for (swig_cast_info* cast = ti->cast; cast; cast = cast->next) {
        if (!cast->converter) {
            swig_type_info* tc = cast->type;
            if (!tc->clientdata) type_client_data(tc, clientdata);
        }
    }
}

void type_new_client_data(swig_type_info* ti, void* clientdata) {
    type_client_data(ti, clientdata);
    ti->owndata = 1;
}

SwigPyClientData* client_data_new(PyObject* obj) {
    if (!obj) return nullptr;
    auto* data = static_cast<SwigPyClientData*>(PyMem_RawMalloc(sizeof(SwigPyClientData)));
    if (!data) return nullptr;
    data->klass = obj;
    Py_INCREF(obj);
    if (PyType_Check(obj)) {
        data->newraw = nullptr;
        data->newargs = obj;
        Py_INCREF(obj);
    } else {
        data->newraw = PyObject_GetAttrString(obj, "__new__");
        if (data->newraw) {
            data->newargs = PyTuple_Pack(1, obj);
        } else {
            PyErr_Clear();
            data->newargs = obj;
            Py_INCREF(obj);
        }
    }
    data->destroy = PyObject_GetAttrString(obj, "__swig_destroy__");
    if (PyErr_Occurred()) {
        PyErr_Clear();
        data->destroy = nullptr;
    }
    data->delargs = 0;
    if (data->destroy) {
        int flags = PyCFunction_Check(data->destroy) ? PyCFunction_GET_FLAGS(data->destroy) : 0;
        data->delargs = !(flags & METH_O);
    }
    data->implicitconv = 0;
    data->pytype = nullptr;
    return data;
}

void client_data_del(SwigPyClientData* data) {
    Py_XDECREF(data->newraw);
    Py_XDECREF(data->newargs);
    Py_XDECREF(data->destroy);
    data->newraw = data->newargs = data->destroy = nullptr;
}

// Compares one spelling [f1, l1) with a name [f2, l2), skipping blanks.
static int type_name_comp(const char* f1, const char* l1, const char* f2, const char* l2) {
    for (; f1 != l1 && f2 != l2; ++f1, ++f2) {
        while (*f1 == ' ' && f1 != l1) ++f1;
        while (*f2 == ' ' && f2 != l2) ++f2;
        if (*f1 != *f2) return (*f1 > *f2) ? 1 : -1;
    }
    return (int)((l1 - f1) - (l2 - f2));
}

int type_name_cmp(const char* nb, const char* tb) {
    int equiv = 1;
    const char* te = tb + strlen(tb);
    const char* ne = nb;
    while (equiv != 0 && *ne) {
        for (nb = ne; *ne; ++ne)
            if (*ne == '|') break;
        equiv = type_name_comp(nb, ne, tb, te);
        if (*ne) ++ne;
    }
    return equiv;
}

swig_type_info* mangled_type_query(swig_module_info* start, swig_module_info* end, const char* name) {
    swig_module_info* iter = start;
    do {
        if (iter->size) {
            size_t l = 0, r = iter->size - 1;
            do {
                size_t i = (l + r) >> 1;
                const char* iname = iter->types[i]->name;
                if (!iname) break;
                int compare = strcmp(name, iname);
                if (compare == 0) return iter->types[i];
                if (compare < 0) {
                    if (i) r = i - 1;
                    else break;
                } else {
                    l = i + 1;
                }
            } while (l <= r);
        }
        iter = iter->next;
    } while (iter != end);
    return nullptr;
}

swig_type_info* type_query(swig_module_info* start, swig_module_info* end, const char* name) {
    if (swig_type_info* ret = mangled_type_query(start, end, name)) return ret;
    swig_module_info* iter = start;
    do {
        for (size_t i = 0; i < iter->size; ++i)
            if (iter->types[i]->str && type_name_cmp(iter->types[i]->str, name) == 0) return iter->types[i];
        iter = iter->next;
    } while (iter != end);
    return nullptr;
}

swig_type_info* pchar_descriptor() {
    static swig_type_info* const info = [] {
        swig_type_info* ti = mangled_type_query(&swig_module, &swig_module, "_p_char");
        return ti ? ti : type_query(&swig_module, &swig_module, "_p_char");
    }();
    return info;
}

// The capsule's destructor: releases the class data the module's table owns.
static void destroy_module(PyObject* obj) {
    auto* mod = static_cast<swig_module_info*>(PyCapsule_GetPointer(obj, kCapsuleName));
    if (!mod) {
        PyErr_Clear();
        return;
    }
    for (size_t i = 0; i < mod->size; ++i) {
        swig_type_info* ty = mod->types[i];
        if (ty->owndata && ty->clientdata) client_data_del(static_cast<SwigPyClientData*>(ty->clientdata));
    }
}

// The ring another module published through the capsule: 0 with *head set (null
// when there is none yet), -1 with the Python error set when looking failed
// otherwise (no memory): a ring not found for that reason must not be
// replaced by a new one.
static int get_module(swig_module_info** head) {
    if (!type_pointer) {
        type_pointer = static_cast<swig_module_info*>(PyCapsule_Import(kCapsuleName, 0));
        if (!type_pointer) {
            if (!PyErr_ExceptionMatches(PyExc_ImportError) && !PyErr_ExceptionMatches(PyExc_AttributeError))
                return -1;
            PyErr_Clear();
        }
    }
    *head = type_pointer;
    return 0;
}

// The capsule keeps the runtime module alive through an extra reference to
// itself held by this process, so Python code that deletes the attribute
// cannot tear the shared tables down while wrappers still use them.
static PyObject* g_capsule_keepalive = nullptr;

// Publishes this module's ring; false with the Python error set. A capsule
// that could not be published is dropped without its destructor (the class
// data stays with the module).
static bool set_module(swig_module_info* module) {
    PyObject* runtime = PyImport_AddModule("swig_runtime_data4");  // borrowed
    PyObject* capsule = runtime ? PyCapsule_New(module, kCapsuleName, nullptr) : nullptr;
    if (!capsule) return false;
    if (PyModule_AddObjectRef(runtime, "type_pointer_capsule", capsule) < 0) {
        Py_DECREF(capsule);
        return false;
    }
    PyCapsule_SetDestructor(capsule, destroy_module);
    g_capsule_keepalive = capsule;
    return true;
}

int initialize_module() {
    bool init = false;
    if (!swig_module.next) {
        // First start-up in this process.
        swig_module.next = &swig_module;
        init = true;
    }
    swig_module_info* module_head = nullptr;
    if (get_module(&module_head) < 0 || (!module_head && !set_module(&swig_module))) {
        // Nothing joined or published: the next start-up begins as this one did.
        if (init) swig_module.next = nullptr;
        return -1;
    }
    if (module_head) {
        // Already in the ring?
        swig_module_info* iter = module_head;
        do {
            if (iter == &swig_module) return 0;
            iter = iter->next;
        } while (iter != module_head);
        swig_module.next = module_head->next;
        module_head->next = &swig_module;
    }
    if (!init) return 0;

    for (size_t i = 0; i < swig_module.size; ++i) {
        swig_type_info* type = nullptr;
        swig_type_info* ret;
        if (swig_module.next != &swig_module) {
            type = mangled_type_query(swig_module.next, &swig_module, swig_module.type_initial[i]->name);
        }
        if (type) {
            if (swig_module.type_initial[i]->clientdata) type->clientdata = swig_module.type_initial[i]->clientdata;
        } else {
            type = swig_module.type_initial[i];
        }
        for (swig_cast_info* cast = swig_module.cast_initial[i]; cast->type; ++cast) {
            ret = nullptr;
            if (swig_module.next != &swig_module) {
                ret = mangled_type_query(swig_module.next, &swig_module, cast->type->name);
                if (ret) {
                    if (type == swig_module.type_initial[i]) {
                        cast->type = ret;
                        ret = nullptr;
                    } else {
                        swig_cast_info* ocast = type_check(ret->name, type);
                        if (!ocast) ret = nullptr;
                    }
                }
            }
            if (!ret) {
                if (type->cast) {
                    type->cast->prev = cast;
                    cast->next = type->cast;
                }
                type->cast = cast;
            }
        }
        swig_types[i] = type;
    }
    swig_types[swig_module.size] = nullptr;
    return 0;
}

PyObject* swigregister(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, int type_index) {
    if (!no_keywords(name, kwnames) || !_PyArg_CheckPositional("swigregister", nargs, 1, 1)) return nullptr;
    PyObject* obj = args[0];
    SwigPyClientData* data = client_data_new(obj);
    if (!data) return PyErr_NoMemory();
    type_new_client_data(swig_types[type_index], data);
    Py_RETURN_NONE;
}

}  // namespace rt
