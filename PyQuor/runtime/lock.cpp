// The one way C++ takes the interpreter lock (see lock.h), and the end of the
// program: the exit hook that refuses new work and callbacks and waits for
// the callbacks already running; the references given back later; the
// unwind check.
//
// Once the interpreter finalises, a thread other than the one ending it that
// asks for the lock is ended by the interpreter inside that request (its
// stack unwinds from there: a forced unwinding); once it has finished, the
// request crashes. So such a thread asks nothing then: it ends itself where
// it would take the lock back, and skips what needs Python otherwise. Before
// that, the module ends no thread: it refuses new work with an error.
#include "lock.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "runtime.h"

namespace rt {

namespace detail {
std::atomic<bool> closing_flag{false};
thread_local int no_unwind = 0;
std::atomic<bool> deferred{false};
std::atomic<PyThreadState*> straight_back{nullptr};
}  // namespace detail

const char* const REFUSAL_TEXT = "The program is ending: no new call of the camera SDK starts on this thread.";

namespace {

using detail::closing_flag;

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

std::atomic<int> g_granted{0};  // callbacks' grants (and requests) the exit hook waits for
// Callbacks' requests admitted and not yet through the interpreter's request
// for the lock: the exit hook waits for each to come through before the
// interpreter may finalise (ten seconds at most beyond its bounds for the
// grants), so that no thread is ended inside such a request (a director's
// destructor, which is noexcept, makes one).
std::atomic<int> g_asking{0};
// Set once the exit hook's wait for the grants is over: from then on a
// thread inside a callback is refused like any other.
std::atomic<bool> g_refusing{false};
// The largest identifier of a Python thread state when the exit hook began:
// a thread whose state is newer started since, and is not refused.
std::atomic<uint64_t> g_last_state_before_hook{0};
// Set when the exit hook begins, also kept in a forked child: from then on
// no pending call is asked of the interpreter (it may finalise without the
// hook in a child forked after it).
std::atomic<bool> g_hook_ran{false};
// Callbacks' grants this thread holds (taken, not yet given back): while it
// holds one, the exit hook waits for it, and the thread is not refused
// until that wait is over.
thread_local int t_granted = 0;
// The attribute that marks a refusal, so that a callback failing with it
// counts as refused (a mark, not a reference: the module keeps no refusal,
// whose traceback would keep every frame it passed through).
constexpr const char* REFUSAL_MARK = "_pyquor_refusal";
// Made once and never destroyed: threads the program did not join (a thread
// ended while the interpreter finalised, an SDK thread) may still use them
// while the process's static objects are destroyed.
std::mutex* g_idle_mutex = new std::mutex;
std::condition_variable* g_idle = new std::condition_variable;

// Takes one off a count the exit hook waits for, waking the hook when none is left.
void count_down(std::atomic<int>& count) {
    if (count.fetch_sub(1) == 1 && closing_flag.load()) {
        std::lock_guard<std::mutex> lock(*g_idle_mutex);
        g_idle->notify_all();
    }
}

void leave() { count_down(g_granted); }

// This thread started since the exit hook began: a thread of Python's
// threading module (its state carries the sentinel that Thread.join waits
// on) whose state is newer than every state the hook saw. A state the
// interpreter makes for a callback on a thread of its own (the module's,
// ctypes') carries none: such a thread is no thread a program started.
bool started_after_hook() {
    PyThreadState* own = PyGILState_GetThisThreadState();
#if PY_VERSION_HEX < 0x030D0000
    return own && own->on_delete &&
           PyThreadState_GetID(own) > g_last_state_before_hook.load(std::memory_order_relaxed);
#else
    (void)own;
    return false;  // no sentinel to tell a started thread by: refused as the others
#endif
}

// The end of the program does not refuse this thread: the one ending it, or
// one started since the hook began.
bool spared() { return on_thread(g_ending_thread) || started_after_hook(); }

// A callback may start on this thread now: not below a frame that cannot
// unwind, not once the interpreter finalises, and once the program ends only
// on a thread the end spares.
bool callback_allowed() {
    return detail::no_unwind == 0 && !finalizing() && (!closing_flag.load() || spared());
}

// A callback's request for the lock, counted before the closing flag is
// read: the exit hook sets the flag before it reads the counts, so either the
// hook waits for this request or the request sees the flag. True when
// admitted (counted until leave(), and among the requests in progress until
// the Asking that follows it ends).
bool admit() {
    g_granted.fetch_add(1);
    g_asking.fetch_add(1);
    if (callback_allowed()) return true;
    count_down(g_asking);
    leave();
    return false;
}

// An admitted request in progress, from admit() on. Once through the
// interpreter's request (done) it leaves the requests in progress; should the
// interpreter end the thread inside the request, the unwinding also gives the
// admission back (the exit hook would otherwise wait for it in vain).
struct Asking {
    bool done = false;
    ~Asking() {
        count_down(g_asking);
        if (!done) leave();
    }
};

// ---------------------------------------------------------------------------
// The unwind check (PYQUOR_UNWIND_CHECK=1): a request for the lock inside a
// catch handler, or while an exception unwinds the stack, stops the process.

bool g_unwind_check = false;
// The stderr of the process when the check was switched on: a test runner
// may redirect file descriptor 2 into a capture file that an abort loses.
int g_check_fd = STDERR_FILENO;

[[gnu::cold, noreturn]] void unwind_check_failed(const char* where) {
    abort_with_stack(g_check_fd, {"Fatal: unwind check: the interpreter lock requested ", where, "\n"});
}

// An exception being handled on this thread (a C++ one or a forced
// unwinding kept by a catch (...)): the first word of the C++ runtime's
// per-thread record is its list of caught exceptions (the Itanium C++ ABI).
bool handling_exception() { return *reinterpret_cast<void* const*>(abi::__cxa_get_globals()) != nullptr; }

inline void check_request() {
    if (!g_unwind_check) return;
    if (detail::no_unwind) unwind_check_failed("inside a frame that cannot unwind");
    if (handling_exception()) unwind_check_failed("inside a catch handler");
    if (std::uncaught_exceptions() > 0) unwind_check_failed("while an exception unwinds the stack");
}

void read_unwind_check() {
    const char* on = std::getenv("PYQUOR_UNWIND_CHECK");
    if (!on || !*on || std::strcmp(on, "0") == 0 || g_unwind_check) return;
    const int fd = dup(STDERR_FILENO);
    if (fd >= 0) g_check_fd = fd;
    g_unwind_check = true;
}

// Notes the thread that ends the program, and its state: the one that takes
// the lock straight back (lock_back), unless the unwind check is on.
void note_ending_thread(unsigned long thread, PyThreadState* state) {
    g_ending_thread.store(thread);
    detail::straight_back.store(g_unwind_check ? nullptr : state);
}

// ---------------------------------------------------------------------------
// References given back later (release_later). Made once and never
// destroyed, as the waiting place below.

std::mutex* g_deferred_mutex = new std::mutex;
// A reference and the thread state of the thread that left it (null for a
// thread without one: an SDK thread outside a callback). A thread inside a
// call of the module gives its own back when that call ends: another
// thread's release might run the object's __del__ first (the main thread
// between two bytecodes, while the destroying thread waits for the lock).
struct Deferred {
    PyObject* object;
    PyThreadState* owner;
};
std::vector<Deferred>* g_deferred_list = new std::vector<Deferred>;
// A pending call of the interpreter that gives the list back is on its way
// (guarded by g_deferred_mutex).
bool g_release_asked = false;
// release_later calls inside their request of a pending call: the exit hook
// waits for them, so that none is made while the interpreter finalises.
std::atomic<int> g_asking_release{0};

int release_pending(void*) {
    detail::release_deferred_now();
    return 0;
}

// Asks the interpreter to have the main thread give the list back between
// two bytecodes, until the exit hook begins (counted first, then the flag
// read: the hook sets the flag before it waits for the count).
void ask_release() {
    g_asking_release.fetch_add(1);
    const bool asked = !g_hook_ran.load() && Py_AddPendingCall(release_pending, nullptr) == 0;
    if (!asked) {
        std::lock_guard<std::mutex> guard(*g_deferred_mutex);
        g_release_asked = false;
    }
    count_down(g_asking_release);
}

// ---------------------------------------------------------------------------
// The end of the program

// Runs at the start of the interpreter's finalisation, before the runtime is
// marked finalising: notes the newest thread state (threads started later are
// not refused) and refuses new work and callbacks on the others, then waits
// (without the lock) for the callbacks running to give the lock back, for at
// most two seconds. A callback that outlasts that wait is refused from then
// on (its next call of the module fails), so that it starts no more SDK work
// on objects the interpreter is about to free; the hook waits up to one
// second more for such callbacks to return. What still runs after that
// (Python code that calls nothing of the module, or catches the refusal and
// goes on) is ended by the interpreter at its next request once it
// finalises. Last, with the lock back, it gives back what directors'
// destructors left.
PyObject* exit_hook(PyObject*, PyObject*) {
    note_ending_thread(static_cast<unsigned long>(pthread_self()), PyThreadState_Get());
    uint64_t last = 0;
    for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); t; t = PyThreadState_Next(t))
        last = std::max(last, PyThreadState_GetID(t));
    g_last_state_before_hook.store(last);
    g_hook_ran.store(true);
    closing_flag.store(true);
    PyThreadState* save = release_lock();
    {
        auto idle = [] { return g_granted.load() == 0; };
        std::unique_lock<std::mutex> lock(*g_idle_mutex);
        if (!g_idle->wait_for(lock, std::chrono::seconds(2), idle)) {
            g_refusing.store(true);
            g_idle->wait_for(lock, std::chrono::seconds(1), idle);
        }
        // A request admitted before the hook began and still waiting for the
        // lock (on a busy machine, among many threads) comes through, sees
        // the program ending and gives the lock back at once: it is waited
        // for beyond the bounds above (ten seconds at most), so that the
        // interpreter does not end its thread inside it.
        g_idle->wait_for(lock, std::chrono::seconds(10), [] { return g_asking.load() == 0; });
        // A release_later that asked for a pending call before it saw the
        // hook has made its request (a moment: it takes no lock), before the
        // interpreter may finalise.
        g_idle->wait(lock, [] { return g_asking_release.load() == 0; });
    }
    PyEval_RestoreThread(save);  // the thread ending the program keeps its lock
    release_deferred();  // the references of directors destroyed until now
    Py_RETURN_NONE;
}

PyMethodDef exit_hook_def = {"_PyQuor_exit_hook", exit_hook, METH_NOARGS, nullptr};

int note_main_thread() {
    unsigned long main = 0;
    PyThreadState* state = nullptr;
    if (_PyOS_IsMainThread()) {
        main = PyThread_get_thread_ident();
        state = PyThreadState_Get();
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
        for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); t && !state;
             t = PyThreadState_Next(t))
            if (t->thread_id == main) state = t;
    }
    g_main_thread.store(main);
    if (!closing_flag.load()) note_ending_thread(main, state);
    return 0;
}

// The list of references given back later is whole in a child: the fork
// waits until no other thread changes it.
void before_fork() { g_deferred_mutex->lock(); }
void after_fork_in_parent() { g_deferred_mutex->unlock(); }

// In a child made by fork, only the forking thread goes on, and the end of
// the program starts anew: the grants of the parent's other threads, which
// the child's exit hook would wait for, are not the child's; the forking
// thread is its main thread (as the interpreter makes it) and the one that
// ends it; nothing is refused. The waiting place is made anew (another
// thread may have held it at the fork). A child forked after the exit hook
// has passed its own hook: it asks for no pending call (g_hook_ran stays),
// and once it finalises, its threads end as stage 2 says.
void after_fork_in_child() {
    g_granted.store(t_granted);
    g_asking.store(0);
    g_asking_release.store(0);
    closing_flag.store(false);
    g_refusing.store(false);
    const auto self = static_cast<unsigned long>(pthread_self());
    g_main_thread.store(self);
    note_ending_thread(self, PyGILState_GetThisThreadState());
    g_idle_mutex = new std::mutex;
    g_idle = new std::condition_variable;
    g_deferred_mutex->unlock();
}

}  // namespace

void (*entry_pause)() = nullptr;
void (*admission_pause)() = nullptr;

void abort_with_stack(int fd, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = write(fd, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<size_t>(n);
        }
    }
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
    std::abort();
}

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsInitialized() || Py_IsFinalizing();
#else
    return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

bool closing() { return closing_flag.load() || finalizing(); }

bool lock_held() {
    PyThreadState* current = lock_holder();
    return current && current == PyGILState_GetThisThreadState();
}

bool python_thread() { return PyGILState_GetThisThreadState() != nullptr; }

bool detail::refused_here() {
    return (t_granted == 0 || g_refusing.load(std::memory_order_relaxed)) && !spared();
}

PyObject* refuse_call() {
    PyObject* error = PyObject_CallFunction(PyExc_RuntimeError, "s", REFUSAL_TEXT);
    if (!error) return nullptr;
    if (PyObject_SetAttrString(error, REFUSAL_MARK, Py_True) == 0) PyErr_SetObject(PyExc_RuntimeError, error);
    Py_DECREF(error);
    return nullptr;
}

bool refusal_pending() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // The mark is read from the instance's own dictionary: nothing of a
    // class's attribute lookup (Python code) runs.
    PyObject* dict = value && PyExceptionInstance_Check(value)
                         ? reinterpret_cast<PyBaseExceptionObject*>(value)->dict
                         : nullptr;
    const bool refusal = dict && PyDict_GetItemString(dict, REFUSAL_MARK) == Py_True;
    PyErr_Restore(type, value, traceback);
    return refusal;
}

void release_later(PyObject* object) noexcept {
    if (!object) return;
    PyThreadState* const owner = PyGILState_GetThisThreadState();
    bool ask;
    {
        std::lock_guard<std::mutex> guard(*g_deferred_mutex);
        try {
            g_deferred_list->push_back({object, owner});
        } catch (const std::bad_alloc&) {
            return;  // left, as at the end of the program
        }
        detail::deferred.store(true, std::memory_order_relaxed);
        ask = !g_release_asked;
        g_release_asked = true;
    }
    if (ask) ask_release();
}

// Whether a thread state is one of the interpreter's (the lock held, so
// that none is deleted meanwhile).
static bool live_state(PyThreadState* state) {
    for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); t; t = PyThreadState_Next(t))
        if (t == state) return true;
    return false;
}

// Gives back, the lock held, the references left by this thread, by threads
// without a state, and by threads whose state is gone (ended, or not in a
// forked child); those of another live thread stay for it to give back at
// the end of its call.
void detail::release_deferred_now() {
    PyThreadState* const self = PyThreadState_Get();
    for (;;) {
        std::vector<PyObject*> batch;
        {
            std::lock_guard<std::mutex> guard(*g_deferred_mutex);
            std::vector<Deferred>& list = *g_deferred_list;
            try {
                batch.reserve(list.size());
            } catch (const std::bad_alloc&) {
                return;  // kept for a later call
            }
            size_t kept = 0;
            for (const Deferred& d : list) {
                if (!d.owner || d.owner == self || !live_state(d.owner))
                    batch.push_back(d.object);
                else
                    list[kept++] = d;
            }
            list.resize(kept);
            deferred.store(kept != 0, std::memory_order_relaxed);
            g_release_asked = false;
        }
        if (batch.empty()) return;
        // A release may run Python code (__del__), which may end the thread
        // once the interpreter finalises: the rest of the batch is left then.
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        for (PyObject* object : batch) Py_DECREF(object);
        PyErr_Restore(type, value, traceback);
    }
}

// lock_back on a thread other than the one ending the program, or with the
// unwind check on.
void detail::lock_back_checked(PyThreadState* save) {
    check_request();
    // The interpreter would end this thread inside the request, or, once it
    // has finished, crash in it: the thread ends here.
    if (!on_thread(g_ending_thread) && finalizing()) PyThread_exit_thread();
    PyEval_RestoreThread(save);
}

// Not noexcept: the interpreter may end the thread inside the request, and
// that unwinding passes through here.
PythonLock::PythonLock(Take take) {
    // A thread that holds the lock takes nothing; but a callback is refused
    // (see callback_allowed) with the lock or without.
    if (take == Take::callback ? !callback_allowed() : lock_held()) {
        if (take == Take::work) how_ = HAD;
        return;
    }
    check_request();
    if (take == Take::work) {
        if (!on_thread(g_ending_thread) && finalizing()) return;
        // A step of a call takes the lock back into the thread's own state, as
        // the call loop does after an SDK call (a thread running a call has
        // one; one that has none gets one, as a callback does).
        PyThreadState* own = PyGILState_GetThisThreadState();
        if (own) {
            PyEval_RestoreThread(own);
        } else {
            state_ = PyGILState_Ensure();
        }
        how_ = own ? RESTORED : TOOK;
        return;
    }
    if (admission_pause) admission_pause();
    if (!admit()) return;
    counted_ = true;
    Asking asking;
    if (entry_pause) entry_pause();
    // A callback enters through the per-thread state calls, which make a
    // state for a thread that has none (an SDK thread).
    state_ = PyGILState_Ensure();
    asking.done = true;
    // The exit hook may have run while this thread waited for the lock: the
    // grant is still good (the hook waited for it), but no callback runs on
    // a thread the end refuses.
    if (closing_flag.load() && !spared()) {
        PyGILState_Release(state_);
        leave();
        counted_ = false;
        return;
    }
    how_ = TOOK;
    ++t_granted;
}

void PythonLock::release() {
    const uint8_t how = how_;
    const bool counted = counted_;
    how_ = REFUSED;
    counted_ = false;
    // A grant is given back once the lock is (the exit hook, and so the
    // interpreter's end, waits for the lock to be free of it), also when the
    // thread ends inside the release: giving the lock back may delete the
    // thread's state, whose objects may run Python code.
    struct GiveBack {
        bool counted;
        ~GiveBack() {
            if (counted) leave();
        }
    } give_back{counted};
    if (counted) --t_granted;
    // Python code run inside may have asked for the lock again while the
    // interpreter finalised, which ended the thread: it then unwinds without
    // the lock and gives nothing back.
    if ((how == TOOK || how == RESTORED) && lock_held()) {
        if (how == RESTORED) {
            PyEval_SaveThread();
        } else {
            PyGILState_Release(state_);
        }
    }
}

PythonLock::~PythonLock() noexcept(false) { release(); }

CallLock::CallLock() {
    if (!held()) throw ProgramEnding{};
}

int install_exit_hook() {
    read_unwind_check();
    static bool fork_handled = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    (void)fork_handled;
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
