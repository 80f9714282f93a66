// Director base: ties a native object whose virtual methods Python overrides to
// its Python object, and the exceptions a director throws when forwarding fails.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <map>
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
    explicit Director(PyObject* self) : swig_self(self), swig_disown_flag(false) {}
    virtual ~Director();
    virtual bool swig_get_inner(const char*) const { return true; }
    virtual void swig_set_inner(const char*, bool) const {}

    PyObject* swig_get_self() const { return swig_self; }
    // Hands the Python object to the native side: from now on the director
    // keeps it alive until the director is destroyed. Call with the lock held.
    void swig_disown() const {
        if (!swig_disown_flag) {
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
    mutable bool swig_disown_flag;
};

// The bookkeeping of director classes: a per-method flag map.
class DirectorInner {
protected:
    bool inner_get(const char* name) const {
        auto it = swig_inner.find(name);
        return it != swig_inner.end() && it->second;
    }
    void inner_set(const char* name, bool v) const { swig_inner[name] = v; }
    mutable std::map<std::string, bool> swig_inner;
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
    ~SwigPtr_PyObject();
    operator PyObject*() const { return _obj; }
    PyObject* operator->() const { return _obj; }
};

struct SwigVar_PyObject : SwigPtr_PyObject {
    SwigVar_PyObject(PyObject* obj = nullptr) : SwigPtr_PyObject(obj, false) {}
    SwigVar_PyObject& operator=(PyObject* obj);
    operator PyObject*() const { return _obj; }
};

}  // namespace swig
