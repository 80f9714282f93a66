// Director base: ties a native object whose virtual methods Python overrides to
// its Python object, and the exceptions a director throws when forwarding fails.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "runtime.h"

#include <exception>
#include <string>

namespace Swig {

class DirectorException : public std::exception {
public:
    DirectorException(PyObject* error, const char* hdr = "", const char* msg = "");
    ~DirectorException() noexcept override = default;
    const char* what() const noexcept override { return swig_msg.c_str(); }
    static void raise(const char* msg) { throw DirectorException(PyExc_RuntimeError, msg); }

protected:
    std::string swig_msg;
};

class DirectorTypeMismatchException : public DirectorException {
public:
    DirectorTypeMismatchException(PyObject* error, const char* msg = "")
        : DirectorException(error, "SWIG director type mismatch", msg) {}
    DirectorTypeMismatchException(const char* msg = "")
        : DirectorException(PyExc_TypeError, "SWIG director type mismatch", msg) {}
    static void raise(PyObject* error, const char* msg) { throw DirectorTypeMismatchException(error, msg); }
    static void raise(const char* msg) { throw DirectorTypeMismatchException(msg); }
};

class DirectorMethodException : public DirectorException {
public:
    DirectorMethodException(const char* msg = "")
        : DirectorException(PyExc_RuntimeError, "SWIG director method error.", msg) {}
    static void raise(const char* msg) { throw DirectorMethodException(msg); }
};

class DirectorPureVirtualException : public DirectorException {
public:
    DirectorPureVirtualException(const char* msg = "")
        : DirectorException(PyExc_RuntimeError, "SWIG director pure virtual method called", msg) {}
    static void raise(const char* msg) { throw DirectorPureVirtualException(msg); }
};

class Director {
public:
    // Called with or without the interpreter lock. The director refers to its
    // Python object weakly: the proxy that owns the director normally keeps
    // the object alive, but nothing stops a program from building a director
    // around an object that then dies; the director sees it gone instead of
    // calling into freed memory. An object that takes no weak reference is
    // held strongly.
    explicit Director(PyObject* self);
    virtual ~Director();

    // The Python object, null once it is gone. Call with the lock held.
    PyObject* swig_get_self() const {
        if (!swig_weak) return swig_self;
        PyObject* self = PyWeakref_GetObject(swig_weak);
        return self == Py_None ? nullptr : self;
    }
    bool swig_self_gone() const { return swig_weak && PyWeakref_GetObject(swig_weak) == Py_None; }
    // Hands the Python object to the native side: from now on the director
    // keeps it alive until the director is destroyed. Call with the lock held.
    void swig_disown() const {
        if (!swig_disown_flag && swig_get_self()) {  // a gone object has nothing to keep alive
            swig_disown_flag = true;
            swig_incref();
        }
    }
    void swig_incref() const {
        if (swig_disown_flag) Py_INCREF(swig_self);
    }
    void swig_decref() const;

private:
    PyObject* swig_self;
    PyObject* swig_weak = nullptr;  // weak reference to swig_self; null when it is held strongly
    mutable bool swig_disown_flag;
};

}  // namespace Swig

namespace swig {

// Holds one Python reference; releases it under the interpreter lock.
class SwigPtr_PyObject {
protected:
    PyObject* _obj;

public:
    SwigPtr_PyObject() : _obj(nullptr) {}
    SwigPtr_PyObject(const SwigPtr_PyObject& item);
    SwigPtr_PyObject(PyObject* obj, bool initial_ref = true);
    SwigPtr_PyObject& operator=(const SwigPtr_PyObject& item);
    ~SwigPtr_PyObject() noexcept(false);  // may ask for the interpreter lock (see lock.h)
    operator PyObject*() const { return _obj; }
    PyObject* operator->() const { return _obj; }
};

struct SwigVar_PyObject : SwigPtr_PyObject {
    SwigVar_PyObject(PyObject* obj = nullptr) : SwigPtr_PyObject(obj, false) {}
    SwigVar_PyObject& operator=(PyObject* obj);
    operator PyObject*() const { return _obj; }
};

}  // namespace swig

// ---------------------------------------------------------------------------
// Forwarding: a director's virtual method calls the Python method of the same
// name. The generated override fills one slot per parameter and names its
// DirectorMethod row; everything else happens here.
namespace rt {

// How one parameter crosses to Python: as a result of its kind would (R_SIZE,
// R_LONG, R_BOOL from the slot's number, R_STDSTR from a borrowed std::string,
// R_OBJ from the object's address: borrowed, or an owned copy made by `copy`).
struct DirectorArg {
    uint8_t rkind;
    uint8_t own;
    uint16_t type;
    void* (*copy)(const void*);
};

struct DirectorMethod {
    const char* cls;     // the Python-facing class, for the "self uninitialized" text
    const char* name;    // the Python method called
    uint8_t nargs;
    const DirectorArg* args;
    const Arg* result;   // how the Python result converts back; null for void
};

template <class T>
void* copy_object(const void* p) {
    return new T(*static_cast<const T*>(p));
}

// A void method. The call is skipped when Python can no longer be entered or
// the Python object is being destroyed; a Python failure is thrown back to
// the SDK's caller as a director method exception.
void director_call(const Swig::Director* d, const DirectorMethod& m, const Slot* args);

// A method with a result: the converted result is in `value` (objects by
// address, valid while this lives); the interpreter lock is held until this
// is destroyed, so the caller copies the result out first. When Python cannot
// be entered the SDK's abort error is thrown; a result of the wrong type is a
// director type-mismatch exception.
class DirectorResult {
public:
    DirectorResult(const Swig::Director* d, const DirectorMethod& m, const Slot* args);
    ~DirectorResult() noexcept(false);
    DirectorResult(const DirectorResult&) = delete;
    DirectorResult& operator=(const DirectorResult&) = delete;
    Slot value;

private:
    PythonLock entry_{Take::callback};
    PyObject* result_ = nullptr;
    size_t mark_ = 0;
};

// Constructors of director classes (called without the interpreter lock).
// None builds the plain class (a copy of `other` when given); any other
// object a director around it.
template <class Base, class D>
Base* make_director(PyObject* self, const Base* other = nullptr) {
    if (self == Py_None) return other ? new Base(*other) : new Base();
    return other ? new D(self, *other) : new D(self);
}

// A class with pure virtual methods: only a Python subclass can be built.
template <class D>
D* make_abstract_director(PyObject* self) {
    if (self == Py_None) throw PythonError{PyExc_RuntimeError, "accessing abstract class or protected constructor"};
    return new D(self);
}

// disown_X: from now on the director keeps its Python object alive (lock held).
template <class Base>
void disown(Base* p) {
    if (auto* d = p ? dynamic_cast<Swig::Director*>(p) : nullptr) d->swig_disown();
}

// True when a method wrapper was called on the director's own Python object
// (an override calling the class's method on itself): the SDK's implementation
// runs then, not the virtual method.
template <class T>
bool is_upcall(const Slot* args, int nargs) {
    auto* d = dynamic_cast<const Swig::Director*>(static_cast<T*>(args[0].p));
    return d && d->swig_get_self() == called_with(args, nargs);
}


}  // namespace rt
