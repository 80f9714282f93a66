// The one way C++ takes the interpreter lock (see lock.h), and the end of the
// program: the exit hook that refuses new grants and waits for those given.
//
// Once the interpreter finalises, a thread other than the one ending it that
// asks for the lock is ended by the interpreter inside that request (its
// stack unwinds from there: a forced unwinding); once it has finished, the
// request crashes. A catch (...) that takes such an unwinding and does not
// pass it on, or a noexcept frame it meets, aborts the process. So a thread
// that may no longer have the lock is refused before it asks, the lock is
// taken back outside catch handlers and noexcept functions only, and a grant
// given before the end began is waited for.
#include "lock.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime.h"

namespace rt {

namespace {

// The interpreter's main thread (Python runs signal handlers there alone),
// noted at the module's start-up without the interpreter's own test, which
// needs the lock. The interpreter's thread identifier is the pthread_t.
std::atomic<unsigned long> g_main_thread{0};
// The thread that ends the program: the main thread, until the exit hook
// runs on another.
std::atomic<unsigned long> g_ending_thread{0};

bool on_thread(const std::atomic<unsigned long>& which) {
    return static_cast<unsigned long>(pthread_self()) == which.load(std::memory_order_relaxed);
}

std::atomic<int> g_granted{0};       // grants the exit hook waits for
std::atomic<bool> g_closing{false};  // set by the exit hook, never cleared
// Set once the exit hook's wait for the grants is over: from then on every
// thread but the one ending the program is refused, inside a grant or not.
std::atomic<bool> g_refusing{false};
// Grants this thread holds (taken, not yet given back): while it holds one,
// the exit hook waits for it, so the interpreter is there for it.
thread_local int t_granted = 0;
// Set while this thread is inside the interpreter's request for the lock.
// Found set when a new request begins, it means the interpreter ended the
// thread inside that request and the thread is unwinding (a destructor on
// the way out asks): nothing more is asked of Python.
thread_local bool t_asking = false;
// Made once and never destroyed: threads the program did not join (a thread
// ended while the interpreter finalised, an SDK thread) may still use them
// while the process's static objects are destroyed.
std::mutex& g_idle_mutex = *new std::mutex;
std::condition_variable& g_idle = *new std::condition_variable;

void leave() {
    if (g_granted.fetch_sub(1) == 1 && g_closing.load()) {
        std::lock_guard<std::mutex> lock(g_idle_mutex);
        g_idle.notify_all();
    }
}

// A request for the lock, counted before the closing flag is read: the exit
// hook sets the flag before it reads the count, so either the hook waits for
// this request or the request sees the flag. True when granted (counted
// until leave()).
bool admit(Take take) {
    g_granted.fetch_add(1);
    bool ended = g_closing.load() || finalizing();
    if (take == Take::work && ended)
        ended = !on_thread(g_ending_thread) && (t_granted == 0 || g_refusing.load());
    if (!ended) return true;
    leave();
    return false;
}

// An admitted request in progress: should the interpreter end the thread
// inside it, the unwinding gives the admission back (the exit hook would
// otherwise wait for it in vain).
struct Asking {
    bool done = false;
    ~Asking() {
        if (!done) leave();
    }
};

// Runs at the start of the interpreter's finalisation, before the runtime is
// marked finalising: refuses new grants, then waits (without the lock) for
// those given to give the lock back, for at most two seconds. A callback that
// outlasts that wait is refused from then on: its thread ends at its next
// request (the taking back after an SDK call, a step that needs Python), so
// that it starts no more SDK work on objects the interpreter is about to
// free; the hook waits up to one second more for such threads to end. What
// still runs after that (Python code that calls nothing of the module) is
// ended by the interpreter at its next request once it finalises.
PyObject* exit_hook(PyObject*, PyObject*) {
    g_ending_thread.store(static_cast<unsigned long>(pthread_self()));
    g_closing.store(true);
    PyThreadState* save = release_lock();
    {
        auto idle = [] { return g_granted.load() == 0; };
        std::unique_lock<std::mutex> lock(g_idle_mutex);
        if (!g_idle.wait_for(lock, std::chrono::seconds(2), idle)) {
            g_refusing.store(true);
            g_idle.wait_for(lock, std::chrono::seconds(1), idle);
        }
    }
    PyEval_RestoreThread(save);  // the thread ending the program keeps its lock
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_PyQuor_exit_hook", exit_hook, METH_NOARGS, nullptr};

int note_main_thread() {
    unsigned long main = 0;
    if (_PyOS_IsMainThread()) {
        main = PyThread_get_thread_ident();
    } else {
        // Imported on another thread: the threading module knows the main one.
        PyObject* threading = PyImport_ImportModule("threading");
        PyObject* thread = threading ? PyObject_CallMethod(threading, "main_thread", nullptr) : nullptr;
        PyObject* ident = thread ? PyObject_GetAttrString(thread, "ident") : nullptr;
        main = ident ? PyLong_AsUnsignedLong(ident) : 0;
        Py_XDECREF(ident);
        Py_XDECREF(thread);
        Py_XDECREF(threading);
        if (PyErr_Occurred()) return -1;
    }
    g_main_thread.store(main);
    if (!g_closing.load()) g_ending_thread.store(main);
    return 0;
}

}  // namespace

void (*entry_pause)() = nullptr;

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsInitialized() || Py_IsFinalizing();
#else
    return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

bool closing() { return g_closing.load() || finalizing(); }

bool lock_held() {
#if PY_VERSION_HEX >= 0x030D0000
    PyThreadState* current = PyThreadState_GetUnchecked();
#else
    PyThreadState* current = _PyThreadState_UncheckedGet();
#endif
    return current && current == PyGILState_GetThisThreadState();
}

bool python_thread() { return PyGILState_GetThisThreadState() != nullptr; }

void lock_back(PyThreadState* save) {
    // The thread ending the program, where most calls run, and a thread
    // inside a grant the exit hook waits for, take it straight back.
    if (on_thread(g_ending_thread) || (t_granted > 0 && !g_refusing.load(std::memory_order_relaxed))) {
        PyEval_RestoreThread(save);
        return;
    }
    if (!admit(Take::work)) PyThread_exit_thread();
    {
        Asking asking;
        PyEval_RestoreThread(save);
    }
}

// Not noexcept: the interpreter may end the thread inside the request, and
// that unwinding passes through here.
PythonLock::PythonLock(Take take) {
    // A thread that holds the lock takes nothing; but once the program ends no
    // callback runs, with the lock or without.
    if (take == Take::callback ? closing() : lock_held()) {
        if (take == Take::work) how_ = HAD;
        return;
    }
    if (t_asking || !admit(take)) return;
    counted_ = true;
    if (take == Take::callback && entry_pause) entry_pause();
    // A step of a call takes the lock back into the thread's own state, as the
    // call loop does after an SDK call (a thread running a call or a callback
    // has one); a callback enters through the per-thread state calls, which
    // make a state for a thread that has none (an SDK thread).
    PyThreadState* own = take == Take::work ? PyGILState_GetThisThreadState() : nullptr;
    Asking asking;
    t_asking = true;
    if (own) {
        PyEval_RestoreThread(own);
    } else {
        state_ = PyGILState_Ensure();
    }
    t_asking = false;
    asking.done = true;
    // The exit hook may have run while this thread waited for the lock: the
    // grant is still good (the hook waited for it), but no callback runs.
    if (take == Take::callback && g_closing.load()) {
        PyGILState_Release(state_);
        leave();
        counted_ = false;
        return;
    }
    how_ = own ? RESTORED : TOOK;
    ++t_granted;
}

void PythonLock::release() {
    if (how_ == TOOK || how_ == RESTORED) {
        --t_granted;
        // Python code run inside may have asked for the lock again while the
        // interpreter finalised (the exit hook waited for it in vain), which
        // ended the thread: it then unwinds without the lock and gives
        // nothing back.
        if (lock_held()) {
            if (how_ == RESTORED) {
                PyEval_SaveThread();
            } else {
                PyGILState_Release(state_);
            }
        }
    }
    if (counted_) leave();
    how_ = REFUSED;
    counted_ = false;
}

PythonLock::~PythonLock() { release(); }

CallLock::CallLock() {
    if (!held()) throw ProgramEnding{};
}

int install_exit_hook() {
    if (note_main_thread() < 0) return -1;
    PyObject* hook = PyCFunction_New(&exit_hook_def, nullptr);
    PyObject* atexit = hook ? PyImport_ImportModule("atexit") : nullptr;
    PyObject* done = atexit ? PyObject_CallMethod(atexit, "register", "O", hook) : nullptr;
    Py_XDECREF(done);
    Py_XDECREF(atexit);
    Py_XDECREF(hook);
    return done ? 0 : -1;
}

// Called by a thunk that waits without the lock. Python runs signal handlers
// on the main thread alone: other threads have nothing to check and do not
// ask for the lock.
void check_signals() {
    if (!on_thread(g_main_thread)) return;
    int failed = 0;
    {
        PythonLock lock;
        if (lock.held()) failed = PyErr_CheckSignals();
    }
    if (failed) throw PendingError{};
}

}  // namespace rt
