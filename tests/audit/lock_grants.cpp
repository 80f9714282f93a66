// An audit library of the dynamic linker (LD_AUDIT) for the hostile harness:
// counts the requests for the interpreter lock that the module _PyQuor makes
// from C++ (its calls of PyGILState_Ensure, which the runtime's lock module
// makes for every grant), on one thread, into a file both sides map.
//   LD_AUDIT=.../liblock_grants.so PYQUOR_LOCK_GRANTS=<file of 16 zero bytes>
// The file holds two 64-bit words: [0] the count, [1] the native thread id
// whose requests count (written by the program; 0 counts none).
// The library lives in the linker's audit namespace, so it uses nothing but
// the C library, and is built without the sanitizers.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

volatile uint64_t* g_words = nullptr;
uintptr_t g_real = 0;     // the interpreter's PyGILState_Ensure
uintptr_t* g_module = nullptr;

int counting_ensure() {
    if (g_words && g_words[1] == static_cast<uint64_t>(gettid())) __atomic_fetch_add(&g_words[0], 1, __ATOMIC_RELAXED);
    return reinterpret_cast<int (*)()>(g_real)();
}

}  // namespace

extern "C" {

unsigned int la_version(unsigned int) {
    if (const char* path = std::getenv("PYQUOR_LOCK_GRANTS")) {
        int fd = open(path, O_RDWR);
        if (fd >= 0) {
            void* p = mmap(nullptr, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) g_words = static_cast<volatile uint64_t*>(p);
            close(fd);
        }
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
    if (from == g_module && std::strcmp(name, "PyGILState_Ensure") == 0) {
        g_real = sym->st_value;
        return reinterpret_cast<uintptr_t>(counting_ensure);
    }
    return sym->st_value;
}

}  // extern "C"
