// tools/tsan.sh's check of tools/tsan.supp: a use of another thread's
// thread-local through a pointer kept past that thread's end must still be
// reported, in either of the two states glibc leaves the thread's dynamic TLS
// block in once it reclaims the thread (frees its stack and, in
// _dl_deallocate_tls, its blocks):
//   read   the block is free: a read through the kept pointer is a
//          heap-use-after-free, reported against the free;
//   write  the block is handed out again as another thread's dynamic TLS
//          block (allocated in allocate_dtv_entry): a write through the kept
//          pointer lands in that thread's thread-local, a data race reported
//          against the block's allocation, whose stack holds
//          allocate_dtv_entry (a suppression naming that frame hides it).
// Built twice: with LATE_TLS_LIBRARY as the library, loaded with dlopen so
// that its thread-local lives in a dynamic block, and without it as the
// program: late_tls LIBRARY read|write. Run with glibc's stack cache off
// (GLIBC_TUNABLES glibc.pthread.stack_cache_size=0), so that the detach of
// the ended thread frees its stack and blocks at once, in the detaching
// thread (a join would free them too, but the sanitizer ignores what
// pthread_join does: the free would not count). Exit status: the sanitizer's
// (66) when it reports the use, 0 when nothing is reported, 2 when the
// program could not set the case up.
#ifdef LATE_TLS_LIBRARY

thread_local long value;
// The first use on a thread of the library's thread-locals allocates the
// thread's block.
extern "C" long* late_tls_value() {
    value = 1;
    return &value;
}
// The block's allocation alone: no access of the block that the sanitizer
// sees, so that its allocation is the last access it knows of the block.
extern "C" long* late_tls_block() { return &value; }

#else

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long* (*value_of_this_thread)();
long* (*block_of_this_thread)();
bool write_case = false;

pthread_t ended;
// The ended thread's thread-local and its kernel thread id, published with
// release: the sanitizer orders the thread's write (and its block's
// allocation) before the main thread's use of the pointer, and before the
// free, in a thread the main thread starts after.
std::atomic<long*> published{nullptr};
pid_t ended_tid = 0;
// What the reclaiming thread did: relaxed only, so that the sanitizer sees no
// order between its allocation and the main thread's use.
long* const FREED = reinterpret_cast<long*>(1);
std::atomic<long*> reclaimed{nullptr};
std::atomic<bool> used{false};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "late_tls: %s\n", what);
    _exit(2);
}

// Waits (up to 30 s) for what another thread does.
template <typename Ready>
void wait_for(Ready ready, const char* what) {
    for (int waited = 0; !ready(); ++waited) {
        if (waited > 30000) fail(what);
        usleep(1000);
    }
}

void* ends(void*) {
    ended_tid = static_cast<pid_t>(syscall(SYS_gettid));
    published.store(value_of_this_thread(), std::memory_order_release);
    return nullptr;
}

// Detaches the ended thread, which glibc then reclaims here: it frees the
// thread's stack and its dynamic TLS block. In the write case it then takes
// a block of its own, which the allocator (the sanitizer's) hands out from
// what this thread freed last: the ended thread's block. It lives on until the main thread
// has used the kept pointer.
void* reclaims(void*) {
    if (pthread_detach(ended) != 0) fail("cannot detach the ended thread");
    reclaimed.store(write_case ? block_of_this_thread() : FREED, std::memory_order_relaxed);
    wait_for([] { return used.load(std::memory_order_relaxed); }, "the main thread did not use the pointer within 30 s");
    return nullptr;
}

pthread_t start(void* (*body)(void*)) {
    pthread_t t;
    if (pthread_create(&t, nullptr, body, nullptr) != 0) fail("cannot start a thread");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    void* library = argc > 2 ? dlopen(argv[1], RTLD_NOW) : nullptr;
    if (!library) {
        std::fprintf(stderr, "usage: late_tls LIBRARY read|write (%s)\n", argc > 2 ? dlerror() : "no arguments");
        return 2;
    }
    write_case = std::strcmp(argv[2], "write") == 0;
    if (!write_case && std::strcmp(argv[2], "read") != 0) {
        std::fprintf(stderr, "usage: late_tls LIBRARY read|write (not %s)\n", argv[2]);
        return 2;
    }
    value_of_this_thread = reinterpret_cast<long* (*)()>(dlsym(library, "late_tls_value"));
    block_of_this_thread = reinterpret_cast<long* (*)()>(dlsym(library, "late_tls_block"));
    ended = start(ends);
    wait_for([] { return published.load(std::memory_order_acquire) != nullptr; },
             "the thread did not publish its thread-local within 30 s");
    long* const kept = published.load(std::memory_order_acquire);
    // The thread has ended once the kernel no longer knows its id (it clears
    // the id glibc waits for before reclaiming a stack before that).
    wait_for([] { return syscall(SYS_tgkill, getpid(), ended_tid, 0) != 0 && errno == ESRCH; },
             "the thread did not end within 30 s");
    const pthread_t reclaimer = start(reclaims);
    wait_for([] { return reclaimed.load(std::memory_order_relaxed) != nullptr; },
             "the ended thread was not reclaimed within 30 s");
    if (write_case) {
        if (reclaimed.load(std::memory_order_relaxed) != kept)
            fail("glibc did not hand the ended thread's block out again: the write case cannot be tried");
        *kept = 2;
        std::printf("late write done\n");
    } else {
        std::printf("late read: %ld\n", *kept);
    }
    used.store(true, std::memory_order_relaxed);
    pthread_join(reclaimer, nullptr);
    return 0;
}

#endif
