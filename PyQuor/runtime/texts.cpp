// Text and byte services of the call loop (see texts.h).
#include "texts.h"

#include <cstring>


namespace rt {

[[gnu::cold]] static int not_str() {
    PyErr_SetString(PyExc_ValueError, "Input not of type str.");
    return -1;
}

int sdk_string_arg(const char* fname, const Arg& a, int pos, PyObject* obj, bool path, Slot& out, void*& cleanup) {
    const char* text;
    Py_ssize_t size;
    if (PyBytes_Check(obj)) {
        text = PyBytes_AS_STRING(obj);
        size = PyBytes_GET_SIZE(obj);
    } else if (PyUnicode_Check(obj)) {
        // The UTF-8 form is kept by the str object: no copy of our own.
        text = PyUnicode_AsUTF8AndSize(obj, &size);
        if (!text) {
            PyErr_Clear();
            return not_str();
        }
    } else {
        return not_str();
    }
    // A file name cut at a NUL would name another file.
    if (path && memchr(text, 0, static_cast<size_t>(size))) {
        PyErr_Format(PyExc_ValueError, "embedded null character in method '%s', argument %d of type '%s'", fname,
                     pos, a.decl);
        return -1;
    }
    // The argument tuple keeps the object, and so the text, for the call.
    (void)cleanup;
    out.s = text;
    return 0;
}

int sized_text_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup) {
    char* text = nullptr;
    size_t size = 0;
    int alloc = 0;
    int res = as_char_ptr_and_size(obj, &text, &size, &alloc);
    if (res != OK) return arg_error(fname, res, pos, a.decl), -1;
    out.str = nullptr;
    if (text) {
        // A holder's char * carries no length: its text ends at its NUL.
        auto* s = new std::string(text, alloc == NEWOBJ ? size - 1 : strlen(text));
        out.str = s;
        cleanup = s;
    }
    if (alloc == NEWOBJ) delete[] text;
    return 0;
}

bool check_buffer(PyObject* obj) { return obj == Py_None || PyObject_CheckBuffer(obj); }

int buffer_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup) {
    out.p = nullptr;
    if (obj == Py_None) return 0;
    if (!PyObject_CheckBuffer(obj)) return arg_error(fname, ERR_TYPE, pos, a.decl), -1;
    auto* view = new Py_buffer;
    if (PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) != 0) {
        delete view;
        return -1;
    }
    out.p = view;
    cleanup = view;
    return 0;
}

void release_buffer(void* view) {
    auto* v = static_cast<Py_buffer*>(view);
    PyBuffer_Release(v);
    delete v;
}

const void* buffer_data(const void* view) { return view ? static_cast<const Py_buffer*>(view)->buf : nullptr; }

uint64_t text_count(const std::string* text, uint64_t count, const char* message) {
    if (count > (text ? text->size() : 0)) throw PythonError{PyExc_OverflowError, message};
    return count;
}

uint64_t buffer_count(const void* view, uint64_t count, const char* message) {
    uint64_t have = view ? static_cast<uint64_t>(static_cast<const Py_buffer*>(view)->len) : 0;
    if (count > have) throw PythonError{PyExc_OverflowError, message};
    return count;
}

}  // namespace rt
