// The interpreter lock, taken from C++ one way only. This header and lock.cpp
// are the only places that call the interpreter's lock functions; everything
// else (the call loop, directors, node callbacks, array making, statistics,
// event delivery, waits) goes through what they declare.
//
// The end of the program, in two stages.
//
// 1. The module's exit hook (an atexit function) has run; the interpreter is
//    still whole, and the program's later exit functions may still wait for
//    its threads. The module ends no thread now. It refuses: on any thread
//    but the one ending the program, a call of a row (the call loop's run)
//    or of a hand-written function that releases the lock (without_lock)
//    fails with RuntimeError (REFUSAL_TEXT) before it starts any work (a
//    destroy, which only gives an object back, still runs); and no callback
//    into Python starts. A callback already running when the hook began is the
//    exception: the hook waits for it, two seconds at most, and its calls
//    run meanwhile. One still running after that wait is refused like any
//    other thread (a failure of the callback with the refusal is not
//    reported as its failure: it is skipped, as a callback that never
//    started), and the hook waits up to one second more for such callbacks
//    to return. What a refused thread had already started completes: an SDK
//    call returns and takes the lock back, a step of it that needs Python
//    gets the lock. So a refused thread's Python code unwinds, and a later
//    exit function can join it.
//
// 2. The interpreter finalises. It ends every thread but its own at that
//    thread's next request for the lock (its daemon threads, a callback still
//    running): a forced unwinding from the request to the start of the
//    thread, no C++ exception, without the lock. The module asks nothing of
//    it any more: a thread taking the lock back after an SDK call ends there
//    itself, touching nothing of the interpreter (which may be gone); a step
//    that needs Python throws ProgramEnding, and the call loop ends the thread
//    where it would take the lock back; a callback is skipped.
//
// Every frame that can lie between a request for the lock and the start of a
// thread keeps three rules, so that the unwinding of stage 2 passes it:
// - Nothing inside a catch handler, and nothing while a C++ exception unwinds
//   the stack, requests the lock or calls what may (gives back a Python
//   object, a proxy's destroy, a callback, a director call): the C++ runtime
//   terminates the process when a forced unwinding reaches a handler while
//   another exception is being handled, or leaves a destructor that an
//   unwinding runs. Such work is done once the handler has ended (caught()
//   hands over what was thrown). With PYQUOR_UNWIND_CHECK=1 in the
//   environment at start-up (every test run sets it), a request that breaks
//   this rule stops the process with the native stack.
// - A destructor touches Python objects only while its thread holds the lock;
//   on an unwinding without it, it leaves them (what is left at the end of the
//   program is not a leak that matters).
// - A destructor that may request the lock, or run Python code, is
//   noexcept(false): a noexcept frame terminates the unwinding. The one kind
//   that cannot be, a director's (it overrides an SDK class's noexcept
//   destructor), requests the lock only as a callback does: refused once the
//   program ends and waited for by the exit hook when admitted before, so
//   never where a thread is ended. No catch (...) keeps the unwinding
//   (caught() and the SDK's handlers pass it on), and what a frame holds of
//   its own (an SDK lock, a delivery in progress, a grant, a call's count) is
//   given back by a destructor that touches nothing of Python without the
//   lock.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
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

// The thread state that holds the lock now, null when none does; read
// without the lock. A thread that recorded its own state while it held the
// lock tells by this whether it still does.
inline PyThreadState* lock_holder() {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked();
#else
    return _PyThreadState_UncheckedGet();
#endif
}

namespace detail {
extern std::atomic<bool> closing_flag;  // set by the exit hook, never cleared
bool refused_here();
}  // namespace detail

// This thread may start no new work of the module (stage 1 above): the exit
// hook has run and this thread is neither the one ending the program nor
// inside a callback the hook still waits for. One relaxed load until then.
inline bool refused() {
    return detail::closing_flag.load(std::memory_order_relaxed) && detail::refused_here();
}

// The text of the refusal's RuntimeError.
extern const char* const REFUSAL_TEXT;

// Sets the refusal's RuntimeError (the lock held); returns null.
PyObject* refuse_call();

// Whether the pending Python error (the lock held) is the refusal this
// thread last raised, unchanged: a callback that fails with it was refused,
// not failed.
bool refusal_pending();

// Gives the lock up for a stretch of C++ (an SDK call, a wait); take it back
// with lock_back.
inline PyThreadState* release_lock() { return PyEval_SaveThread(); }

// Takes the lock back after release_lock(). Once the interpreter finalises, a
// thread other than the one ending the program ends here instead, without
// the lock (its stack unwinds as the interpreter's own end of such threads
// does). So call it outside noexcept functions and catch handlers.
void lock_back(PyThreadState* save);

// What the lock is taken for.
enum class Take : uint8_t {
    // A step that needs Python, on a thread running a call: refused once the
    // interpreter finalises (to every thread but the one ending the program).
    work,
    // A callback into Python code: refused to every thread once the program
    // ends; counted among the grants the exit hook waits for.
    callback,
};

// Thrown, without the lock, by a step of a call refused the lock once the
// interpreter finalises (CallLock); the call loop ends the thread.
struct ProgramEnding {};

// The lock for a scope, on a thread that may or may not hold it (nothing is
// taken when it does). Check held(): false means the program is ending and
// this thread may touch nothing of Python. Given back when the scope ends.
// The request may end the thread once the interpreter finalises (see above):
// the constructor and destructor let that unwinding pass, and so must every
// frame below them. A request made while the thread unwinds from such an end
// (a destructor on the way out) is refused, as every request of such a
// thread is once the interpreter finalises (and none is made: the hostile
// harness counts the requests a thread makes after its end).
class PythonLock {
public:
    explicit PythonLock(Take take = Take::work);
    // Giving the lock back may delete the thread's state, whose objects may
    // run Python code (and so be where the thread ends).
    ~PythonLock() noexcept(false);
    PythonLock(const PythonLock&) = delete;
    PythonLock& operator=(const PythonLock&) = delete;
    bool held() const { return how_ != REFUSED; }
    void release();  // gives the lock back before the scope ends

private:
    enum : uint8_t { REFUSED, HAD, TOOK, RESTORED };
    uint8_t how_ = REFUSED;
    bool counted_ = false;  // a callback's grant: counted among those the exit hook waits for
    PyGILState_STATE state_{};
};

// The lock for a step of a call (code run by a thunk without the lock):
// throws ProgramEnding where a PythonLock is refused.
class CallLock : public PythonLock {
public:
    CallLock();
};

// Registers the exit hook with Python's atexit, notes the main thread and
// reads the unwind check's switch (once per module; call during the module's
// start-up).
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
