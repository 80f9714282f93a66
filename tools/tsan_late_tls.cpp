// tools/tsan.sh's check of tools/tsan.supp: a read of another thread's
// thread-local after that thread has ended and glibc has freed its dynamic
// TLS block must still be reported. The threads end as Python's do
// (detached: a finished thread's stack, with its dynamic TLS blocks, is
// reclaimed when a later thread ends). Built twice: with LATE_TLS_LIBRARY as
// the library, loaded with dlopen so that its thread-local lives in a
// dynamic block, and without it as the program, whose argument names the
// library. Run with glibc's stack cache off (GLIBC_TUNABLES
// glibc.pthread.stack_cache_size=0), so that a thread's end frees every
// ended thread's stack at once.
#ifdef LATE_TLS_LIBRARY

thread_local long value;
extern "C" long* late_tls_value() {
    value = 1;
    return &value;
}

#else

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

long* (*value_of_this_thread)();
// The first thread's thread-local, published with release: the sanitizer
// orders the first thread's write before every reader of it.
std::atomic<long*> published{nullptr};
// Later threads that have finished their work: relaxed only, so that the
// sanitizer sees no order between their ends (the free) and the late read.
std::atomic<int> finished{0};
constexpr int LATER = 3;

void* first(void*) {
    published.store(value_of_this_thread(), std::memory_order_release);
    return nullptr;
}

void* later(void*) {
    while (!published.load(std::memory_order_acquire)) usleep(1000);
    usleep(100000);  // the first thread has ended: this thread's end reclaims its stack
    finished.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

void start_detached(void* (*body)(void*)) {
    pthread_t t;
    if (pthread_create(&t, nullptr, body, nullptr) != 0) {
        std::perror("pthread_create");
        _exit(2);
    }
    pthread_detach(t);
}

}  // namespace

int main(int argc, char** argv) {
    void* library = argc > 1 ? dlopen(argv[1], RTLD_NOW) : nullptr;
    if (!library) {
        std::fprintf(stderr, "late_tls: cannot load the library: %s\n", dlerror());
        return 2;
    }
    value_of_this_thread = reinterpret_cast<long* (*)()>(dlsym(library, "late_tls_value"));
    for (int i = 0; i < LATER; ++i) start_detached(later);
    start_detached(first);
    while (!published.load(std::memory_order_acquire)) usleep(1000);
    for (int waited = 0; finished.load(std::memory_order_relaxed) < LATER; ++waited) {
        if (waited > 30000) {
            std::fprintf(stderr, "late_tls: the later threads did not finish within 30 s\n");
            return 2;
        }
        usleep(1000);
    }
    usleep(200000);  // their ends are over
    std::printf("late read: %ld\n", *published.load(std::memory_order_acquire));
    return 0;
}

#endif
