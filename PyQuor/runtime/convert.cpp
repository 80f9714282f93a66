// Pointer conversion, result objects and the value converters.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime.h"

namespace rt {

// ---------------------------------------------------------------------------
// "this" and holders

PyObject* g_this_name = nullptr;

PyObject* make_this_name() {
    static PyObject* const name = PyUnicode_InternFromString("this");
    g_this_name = name;
    return name;
}

// Objects found through "this" that nothing else keeps alive (a value computed
// afresh on each read) are parked here until the running call ends.
thread_local std::vector<PyObject*> g_keepalive;
// Set once anything was ever parked; until then calls skip the thread-local list.
bool g_keepalive_used = false;

void release_keepalive_to(size_t mark) {
    while (g_keepalive.size() > mark) {
        PyObject* o = g_keepalive.back();
        g_keepalive.pop_back();
        Py_DECREF(o);
    }
}

size_t keepalive_size() { return g_keepalive.size(); }

// An object found on the way to a holder: parked when nothing else keeps it
// alive (a value computed afresh on each read), else its reference is dropped.
static void park_or_release(PyObject* obj, KeepMark* keep) {
    if (Py_REFCNT(obj) == 1) {
        if (keep) keep->take();
        g_keepalive_used = true;
        g_keepalive.push_back(obj);
    } else {
        Py_DECREF(obj);
    }
}

SwigPyObject* find_holder_from(PyObject* held, KeepMark* keep) {
    // The chain is followed a bounded number of steps, so a cycle fails
    // instead of hanging; each object of it is held while its own "this" is
    // read, then parked or let go.
    for (int depth = 1; depth < kThisDepth; ++depth) {
        PyObject* next = nullptr;
        int step = holder_step(held, next);
        if (step > 0) return reinterpret_cast<SwigPyObject*>(held);
        park_or_release(held, keep);
        if (step == 0) return nullptr;
        held = next;
    }
    park_or_release(held, keep);
    return nullptr;
}

SwigPyObject* get_swig_this(PyObject* obj) {
    if (Py_TYPE(obj) == g_holder_type) return reinterpret_cast<SwigPyObject*>(obj);
    SwigPyObject* h = find_holder(obj);
    // The caller keeps obj; a holder found through "this" is parked as the
    // objects before it are.
    if (h) park_or_release(reinterpret_cast<PyObject*>(h), nullptr);
    return h;
}

int convert_ptr(PyObject* obj, void** ptr, swig_type_info* ty, int flags) {
    return convert_ptr_matched(obj, ptr, ty, flags, nullptr);
}

int convert_ptr_matched(PyObject* obj, void** ptr, swig_type_info* ty, int flags, SwigPyObject** matched) {
    if (matched) *matched = nullptr;
    if (!obj) return ERR_GENERIC;
    if (obj == Py_None) {
        if (ptr) *ptr = nullptr;
        return OK;
    }
    SwigPyObject* sobj = get_swig_this(obj);
    if (!sobj) return ERR_GENERIC;
    if (!ty) {
        if (ptr) *ptr = sobj->ptr;
    } else {
        SwigPyObject* h = sobj;
        // A chain that loops back (append can close a ring) ends the walk in
        // failure: `mark` is moved ahead at doubling distances and meets `h`
        // once the walk goes round.
        SwigPyObject* mark = sobj;
        unsigned steps = 0, span = 2;
        for (;;) {
            if (h->ty == ty) {
                if (ptr) *ptr = h->ptr;
                break;
            }
            swig_cast_info* tc = h->ty ? type_check_from(h->ty, h->ty->name, ty) : nullptr;
            if (tc) {
                if (ptr) *ptr = type_cast(tc, h->ptr);
                break;
            }
            if (!h->next) return ERR_GENERIC;
            h = reinterpret_cast<SwigPyObject*>(h->next);
            if (h == mark) return ERR_GENERIC;
            if (++steps == span) {
                mark = h;
                steps = 0;
                span *= 2;
            }
        }
        sobj = h;
    }
    if (flags) sobj->own = 0;
    if (matched) *matched = sobj;
    return OK;
}

PyObject* new_shadow_instance(SwigPyClientData* data, PyObject* swig_this) {
    PyObject* inst = nullptr;
    if (data->newraw) {
        inst = PyObject_Call(data->newraw, data->newargs, nullptr);
        if (inst) PyObject_SetAttr(inst, this_name(), swig_this);
    } else {
        PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(data->newargs);
        PyObject* empty = PyTuple_New(0);
        if (empty) {
            inst = tp->tp_new(tp, empty, nullptr);
            Py_DECREF(empty);
        }
        if (inst && PyObject_SetAttr(inst, this_name(), swig_this) < 0) Py_CLEAR(inst);
    }
    return inst;
}

PyObject* new_pointer_obj(void* ptr, swig_type_info* type, int flags) {
    return new_pointer_obj_kept(ptr, type, flags, nullptr);
}

PyObject* new_pointer_obj_kept(void* ptr, swig_type_info* type, int flags, PyObject* owner) {
    if (!ptr) Py_RETURN_NONE;
    int own = (flags & POINTER_OWN) ? 1 : 0;
    SwigPyClientData* data = type ? static_cast<SwigPyClientData*>(type->clientdata) : nullptr;
    PyObject* robj = holder_new(ptr, type, own);
    if (robj && owner) {
        Py_INCREF(owner);
        reinterpret_cast<SwigPyObject*>(robj)->owner = owner;
        if (SwigPyObject* o = holder_state(reinterpret_cast<SwigPyObject*>(owner)))
            note_dependent(o, reinterpret_cast<SwigPyObject*>(robj));
    }
    if (!robj || !data || (flags & POINTER_NOSHADOW)) return robj;
    // When no instance could be made, an owning holder dies here and destroys
    // the object it was given (a heap copy or a new object nothing else holds).
    PyObject* inst = new_shadow_instance(data, robj);
    Py_DECREF(robj);
    return inst;
}

PyObject* append_output(PyObject* result, PyObject* obj) {
    if (!result || result == Py_None) {
        Py_XDECREF(result);
        return obj;
    }
    if (!PyList_Check(result)) {
        PyObject* o2 = result;
        result = PyList_New(1);
        if (!result) {
            Py_DECREF(o2);
            Py_DECREF(obj);
            return nullptr;
        }
        PyList_SET_ITEM(result, 0, o2);
    }
    PyList_Append(result, obj);
    Py_DECREF(obj);
    return result;
}

// ---------------------------------------------------------------------------
// Numbers

// PyLong_As... returns (T)-1 with an error set when the int does not fit (for
// the unsigned reads also when it is negative): the error is told only then.
template <class T, T (*read)(PyObject*)>
static inline int read_integer(PyObject* o, T* v) {
    if (!PyLong_Check(o)) return ERR_TYPE;
    T x = read(o);
    if (x == static_cast<T>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return ERR_OVERFLOW;
    }
    if (v) *v = x;
    return OK;
}

int as_long(PyObject* o, long* v) { return read_integer<long, PyLong_AsLong>(o, v); }
int as_unsigned_long(PyObject* o, unsigned long* v) { return read_integer<unsigned long, PyLong_AsUnsignedLong>(o, v); }
int as_long_long(PyObject* o, long long* v) { return read_integer<long long, PyLong_AsLongLong>(o, v); }
int as_unsigned_long_long(PyObject* o, unsigned long long* v) {
    return read_integer<unsigned long long, PyLong_AsUnsignedLongLong>(o, v);
}

template <class T>
static int narrow_signed(PyObject* o, T* v) {
    long x;
    int res = as_long(o, &x);
    if (res != OK) return res;
    if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max()) return ERR_OVERFLOW;
    if (v) *v = static_cast<T>(x);
    return OK;
}

template <class T>
static int narrow_unsigned(PyObject* o, T* v) {
    unsigned long x;
    int res = as_unsigned_long(o, &x);
    if (res != OK) return res;
    if (x > std::numeric_limits<T>::max()) return ERR_OVERFLOW;
    if (v) *v = static_cast<T>(x);
    return OK;
}

int as_int(PyObject* o, int* v) { return narrow_signed(o, v); }
int as_short(PyObject* o, short* v) { return narrow_signed(o, v); }
int as_unsigned_int(PyObject* o, unsigned int* v) { return narrow_unsigned(o, v); }
int as_unsigned_short(PyObject* o, unsigned short* v) { return narrow_unsigned(o, v); }

int as_double(PyObject* o, double* v) {
    if (PyFloat_Check(o)) {
        if (v) *v = PyFloat_AsDouble(o);
        return OK;
    }
    if (PyLong_Check(o)) {
        double d = PyLong_AsDouble(o);
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return ERR_TYPE;
        }
        if (v) *v = d;
        return OK;
    }
    return ERR_TYPE;
}

int as_float(PyObject* o, float* v) {
    double d;
    int res = as_double(o, &d);
    if (res != OK) return res;
    const double fmax = 3.4028234663852886e38;
    if (std::isfinite(d) && (d < -fmax || d > fmax)) return ERR_OVERFLOW;
    if (v) *v = static_cast<float>(d);
    return res;
}

int as_bool(PyObject* o, bool* v) {
    if (!PyBool_Check(o)) return ERR_GENERIC;
    int r = PyObject_IsTrue(o);
    if (r == -1) {
        PyErr_Clear();
        return ERR_GENERIC;
    }
    if (v) *v = r != 0;
    return OK;
}

// ---------------------------------------------------------------------------
// Text

int as_char_ptr_and_size(PyObject* obj, char** cptr, size_t* psize, int* alloc) {
    if (PyUnicode_Check(obj)) {
        if (cptr && !alloc) return ERR_RUNTIME;
        Py_ssize_t len = 0;
        const char* cstr = PyUnicode_AsUTF8AndSize(obj, &len);
        if (!cstr) {
            PyErr_Clear();
            return ERR_TYPE;
        }
        if (alloc) {
            *alloc = NEWOBJ;
            if (cptr) {
                char* copy = new char[len + 1];
                memcpy(copy, cstr, len + 1);
                *cptr = copy;
            }
        }
        if (psize) *psize = static_cast<size_t>(len) + 1;
        return OK;
    }
    swig_type_info* pchar = pchar_descriptor();
    if (!pchar) return ERR_TYPE;
    void* vptr = nullptr;
    if (convert_ptr(obj, &vptr, pchar, 0) != OK) return ERR_TYPE;
    if (cptr) *cptr = static_cast<char*>(vptr);
    if (psize) *psize = vptr ? strlen(static_cast<char*>(vptr)) + 1 : 0;
    if (alloc) *alloc = OK;
    return OK;
}

int as_char(PyObject* obj, char* val) {
    {
        TextArg t(obj);
        bool one = t.size == 2 && t.text && t.text[1] == 0;
        if (t.res == OK && (one || t.size <= 1)) {
            if (val) *val = one ? t.text[0] : 0;
            return OK;
        }
    }
    long v;
    int res = as_long(obj, &v);
    if (res != OK) return res;
    if (v < -128 || v > 127) return ERR_OVERFLOW;
    if (val) *val = static_cast<char>(v);
    return OK;
}

int as_std_string(PyObject* obj, std::string** val) {
    if (TextArg t(obj); t.res == OK) {
        if (val) *val = t.text ? new std::string(t.text, t.size - 1) : nullptr;
        return t.text ? NEWOBJ : OK;
    }
    static swig_type_info* const descriptor = [] {
        swig_type_info* ti = mangled_type_query(&swig_module, &swig_module, "std::string *");
        return ti ? ti : type_query(&swig_module, &swig_module, "std::string *");
    }();
    if (!descriptor) return ERR_GENERIC;
    void* p = nullptr;
    int res = convert_ptr(obj, val ? &p : nullptr, descriptor, 0);
    if (res == OK && val) *val = static_cast<std::string*>(p);
    return res;
}

PyObject* from_char_ptr_and_size(const char* s, size_t n) {
    if (!s) Py_RETURN_NONE;
    if (n > static_cast<size_t>(INT_MAX)) {
        swig_type_info* pchar = pchar_descriptor();
        return pchar ? new_pointer_obj(const_cast<char*>(s), pchar, 0) : (Py_INCREF(Py_None), Py_None);
    }
    return PyUnicode_DecodeUTF8(s, static_cast<Py_ssize_t>(n), "surrogateescape");
}

PyObject* from_char_ptr(const char* s) { return s ? from_char_ptr_and_size(s, strlen(s)) : (Py_INCREF(Py_None), Py_None); }

PyObject* from_size_t(size_t v) {
    return v > static_cast<size_t>(LONG_MAX) ? PyLong_FromUnsignedLong(v) : PyLong_FromLong(static_cast<long>(v));
}

PyObject* from_sdk_text(const char* s, size_t n) { return PyUnicode_DecodeUTF8(s ? s : "", s ? (Py_ssize_t)n : 0, nullptr); }

}  // namespace rt
