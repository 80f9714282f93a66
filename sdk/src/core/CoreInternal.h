// Internals of the core area, the only header of it that other parts of the
// SDK include: counts of the live objects of some SDK classes, for leak tests,
// the lock of an object's private record, and the fork handling of the
// registries all threads share.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>

// The first statement of every catch (...) of the SDK. A thread that runs
// handlers, node callbacks or the user's port may be ended by the runtime it
// called into: a forced unwinding, as an interpreter does to a thread that
// asks for its lock once it finalises. That unwinding is no C++ exception (no
// exception object: std::current_exception() gives none), must pass every
// frame to the start of the thread, and is thrown on here: a handler that
// kept it would abort the process. (A handler for abi::__forced_unwind would
// bind a reference to nothing.)
//
// The C++ runtime also ends the process when such an unwinding reaches a
// catch handler while another exception is being handled on the thread, or
// leaves a noexcept function or a destructor. So in the SDK:
// - no catch handler calls the user's code (a handler, a node callback, a
//   port, an updater callback, a callback object's destruction) or what may
//   call it: the handler records what it needs (a text, a code, an
//   exception_ptr) and the work follows once it has ended;
// - cleanup that must happen however a scope is left lives in a destructor
//   (a guard, a unique_ptr), not in a catch handler that rethrows, which the
//   thread's end would pass by;
// - noexcept functions and destructors call none of the user's code, and have
//   no catch (...) that rethrows (a rethrow there ends the process).
#define QUOR_PASS_FORCED_UNWIND \
    if (!std::current_exception()) throw

namespace Quorvane {
namespace core {

// The folder of the SDK's shipped data (device descriptions): share/quorvane
// beside the installed library, else the data of the source tree it was built
// from.
const std::string& ShareDir();

// The counted kinds, by the name quorvane_sim_live_objects() knows them by.
// Smart pointer kinds count the pointer objects, not what they point to.
#define QUOR_LIVE_KINDS(X) \
    X(CameraList) X(InterfaceList) X(CameraPtr) X(ImagePtr) X(InterfacePtr) X(SystemPtr) \
    X(LoggingEventDataPtr) X(Image) X(gcstring) \
    X(TransportLayerSystem) X(TransportLayerInterface) X(TransportLayerDevice) X(TransportLayerStream) \
    X(NodeImpl) X(NodeMap) X(CFeatureBag) X(CSelectorSet)

enum class Live : unsigned {
#define QUOR_LIVE_KIND(name) name,
    QUOR_LIVE_KINDS(QUOR_LIVE_KIND)
#undef QUOR_LIVE_KIND
};
#define QUOR_LIVE_KIND(name) +1
inline constexpr size_t kNumLiveKinds = 0 QUOR_LIVE_KINDS(QUOR_LIVE_KIND);
#undef QUOR_LIVE_KIND

// One counter per kind, each on a cache line of its own.
struct alignas(64) LiveCounter {
    std::atomic<int64_t> count{0};
};
extern LiveCounter g_live[kNumLiveKinds];

// Called by every constructor and by the destructor of a counted class.
inline void Born(Live kind) noexcept { g_live[static_cast<size_t>(kind)].count.fetch_add(1, std::memory_order_relaxed); }
inline void Died(Live kind) noexcept { g_live[static_cast<size_t>(kind)].count.fetch_sub(1, std::memory_order_relaxed); }

// Defines the constructors (empty or copying) and the destructor of the smart
// pointer class Name, derived from BasePtr<...>, each counting Live::Name.
#define QUOR_DEFINE_COUNTED_POINTER(Name, ...)                                                             \
    Name::Name() noexcept { core::Born(core::Live::Name); }                                                \
    Name::Name(const int) noexcept { core::Born(core::Live::Name); }                                       \
    Name::Name(const long) noexcept { core::Born(core::Live::Name); }                                      \
    Name::Name(const std::nullptr_t) noexcept { core::Born(core::Live::Name); }                            \
    Name::Name(const Name& other) noexcept : BasePtr<__VA_ARGS__>(other) { core::Born(core::Live::Name); } \
    Name::Name(const BasePtr<__VA_ARGS__>& other) noexcept : BasePtr<__VA_ARGS__>(other) {                \
        core::Born(core::Live::Name);                                                                      \
    }                                                                                                      \
    Name::~Name() { core::Died(core::Live::Name); }

// The lock of an SDK object's private record, for objects that two threads
// may use at once. Copying or assigning the record copies its values, never
// its lock: every record keeps a lock of its own (take the source's lock
// while copying from it). A leaf lock: no other lock is taken and no user
// code runs while it is held.
struct RecordLock {
    mutable std::mutex mutex;
    RecordLock() = default;
    RecordLock(const RecordLock&) noexcept {}
    RecordLock& operator=(const RecordLock&) noexcept { return *this; }
};
using RecordGuard = std::lock_guard<std::mutex>;

// A registry that all threads share (what each thread runs, or waits for,
// listed under one `mutex`; a condition `changed` notified as that changes),
// kept right across fork. The forking thread holds the mutex over the fork,
// so the child finds the registry whole. In the child only the forking thread
// goes on: the registry's InChild() drops what it lists of the parent's other
// threads (a call they were running never ends there, and nothing there may
// wait for it: destroying or deregistering a handler or callback in the
// child, as an interpreter's finalisation there does with those it
// inherited, would wait forever), and the condition is made anew (it counts
// the parent's waiters; the old one is left, not destroyed). Guard once, when
// the registry is made; the registry lives as long as the process.
template <class Registry>
class AcrossFork {
public:
    static void Guard(Registry* registry) {
        s_registry = registry;
        pthread_atfork(Before, InParent, InChild);
    }

private:
    static void Before() { s_registry->mutex.lock(); }
    static void InParent() { s_registry->mutex.unlock(); }
    static void InChild() {
        s_registry->InChild();
        new (&s_registry->changed) std::condition_variable;
        s_registry->mutex.unlock();
    }
    static inline Registry* s_registry = nullptr;
};

// The objects of the named kind alive now; -1 for a name not in QUOR_LIVE_KINDS.
int64_t LiveObjects(const char* kind) noexcept;

} // namespace core
} // namespace Quorvane
