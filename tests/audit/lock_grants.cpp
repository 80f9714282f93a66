// An audit library of the dynamic linker (LD_AUDIT) for the hostile harness:
// counts the requests for the interpreter lock that the module _PyQuor makes
// from C++, on one thread, into a file both sides map; and, on request, ends
// that thread at one of its requests as the interpreter does once it
// finalises. The runtime's lock module makes two kinds of request: a callback
// entering Python calls PyGILState_Ensure (refused once the program ends, so
// never where a thread is ended), a thread taking the lock back into its own
// state calls PyEval_RestoreThread (the call loop after an SDK call, a step
// of a call that needs Python: what a thread inside a callback still does
// once the program ends).
//   LD_AUDIT=.../liblock_grants.so PYQUOR_LOCK_GRANTS=<file of zero bytes>
// The file holds 64-bit words:
//   [0] the count of PyGILState_Ensure calls;
//   [1] the native thread id whose requests count (written by the program;
//       0 counts none);
// and, when the file holds all eight words (64 bytes):
//   [5] the count of PyEval_RestoreThread calls;
//   [2] when not 0, the PyEval_RestoreThread call (counted in [3] from 1) at
//       which that thread is ended instead: the interpreter's
//       PyThread_exit_thread is called without the lock, where the
//       interpreter's own request would end the thread;
//   [3] the requests counted while [2] is set;
//   [4] set to 1 once a thread was ended (by this library, by the program
//       just before it ends the thread itself, or by the module itself: its
//       call of PyThread_exit_thread, where it would take the lock back once
//       the interpreter finalises);
//   [6] the requests of either kind that the watched thread made while [4]
//       was set: made as it unwinds from its end, where the runtime must ask
//       nothing (a thread ended inside a request never got the lock).
// A request of a thread that holds the lock already takes nothing and is not
// where a thread is ended. Ending needs the module's bindings made at load (LD_BIND_NOW=1):
// the library takes the interpreter's PyThread_exit_thread and the two
// functions that tell whether the thread holds the lock from the module's
// bindings of them.
// The library lives in the linker's audit namespace, so it uses nothing but
// the C library, and is built without the sanitizers.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t* g_words = nullptr;
bool g_ending = false;    // the file holds the ending's words
uintptr_t g_real = 0;     // the interpreter's PyGILState_Ensure
uintptr_t g_restore = 0;  // its PyEval_RestoreThread
uintptr_t g_exit = 0;     // its PyThread_exit_thread
uintptr_t g_current = 0;  // its _PyThreadState_UncheckedGet and PyGILState_GetThisThreadState:
uintptr_t g_mine = 0;     // a thread whose own state is the current one holds the lock
uintptr_t* g_module = nullptr;

bool watched() { return g_words && g_words[1] == static_cast<uint64_t>(gettid()); }

// A request of the watched thread after its end is counted in [6].
void note_request_after_end() {
    if (g_ending && g_words[4] != 0 && watched()) __atomic_fetch_add(&g_words[6], 1, __ATOMIC_SEQ_CST);
}

// Whether the watched thread is to end at this request (its number [2]).
bool end_here() {
    if (!g_ending || !g_exit || !g_current || !g_mine || g_words[2] == 0 || !watched()) return false;
    void* current = reinterpret_cast<void* (*)()>(g_current)();
    if (current && current == reinterpret_cast<void* (*)()>(g_mine)()) return false;
    if (__atomic_add_fetch(&g_words[3], 1, __ATOMIC_SEQ_CST) != g_words[2]) return false;
    __atomic_store_n(&g_words[4], 1, __ATOMIC_SEQ_CST);
    return true;
}

// The module ends the watched thread itself: noted as its end. A tail call,
// as below.
void noting_exit() {
    if (g_ending && watched()) __atomic_store_n(&g_words[4], 1, __ATOMIC_SEQ_CST);
    reinterpret_cast<void (*)()>(g_exit)();
}

int counting_ensure() {
    note_request_after_end();
    if (watched()) __atomic_fetch_add(&g_words[0], 1, __ATOMIC_RELAXED);
    return reinterpret_cast<int (*)()>(g_real)();
}

// The thread is ended by a tail call, so that no frame of this library (of
// the audit namespace, whose unwind tables the thread's unwinding does not
// find) lies on its stack: the interpreter's PyThread_exit_thread takes no
// argument and ignores the state.
void ending_restore(void* state) {
    note_request_after_end();
    if (g_ending && watched()) __atomic_fetch_add(&g_words[5], 1, __ATOMIC_RELAXED);
    const uintptr_t target = end_here() ? g_exit : g_restore;
    reinterpret_cast<void (*)(void*)>(target)(state);
}

}  // namespace

extern "C" {

unsigned int la_version(unsigned int) {
    if (const char* path = std::getenv("PYQUOR_LOCK_GRANTS")) {
        int fd = open(path, O_RDWR);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 16) {
            const size_t size = st.st_size >= 64 ? 64 : 16;
            void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                g_words = static_cast<volatile uint64_t*>(p);
                g_ending = size == 64;
            }
        }
        if (fd >= 0) close(fd);
    }
    return LAV_CURRENT;
}

// The module's bindings are reported (to every object that defines symbols).
unsigned int la_objopen(struct link_map* map, Lmid_t, uintptr_t* cookie) {
    const char* base = std::strrchr(map->l_name, '/');
    if (std::strncmp(base ? base + 1 : map->l_name, "_PyQuor.", 8) == 0) {
        g_module = cookie;
        return LA_FLG_BINDFROM;
    }
    return LA_FLG_BINDTO;
}

uintptr_t la_symbind64(Elf64_Sym* sym, unsigned int, uintptr_t* from, uintptr_t*, unsigned int*, const char* name) {
    if (from != g_module) return sym->st_value;
    if (std::strcmp(name, "PyGILState_Ensure") == 0) {
        g_real = sym->st_value;
        return reinterpret_cast<uintptr_t>(counting_ensure);
    }
    if (std::strcmp(name, "PyEval_RestoreThread") == 0) {
        g_restore = sym->st_value;
        return reinterpret_cast<uintptr_t>(ending_restore);
    }
    if (std::strcmp(name, "PyThread_exit_thread") == 0) {
        g_exit = sym->st_value;
        return reinterpret_cast<uintptr_t>(noting_exit);
    }
    if (std::strcmp(name, "_PyThreadState_UncheckedGet") == 0) g_current = sym->st_value;
    if (std::strcmp(name, "PyGILState_GetThisThreadState") == 0) g_mine = sym->st_value;
    return sym->st_value;
}

}  // extern "C"
