// Test functions of the end-of-program rules: a callback held before its
// admission while the program ends, a director method with a result called
// on a thread of the module's own, a director destroyed by a C++
// exception's unwinding, and a callback made by a destructor that cannot
// unwind.
#pragma once
#include <string>

struct TestSink;

namespace testmod {

// Calls sink.Note("held") on a thread of its own that the runtime's
// admission pause holds, between the callback's first look at whether it may
// run and its admission, until the program ends (until 0: the exit hook has
// begun; 1: the interpreter finalises), 20 s at most; returns once the
// thread is held. The thread writes "left without entering" to standard
// output when the call comes back without running Python.
void hold_admission(TestSink& sink, int until);

// Calls a director method with a result on a thread of its own (a thread
// Python has no state for, as an SDK thread) and waits for it: which 0
// TestSink::Take, 1 DeviceEventHandler::GetDeviceEventId, 2
// DeviceEventHandler::GetDeviceEventName, on `handler` (a TestSink or a
// Quorvane::DeviceEventHandler). Returns what the caller got: "returned
// VALUE", or "CODE: MESSAGE" of the SDK's exception, or "failed: WHAT" of
// another.
std::string director_result_on_thread(void* handler, int which);

// Takes `sink` over and throws std::runtime_error("thrown while the frame
// owns a director"): the frame's owner deletes the director during the
// unwinding.
void throw_owning_sink(TestSink* sink);

// Destroys an object whose destructor (noexcept) calls sink.Note("from a
// destructor that cannot unwind"), as an SDK object's destructor may fire a
// callback: the destroy is marked as a frame that cannot unwind.
void note_in_noexcept_destroy(TestSink& sink);

}  // namespace testmod
