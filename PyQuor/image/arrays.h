// Image bytes as NumPy arrays and images made from NumPy arrays.
//
// Every routine here runs while its wrapper has released the interpreter
// lock: it reads the image with the SDK's operations, and takes the lock
// itself (per-thread state calls) only to build a Python object. Failures are
// thrown as the SDK's exception, which the wrapper translates.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "sdk_all.h"

namespace pyquor {

// The image's pixels as a new 2-D (height, width) or 3-D (height, width,
// channels) array with the image's own row stride, element type by the
// pixel format's integer type; a private, read-only copy that owns its data.
PyObject* image_ndarray(Quorvane::IImage* image);

// All of the image's bytes as a new 1-D array of one element type (uint8,
// int8, uint16 or float32 by the integer type); a private, read-only copy.
PyObject* image_bytes(Quorvane::IImage* image);

// A new image of the given geometry and pixel format holding a copy of the
// array's pixels. `array` is null when the argument was no NumPy array; the
// array must be C-contiguous, of uint8 or of the pixel format's own element
// type, and hold at least the image's bytes. `wrapper` names the wrapper in
// the exception. No reference to the array is kept: the image owns its copy.
Quorvane::ImagePtr image_from_array(size_t width, size_t height, size_t offsetX, size_t offsetY,
                                    Quorvane::PixelFormatEnums pixelFormat, PyObject* array, const char* wrapper);

// Gives the image new dimensions and a copy of the array's pixels, under the
// same rules; a refused array leaves the image as it was.
void reset_from_array(Quorvane::IImage* image, size_t width, size_t height, size_t offsetX, size_t offsetY,
                      Quorvane::PixelFormatEnums pixelFormat, PyObject* array, const char* wrapper);

}  // namespace pyquor
