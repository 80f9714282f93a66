// Text and byte services of the call loop, shared by every subsystem: SDK
// string arguments (file paths included), texts whose length bounds a count,
// read-only byte buffers, and the checks of counts against them.
#pragma once
#include <cstdint>
#include <string>

#include "runtime.h"

namespace rt {

// SDK string const & (A_GCSTR, A_GCSTR_PATH): bytes are taken as they are,
// str as UTF-8; the slot holds the NUL-terminated text (kept by the object),
// and the typed call makes the temporary SDK string of it for the SDK call
// (on its stack: the SDK string ends at the first NUL). With `path` set a text
// holding a NUL is refused (ValueError "embedded null character in method
// ...", as the file-name texts of A_PATH). Anything else raises ValueError
// "Input not of type str.". Returns 0, or -1 with the error set.
int sdk_string_arg(const char* fname, const Arg& a, int pos, PyObject* obj, bool path, Slot& out, void*& cleanup);

// char const * with its byte length (A_CSTR_SIZED): checked and refused as
// A_CSTR; the slot holds a std::string (null for None) that the call loop frees.
int sized_text_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup);
inline const char* text_of(const std::string* s) { return s ? s->c_str() : nullptr; }

// A read-only bytes-like object (A_BUFFER): the slot holds its buffer view
// (null for None), released by the call loop.
bool check_buffer(PyObject* obj);
int buffer_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup);
void release_buffer(void* view);
const void* buffer_data(const void* view);

// A count that must not exceed what the text or buffer given before it holds:
// returns it, or throws PythonError (OverflowError with `message`), which the
// call loop raises before the SDK is reached. Called inside the typed call.
uint64_t text_count(const std::string* text, uint64_t count, const char* message);
uint64_t buffer_count(const void* view, uint64_t count, const char* message);

}  // namespace rt
