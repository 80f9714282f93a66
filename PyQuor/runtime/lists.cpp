// List results of the call loop (see lists.h).
#include "lists.h"

#include <cstring>

namespace rt {

namespace {

// A new Python list of one item per element, in the list's order, made by
// `item`; the SDK list is freed either way.
template <class List, class Item>
PyObject* build_list(void* p, Item item) {
    std::unique_ptr<List> list(static_cast<List*>(p));
    size_t n = list->size();
    PyObject* out = PyList_New(static_cast<Py_ssize_t>(n));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        PyObject* o = item((*list)[i]);
        if (!o) {
            Py_DECREF(out);
            return nullptr;
        }
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), o);
    }
    return out;
}

// One borrowed proxy per element; a null element is None.
template <class List>
PyObject* pointer_list(void* p, swig_type_info* element) {
    return build_list<List>(p, [element](auto e) { return new_pointer_obj(e, element, 0); });
}

}  // namespace

PyObject* node_list(void* list, swig_type_info* element) {
    return pointer_list<Quorvane::GenApi::node_vector>(list, element);
}

PyObject* value_list(void* list, swig_type_info* element) {
    return pointer_list<Quorvane::GenApi::value_vector>(list, element);
}

PyObject* string_list(void* list) {
    return build_list<Quorvane::GenICam::gcstring_vector>(list, [](const Quorvane::GenICam::gcstring& s) {
        const char* text = s.c_str();
        return from_sdk_text(text, strlen(text));
    });
}

}  // namespace rt
