// NumPy through its C interface: the import at start-up and the array helpers
// of the buffer arguments. Callers need no NumPy headers.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstdint>

namespace rt {

typedef intptr_t npy_intp_t;
enum { NPY_UBYTE_CODE = 2, NPY_NOTYPE_CODE = 25 };

// Imports NumPy's C interface; returns 0, or -1 with the error set.
int import_numpy();

bool is_array(PyObject* obj);
PyObject* obj_to_array_contiguous_allow_conversion(PyObject* input, int typecode, int* is_new_object);
int require_dimensions(PyObject* ary, int exact_dimensions);
int require_size(PyObject* ary, npy_intp_t* size, int n);
const char* pytype_string(PyObject* py_obj);

// A new one-dimensional unsigned-byte array of n elements, or null with the error set.
PyObject* new_u8_array(long long n);
// Data and length of a one-dimensional array; plain field reads, safe without the lock.
void* array_data(void* arr);
int64_t array_length(void* arr);

}  // namespace rt
