// The interpreter lock, taken from C++ one way only. This header and lock.cpp
// are the only places that call the interpreter's lock functions; everything
// else (the call loop, directors, node callbacks, array making, statistics,
// event delivery, waits) goes through what they declare.
//
// Once the program ends (the module's exit hook has run, or the interpreter
// is finalising), a thread other than the one ending it may no longer take
// the lock: the interpreter would end it inside the request, or, once it has
// finished, crash in it. Such a thread is refused here instead, before it
// touches anything of Python, and finishes without the lock:
// - a step of a call that needs Python (an array, an error, a reference)
//   throws ProgramEnding, and the call loop then ends the thread;
// - the call loop taking the lock back after an SDK call ends the thread;
// - a callback into Python is skipped (held() is false).
//
// A callback (or a call made inside one) is the exception: a thread granted
// the lock before the end began keeps the right to it until it gives it back,
// and the exit hook waits for it, two seconds at most. A callback still
// running after that wait (a handler that loops, or copies frames for longer)
// loses the right: its thread ends at its next request (the call loop taking
// the lock back after an SDK call, a step that needs Python), as above, and
// the exit hook waits up to one second more for such threads to end. A
// callback that asks for nothing meanwhile (Python code that calls nothing of
// the module) runs on until the interpreter finalises, which ends its thread
// at its next request for the lock, as it ends its own daemon threads.
//
// Either way the thread's stack unwinds from the request to the start of the
// thread (a forced unwinding, no C++ exception): through the interpreter,
// this module and the SDK, without the lock. So every frame that can lie
// between a request for the lock and the start of a thread lets that
// unwinding pass: none is noexcept (a destructor that may ask for the lock, or
// run Python code that may, says noexcept(false)), no catch (...) keeps it
// (see caught() and the SDK's handlers), and what a frame holds (an SDK lock,
// a delivery in progress, a grant, a call's count) is given back by a
// destructor that touches nothing of Python without the lock. The thread
// ends there, and nothing else does: the program exits with its own status.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace rt {

// The interpreter is finalising (or gone).
bool finalizing();
// The program is ending: the exit hook has run or the interpreter is finalising.
bool closing();
// This thread holds the interpreter lock. Safe to ask at any time, also
// without the lock and after the interpreter has gone.
bool lock_held();
// This thread has a Python thread state (it runs Python code, or did).
bool python_thread();

// Gives the lock up for a stretch of C++ (an SDK call, a wait); take it back
// with lock_back.
inline PyThreadState* release_lock() { return PyEval_SaveThread(); }

// Takes the lock back after release_lock(). A thread that may no longer have
// it ends here instead, without the lock (its stack unwinds as the
// interpreter's own end of such threads does), and so may a thread inside a
// grant once the interpreter finalises. So call it outside noexcept functions
// and catch handlers that keep what passes them.
void lock_back(PyThreadState* save);

// What the lock is taken for.
enum class Take : uint8_t {
    // A step that needs Python: once the program ends, refused to every thread
    // but the one ending it, and but one inside a callback until the exit
    // hook's wait is over.
    work,
    // A callback into Python code: refused to every thread once the program ends.
    callback,
};

// Thrown, without the lock, by a step of a call refused the lock at the end
// of the program (CallLock); the call loop ends the thread.
struct ProgramEnding {};

// The lock for a scope, on a thread that may or may not hold it (nothing is
// taken when it does). Check held(): false means the program is ending and
// this thread may touch nothing of Python. Given back when the scope ends.
// The request may end the thread (see above): the constructor lets that
// unwinding pass, and so must every frame below it. A request made while the
// thread unwinds from one the interpreter never returned from (a destructor
// on the way out) is refused.
class PythonLock {
public:
    explicit PythonLock(Take take = Take::work);
    ~PythonLock();
    PythonLock(const PythonLock&) = delete;
    PythonLock& operator=(const PythonLock&) = delete;
    bool held() const { return how_ != REFUSED; }
    void release();  // gives the lock back before the scope ends

private:
    enum : uint8_t { REFUSED, HAD, TOOK, RESTORED };
    uint8_t how_ = REFUSED;
    bool counted_ = false;  // counted among the grants the exit hook waits for
    PyGILState_STATE state_{};
};

// The lock for a step of a call (code run by a thunk without the lock):
// throws ProgramEnding where a PythonLock is refused.
class CallLock : public PythonLock {
public:
    CallLock();
};

// Registers the exit hook with Python's atexit and notes the main thread
// (once per module; call during the module's start-up).
int install_exit_hook();

// For tests: when set, called by a callback's request between its look at the
// closing flag and its request for the lock, to hold it there while the
// program ends.
extern void (*entry_pause)();

// For a thunk that waits (called without the interpreter lock): on the main
// thread, takes the lock back for a moment to run Python's signal handlers
// (Ctrl-C), and throws PendingError when one raised; other threads run none.
void check_signals();

}  // namespace rt
