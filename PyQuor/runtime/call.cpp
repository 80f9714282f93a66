// The road of one call: unpacking, argument conversion and messages, overload
// dispatch, the interpreter lock around the SDK call, exception translation and
// result conversion. Every wrapper row goes through call().
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "Quorvane/Exception.h"
#include "Quorvane/GenICam/gcstring.h"
#include "director.h"
#include "lists.h"
#include "numpy_helpers.h"
#include "runtime.h"
#include "texts.h"

namespace rt {

PyObject* quor_exception = nullptr;

PyObject* error_type(int code) {
    switch (code) {
        case ERR_MEMORY: return PyExc_MemoryError;
        case ERR_ATTRIBUTE: return PyExc_AttributeError;
        case ERR_SYSTEM: return PyExc_SystemError;
        case ERR_VALUE: return PyExc_ValueError;
        case ERR_SYNTAX: return PyExc_SyntaxError;
        case ERR_OVERFLOW: return PyExc_OverflowError;
        case ERR_DIVISION: return PyExc_ZeroDivisionError;
        case ERR_TYPE: return PyExc_TypeError;
        case ERR_INDEX: return PyExc_IndexError;
        case ERR_RUNTIME: return PyExc_RuntimeError;
        case ERR_IO: return PyExc_IOError;
        default: return PyExc_RuntimeError;
    }
}

// Called by thunks without the lock.
void set_error_msg(PyObject* errtype, const char* msg) {
    CallLock lock;
    PyErr_SetString(errtype, msg);
}

// ---------------------------------------------------------------------------
// Cold paths: messages are composed only when something fails.

[[gnu::cold]] PyObject* arg_error(const char* fname, int code, int pos, const char* decl) {
    if (code == ERR_GENERIC) code = ERR_TYPE;
    PyErr_Format(error_type(code), "in method '%s', argument %d of type '%s'", fname, pos, decl);
    return nullptr;
}

[[gnu::cold]] PyObject* null_ref_error(const char* fname, int pos, const char* decl) {
    PyErr_Format(PyExc_ValueError, "invalid null reference in method '%s', argument %d of type '%s'", fname, pos,
                 decl);
    return nullptr;
}

[[gnu::cold]] PyObject* overload_error(const char* fname, const char* prototypes) {
    PyErr_Format(PyExc_NotImplementedError,
                 "Wrong number or type of arguments for overloaded function '%s'.\n"
                 "  Possible C/C++ prototypes are:\n%s",
                 fname, prototypes ? prototypes : "");
    return nullptr;
}

static PyObject* sdk_text(const char* s) {
    return PyUnicode_DecodeUTF8(s ? s : "", s ? (Py_ssize_t)strlen(s) : 0, "surrogateescape");
}

[[gnu::cold]] static void set_class_attr(const char* name, PyObject* value) {
    if (!value) {
        PyErr_Clear();
        value = PyUnicode_FromString("");
        if (!value) return;
    }
    PyObject_SetAttrString(quor_exception, name, value);
    Py_DECREF(value);
}

// Translates a failure into the Python error. What it is and says is read in
// the handlers below (references into the exception object, which `failure`
// keeps alive); the error is set once they have ended: nothing inside a catch
// handler touches Python (see lock.h).
[[gnu::cold]] PyObject* translate(const std::exception_ptr& failure, Translate how) {
    enum { DIRECTOR, PYTHON, PENDING, ENDING, SDK, MEMORY, OTHER, UNKNOWN } kind = UNKNOWN;
    const PythonError* python = nullptr;
    const Quorvane::Exception* sdk = nullptr;
    const std::exception* other = nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const Swig::DirectorException&) {
        kind = DIRECTOR;
    } catch (const PythonError& e) {
        kind = PYTHON;
        python = &e;
    } catch (const PendingError&) {
        kind = PENDING;
    } catch (const ProgramEnding&) {
        kind = ENDING;
    } catch (const Quorvane::Exception& e) {
        kind = SDK;
        sdk = &e;
    } catch (const std::bad_alloc&) {
        kind = MEMORY;
    } catch (const std::exception& e) {
        kind = OTHER;
        other = &e;
    } catch (...) {
        kind = UNKNOWN;
    }
    switch (kind) {
        case DIRECTOR:
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Python callback failed");
            break;
        case PYTHON: PyErr_SetString(python->type, python->text); break;
        case PENDING:
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
            break;
        case ENDING:
            // Only a thread that lock_back ends is refused a step's lock.
            PyErr_SetString(PyExc_SystemError, "the interpreter lock was refused while the program ends");
            break;
        case SDK: {
            if (how == TR_INDEX) {
                PyErr_SetString(PyExc_IndexError, "Index out of bounds");
                break;
            }
            set_class_attr("errorcode", PyLong_FromLong(static_cast<long>(sdk->GetError())));
            set_class_attr("message", sdk_text(sdk->GetErrorMessage()));
            set_class_attr("fullmessage", sdk_text(sdk->GetFullErrorMessage()));
            PyObject* what = sdk_text(sdk->what());
            if (what) {
                PyErr_SetObject(quor_exception, what);
                Py_DECREF(what);
            }
            break;
        }
        case MEMORY: PyErr_NoMemory(); break;
        case OTHER: PyErr_SetString(PyExc_RuntimeError, other->what()); break;
        case UNKNOWN: PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception"); break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Arguments

static inline swig_type_info* rec(uint16_t index) { return swig_types[index]; }

// The checks answered without a conversion: a holder of exactly the wanted
// type passes, and numbers never carry a pointer (a common overload check);
// -1 when a conversion must tell.
template <class A>
static inline int quick_check(const A& a, PyObject* obj) {
    if (kind_in(kTypedHolder, a.kind)) {
        PyTypeObject* t = Py_TYPE(obj);
        if (t == g_holder_type && reinterpret_cast<SwigPyObject*>(obj)->ty == rec(a.type)) return 1;
        if (t == &PyLong_Type || t == &PyFloat_Type || t == &PyBool_Type) return 0;
    }
    return -1;
}

template <class A>
static bool check(const A& a, PyObject* obj) {
    if (int quick = quick_check(a, obj); quick >= 0) return quick;
    switch (a.kind) {
        case A_SELF:
        case A_SELF_SET:
        case A_SELF_DEL:
        case A_PTR:
        case A_REF:
        case A_PTR_DISOWN:
        case A_GCSTR_PTR: return convert_ptr(obj, nullptr, rec(a.type), 0) == OK;
        case A_VOIDP: return convert_ptr(obj, nullptr, nullptr, 0) == OK;
        case A_GCSTR:
        case A_CSTR:
        case A_PATH:
        case A_GCSTR_PATH:
        case A_CSTR_SIZED: return as_char_ptr_and_size(obj, nullptr, nullptr, nullptr) == OK;
        case A_STDSTR: return as_std_string(obj, nullptr) >= 0;
        case A_CHAR: return as_char(obj, nullptr) == OK;
        case A_BOOL: return as_bool(obj, nullptr) == OK;
        case A_INT: return as_int(obj, nullptr) == OK;
        case A_SHORT: return as_short(obj, nullptr) == OK;
        case A_USHORT: return as_unsigned_short(obj, nullptr) == OK;
        case A_UINT: return as_unsigned_int(obj, nullptr) == OK;
        case A_LONG: return as_long_long(obj, nullptr) == OK;
        case A_SIZE: return as_unsigned_long_long(obj, nullptr) == OK;
        case A_DOUBLE: return as_double(obj, nullptr) == OK;
        case A_FLOAT: return as_float(obj, nullptr) == OK;
        case A_U8ARRAY: return is_array(obj) || PySequence_Check(obj);
        case A_U8LEN: return PyLong_Check(obj);
        case A_PYOBJ:
        case A_NDARRAY: return true;
        case A_BUFFER: return check_buffer(obj);
    }
    return false;
}

bool check_arg(const Arg& a, PyObject* obj) { return check(a, obj); }

// A holder whose type is the wanted one, or the source type most recently
// converted into it (the head of its cast list): the pointer without a search.
static inline bool fast_holder(SwigPyObject* h, swig_type_info* want, void*& out) {
    if (!h->ptr) return false;
    if (h->ty == want) {
        out = h->ptr;
        return true;
    }
    swig_cast_info* head = want->cast;
    if (head && head->type == h->ty) {
        out = type_cast(head, h->ptr);
        return true;
    }
    return false;
}

// A file name: a char const * that must name something. None (a null
// pointer) and a text with an embedded NUL (which would name a shorter path)
// are refused before the call.
[[gnu::cold]] static int path_error(const char* fname, int pos, const char* decl, const char* what) {
    PyErr_Format(PyExc_ValueError, "%s in method '%s', argument %d of type '%s'", what, fname, pos, decl);
    return -1;
}

static int convert_path(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup) {
    TextArg t(obj);
    if (t.res != OK) return arg_error(fname, t.res, pos, a.decl), -1;
    const char* text = t.text;
    if (char* copy = t.take()) cleanup = copy;
    if (!text) return path_error(fname, pos, a.decl, "invalid null reference");
    if (t.size != strlen(text) + 1) return path_error(fname, pos, a.decl, "embedded null character");
    out.s = text;
    return 0;
}

// Converts one argument. Returns 0, or -1 with the Python error set. `cleanup`
// receives what must be released after the call (by kind).
int convert_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup,
                SwigPyObject** matched) {
    int res;
    SwigPyObject* unused;
    SwigPyObject*& h = matched ? *matched : unused;
    h = nullptr;
    // Fast path: a holder of exactly the wanted type.
    if (kind_in(kInlineHolder, a.kind) && obj != Py_None) {
        h = Py_TYPE(obj) == g_holder_type ? reinterpret_cast<SwigPyObject*>(obj) : get_swig_this(obj);
        if (!h) return arg_error(fname, ERR_TYPE, pos, a.decl), -1;
        if (fast_holder(h, rec(a.type), out.p)) return 0;
    }
    switch (a.kind) {
        case A_SELF:
        case A_REF:
        case A_GCSTR_PTR:
            res = convert_ptr_matched(obj, &out.p, rec(a.type), 0, &h);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            if (!out.p) return null_ref_error(fname, pos, a.decl), -1;
            return 0;
        case A_SELF_SET:
        case A_PTR:
            res = convert_ptr_matched(obj, &out.p, rec(a.type), 0, &h);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            return 0;
        case A_SELF_DEL:
            // Only an object the holder owns is destroyed, once: the holder
            // gives up its pointer, so later calls meet the null-self error.
            res = convert_ptr_matched(obj, &out.p, rec(a.type), 0, &h);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            if (!h || h->own != 1) {
                out.p = nullptr;
            } else {
                h->own = 0;
                h->ptr = nullptr;
                kill_dependents(h);  // borrowed holders into the object die with it
                // An object lent by the owner the holder keeps is the owner's
                // to free, whatever the flag said: the holder only lets go.
                if (SwigPyObject* s = holder_state(h); s && s->owner) out.p = nullptr;
            }
            return 0;
        case A_PTR_DISOWN:
            res = convert_ptr_matched(obj, &out.p, rec(a.type), 1, &h);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            return 0;
        case A_VOIDP:
            res = convert_ptr_matched(obj, &out.p, nullptr, 0, &h);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            return 0;
        case A_GCSTR: return sdk_string_arg(fname, a, pos, obj, false, out, cleanup);
        case A_GCSTR_PATH: return sdk_string_arg(fname, a, pos, obj, true, out, cleanup);
        case A_CSTR_SIZED: return sized_text_arg(fname, a, pos, obj, out, cleanup);
        case A_BUFFER: return buffer_arg(fname, a, pos, obj, out, cleanup);
        case A_CSTR: {
            char* text = nullptr;
            int alloc = 0;
            res = as_char_ptr_and_size(obj, &text, nullptr, &alloc);
            if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
            out.s = text;
            if (alloc == NEWOBJ) cleanup = text;
            return 0;
        }
        case A_STDSTR: {
            std::string* s = nullptr;
            res = as_std_string(obj, &s);
            if (res < 0 || !s) return arg_error(fname, res < 0 ? res : ERR_TYPE, pos, a.decl), -1;
            out.str = s;
            if (res == NEWOBJ) cleanup = s;
            return 0;
        }
        case A_CHAR: res = as_char(obj, &out.c); break;
        case A_BOOL: res = as_bool(obj, &out.b); break;
        case A_INT: res = as_integer<int>(as_int, obj, out.i); break;
        case A_SHORT: res = as_integer<short>(as_short, obj, out.i); break;
        case A_USHORT: res = as_integer<unsigned short>(as_unsigned_short, obj, out.i); break;
        case A_UINT: res = as_integer<unsigned int>(as_unsigned_int, obj, out.u); break;
        case A_LONG: res = as_integer<long long>(as_long_long, obj, out.i); break;
        case A_SIZE: res = as_integer<unsigned long long>(as_unsigned_long_long, obj, out.u); break;
        case A_DOUBLE: res = as_double(obj, &out.d); break;
        case A_FLOAT: res = as_float(obj, &out.f); break;
        case A_U8ARRAY: {
            int is_new = 0;
            PyObject* arr = obj_to_array_contiguous_allow_conversion(obj, NPY_UBYTE_CODE, &is_new);
            if (!arr || !require_dimensions(arr, 1)) {
                if (arr && is_new) Py_DECREF(arr);
                return -1;
            }
            npy_intp_t any = -1;
            if (!require_size(arr, &any, 1)) {
                if (is_new) Py_DECREF(arr);
                return -1;
            }
            out.p = arr;
            if (is_new) cleanup = arr;
            return 0;
        }
        case A_U8LEN: {
            if (!PyLong_Check(obj)) {
                PyErr_Format(PyExc_TypeError, "Int dimension expected.  '%s' given.", pytype_string(obj));
                return -1;
            }
            long long n = PyLong_AsLongLong(obj);
            if (n == -1 && PyErr_Occurred()) return -1;
            if (n < 0) {
                PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
                return -1;
            }
            // The call makes the block it reads into (read_block), once the
            // row's own limit on the length (a register's) has passed.
            out.i = n;
            return 0;
        }
        case A_PYOBJ:
            out.p = obj;
            return 0;
        case A_NDARRAY:
            // The argument tuple keeps the array alive for the call; the
            // call refuses a null (non-array) argument with its own error.
            out.p = is_array(obj) ? obj : nullptr;
            return 0;
        case A_PATH: return convert_path(fname, a, pos, obj, out, cleanup);
        default: res = ERR_TYPE;
    }
    if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
    return 0;
}

static void release_arg(uint8_t kind, void* p) {
    if (!p) return;
    switch (kind) {
        case A_CSTR:
        case A_PATH: delete[] static_cast<char*>(p); break;
        case A_CSTR_SIZED: delete static_cast<std::string*>(p); break;
        case A_BUFFER: release_buffer(p); break;
        case A_STDSTR: delete static_cast<std::string*>(p); break;
        case A_U8ARRAY: Py_DECREF(static_cast<PyObject*>(p)); break;
        default: break;
    }
}

// Rows are entered with the arguments as a vector (no tuple is built) and the
// keywords' names; they take no keywords, refused with the interpreter's own
// text for a function that takes a positional tuple (the row's name, no module).
[[gnu::cold]] static bool keywords_refused(const char* name) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", name);
    return false;
}

bool no_keywords(const char* name, PyObject* kwnames) {
    return !kwnames || PyTuple_GET_SIZE(kwnames) == 0 || keywords_refused(name);
}

bool entry_check(const char* name, Py_ssize_t nargs, PyObject* kwnames, Py_ssize_t min, Py_ssize_t max) {
    // The interpreter's own wording for a wrong positional count.
    return no_keywords(name, kwnames) && _PyArg_CheckPositional(name, nargs, min, max);
}

// ---------------------------------------------------------------------------
// Results

static PyObject* make_result(const Unit& u, const Ovl& o, Slot& r, const Slot* args) {
    switch (o.rkind) {
        case R_VOID: Py_RETURN_NONE;
        case R_BOOL: return PyBool_FromLong(r.b);
        case R_INT: return PyLong_FromLong(static_cast<int32_t>(r.i));
        case R_LONG: return PyLong_FromLongLong(r.i);
        case R_SIZE: return from_size_t(r.u);
        case R_DOUBLE: return PyFloat_FromDouble(r.d);
        case R_FLOAT: return PyFloat_FromDouble(static_cast<double>(r.f));
        case R_CSTR: return from_char_ptr(r.s);
        case R_STDSTR: {
            std::string* s = r.str;
            PyObject* res = from_char_ptr_and_size(s->data(), s->size());
            delete s;
            return res;
        }
        case R_GCSTR: {
            auto* s = static_cast<Quorvane::GenICam::gcstring*>(r.p);
            const char* text = s->c_str();
            PyObject* res = PyUnicode_DecodeUTF8(text, (Py_ssize_t)strlen(text), nullptr);
            delete s;
            return res;
        }
        case R_OBJ:
            if (o.policy & P_NATIVE_FREE) native_free_with(rec(o.rtype), u.drops[o.drop]);
            return new_pointer_obj(r.p, rec(o.rtype), o.rflags);
        case R_PYOBJ:
            if (!r.p && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "a call returned no object");
            return static_cast<PyObject*>(r.p);
        case R_U8ARRAY: {
            // The block the call read into (argument `rarg` its length) is the result.
            PyObject* arr = array_over_block(NPY_UBYTE_CODE, 1, &args[o.rarg].i, nullptr, r.p, true);
            r.p = nullptr;
            return arr ? append_output(Py_None, arr) : nullptr;
        }
        case R_NODE_LIST: return node_list(r.p, rec(o.rtype));
        case R_VALUE_LIST: return value_list(r.p, rec(o.rtype));
        case R_STR_LIST: return string_list(r.p);
    }
    Py_RETURN_NONE;
}

// Owned results the call loop itself frees (the generator names these in rows
// whose result is an SDK string or a std::string).
void drop_std_string(void* p) { delete static_cast<std::string*>(p); }
void drop_gcstring(void* p) { delete static_cast<Quorvane::GenICam::gcstring*>(p); }
void drop_pyobject(void* p) { Py_DECREF(static_cast<PyObject*>(p)); }
void drop_block(void* p) { std::free(p); }

uint8_t* read_block(int64_t n, void** keep) {
    void* block = std::calloc(n ? static_cast<size_t>(n) : 1, 1);
    if (!block) throw std::bad_alloc();
    *keep = block;
    return static_cast<uint8_t*>(block);
}

// Releases what a thunk result owns when the call failed after it: a pending
// Python error after the SDK call must not leak a heap copy or a new object.
static void drop_result(const Unit& u, const Ovl& o, Slot& r) {
    if (o.drop && r.p) u.drops[o.drop](r.p);
}

// Whether a Python error is set, read from the thread's own state (the one
// the lock came back to) without a call.
static inline bool error_set(PyThreadState* t) {
#if PY_VERSION_HEX >= 0x030C0000
    return t->current_exception != nullptr;
#else
    return t->curexc_type != nullptr;
#endif
}

// Calls a thunk, without the interpreter lock unless `hold`. What it throws is
// translated once the lock is back, outside the handler (see lock_back). A
// thread that the end of the program ends meanwhile unwinds through here
// without the lock (see Frame). True when the thunk returned and no Python
// error is set.
[[gnu::always_inline]] static inline bool invoke(const Unit& u, unsigned thunk, bool hold, Translate how, Slot* args,
                                                 Slot& r) {
    if (hold) {
        const std::exception_ptr failure = caught([&] { u.call(thunk, args, &r); });
        if (!failure) return !PyErr_Occurred();
        translate(failure, how);
        return false;
    }
    PyThreadState* t = release_lock();
    const std::exception_ptr failure = caught([&] { u.call(thunk, args, &r); });
    lock_back(t);
    // An SDK call that swallowed the failure of a Python callback returns
    // normally with that error still set: that error is the call's outcome.
    if (!failure) [[likely]]
        return !error_set(t);
    translate(failure, how);
    return false;
}

// A destroy that waited for the last call using its holder runs now, without
// the lock; it cannot fail the call that happened to be last.
[[gnu::cold]] static void finish_pending(SwigPyObject* h) {
    Slot a[kMaxArgs + 1], r;
    a[0].p = h->pending_ptr;
    const Unit& u = *static_cast<const Unit*>(h->pending);
    h->pending = nullptr;
    h->pending_ptr = nullptr;
    PyObject *etype, *evalue, *etb;
    PyErr_Fetch(&etype, &evalue, &etb);
    if (!invoke(u, h->pending_thunk, false, TR_SDK, a, r)) PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(h));
    PyErr_Restore(etype, evalue, etb);
}

// The scalars calls pass most (True or False for a bool, an int that fits 32
// bits for an int or an enumeration), taken inline: the same answer and value
// as check_arg and convert_arg give, without their calls.
template <class A>
static inline bool quick_scalar(const A& a, PyObject* obj, Slot& out) {
    if (a.kind == A_BOOL) {
        if (obj != Py_True && obj != Py_False) return false;
        out.b = obj == Py_True;
        return true;
    }
    if (a.kind != A_INT || !PyLong_CheckExact(obj)) return false;
    int overflow;
    long v = PyLong_AsLongAndOverflow(obj, &overflow);
    if (overflow || v < INT32_MIN || v > INT32_MAX) return false;
    out.i = v;
    return true;
}

// No overload takes the arguments: NotImplemented for a comparison, else the
// overload error.
[[gnu::cold]] static PyObject* refused(const Fn* fn, const Unit& u) {
    if (fn->flags & F_COMPARE) Py_RETURN_NOTIMPLEMENTED;
    return overload_error(u.text + fn->name, fn->prototypes == kNoText ? nullptr : u.text + fn->prototypes);
}

// A failed conversion of an overload that `run` took without checking it
// first: the overload error where a check of the arguments would have refused
// the overload, else the conversion's own error (None for a reference, ...).
[[gnu::cold]] static PyObject* unchecked_failure(const Fn* fn, const Unit& u, const Ovl& o, PyObject* const* items,
                                                 int failed) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);  // the checks run with no error pending
    const ArgRow* args = u.args + o.args;
    bool fits = check(args[failed], items[failed]);
    for (int i = failed + 1; fits && i < o.nargs; ++i) fits = check(args[i], items[i]);
    if (fits) {
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return refused(fn, u);
}

// The holder a borrowed holder's object lives in (see new_pointer_obj_kept),
// when it carries this runtime's state.
static inline SwigPyObject* owner_of(SwigPyObject* h) {
    return holder_state(reinterpret_cast<SwigPyObject*>(h->owner));
}

// A call using a borrowed holder's object uses its owner's object too (and
// the owner's owner's): it counts as a user of each of them, so that a delete
// of any of them waits for it as for a call on the owner itself. Each owner is
// kept alive by the holder it lends to.
[[gnu::noinline]] static void hold_owners(SwigPyObject* h) {
    for (SwigPyObject* o = owner_of(h); o; o = owner_of(o)) ++o->users;
}

[[gnu::noinline]] static void release_owners(SwigPyObject* h) {
    for (SwigPyObject* o = owner_of(h); o; o = owner_of(o))
        if (--o->users == 0 && o->pending) finish_pending(o);
}

// What one run of an overload holds until it ends, given back by finish() when
// the run returns or fails (a C++ exception of its own is caught by the run),
// the lock held; a thread ended inside the run leaves it as it is (no
// destructor: nothing is touched without the lock). While the lock is
// released the call counts as a user of the holder of each pointer argument
// (and of the owners a borrowed one lives in), so that an explicit delete
// from another thread waits for it; a holder found
// through an object's "this" is also referenced (the object may drop it
// meanwhile), one given as the argument itself is kept by the caller.
// Clean-ups (texts, arrays, ...) are released after the call, and the objects
// parked while converting (keep-alive mark).
struct Frame {
    const ArgRow* args;
    int nargs;
    SwigPyObject* held[kMaxArgs];
    void* cleanup[kMaxArgs];
    uint8_t nheld = 0;
    uint8_t referenced = 0;  // bit k: held[k] carries a reference of the frame
    uint8_t cleanups = 0;    // bit i: cleanup[i] is set
    KeepMark keep;

    Frame(const ArgRow* a, int n) : args(a), nargs(n) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void hold(SwigPyObject* h, bool reference) {
        ++h->users;
        if (h->owner) hold_owners(h);
        if (reference) {
            Py_INCREF(h);
            referenced |= static_cast<uint8_t>(1u << nheld);
        }
        held[nheld++] = h;
    }

    // Gives back what the run holds (the lock held). A destroy that waited
    // for this call runs here without the lock, and the thread may end where
    // it takes the lock back (see lock_back): nothing of the run's but the
    // frame lies on that unwinding's way.
    void finish() {
        for (int k = 0; k < nheld; ++k) {
            SwigPyObject* h = held[k];
            if (--h->users == 0 && h->pending) finish_pending(h);
            if (h->owner) release_owners(h);
            if (referenced & (1u << k)) Py_DECREF(h);
        }
        if (cleanups)
            for (int k = 0; k < nargs; ++k)
                if (cleanups & (1u << k)) release_arg(args[k].kind, cleanup[k]);
        keep.release();
    }
};

// The body of run: converts the arguments into the frame, calls, builds the
// result.
[[gnu::always_inline]] static inline PyObject* run_in(Frame& frame, const Fn* fn, const Unit& u, const Ovl& o,
                                                      PyObject* const* items, bool unchecked, PyObject* called_on) {
    const int nargs = frame.nargs;
    const ArgRow* const args = frame.args;
    // One slot more than arguments: an UPCALL thunk finds its Python self there.
    Slot slots[kMaxArgs + 1];
    const bool counts = !(o.policy & P_HOLD_LOCK);
    SwigPyObject* first = nullptr;  // the holder of argument 1 (self)
    for (int i = 0; i < nargs; ++i) {
        const ArgRow& a = args[i];
        PyObject* obj = items[i];
        SwigPyObject* h;
        bool reference = false;           // the frame references h (the caller does not keep it)
        SwigPyObject* carried = nullptr;  // the holder obj carries in "this" (a reference of its own)
        const bool inline_holder = kind_in(kInlineHolder, a.kind);
        // Inline fast paths: a holder of exactly the wanted type, given or
        // carried in "this"; the scalars calls pass most.
        if (inline_holder && Py_TYPE(obj) == g_holder_type &&
            fast_holder(reinterpret_cast<SwigPyObject*>(obj), rec(a.type), slots[i].p)) {
            h = reinterpret_cast<SwigPyObject*>(obj);
        } else if (quick_scalar(a, obj, slots[i])) {
            h = nullptr;
        } else if (counts && inline_holder && Py_TYPE(obj) != g_holder_type &&
                   (carried = find_holder(obj, &frame.keep)) && Py_TYPE(carried) == g_holder_type &&
                   fast_holder(carried, rec(a.type), slots[i].p)) {
            h = carried;
            reference = true;
        } else {
            frame.keep.take();
            frame.cleanup[i] = nullptr;
            const Arg arg = {a.kind, a.type, u.text + a.decl};
            // A holder already found in "this" is converted itself: "this" is read once.
            PyObject* from = carried ? reinterpret_cast<PyObject*>(carried) : obj;
            int failed = 1;
            const std::exception_ptr thrown = caught(
                [&] { failed = convert_arg(u.text + fn->name, arg, i + 1, from, slots[i], frame.cleanup[i], &h); });
            if (thrown) [[unlikely]] {
                Py_XDECREF(carried);
                std::rethrow_exception(thrown);  // to the run, which fails the call
            }
            if (failed) {
                Py_XDECREF(carried);
                if (frame.cleanup[i]) frame.cleanups |= static_cast<uint8_t>(1u << i);
                return unchecked ? unchecked_failure(fn, u, o, items, i) : nullptr;
            }
            if (frame.cleanup[i]) frame.cleanups |= static_cast<uint8_t>(1u << i);
            h = kind_in(kUsedHolder, a.kind) ? holder_state(h) : (i == 0 ? h : nullptr);
            reference = h && reinterpret_cast<PyObject*>(h) != obj;
        }
        if (i == 0) first = h;
        if (counts && h && a.kind != A_SELF_DEL) frame.hold(h, reference);
        Py_XDECREF(carried);  // the frame's own reference keeps it from here on
    }
    if (nargs && (args[0].kind == A_SELF_SET || args[0].kind == A_SELF_DEL)) {
        // Setters and destructors given None (or a holder that owns nothing) do nothing.
        if (!slots[0].p) Py_RETURN_NONE;
        // Another thread's call is using the object: the last user destroys it.
        SwigPyObject* h = args[0].kind == A_SELF_DEL ? holder_state(first) : nullptr;
        if (h && h->users) {
            h->pending = &u;
            h->pending_thunk = o.thunk;
            h->pending_ptr = slots[0].p;
            Py_RETURN_NONE;
        }
    }
    Slot r;
    r.u = 0;
    if (o.policy & P_UPCALL) slots[o.nargs].p = called_on ? called_on : items[0];
    if (!invoke(u, o.thunk, !counts, (o.policy & P_INDEX) ? TR_INDEX : TR_SDK, slots, r)) {
        drop_result(u, o, r);
        return nullptr;
    }
    if (o.policy & P_KEEP_SELF)
        return new_pointer_obj_kept(r.p, rec(o.rtype), o.rflags, reinterpret_cast<PyObject*>(first));
    return make_result(u, o, r, slots);
}

// Runs one overload: converts the arguments, calls, builds the result. With
// `unchecked`, the overload was chosen by its count alone (see call()).
// `called_on`, when given, is the Python object the call names first (an
// UPCALL overload compares it with a director's own object) where items hold
// the holder it carries (which the caller keeps until the run ends).
static PyObject* run(const Fn* fn, const Unit& u, const Ovl& o, PyObject* const* items, bool unchecked = false,
                     PyObject* called_on = nullptr) {
    static_assert(kMaxArgs <= 8, "one bit of a frame's masks per argument");
    const ArgRow* const args = u.args + o.args;
    // Once the program ends, a refused thread starts nothing new (see lock.h);
    // a destroy, which gives an object back, still runs.
    if (refused() && !(o.nargs && args[0].kind == A_SELF_DEL)) [[unlikely]]
        return refuse_call();
    Frame frame(args, o.nargs);
    // A C++ exception of the run's own (std::bad_alloc from a conversion or a
    // result) is taken outside its handler: what the run holds is given back
    // first (a destroy that waited for the call runs), then it fails the call.
    // A thread that the end of the program ends inside the run unwinds
    // through here without the lock, and the frame is left as it is.
    PyObject* result = nullptr;
    const std::exception_ptr failure =
        caught([&] { result = run_in(frame, fn, u, o, items, unchecked, called_on); });
    frame.finish();
    if (failure) [[unlikely]]
        result = translate(failure, TR_SDK);
    // References a director's destructor left (a destroy, an unregistration)
    // are given back here, where an unwinding can pass.
    release_deferred();
    return result;
}

// The holders the arguments of a call carry in "this", found while checking
// its overloads: each position is looked up once, for every check and for
// the run; the call owns a reference of each holder found until it ends.
// They are let go by release(), not by a destructor: a thread that the end of
// the program ends during the run unwinds through here and must touch nothing
// (see Frame).
struct Carried {
    SwigPyObject* holder[kMaxArgs];
    uint8_t looked = 0;  // bit i: position i was looked up (holder[i] is set, maybe null)
    static_assert(kMaxArgs <= 8, "one bit of `looked` per argument");

    // The holder items[i] carries (null when none); looked up on first use.
    SwigPyObject* at(int i, PyObject* obj) {
        if (!(looked & (1u << i))) {
            holder[i] = find_holder(obj);
            looked |= static_cast<uint8_t>(1u << i);
        }
        return holder[i];
    }

    void release() {
        for (int i = 0; looked; ++i, looked >>= 1)
            if (looked & 1) Py_XDECREF(holder[i]);
    }
};

// The first overload, in dispatch order from `first`, whose checks the
// arguments pass; -1 when none does.
static int choose_overload(const Unit& u, const Ovl* ovls, int first, int novl, PyObject* const* args,
                           Py_ssize_t argc, Carried& carried) {
    // Overloads of one count often share leading parameters (self): a check
    // already passed for the same kind and type at a position is not repeated.
    uint8_t seen_kind[kMaxArgs];
    uint16_t seen_type[kMaxArgs];
    int seen = 0;
    for (int k = first; k < novl; ++k) {
        const Ovl& o = ovls[k];
        if (o.nargs != argc) continue;
        const ArgRow* rows = u.args + o.args;
        bool fits = true;
        int i = 0;
        for (; i < o.nargs && fits; ++i) {
            const ArgRow& a = rows[i];
            if (i < seen && seen_kind[i] == a.kind && seen_type[i] == a.type) continue;
            Slot unused;
            PyObject* obj = args[i];
            int quick = quick_check(a, obj);
            if (quick < 0 && kind_in(kTakesHolder, a.kind) && obj != Py_None && Py_TYPE(obj) != g_holder_type) {
                obj = reinterpret_cast<PyObject*>(carried.at(i, obj));
                quick = obj ? quick_check(a, obj) : 0;
            }
            fits = quick >= 0 ? quick : quick_scalar(a, obj, unused) || check(a, obj);
            if (fits && i == seen && i < kMaxArgs) {
                seen_kind[i] = a.kind;
                seen_type[i] = a.type;
                ++seen;
            }
        }
        if (fits) return k;
        if (i - 1 < seen) seen = i - 1;  // positions from the failed one on are unknown
    }
    return -1;
}

// A call of a function of several overloads that its count alone does not
// decide: the first overload whose checks the arguments pass runs.
[[gnu::noinline]] static PyObject* call_checked(const Fn* fn, const Unit& u, const Ovl* ovls, PyObject* const* args,
                                                Py_ssize_t argc) {
    // A number first: the overloads that want a holder there, which the
    // dispatch order puts first, cannot fit (an access mode given to a test
    // that takes nodes and node pointers too).
    PyTypeObject* t0 = argc > 0 ? Py_TYPE(args[0]) : nullptr;
    const int first = t0 == &PyLong_Type || t0 == &PyBool_Type || t0 == &PyFloat_Type ? fn->first_value : 0;
    size_t mark = keepalive_mark();
    Carried carried;
    int k = -1;
    const std::exception_ptr failure =
        caught([&] { k = choose_overload(u, ovls, first, fn->novl, args, argc, carried); });
    PyObject* result;
    if (failure) [[unlikely]] {
        result = translate(failure, TR_SDK);
    } else if (k < 0) {
        result = refused(fn, u);
    } else {
        // The holders found in "this" are the arguments of the run.
        const Ovl& o = ovls[k];
        PyObject* const* items = args;
        PyObject* found[kMaxArgs];
        if (carried.looked) {
            const ArgRow* rows = u.args + o.args;
            for (int i = 0; i < o.nargs; ++i) {
                found[i] = args[i];
                if ((carried.looked & (1u << i)) && carried.holder[i] && kind_in(kTakesHolder, rows[i].kind))
                    found[i] = reinterpret_cast<PyObject*>(carried.holder[i]);
            }
            items = found;
        }
        result = run(fn, u, o, items, false, argc ? args[0] : nullptr);
    }
    release_keepalive(mark);
    carried.release();
    return result;
}

PyObject* call(const Fn* fn, PyObject* const* args, Py_ssize_t argc, PyObject* kwnames) {
    const Unit& u = *units[fn->unit];
    const Ovl* ovls = u.ovls + fn->ovls;
    if (kwnames && PyTuple_GET_SIZE(kwnames)) {
        keywords_refused(u.text + fn->name);
        return nullptr;
    }
    if (fn->novl == 1) {
        if (argc != ovls[0].nargs) {
            _PyArg_CheckPositional(u.text + fn->name, argc, ovls[0].nargs, ovls[0].nargs);
            return nullptr;
        }
        return run(fn, u, ovls[0], args);
    }
    // Overloads that differ by their count (defaults): one alone with the
    // call's count runs without a check first, as no other could take the
    // arguments; a conversion that fails where the check would have is
    // reported as the overload error (unchecked_failure).
    if (argc <= kMaxArgs && fn->by_count[argc]) return run(fn, u, ovls[fn->by_count[argc] - 1], args, true);
    return call_checked(fn, u, ovls, args, argc);
}

}  // namespace rt
