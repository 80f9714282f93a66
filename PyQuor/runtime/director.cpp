#include "director.h"

#include "runtime.h"

namespace Swig {

DirectorException::DirectorException(PyObject* error, const char* hdr, const char* msg) : swig_msg(hdr) {
    rt::ThreadBlock block;
    if (msg && msg[0] != '\0') {
        swig_msg += " ";
        swig_msg += msg;
    }
    if (!PyErr_Occurred()) PyErr_SetString(error, swig_msg.c_str());
}

Director::~Director() { swig_decref(); }

void Director::swig_decref() const {
    if (swig_disown_flag) {
        rt::ThreadBlock block;
        Py_DECREF(swig_self);
    }
}

}  // namespace Swig

namespace swig {

SwigPtr_PyObject::SwigPtr_PyObject(const SwigPtr_PyObject& item) : _obj(item._obj) {
    rt::ThreadBlock block;
    Py_XINCREF(_obj);
}

SwigPtr_PyObject::SwigPtr_PyObject(PyObject* obj, bool initial_ref) : _obj(obj) {
    if (initial_ref) {
        rt::ThreadBlock block;
        Py_XINCREF(_obj);
    }
}

SwigPtr_PyObject& SwigPtr_PyObject::operator=(const SwigPtr_PyObject& item) {
    rt::ThreadBlock block;
    Py_XINCREF(item._obj);
    Py_XDECREF(_obj);
    _obj = item._obj;
    return *this;
}

SwigPtr_PyObject::~SwigPtr_PyObject() {
    rt::ThreadBlock block;
    Py_XDECREF(_obj);
}

SwigVar_PyObject& SwigVar_PyObject::operator=(PyObject* obj) {
    rt::ThreadBlock block;
    Py_XDECREF(_obj);
    _obj = obj;
    return *this;
}

}  // namespace swig
