// Test functions of the end-of-program rules (see testrules.h).
#include "testrules.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Quorvane/DeviceEventHandler.h"
#include "runtime.h"
#include "testclasses.h"

namespace testmod {

namespace {

using namespace std::chrono_literals;

// Being thread_local, this flag is set only on the thread hold_admission starts, so
// hold_before_admission returns at once on every other thread.
thread_local bool t_held_before_admission = false;  // set on the thread hold_admission starts
std::atomic<int> g_admission_until{0};              // what ends the hold: 0 the exit hook, 1 finalisation
// The held thread sets this once it is paused, and hold_admission waits for it, so that call
// returns only after the hold has begun.
std::atomic<bool> g_admission_held{false};

// Waits (1 ms steps) until `done`, `limit` at most.
template <class Done>
void wait_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
}

// The runtime's admission pause: holds the marked thread until the program
// has reached the stage asked for.
void hold_before_admission() {
    // The flag is cleared before waiting, so a later pause on the same thread returns at once and
    // the thread is held at most once.
    if (!t_held_before_admission) return;
    t_held_before_admission = false;
    g_admission_held.store(true);
    // Stage 1 waits for rt::finalizing() and stage 0 for rt::closing(); the 20 s limit lets the
    // thread go on if that stage never comes.
    wait_until([] { return g_admission_until.load() ? rt::finalizing() : rt::closing(); }, 20s);
}

void write_line(const char* text) {
    // write goes straight to the descriptor, bypassing stdio buffers; its result is looked at only
    // to ignore a failure.
    if (write(STDOUT_FILENO, text, std::strlen(text)) < 0) return;
}

}  // namespace

void hold_admission(TestSink& sink, int until) {
    // The stage and the held flag are set before the hook is installed and the thread started, so
    // the thread sees this call's values.
    g_admission_until.store(until);
    g_admission_held.store(false);
    rt::admission_pause = hold_before_admission;
    // The detached thread keeps `sink` by reference and may outlive this call, so the caller's
    // sink must stay alive until the thread is done.
    std::thread([&sink] {
        t_held_before_admission = true;
        sink.Note("held");
        write_line("left without entering\n");
    }).detach();
    // Returns once the thread is held, or after 10 s if it never reaches the pause.
    wait_until([] { return g_admission_held.load(); }, 10s);
}

std::string director_result_on_thread(void* handler, int which) {
    std::string told;
    // The lambda captures told, handler and which by reference; the join below keeps them alive
    // while it runs.
    std::thread([&] {
        try {
            auto* device = static_cast<Quorvane::DeviceEventHandler*>(handler);
            if (which == 0) {
                TestBase base;
                told = "returned " + std::to_string(static_cast<TestSink*>(handler)->Take(1, 2, 3, true, "text", base));
            } else if (which == 1) {
                told = "returned " + std::to_string(device->GetDeviceEventId());
            } else {
                told = std::string("returned ") + device->GetDeviceEventName().c_str();
            }
        } catch (const Quorvane::Exception& e) {
            // Gives "CODE: MESSAGE" with the SDK error code as an int.
            told = std::to_string(static_cast<int>(e.GetError())) + ": " + e.GetErrorMessage();
        } catch (const std::exception& e) {
            told = std::string("failed: ") + e.what();
        }
    }).join();
    return told;
}

void throw_owning_sink(TestSink* sink) {
    // The unique_ptr now owns sink, so the unwinding from the throw deletes it; the caller must
    // not delete it again.
    std::unique_ptr<TestSink> owned(sink);
    throw std::runtime_error("thrown while the frame owns a director");
}

void note_in_noexcept_destroy(TestSink& sink) {
    struct Notes {
        TestSink& sink;
        ~Notes() { sink.Note("from a destructor that cannot unwind"); }
    };
    // The heap object goes to rt::destroy; its destructor is what calls Note.
    rt::destroy(new Notes{sink});
}

}  // namespace testmod
