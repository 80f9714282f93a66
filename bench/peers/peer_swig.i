// The SWIG peer: the miniature wrapped as SWIG wraps the SDK (smart pointer
// members forwarded through operator->, the interpreter lock released around
// each call, C++ exceptions turned into Python errors).
%module peer_swig
%{
#include "mini.h"
%}
%include <stdint.i>
%include <exception.i>
%exception {
    try {
        $action
    } catch (const std::exception& e) {
        SWIG_exception(SWIG_RuntimeError, e.what());
    }
}
%include "mini.h"
%template(CIntegerPtr) mini::CPointer<mini::IInteger>;
