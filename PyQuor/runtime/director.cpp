// Director base, the director exceptions and the one forwarding path of every
// director's virtual methods into Python.
#include "director.h"

#include <string>
#include <utility>
#include <vector>

#include "Quorvane/Exception.h"
#include "runtime.h"

namespace Swig {

// Made where a call or a callback fails, with the lock or without it; once the
// program ends on another thread, the text alone is kept.
DirectorException::DirectorException(PyObject* error, const char* hdr, const char* msg) : swig_msg(hdr) {
    if (msg && msg[0] != '\0') {
        swig_msg += " ";
        swig_msg += msg;
    }
    rt::PythonLock lock;
    if (lock.held() && !PyErr_Occurred()) PyErr_SetString(error, swig_msg.c_str());
}

// Built by a constructor row without the lock.
Director::Director(PyObject* self) : swig_self(self), swig_disown_flag(false) {
    if (!self) return;
    rt::CallLock lock;
    swig_weak = PyType_SUPPORTS_WEAKREFS(Py_TYPE(self)) ? PyWeakref_NewRef(self, nullptr) : nullptr;
    if (!swig_weak) {
        PyErr_Clear();
        Py_INCREF(self);
    }
}

// A director may die on any thread (a delete_ on a Python thread, the SDK
// dropping a handler on its own thread, an unregistration, the end of the
// program). Its destructor overrides an SDK class's, which is noexcept: a
// forced unwinding through it would end the process, so it runs no Python
// code (giving back the disowned object may run its __del__) and requests
// no lock: its references are given back later, where an unwinding can
// pass (see release_later).
Director::~Director() {
    rt::NoUnwind frame;
    if (swig_disown_flag) rt::release_later(swig_self);
    rt::release_later(swig_weak ? swig_weak : swig_self);
}

void Director::swig_decref() const {
    if (swig_disown_flag) rt::release_later(swig_self);
}

}  // namespace Swig

namespace swig {

SwigPtr_PyObject::SwigPtr_PyObject(const SwigPtr_PyObject& item) : _obj(item._obj) {
    rt::CallLock lock;
    Py_XINCREF(_obj);
}

SwigPtr_PyObject::SwigPtr_PyObject(PyObject* obj, bool initial_ref) : _obj(obj) {
    if (initial_ref) {
        rt::CallLock lock;
        Py_XINCREF(_obj);
    }
}

SwigPtr_PyObject& SwigPtr_PyObject::operator=(const SwigPtr_PyObject& item) {
    rt::CallLock lock;
    Py_XINCREF(item._obj);
    Py_XDECREF(_obj);
    _obj = item._obj;
    return *this;
}

// At the end of the program the reference goes with the interpreter.
SwigPtr_PyObject::~SwigPtr_PyObject() noexcept(false) {
    rt::PythonLock lock(rt::Take::callback);
    if (lock.held()) Py_XDECREF(_obj);
}

SwigVar_PyObject& SwigVar_PyObject::operator=(PyObject* obj) {
    rt::CallLock lock;
    Py_XDECREF(_obj);
    _obj = obj;
    return *this;
}

}  // namespace swig

namespace rt {

namespace {

// The failure of a Python method, as the text of the director method exception:
// "In method 'Name': ErrorType: message". Takes the pending error.
[[noreturn]] void method_failure(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = "In method '";
    text += name;
    text += "': ";
    if (type) {
        PyObject* tname = PyObject_GetAttrString(type, "__name__");
        const char* s = tname ? PyUnicode_AsUTF8(tname) : nullptr;
        text += s ? s : "<unknown>";
        Py_XDECREF(tname);
    }
    if (value) {
        PyObject* str = PyObject_Str(value);
        const char* s = str ? PyUnicode_AsUTF8(str) : nullptr;
        text += ": ";
        text += s ? s : "<unprintable>";
        Py_XDECREF(str);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    Swig::DirectorMethodException::raise(text.c_str());
    __builtin_unreachable();
}

// Interned method names, made once each (looked up with the lock held).
PyObject* method_name(const char* name) {
    static auto* names = new std::vector<std::pair<const char*, PyObject*>>;
    for (const auto& entry : *names)
        if (entry.first == name) return entry.second;
    PyObject* text = PyUnicode_InternFromString(name);
    if (text) names->emplace_back(name, text);
    return text;
}

PyObject* to_python(const DirectorArg& a, const Slot& s) {
    switch (a.rkind) {
        case R_SIZE: return PyLong_FromUnsignedLongLong(s.u);
        case R_LONG: return PyLong_FromLongLong(s.i);
        case R_BOOL: return PyBool_FromLong(s.b);
        case R_STDSTR: return from_char_ptr_and_size(s.str->data(), s.str->size());
        case R_OBJ:
            if (a.own & O_OWNED) return new_pointer_obj(a.copy(s.p), swig_types[a.type], O_OWNED);
            return new_pointer_obj(s.p, swig_types[a.type], 0);
        default: PyErr_SetString(PyExc_SystemError, "director argument of an unknown kind"); return nullptr;
    }
}

// How a call of a Python method ended (see forward).
enum class Outcome : uint8_t { RETURNED, FAILED, SKIPPED, REFUSED };

// Calls the Python method; the lock is held. Returns the new result
// (RETURNED), or null: the call failed (FAILED, `failure` holds what to throw
// once the lock is given back), was skipped because the Python object is gone
// or being destroyed (SKIPPED), or failed with the refusal of the end of the
// program (REFUSED, the error cleared: the callback was refused, not failed).
// Nothing is thrown from here, and the arguments made for the call are given
// back after it on the normal path: giving one back may run Python code (a
// proxy's destroy), in which the thread may end once the interpreter
// finalises, and that unwinding must not start inside a catch handler or a
// destructor (see lock.h).
PyObject* forward(const Swig::Director* d, const DirectorMethod& m, const Slot* args, Outcome& outcome,
                  std::exception_ptr& failure) {
    PyObject* stack[kMaxArgs + 1];
    int made = 0;
    PyObject* result = nullptr;
    outcome = Outcome::RETURNED;
    failure = caught([&] {
        for (; made < m.nargs; ++made) {
            stack[made + 1] = to_python(m.args[made], args[made]);
            if (!stack[made + 1]) method_failure(m.name);
        }
        PyObject* self = d->swig_get_self();
        // The Python object is gone (no proxy held it): the call is skipped.
        if (!self && d->swig_self_gone()) {
            outcome = Outcome::SKIPPED;
            return;
        }
        if (!self) {
            std::string text = "'self' uninitialized, maybe you forgot to call ";
            text += m.cls;
            text += ".__init__.";
            Swig::DirectorException::raise(text.c_str());
        }
        // The Python object is being torn down (its proxy died while the SDK still
        // had a call on its way): calling into it would bring it back to life.
        if (Py_REFCNT(self) <= 0) {
            outcome = Outcome::SKIPPED;
            return;
        }
        stack[0] = self;
        PyObject* pyname = method_name(m.name);
        result = pyname ? PyObject_VectorcallMethod(pyname, stack, m.nargs + 1, nullptr) : nullptr;
        if (result) return;
        if (refusal_pending()) {
            PyErr_Clear();
            outcome = Outcome::REFUSED;
            return;
        }
        method_failure(m.name);
    });
    if (failure) outcome = Outcome::FAILED;
    for (; made > 0; --made) Py_XDECREF(stack[made]);
    return result;
}

[[noreturn]] void interpreter_gone() {
    throw Quorvane::Exception(__LINE__, __FILE__, __func__, "Python is shutting down; the handler cannot be called.",
                              Quorvane::QUORVANE_ERR_ABORT);
}

[[noreturn]] void mismatch(int code, const Arg& a) {
    PyErr_Clear();
    std::string text = "in output value of type '";
    text += a.decl;
    text += "'";
    Swig::DirectorTypeMismatchException::raise(error_type(code == ERR_GENERIC ? ERR_TYPE : code), text.c_str());
    __builtin_unreachable();
}

// Converts a Python override's result; a result that does not convert is a
// director type mismatch.
void convert_result(PyObject* r, const Arg& a, Slot& out) {
    int code = OK;
    switch (a.kind) {
        case A_PTR:
        case A_REF:
            code = convert_ptr(r, &out.p, swig_types[a.type], 0);
            if (code == OK && !out.p) code = ERR_TYPE;
            break;
        case A_BOOL: code = as_bool(r, &out.b); break;
        case A_UINT: code = as_integer<unsigned int>(as_unsigned_int, r, out.u); break;
        case A_SIZE: code = as_integer<unsigned long long>(as_unsigned_long_long, r, out.u); break;
        case A_INT: code = as_integer<int>(as_int, r, out.i); break;
        case A_LONG: code = as_integer<long long>(as_long_long, r, out.i); break;
        case A_DOUBLE: code = as_double(r, &out.d); break;
        default: code = ERR_TYPE;
    }
    if (code != OK) mismatch(code, a);
}

}  // namespace

void director_call(const Swig::Director* d, const DirectorMethod& m, const Slot* args) {
    PythonLock entry(Take::callback);
    if (!entry.held()) return;  // the program is ending: the event is not handed to Python
    Outcome outcome;
    std::exception_ptr failure;
    Py_XDECREF(forward(d, m, args, outcome, failure));
    // The lock is given back before a failure leaves: not by a destructor
    // while the exception unwinds the stack.
    entry.release();
    if (failure) std::rethrow_exception(failure);
}

DirectorResult::DirectorResult(const Swig::Director* d, const DirectorMethod& m, const Slot* args) {
    if (!entry_.held()) interpreter_gone();
    mark_ = keepalive_mark();
    Outcome outcome;
    std::exception_ptr failure;
    result_ = forward(d, m, args, outcome, failure);
    if (!failure) {
        failure = caught([&] {
            // Refused at the end of the program: as if Python could not be entered.
            if (outcome == Outcome::REFUSED) interpreter_gone();
            if (!result_) Swig::DirectorException::raise("The Python object of this director is being destroyed.");
            value.u = 0;
            convert_result(result_, *m.result, value);
        });
    }
    if (!failure) return;
    // A failure leaves once the result and the lock are given back (no
    // destructor of this object runs then).
    Py_CLEAR(result_);
    release_keepalive(mark_);
    entry_.release();
    std::rethrow_exception(failure);
}

// Giving the result back may run Python code (see forward): not noexcept.
DirectorResult::~DirectorResult() noexcept(false) {
    Py_XDECREF(result_);
    release_keepalive(mark_);
}

}  // namespace rt
