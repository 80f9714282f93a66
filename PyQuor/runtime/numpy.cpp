/*
 * Loads NumPy's C interface table at start-up and provides helpers that turn Python objects into
 * C-contiguous arrays of a wanted element type and check their shapes. import_numpy runs
 * load_numpy_api, which fills PyArray_API; is_array reads that table and stays false until it is
 * set. obj_to_array_contiguous_allow_conversion chains a type-conversion step and a contiguity
 * step, and reports through is_new_object whether the caller must release the array it gets back.
 * require_dimensions and require_size then check the result, leaving a TypeError set on a
 * mismatch.
 */
#include "numpy_helpers.h"

// Without NO_IMPORT_ARRAY this file defines the PyArray_API table that ndarray.cpp only declares.
#define PY_ARRAY_UNIQUE_SYMBOL PyQuor_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <string>

namespace rt {

// The interface level this module is built for; checked against what the
// installed NumPy reports at import.
static const unsigned int kAbiVersion = 0x1000009;
static const unsigned int kFeatureVersion = 0xc;

// The checks of NumPy's C interface, each failure with its own error.
static int load_numpy_api() {
    PyObject* numpy = PyImport_ImportModule("numpy.core.multiarray");
    if (!numpy) return -1;
    PyObject* c_api = PyObject_GetAttrString(numpy, "_ARRAY_API");
    Py_DECREF(numpy);
    if (!c_api) {
        // Another failure of the look-up (no memory) stays what it is.
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_SetString(PyExc_AttributeError, "_ARRAY_API not found");
        return -1;
    }
    if (!PyCapsule_CheckExact(c_api)) {
        PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is not PyCapsule object");
        Py_DECREF(c_api);
        return -1;
    }
    PyArray_API = (void**)PyCapsule_GetPointer(c_api, nullptr);
    Py_DECREF(c_api);
    if (!PyArray_API) {
        PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is NULL pointer");
        return -1;
    }
    // The ABI version must match exactly, while the feature version below only needs to be at
    // least this module's, so a newer NumPy with the same ABI is accepted.
    unsigned int abi = PyArray_GetNDArrayCVersion();
    if (abi != kAbiVersion) {
        PyErr_Format(PyExc_RuntimeError, "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                     kAbiVersion, abi);
        return -1;
    }
    unsigned int feature = PyArray_GetNDArrayCFeatureVersion();
    if (feature < kFeatureVersion) {
        PyErr_Format(PyExc_RuntimeError, "module compiled against API version 0x%x but this version of numpy is 0x%x",
                     kFeatureVersion, feature);
        return -1;
    }
    int st = PyArray_GetEndianness();
    if (st == NPY_CPU_UNKNOWN_ENDIAN) {
        PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as unknown endian");
        return -1;
    }
    // Only a little-endian runtime is accepted.
    if (st != NPY_CPU_LITTLE) {
        PyErr_SetString(PyExc_RuntimeError,
                        "FATAL: module compiled as little endian, but detected different endianness at runtime");
        return -1;
    }
    return 0;
}

// The pending error, normalised and carrying its traceback.
static PyObject* take_error() {
    // Returns an owned reference to the exception value, or null when no error was pending; the
    // type and traceback references are dropped once the traceback is attached to the value.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value;
}

int import_numpy() {
    if (load_numpy_api() == 0) return 0;
    // The step's error becomes the cause of the ImportError.
    PyObject* cause = take_error();
    PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
    PyObject* error = take_error();
    // Reached when fetching the just-set ImportError yields no value.
    if (!error) {
        Py_XDECREF(cause);
        PyErr_NoMemory();
        return -1;
    }
    if (cause) PyException_SetCause(error, cause);  // takes the reference
    // The chained error is printed to standard error before being restored as the pending error;
    // PyErr_Restore steals the new type reference and the error, and the traceback argument is
    // null because it already sits on the value.
    PyErr_Display(reinterpret_cast<PyObject*>(Py_TYPE(error)), error, nullptr);
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(error))), error, nullptr);
    return -1;
}

bool is_array(PyObject* obj) { return PyArray_API && obj && PyArray_Check(obj); }

const char* pytype_string(PyObject* py_obj) {
    if (py_obj == nullptr) return "C NULL value";
    if (py_obj == Py_None) return "Python None";
    // Callables are tested first, so any callable object reports "callable" whatever its other
    // type.
    if (PyCallable_Check(py_obj)) return "callable";
    if (PyBytes_Check(py_obj)) return "string";
    if (PyLong_Check(py_obj)) return "int";
    if (PyFloat_Check(py_obj)) return "float";
    if (PyDict_Check(py_obj)) return "dict";
    if (PyList_Check(py_obj)) return "list";
    if (PyTuple_Check(py_obj)) return "tuple";
    return "unknown type";
}

static PyObject* obj_to_array_allow_conversion(PyObject* input, int typecode, int* is_new_object) {
    PyObject* ary = nullptr;
    // NPY_NOTYPE accepts an array of any element type unchanged.
    if (is_array(input) &&
        (typecode == NPY_NOTYPE || PyArray_EquivTypenums(PyArray_TYPE((PyArrayObject*)input), typecode))) {
        ary = input;
        *is_new_object = 0;
    } else {
        // An array of another integer type converts element by element, as a
        // list of small ints does; NumPy's safe-cast rule alone would refuse it.
        int flags = NPY_ARRAY_DEFAULT;
        if (is_array(input) && PyArray_ISINTEGER((PyArrayObject*)input)) flags |= NPY_ARRAY_FORCECAST;
        // PyArray_FromAny consumes the descriptor reference.
        ary = PyArray_FromAny(input, PyArray_DescrFromType(typecode), 0, 0, flags, nullptr);
        *is_new_object = 1;
    }
    return ary;
}

static PyObject* make_contiguous(PyObject* ary, int* is_new_object) {
    // An already contiguous array is handed back as is, with no new reference.
    if (PyArray_IS_C_CONTIGUOUS((PyArrayObject*)ary)) {
        *is_new_object = 0;
        return ary;
    }
    PyArrayObject* a = (PyArrayObject*)ary;
    PyArray_Descr* descr = PyArray_DESCR(a);
    // The descriptor is borrowed from the array and FromAny consumes one reference, hence the
    // increment.
    Py_INCREF(descr);
    PyObject* result = PyArray_FromAny(ary, descr, 0, 0, NPY_ARRAY_DEFAULT | NPY_ARRAY_ENSUREARRAY, nullptr);
    *is_new_object = 1;
    return result;
}

PyObject* obj_to_array_contiguous_allow_conversion(PyObject* input, int typecode, int* is_new_object) {
    int is_new1 = 0, is_new2 = 0;
    PyObject* ary1 = obj_to_array_allow_conversion(input, typecode, &is_new1);
    if (!ary1) {
        *is_new_object = is_new1;
        return nullptr;
    }
    PyObject* ary2 = make_contiguous(ary1, &is_new2);
    // When both steps made arrays, the intermediate is released. When only the first did, ary2 is
    // ary1 and its reference passes to the caller: a list input gives is_new1 1 and is_new2 0, so
    // the result is ary1 with is_new_object 1.
    if (is_new1 && is_new2) Py_DECREF(ary1);
    *is_new_object = is_new1 || is_new2;
    return ary2;
}

int require_dimensions(PyObject* ary, int exact_dimensions) {
    int nd = PyArray_NDIM((PyArrayObject*)ary);
    if (nd == exact_dimensions) return 1;
    PyErr_Format(PyExc_TypeError, "Array must have %d dimensions.  Given array has %d dimensions", exact_dimensions,
                 nd);
    return 0;
}

int require_size(PyObject* ary, npy_intp_t* size, int n) {
    PyArrayObject* a = (PyArrayObject*)ary;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
        if (size[i] != -1 && size[i] != PyArray_DIM(a, i)) ok = false;
    if (ok) return 1;
    std::string want = "[", have = "[";
    for (int i = 0; i < n; ++i) want += (size[i] == -1 ? std::string("*") : std::to_string(size[i])) + ",";
    for (int i = 0; i < PyArray_NDIM(a); ++i) have += std::to_string(PyArray_DIM(a, i)) + ",";
    // The trailing comma becomes the closing bracket: sizes {-1, 3} against a 5x4 array give
    // "[*,3]" and "[5,4]".
    want.back() = ']';
    have.back() = ']';
    PyErr_Format(PyExc_TypeError, "Array must have shape of %s.  Given array has shape of %s", want.c_str(),
                 have.c_str());
    return 0;
}

PyObject* new_u8_array(long long n) {
    if (n < 0) {
        PyErr_SetString(PyExc_ValueError, "negative dimensions are not allowed");
        return nullptr;
    }
    // Zero-filled: bytes the SDK does not write read as 0, never as old memory.
    npy_intp dims[1] = {(npy_intp)n};
    // PyArray_ZEROS sets the Python error itself when allocation fails.
    return PyArray_ZEROS(1, dims, NPY_UBYTE, 0);
}

// No type check is made: arr must already be a NumPy array.
void* array_data(void* arr) { return PyArray_DATA((PyArrayObject*)arr); }
int64_t array_length(void* arr) { return (int64_t)PyArray_DIM((PyArrayObject*)arr, 0); }

}  // namespace rt
