// The interpreter lock, taken from C++ one way only. This header and lock.cpp
// are the only places that call the interpreter's lock functions; everything
// else (the call loop, directors, node callbacks, array making, statistics,
// event delivery, waits) goes through what they declare.
//
// The end of the program, in two stages.
//
// 1. The module's exit hook (an atexit function) has run; the interpreter is
//    still whole, and the program's later exit functions may still wait for
//    its threads. The module ends no thread now. It refuses the threads that
//    existed when the hook began: on such a thread, a call of a row (the
//    call loop's run) or of a hand-written function that releases the lock
//    (without_lock) fails with RuntimeError (REFUSAL_TEXT) before it starts
//    any work (a destroy still runs: it gives an object back, which may
//    finish what the object held, a video file say); and no callback into
//    Python starts on such a thread (events that SDK threads deliver are
//    not handed to Python). Two kinds of thread are not refused: the one
//    ending the program, and threads started since the hook began (by a
//    later exit function, say, that stops cameras in parallel and joins
//    them); their calls, and the callbacks that run on them inside their own
//    calls (a node callback fired by their write), work as before the hook
//    until the interpreter finalises. A callback already running when the
//    hook began is waited for, two seconds at most, and its calls run
//    meanwhile. One still running after that wait is refused like any other
//    thread (a failure of the callback with the refusal is not reported as
//    its failure: it is skipped, as a callback that never started), and the
//    hook waits up to one second more for such callbacks to return. What a
//    refused thread had already started completes: an SDK call returns and
//    takes the lock back, a step of it that needs Python gets the lock. So a
//    refused thread's Python code unwinds, and a later exit function can
//    join it.
//
// 2. The interpreter finalises. It ends every thread but its own at that
//    thread's next request for the lock (its daemon threads, a callback still
//    running, a thread an exit function started and did not join): a forced
//    unwinding from the request to the start of the thread, no C++
//    exception, without the lock. The module asks nothing of it any more: a
//    thread taking the lock back after an SDK call ends there itself,
//    touching nothing of the interpreter (which may be gone); a step that
//    needs Python throws ProgramEnding, and the call loop ends the thread
//    where it would take the lock back; a callback is skipped.
//
// Every frame that can lie between a request for the lock and the start of a
// thread keeps these rules, so that the unwinding of stage 2 passes it:
// - Nothing inside a catch handler, and nothing while a C++ exception unwinds
//   the stack, requests the lock or calls what may (gives back a Python
//   object, a proxy's destroy, a callback, a director call): the C++ runtime
//   terminates the process when a forced unwinding reaches a handler while
//   another exception is being handled, or leaves a destructor that an
//   unwinding runs. Such work is done once the handler has ended (caught()
//   hands over what was thrown).
// - No Python code runs in a frame that cannot unwind: a noexcept function or
//   destructor (a forced unwinding that reaches one terminates the process)
//   requests the lock for nothing. Such a frame that may reach Python is
//   marked (NoUnwind): a director's destructor, which overrides an SDK
//   class's noexcept one, hands its references to release_later instead of
//   giving them back; a callback the SDK makes inside such a frame (the
//   destroy of an SDK object whose destructor fires a node callback) is
//   skipped.
// - A destructor touches Python objects only while its thread holds the lock;
//   on an unwinding without it, it leaves them (what is left at the end of the
//   program is not a leak that matters). A destructor that may request the
//   lock, or run Python code, is noexcept(false). No catch (...) keeps an
//   unwinding (caught() and the SDK's handlers pass a forced one on), and
//   what a frame holds of its own (an SDK lock, a delivery in progress, a
//   grant, a call's count) is given back by a destructor that touches
//   nothing of Python without the lock.
// With PYQUOR_UNWIND_CHECK=1 in the environment at start-up (every test run
// sets it), a request for the lock that breaks the first two rules (made
// inside a catch handler, while an exception unwinds, or below a NoUnwind
// frame) stops the process with the native stack.
//
// The module keeps no reference to a Python object beyond the call that made
// it, unless the API hands it the object (a director's disowned self, a
// callback registered with the SDK): the refusal is told by a mark it
// carries, not by keeping it.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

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

// The flags the call loop reads on every call are declared hidden: each module
// of the runtime has its own (the test module compiles its own copy), and a
// hidden one is read where it lies (one load relative to the instruction
// pointer) instead of through the module's table of addresses.
namespace detail {
// Set by the exit hook (cleared only in a forked child).
[[gnu::visibility("hidden")]] extern std::atomic<bool> closing_flag;
bool refused_here();
extern thread_local int no_unwind;  // NoUnwind frames on this thread's stack
// release_later holds references.
[[gnu::visibility("hidden")]] extern std::atomic<bool> deferred;
void release_deferred_now();
// The thread state that takes the lock straight back (lock_back): the one of
// the thread ending the program; null while the unwind check is on, and when
// that thread's state is unknown (every thread takes the checked way then).
[[gnu::visibility("hidden")]] extern std::atomic<PyThreadState*> straight_back;
void lock_back_checked(PyThreadState* save);
}  // namespace detail

// This thread may start no new work of the module (stage 1 above): the exit
// hook has run and this thread is neither the one ending the program, nor
// one started since the hook began, nor inside a callback the hook still
// waits for. One relaxed load until then.
inline bool refused() {
    return detail::closing_flag.load(std::memory_order_relaxed) && detail::refused_here();
}

// The text of the refusal's RuntimeError.
extern const char* const REFUSAL_TEXT;

// Sets the refusal's RuntimeError (the lock held); returns null.
PyObject* refuse_call();

// Whether the pending Python error (the lock held) is a refusal the module
// raised (it carries the refusal's mark; a new error of the same text does
// not): a callback that fails with it was refused, not failed.
bool refusal_pending();

// Gives the lock up for a stretch of C++ (an SDK call, a wait); take it back
// with lock_back.
inline PyThreadState* release_lock() { return PyEval_SaveThread(); }

// Takes the lock back after release_lock(). Once the interpreter finalises, a
// thread other than the one ending the program ends here instead, without
// the lock (its stack unwinds as the interpreter's own end of such threads
// does). So call it outside noexcept functions and catch handlers. The thread
// ending the program, where most calls run, takes it straight back (the
// interpreter never ends it): it is told by the state it gives, one
// comparison; every other thread, and every thread while the unwind check is
// on, takes the checked way.
inline void lock_back(PyThreadState* save) {
    if (save == detail::straight_back.load(std::memory_order_relaxed)) [[likely]]
        PyEval_RestoreThread(save);
    else
        detail::lock_back_checked(save);
}

// What the lock is taken for.
enum class Take : uint8_t {
    // A step that needs Python, on a thread running a call: refused once the
    // interpreter finalises (to every thread but the one ending the program).
    work,
    // A callback into Python code: refused once the program ends (but on the
    // thread ending it and threads started since, until the interpreter
    // finalises) and below a NoUnwind frame; counted among the grants the
    // exit hook waits for.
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

// A frame that cannot unwind (a noexcept function or destructor) and may
// reach Python, for its extent: no request for the lock is made below it (a
// callback is skipped; any other request fails the unwind check).
class NoUnwind {
public:
    NoUnwind() noexcept { ++detail::no_unwind; }
    ~NoUnwind() { --detail::no_unwind; }
    NoUnwind(const NoUnwind&) = delete;
    NoUnwind& operator=(const NoUnwind&) = delete;
};

// The destroy of an object, marked as a frame that cannot unwind when its
// destructor is noexcept (an SDK class's, a director's).
template <class T>
inline void destroy(T* p) {
    if constexpr (std::is_nothrow_destructible_v<T>) {
        NoUnwind frame;
        delete p;
    } else {
        delete p;
    }
}

// Gives a reference back later, in a frame that can unwind: for a frame that
// cannot (a director's destructor). Takes no lock and runs nothing of
// Python. A reference left by a thread of Python (a destroy or an
// unregistration inside a call of the module) is given back by that thread,
// once the call ends (the call loop's release_deferred), never by another
// while the thread lives. The others (those of SDK threads, and of threads
// since ended) are given back by the next call of the module on any thread
// that may run Python code, by the main thread between its bytecodes (a
// pending call of the interpreter, asked for until the exit hook runs), and
// by the exit hook; at the end of the program what is left goes with the
// interpreter.
void release_later(PyObject* object) noexcept;

// Gives back what release_later holds, the lock held, in a frame that can
// unwind (the Python code a reference's release runs may end the thread
// once the interpreter finalises). A relaxed load when nothing is held.
inline void release_deferred() {
    if (detail::deferred.load(std::memory_order_relaxed)) [[unlikely]]
        detail::release_deferred_now();
}

// For tests: when set, called by a callback's request between its look at the
// closing flag and its request for the lock, to hold it there while the
// program ends.
extern void (*entry_pause)();
// For tests: when set, called by a callback's request between its first look
// at whether it may run and its admission (which looks again).
extern void (*admission_pause)();

// For a thunk that waits (called without the interpreter lock): on the main
// thread, takes the lock back for a moment to run Python's signal handlers
// (Ctrl-C), and throws PendingError when one raised; other threads run none.
void check_signals();

}  // namespace rt
