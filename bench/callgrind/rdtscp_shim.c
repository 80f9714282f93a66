/* Preloaded under valgrind by bench/call_instructions.py: valgrind does not
   know RDTSCP on processors that lack it, while a library the SDK loads (a
   codec's timer) runs it as it loads; the SIGILL it raises is answered here
   with a counter that moves forward, so that the process runs on. */
#define _GNU_SOURCE
#include <signal.h>
#include <string.h>
#include <ucontext.h>
static void on_sigill(int sig, siginfo_t* info, void* uc_) {
    ucontext_t* uc = uc_;
    unsigned char* ip = (unsigned char*)uc->uc_mcontext.gregs[REG_RIP];
    if (ip[0] == 0x0f && ip[1] == 0x01 && ip[2] == 0xf9) {
        static unsigned long long t;
        t += 1000;
        uc->uc_mcontext.gregs[REG_RAX] = t & 0xffffffff;
        uc->uc_mcontext.gregs[REG_RDX] = t >> 32;
        uc->uc_mcontext.gregs[REG_RCX] = 0;
        uc->uc_mcontext.gregs[REG_RIP] += 3;
        return;
    }
    signal(SIGILL, SIG_DFL);
}
__attribute__((constructor)) static void install(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sigill;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGILL, &sa, 0);
}
