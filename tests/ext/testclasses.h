// Small classes the runtime tests wrap: a derived class with two virtual
// bases (so casts move the address), and an unrelated class.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "Quorvane/Exception.h"
#include "Quorvane/GenICam/gcstring.h"

struct TestBase {
    virtual ~TestBase() {
        if (busy.load()) ++destroyed_while_busy;
    }
    int field = 7;
    std::atomic<int> busy{0};                       // calls of slow_field running now
    static std::atomic<int> destroyed_while_busy;   // objects freed under such a call
    virtual int Value() const { return 1; }
};

struct TestMixin {
    virtual ~TestMixin() = default;
    int mix = 3;
};

struct TestDerived : virtual TestBase, virtual TestMixin {
    int Value() const override { return 2; }
    static int live;
    TestDerived() { ++live; }
    TestDerived(const TestDerived&) : TestBase(), TestMixin() { ++live; }
    ~TestDerived() override { --live; }
};

struct TestOther {
    int other = 9;
};

namespace testmod {
TestDerived& borrowed();
int adopt(TestDerived* d);  // takes the object over and frees it: its Value(), -1 for null
void throw_sdk(int code, const char* msg);
void throw_other(int which);
bool lock_released();
const char* invalid_utf8();

int64_t sum(const uint8_t* p, int64_t n);
size_t address(const uint8_t* p, int64_t n);  // where the buffer handed over lives
void fill(uint8_t* p, int64_t n);
void untouched(uint8_t* p, int64_t n);
inline int defaults(bool a = true, int b = -1) { return (a ? 100 : 0) + b; }
}  // namespace testmod

#include "director.h"

// A director of the tests: a native object tied to a Python object.
struct TestDirector : Swig::Director {
    explicit TestDirector(PyObject* self) : Swig::Director(self) {}
};

namespace testmod {
void director_raise(int kind, const char* msg);
void director_raise_pending(int kind);
}  // namespace testmod

// A class whose virtual methods Python overrides through a generated director.
struct TestSink {
    virtual ~TestSink() = default;
    virtual int64_t Take(int a, unsigned int b, uint64_t c, bool d, std::string e, TestBase& f) {
        return static_cast<int64_t>(e.size()) + a + f.Value() - 1000;
    }
    virtual void Note(std::string text) = 0;
};

namespace testmod {
int64_t sum8(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7);
TestDerived derived_with_pending_error();
int64_t feed(TestSink& sink, TestBase& base, const std::string& text);
// Waits ms milliseconds (or until release_slow) using the object, then reads its field.
int slow_field(TestBase* b, int ms);
int slow_waiting();                   // how many slow_field calls wait now
void release_slow();                  // ends the waits of the slow_field calls waiting now
// Calls sink.Note on a thread of its own that is held between its look at the
// closing flag and its request for the interpreter lock until the program
// ends; returns once it is held. The thread writes "left without entering"
// to standard output when the call comes back without running Python.
void hold_delivery(TestSink& sink);
// Deletes `sink` (a director the caller gave up) on a thread of its own whose
// destructor's request for the interpreter lock is held, once admitted, until
// past_ms milliseconds after the exit hook has begun; returns once it is
// held. The thread writes "destroyed" to standard output when the delete
// returns.
void hold_destroy(TestSink* sink, int past_ms);
// From a thunk (without the interpreter lock): asks for the lock inside a
// catch handler (where 0) or in a destructor that a C++ exception's unwinding
// runs (where 1); true when it got the lock. The unwind check stops the
// process instead.
bool request_while_unwinding(int where);
}  // namespace testmod
