// NumPy through its C interface: the import at start-up and the array helpers
// of the buffer arguments. Callers need no NumPy headers.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstdint>

namespace rt {

typedef intptr_t npy_intp_t;
enum { NPY_UBYTE_CODE = 2, NPY_NOTYPE_CODE = 25 };

// Imports NumPy's C interface at a module's start-up; returns 0, or -1 with
// ImportError "numpy.core.multiarray failed to import" set, whose cause is the
// error of the step that failed (printed to standard error first).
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

// ---------------------------------------------------------------------------
// Arrays over blocks of the module's own (ndarray.cpp)

// NumPy's type numbers of the element types the module makes and reads.
enum { NPY_INT8_CODE = 1, NPY_UINT16_CODE = 4, NPY_INT_CODE = 5, NPY_FLOAT32_CODE = 11 };

// A block for an array to own: NumPy frees the data of an array that owns it
// with free(), so the block comes from malloc. Never null for a successful
// call (a size of 0 gets one byte); null when memory is short. No lock needed.
void* array_block(size_t size);

// A new array of `nd` dimensions over `block`, which it owns from then on (no
// base object). Not writeable unless asked. Needs the interpreter lock. On
// failure the block is freed and null returned with the Python error set.
PyObject* array_over_block(int typenum, int nd, const int64_t* dims, const int64_t* strides, void* block,
                           bool writeable);

// What a call needs to know of an array it reads: plain field reads of an
// array the caller keeps alive, safe without the lock.
struct ArrayView {
    void* data;
    int64_t nbytes;
    int typenum;
    bool c_contiguous;
    bool native_order;  // elements in the machine's byte order
};
ArrayView array_view(PyObject* arr);

}  // namespace rt
