// Arrays over blocks of the module's own, and the fields of arrays given to it.
#include <cstdlib>

#include "numpy_helpers.h"

#define PY_ARRAY_UNIQUE_SYMBOL PyQuor_ARRAY_API
#define NO_IMPORT_ARRAY
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

namespace rt {

// The helpers' own numbering (numpy_helpers.h, which does not include NumPy) is NumPy's.
constexpr bool same_number(int ours, int numpy) { return ours == numpy; }
static_assert(same_number(NPY_INT8_CODE, NPY_BYTE) && same_number(NPY_UBYTE_CODE, NPY_UBYTE) &&
                  same_number(NPY_UINT16_CODE, NPY_USHORT) && same_number(NPY_INT_CODE, NPY_INT) &&
                  same_number(NPY_FLOAT32_CODE, NPY_FLOAT),
              "type numbers of the element types");

void* array_block(size_t size) { return std::malloc(size ? size : 1); }

PyObject* array_over_block(int typenum, int nd, const int64_t* dims, const int64_t* strides, void* block,
                           bool writeable) {
    static_assert(sizeof(npy_intp) == sizeof(int64_t), "64-bit array sizes");
    PyArray_Descr* descr = PyArray_DescrFromType(typenum);  // the array takes this reference
    PyObject* arr = descr ? PyArray_NewFromDescr(&PyArray_Type, descr, nd, (npy_intp*)dims, (npy_intp*)strides,
                                                 block, writeable ? NPY_ARRAY_WRITEABLE : 0, nullptr)
                          : nullptr;
    if (!arr) {
        std::free(block);
        return nullptr;
    }
    PyArray_ENABLEFLAGS((PyArrayObject*)arr, NPY_ARRAY_OWNDATA);
    return arr;
}

ArrayView array_view(PyObject* obj) {
    PyArrayObject* a = (PyArrayObject*)obj;
    ArrayView v;
    v.data = PyArray_DATA(a);
    v.nbytes = (int64_t)PyArray_NBYTES(a);
    v.typenum = PyArray_TYPE(a);
    v.c_contiguous = PyArray_IS_C_CONTIGUOUS(a);
    v.native_order = PyArray_ISNOTSWAPPED(a);
    return v;
}

}  // namespace rt
