// Allocator hooks that check the interpreter lock: each wraps the allocator it
// replaces (the interpreter's own, or NumPy's or a debugger's hooks) and calls
// through to it after PyGILState_Check(). Memory of the raw domain
// (PyMem_RawMalloc) may be used without the lock and is not checked.
#include "lockcheck.h"

#include <Python.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime.h"

namespace testmod {
namespace {

struct Domain {
    PyMemAllocatorDomain domain;
    const char* name;  // the family of functions, for the message
    PyMemAllocatorEx previous;
};

Domain g_domains[] = {{PYMEM_DOMAIN_MEM, "PyMem_", {}}, {PYMEM_DOMAIN_OBJ, "PyObject_", {}}};
bool g_installed = false;
// The stderr of the process when the hooks were installed: pytest redirects
// file descriptor 2 into a capture file while a test runs, which an abort loses.
int g_fd = STDERR_FILENO;

// Reports the allocation with the native stack (the Python stacks follow from
// faulthandler, which pytest enables, on the abort) and stops the process.
[[noreturn]] void refuse(const Domain& d, const char* op) {
    rt::abort_with_stack(g_fd, {"Fatal: lock check: ", d.name, op,
                                " called on a thread that does not hold the interpreter lock\n"});
}

void check(void* ctx, const char* op) {
    if (!PyGILState_Check()) refuse(*static_cast<Domain*>(ctx), op);
}

void* checked_malloc(void* ctx, size_t size) {
    check(ctx, "Malloc");
    const PyMemAllocatorEx& p = static_cast<Domain*>(ctx)->previous;
    return p.malloc(p.ctx, size);
}

void* checked_calloc(void* ctx, size_t count, size_t size) {
    check(ctx, "Calloc");
    const PyMemAllocatorEx& p = static_cast<Domain*>(ctx)->previous;
    return p.calloc(p.ctx, count, size);
}

void* checked_realloc(void* ctx, void* block, size_t size) {
    check(ctx, "Realloc");
    const PyMemAllocatorEx& p = static_cast<Domain*>(ctx)->previous;
    return p.realloc(p.ctx, block, size);
}

void checked_free(void* ctx, void* block) {
    if (block) check(ctx, "Free");
    const PyMemAllocatorEx& p = static_cast<Domain*>(ctx)->previous;
    p.free(p.ctx, block);
}

}  // namespace

bool lock_check_install() {
    if (g_installed) return true;
    const int fd = dup(STDERR_FILENO);
    if (fd >= 0) g_fd = fd;
    for (Domain& d : g_domains) {
        PyMem_GetAllocator(d.domain, &d.previous);
        PyMemAllocatorEx hooks = {&d, checked_malloc, checked_calloc, checked_realloc, checked_free};
        PyMem_SetAllocator(d.domain, &hooks);
    }
    g_installed = true;
    return true;
}

bool lock_check_installed() { return g_installed; }

void allocate_without_lock() {
    if (g_installed) PyMem_Free(PyMem_Malloc(16));  // without the hooks this would be a race
}

}  // namespace testmod
