// List results of the call loop (see lists.h).
#include "lists.h"

#include <cstring>

namespace rt {

namespace {

// One borrowed proxy per element, in the list's order; a null element is None.
template <class List>
PyObject* pointer_list(void* p, swig_type_info* element) {
    std::unique_ptr<List> list(static_cast<List*>(p));
    size_t n = list->size();
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(n));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        PyObject* item = new_pointer_obj((*list)[i], element, 0);
        if (!item) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), item);
    }
    return out;
}

}  // namespace

PyObject* node_list(void* list, swig_type_info* element) {
    return pointer_list<Quorvane::GenApi::node_vector>(list, element);
}

PyObject* value_list(void* list, swig_type_info* element) {
    return pointer_list<Quorvane::GenApi::value_vector>(list, element);
}

PyObject* string_list(void* p) {
    std::unique_ptr<Quorvane::GenICam::gcstring_vector> list(static_cast<Quorvane::GenICam::gcstring_vector*>(p));
    size_t n = list->size();
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(n));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        const char* text = (*list)[i].c_str();
        PyObject* item = from_sdk_text(text, strlen(text));
        if (!item) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), item);
    }
    return out;
}

}  // namespace rt
