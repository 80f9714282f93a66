// The one interpreter a module of the runtime starts in (see interpreter.cpp).
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rt {

// The first step of a module's start-up (the lock held): 0 in the interpreter
// the module first started in, however often start-up runs there (an import
// after the module left sys.modules, also inside an exit function); -1 with
// ImportError set in any other interpreter of the process (one initialised
// after that one was finalised, or a sub-interpreter).
int claim_interpreter(const char* module);

}  // namespace rt
