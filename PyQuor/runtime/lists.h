// List results of the call loop, shared by every subsystem: an SDK list that
// the call filled becomes a new Python list (node and feature lists as
// borrowed proxies of the overload's record, string lists as str).
#pragma once
#include <memory>

#include "Quorvane/GenApi/Container.h"
#include "runtime.h"

namespace rt {

// Each takes the list a typed call made (and frees it); null with the Python
// error set when an element cannot be converted.
PyObject* node_list(void* list, swig_type_info* element);
PyObject* value_list(void* list, swig_type_info* element);
PyObject* string_list(void* list);

}  // namespace rt
