// The lock check of the tests: hooks on the interpreter's allocators that stop
// the process when Python memory (objects and the interpreter's own blocks) is
// allocated, resized or freed on a thread that does not hold the interpreter lock.
#pragma once

namespace testmod {

// Installs the hooks on PyMem_* and PyObject_* (once; later calls do nothing).
// True when they are in place. Called with the interpreter lock held.
bool lock_check_install();

// Whether the hooks are in place.
bool lock_check_installed();

// Allocates and frees a block of Python memory as called: the wrapper
// releases the interpreter lock around it, so with the hooks in place the
// process stops with the check's message; without them it does nothing. For
// the test of the check.
void allocate_without_lock();

}  // namespace testmod
