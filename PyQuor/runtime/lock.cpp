// The interpreter lock taken back by threads that released it for an SDK
// call or a wait, also while the interpreter finalises.
//
// Once the interpreter finalises, a thread other than the one ending it that
// asks for the lock is ended by the interpreter inside that request: its stack
// unwinds from there (a forced unwinding). A catch (...) that takes such an
// unwinding and does not pass it on, or a noexcept frame it meets, aborts the
// process. So the lock is taken back outside catch handlers and noexcept
// functions only, and threads that need not take it while the interpreter
// finalises do not ask for it.
#include <pthread.h>

#include <atomic>

#include "runtime.h"

namespace rt {

namespace {

// The interpreter's main thread, noted at the module's start-up: the
// interpreter's own test needs the lock, this one is asked without it.
std::atomic<unsigned long> g_main_thread{0};

// The interpreter's thread identifier is the thread's pthread_t (asked here
// without the interpreter's call).
bool on_main_thread() {
    return static_cast<unsigned long>(pthread_self()) == g_main_thread.load(std::memory_order_relaxed);
}

}  // namespace

int note_main_thread() {
    if (_PyOS_IsMainThread()) {
        g_main_thread.store(PyThread_get_thread_ident());
        return 0;
    }
    // Imported on another thread: the threading module knows the main one.
    PyObject* threading = PyImport_ImportModule("threading");
    PyObject* main = threading ? PyObject_CallMethod(threading, "main_thread", nullptr) : nullptr;
    PyObject* ident = main ? PyObject_GetAttrString(main, "ident") : nullptr;
    unsigned long value = ident ? PyLong_AsUnsignedLong(ident) : 0;
    Py_XDECREF(ident);
    Py_XDECREF(main);
    Py_XDECREF(threading);
    if (PyErr_Occurred()) return -1;
    g_main_thread.store(value);
    return 0;
}

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsInitialized() || Py_IsFinalizing();
#else
    return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

bool lock_held() {
#if PY_VERSION_HEX >= 0x030D0000
    PyThreadState* current = PyThreadState_GetUnchecked();
#else
    PyThreadState* current = _PyThreadState_UncheckedGet();
#endif
    return current && current == PyGILState_GetThisThreadState();
}

void lock_back(PyThreadState* save) {
    // The thread that ends the interpreter runs on the main thread: it keeps
    // the lock it asks for. Any other thread would be ended inside the request.
    // (The thread is asked first: on the main thread, where most calls run,
    // the call loop's every call then skips the interpreter's two queries.)
    if (!on_main_thread() && finalizing()) PyThread_exit_thread();
    PyEval_RestoreThread(save);
}

// Called by a thunk that waits without the lock. Python runs signal handlers
// on the main thread alone: other threads have nothing to check and do not
// take the lock (which, once the interpreter finalises, would end them inside
// the wait).
void check_signals() {
    if (!on_main_thread()) return;
    PyGILState_STATE state = PyGILState_Ensure();
    int failed = PyErr_CheckSignals();
    PyGILState_Release(state);
    if (failed) throw PendingError{};
}

}  // namespace rt
