// Waiting between threads: the node maps' locks, the registry of node
// callbacks, and the refusal of a wait that would close a cycle of waits.
//
// Every thread that waits (for a node map's lock, or for the calls of a
// callback it deregisters to end) says so in one registry, under one mutex,
// before it waits: what it waits for leads to the threads it waits on (the
// lock's holder, the threads running the callback). A thread about to wait
// follows those links; when they lead back to itself, no thread of the cycle
// could ever go on, and it is refused instead. Taking a free lock, or one the
// thread holds already, does not touch the registry.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <unordered_set>
#include "Internal.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

uintptr_t ThisThread() { return static_cast<uintptr_t>(pthread_self()); }

namespace {

// What a waiting thread waits for: a lock, or the calls of a registration.
struct Awaited {
    const MapLock* lock = nullptr;
    const Registration* calls = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // a lock was given back, a call ended
    std::unordered_map<uintptr_t, Awaited> waiting;
    // The callback registrations by handle. A registration dropped with its
    // node map stays while calls of it run (deregistering it waits for them).
    std::unordered_map<CallbackHandleType, std::shared_ptr<Registration>> handles;
    CallbackHandleType next = 1;

    // In a child made by fork (see core::AcrossFork): the parent's other
    // threads leave the calls they ran. (A registration dropped with its node
    // map while such a call ran keeps its handle: its callback object is not
    // destroyed here, where no runtime it calls into may run yet.)
    void InChild() {
        const uintptr_t self = ThisThread();
        for (auto& [handle, reg] : handles)
            reg->running.erase(std::remove_if(reg->running.begin(), reg->running.end(),
                                              [&](uintptr_t t) { return t != self; }),
                               reg->running.end());
    }
};

Registry& TheRegistry() {
    // Lives as long as the process: node maps may die late.
    static Registry* r = [] {
        Registry* made = new Registry;
        core::AcrossFork<Registry>::Guard(made);
        return made;
    }();
    return *r;
}

// Handles are small positive ints (callers may carry them in 32 bits): after
// the largest, numbering starts again at 1, skipping handles still in use.
constexpr CallbackHandleType kLastHandle = 0x7fffffff;

// The threads that `waiter`, waiting for `what`, waits on.
void WaitedOn(const Awaited& what, uintptr_t waiter, std::vector<uintptr_t>& out) {
    if (what.lock) {
        if (uintptr_t holder = what.lock->Holder()) out.push_back(holder);
        return;
    }
    for (uintptr_t t : what.calls->running)
        if (t != waiter) out.push_back(t);
}

// Whether `me` waiting for `what` would close a cycle (registry mutex held).
// A thread listed as waiting cannot move while the mutex is held, nor give
// back what it holds; a thread not listed is running and ends no cycle now
// (should it wait later, its own test finds the cycle).
bool ClosesCycle(Registry& r, uintptr_t me, const Awaited& what) {
    std::vector<uintptr_t> todo;
    std::unordered_set<uintptr_t> seen;
    WaitedOn(what, me, todo);
    while (!todo.empty()) {
        uintptr_t t = todo.back();
        todo.pop_back();
        if (t == me) return true;
        if (!seen.insert(t).second) continue;
        auto it = r.waiting.find(t);
        if (it != r.waiting.end()) WaitedOn(it->second, t, todo);
    }
    return false;
}

// Waits on the registry's condition while `blocked` holds, listed as waiting
// for `what`; false (not waiting) once the wait would close a cycle.
template <class Blocked>
bool WaitListed(Registry& r, std::unique_lock<std::mutex>& g, uintptr_t me, const Awaited& what, Blocked blocked) {
    while (blocked()) {
        if (ClosesCycle(r, me, what)) return false;
        r.waiting[me] = what;
        r.changed.wait(g);
        r.waiting.erase(me);
    }
    return true;
}

void Wake(Registry& r) {
    std::lock_guard<std::mutex> g(r.mutex);
    r.changed.notify_all();
}

// A lock held only for a moment is taken by trying again a few times before
// the registry is involved.
constexpr int kSpins = 40;
constexpr int kYields = 8;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

// ---------------------------------------------------------------- MapLock
bool MapLock::TryTake(uintptr_t me) {
    uintptr_t free = 0;
    return m_holder.compare_exchange_strong(free, me);
}

bool MapLock::Wait(uintptr_t me, std::function<void()>* job) {
    for (int i = 0; i < kSpins + kYields; ++i) {
        if (TryTake(me)) return true;
        if (i < kSpins) Pause();
        else std::this_thread::yield();
    }
    Registry& r = TheRegistry();
    // Counted before the lock is tried again: unlock() reads the count after
    // giving the lock back, so one of the two sees the other.
    m_waiters.fetch_add(1);
    std::unique_lock<std::mutex> g(r.mutex);
    bool got = WaitListed(r, g, me, Awaited{this, nullptr}, [&] { return !TryTake(me); });
    if (!got && job) {
        // The holder waits for this thread, so it still holds the lock: it
        // runs the job when it gives the lock back.
        m_jobs.push_back(std::move(*job));
        m_hasJobs = true;
    }
    g.unlock();
    m_waiters.fetch_sub(1);
    return got;
}

void MapLock::lock() {
    uintptr_t me = ThisThread();
    if (m_holder.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return;
    }
    if (!TryTake(me) && !Wait(me, nullptr))
        QUOR_THROW(GENICAM_ERR_ACCESS,
                   "The node map is locked by a thread that waits for this one: waiting for its lock would deadlock");
    m_depth = 1;
}

bool MapLock::try_lock() {
    uintptr_t me = ThisThread();
    if (m_holder.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return true;
    }
    if (!TryTake(me)) return false;
    m_depth = 1;
    return true;
}

void MapLock::unlock() {
    if (--m_depth > 0) return;
    while (m_hasJobs) {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> g(TheRegistry().mutex);
            jobs.swap(m_jobs);
            m_hasJobs = false;
        }
        m_depth = 1;
        for (auto& job : jobs) {
            try {
                job();
            } catch (const std::exception&) {
                // A retirement left to the holder has no caller to tell.
            }
        }
        m_depth = 0;
    }
    // What was buried may be the last to keep this lock: it goes after the
    // lock is given back, and `self` keeps the lock until then.
    std::shared_ptr<MapLock> self;
    std::vector<std::shared_ptr<void>> dead;
    if (!m_buried.empty()) {
        self = shared_from_this();
        dead.swap(m_buried);
    }
    m_holder.store(0);
    if (m_waiters.load() > 0) Wake(TheRegistry());
    dead.clear();
}

bool MapLock::RunLocked(std::function<void()> job) {
    uintptr_t me = ThisThread();
    if (m_holder.load(std::memory_order_relaxed) == me) {
        ++m_depth;
    } else if (TryTake(me) || Wait(me, &job)) {
        m_depth = 1;
    } else {
        return false;  // left to the holder
    }
    std::unique_lock<MapLock> held(*this, std::adopt_lock);
    job();
    return true;
}

// ---------------------------------------------------------------- callback registry
CallbackHandleType AddCallback(NodeLoad& load, NodeImpl& node, CNodeCallback* callback) {
    auto reg = std::make_shared<Registration>();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    // The map lets go of a load before it drops the load's registrations
    // (under this mutex), so a node found held here is alive and is dropped later.
    if (!load.map.load()) QUOR_THROW(GENICAM_ERR_ACCESS, "The node's node map no longer holds it (reloaded or deleted)");
    if (r.handles.size() >= static_cast<size_t>(kLastHandle))
        QUOR_THROW(GENICAM_ERR_RUN_TIME, "Too many node callbacks registered");
    node.callbacks.reserve(node.callbacks.size() + 1);
    CallbackHandleType h = r.next;
    while (r.handles.count(h)) h = h == kLastHandle ? 1 : h + 1;
    r.next = h == kLastHandle ? 1 : h + 1;
    reg->handle = h;
    reg->node = &node;
    r.handles.emplace(h, reg);
    reg->callback = std::shared_ptr<CNodeCallback>(callback, [](CNodeCallback* c) { c->Destroy(); });
    node.callbacks.push_back(reg);
    ++node.callbackCount;
    return h;
}

namespace {
// The registration leaves its node (registry mutex held).
void Unlist(Registration& reg) {
    NodeImpl& n = *reg.node;
    n.callbacks.erase(std::find_if(n.callbacks.begin(), n.callbacks.end(),
                                   [&](const std::shared_ptr<Registration>& x) { return x.get() == &reg; }));
    --n.callbackCount;
    reg.registered = false;
    reg.node = nullptr;
}

// Forgets the handle of a registration that is gone and runs no more.
void Forget(Registry& r, const Registration& reg) {
    auto it = r.handles.find(reg.handle);
    if (it != r.handles.end() && it->second.get() == &reg) r.handles.erase(it);
}
} // namespace

bool RemoveCallback(CallbackHandleType handle, const NodeImpl* node) {
    Registry& r = TheRegistry();
    uintptr_t me = ThisThread();
    std::shared_ptr<Registration> reg;  // its callback is destroyed outside the mutex
    std::unique_lock<std::mutex> g(r.mutex);
    auto it = r.handles.find(handle);
    if (it == r.handles.end()) return false;
    reg = it->second;
    bool removed = reg->registered && (!node || reg->node == node);
    if (node && !removed) return false;
    if (removed) {
        Unlist(*reg);
        Forget(r, *reg);
    }
    // A call running on this thread (a callback removing itself) ends after
    // this returns; those on other threads end first.
    auto elsewhere = [&] {
        return std::any_of(reg->running.begin(), reg->running.end(), [&](uintptr_t t) { return t != me; });
    };
    if (!WaitListed(r, g, me, Awaited{nullptr, reg.get()}, elsewhere)) {
        g.unlock();
        reg.reset();
        QUOR_THROW(GENICAM_ERR_ACCESS,
                   "The callback is deregistered, but its call runs on a thread that waits for this one: "
                   "waiting for that call to end would deadlock");
    }
    g.unlock();
    reg.reset();
    return removed;
}

std::vector<std::shared_ptr<Registration>> CallbacksOf(const std::vector<NodeImpl*>& nodes) {
    std::vector<std::shared_ptr<Registration>> out;
    if (std::none_of(nodes.begin(), nodes.end(), [](NodeImpl* n) { return n->callbackCount.load(std::memory_order_relaxed); }))
        return out;
    std::lock_guard<std::mutex> g(TheRegistry().mutex);
    for (NodeImpl* n : nodes) out.insert(out.end(), n->callbacks.begin(), n->callbacks.end());
    return out;
}

void Fire(Registration& reg, ECallbackType type) {
    Registry& r = TheRegistry();
    uintptr_t me = ThisThread();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        if (!reg.registered) return;
        reg.running.push_back(me);
    }
    struct Leave {
        Registry& r;
        Registration& reg;
        uintptr_t me;
        ~Leave() {
            std::lock_guard<std::mutex> g(r.mutex);
            reg.running.erase(std::find(reg.running.begin(), reg.running.end(), me));
            if (!reg.registered && reg.running.empty()) Forget(r, reg);
            if (!r.waiting.empty()) r.changed.notify_all();
        }
    } leave{r, reg, me};
    (*reg.callback)(type);
}

void DropCallbacks(const std::vector<std::shared_ptr<NodeImpl>>& nodes, std::vector<std::shared_ptr<Registration>>& dropped) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.mutex);
    for (auto& n : nodes) {
        for (auto& reg : n->callbacks) {
            reg->registered = false;
            reg->node = nullptr;
            if (reg->running.empty()) Forget(r, *reg);
            dropped.push_back(std::move(reg));
        }
        n->callbacks.clear();
        n->callbackCount = 0;
    }
}

void Deregister(CallbackHandleType hCallback) {
    if (!RemoveCallback(hCallback, nullptr))
        QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The callback handle names no registration");
}

} // namespace GenApi
} // namespace Quorvane
