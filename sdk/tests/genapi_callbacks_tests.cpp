// Node callbacks: firing on change and on dependent changes, recursion, removal,
// exceptions passing through, lock states and handle validation.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include "device_test_util.h"
#include "genapi_test_util.h"

using namespace genapi_test;

namespace {

// Sum reads A and B. Locked takes its lock state from B. Nothing depends on Alone. Together these
// show that a callback fires on the written node and on the nodes that depend on it, and on no
// others.
const char* kNodes = R"(
<Integer Name="A"><Value>0</Value></Integer>
<Integer Name="B"><Value>0</Value></Integer>
<IntSwissKnife Name="Sum"><pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><Formula>A + B</Formula></IntSwissKnife>
<Float Name="Locked"><Value>1</Value><pIsLocked>B</pIsLocked></Float>
<Integer Name="Alone"><Value>0</Value></Integer>
)";

// A callback object that counts how often it is destroyed.
struct Counted : CNodeCallback {
    // Registered for cbPostInsideLock; m_CallbackType holds that type for the filter below.
    Counted(INode* n, int* destroyed, std::function<void()> f)
        : CNodeCallback(n, cbPostInsideLock), m_destroyed(destroyed), m_f(std::move(f)) {}
    void operator()(ECallbackType t) const override {
        // Runs the action only for calls of the type this object was registered for.
        if (t == m_CallbackType) m_f();
    }
    // Counts its own destruction and then deletes itself. It must therefore be created with new,
    // and the counter must outlive it.
    void Destroy() override {
        ++*m_destroyed;
        delete this;
    }
    int* m_destroyed;
    std::function<void()> m_f;
};

class Callbacks : public ::testing::Test {
protected:
    // Each test gets a fresh map, so registrations never carry over between tests.
    std::unique_ptr<NodeMap> map = Load(kNodes);
    INode* Node(const char* name) { return map->GetNode(name); }
    IInteger& Int(const char* name) { return *As<IInteger>(*map, name); }
    // Registers a counter on a node; returns its handle.
    CallbackHandleType Count(const char* name, int& hits) {
        // The counter is captured by reference and must stay alive for as long as the callback can
        // fire.
        return Register(Node(name), [&hits](INode*) { ++hits; });
    }
};

TEST_F(Callbacks, FireOnTheChangedNodeAndOnWhatDependsOnIt) {
    int a = 0, sum = 0, locked = 0, alone = 0;
    Count("A", a);
    Count("Sum", sum);
    Count("Locked", locked);
    Count("Alone", alone);
    // Writing A fires A and Sum, which reads A. It does not fire Locked, which depends only on B.
    Int("A").SetValue(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(sum, 1) << "a computed node changes with its variables";
    EXPECT_EQ(locked, 0);
    Int("B").SetValue(1);
    EXPECT_EQ(sum, 2);
    EXPECT_EQ(locked, 1) << "the access mode of Locked depends on B";
    EXPECT_EQ(alone, 0);
    // Every write counts, also one that keeps the value.
    Int("A").SetValue(1);
    EXPECT_EQ(a, 2);
}

TEST_F(Callbacks, TheCallbackGetsItsOwnNodeAndMayWriteOtherNodes) {
    INode* seen = nullptr;
    Register(Node("A"), [&](INode* n) {
        seen = n;
        // The nested write runs on the same thread while the map's lock is held, so the lock must
        // be re-entrant for that thread. B's counter fires once from this nested write.
        Int("B").SetValue(Int("A").GetValue() * 10);  // same thread, lock held: must not deadlock
    });
    int b = 0;
    Count("B", b);
    Int("A").SetValue(4);
    EXPECT_EQ(seen, Node("A"));
    EXPECT_EQ(Int("B").GetValue(), 40);
    EXPECT_EQ(b, 1);
}

TEST_F(Callbacks, ExceptionsOfCallbacksPassThroughAfterTheWrite) {
    Register(Node("A"), [](INode*) { throw std::runtime_error("from the callback"); });
    // The exception reaches the caller only after the value has been stored, as the next check
    // shows.
    EXPECT_THROW(Int("A").SetValue(3), std::runtime_error);
    EXPECT_EQ(Int("A").GetValue(), 3);
    // The lock was given back: another thread can take it.
    std::atomic<bool> locked{false};
    // The probe runs on a fresh thread because this thread could retake a re-entrant lock that it
    // still held.
    std::thread([&] {
        auto* m = static_cast<MapLock*>(map->GetLock());
        if (m->try_lock()) {
            locked = true;
            m->unlock();
        }
    }).join();
    EXPECT_TRUE(locked);
}

TEST_F(Callbacks, InsideLockCallbacksRunLockedOutsideLockOnesDoNot) {
    auto* m = static_cast<MapLock*>(map->GetLock());
    // Returns true when another thread cannot take the map's lock, that is, when the writing
    // thread holds it.
    auto lockedElsewhere = [m] {
        bool free = false;
        std::thread([&] {
            if (m->try_lock()) {
                free = true;
                m->unlock();
            }
        }).join();
        return !free;
    };
    // outside starts true, so the test fails if the outside-lock callback never runs.
    bool inside = false, outside = true;
    Register(Node("A"), [&](INode*) { inside = lockedElsewhere(); }, cbPostInsideLock);
    Register(Node("A"), [&](INode*) { outside = lockedElsewhere(); }, cbPostOutsideLock);
    Int("A").SetValue(2);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
}

TEST_F(Callbacks, RemovalByHandleAndDestructionOfCallbackObjects) {
    int destroyed = 0, hits = 0;
    // The node takes the object and calls its Destroy when the callback is deregistered or the map
    // goes away.
    CallbackHandleType h1 = Node("A")->RegisterCallback(new Counted(Node("A"), &destroyed, [&] { ++hits; }));
    CallbackHandleType h2 = Node("A")->RegisterCallback(new Counted(Node("A"), &destroyed, [&] { ++hits; }));
    EXPECT_NE(h1, h2);
    Int("A").SetValue(1);
    EXPECT_EQ(hits, 2);
    // Deregistering through another node returns false and destroys nothing.
    EXPECT_FALSE(Node("B")->DeregisterCallback(h1)) << "a handle belongs to its own node";
    EXPECT_TRUE(Node("A")->DeregisterCallback(h1));
    EXPECT_EQ(destroyed, 1);
    // A stale handle makes the node's method return false, whereas the free Deregister function
    // throws GENICAM_ERR_INVALID_ARGUMENT for the same handle.
    EXPECT_FALSE(Node("A")->DeregisterCallback(h1));
    Deregister(h2);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(ErrorOf([&] { Deregister(h2); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([] { Deregister(-1); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    Int("A").SetValue(2);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(ErrorOf([&] { Node("A")->RegisterCallback(nullptr); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([] { Register(nullptr, [](INode*) {}); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // A value outside the callback types is rejected like a null node or a null callback.
    EXPECT_EQ(ErrorOf([&] { Register(Node("A"), [](INode*) {}, static_cast<ECallbackType>(7)); }),
              Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Callbacks, ACallbackMayRemoveItselfAndOthersWhileFiring) {
    int first = 0, second = 0;
    // Both lambdas capture the handles by reference. h2 is assigned before the first write, so the
    // first callback sees its real value when it fires.
    CallbackHandleType h1 = 0, h2 = 0;
    h1 = Register(Node("A"), [&](INode*) {
        ++first;
        Deregister(h1);
        Deregister(h2);
    });
    h2 = Register(Node("A"), [&](INode*) { ++second; });
    Int("A").SetValue(1);
    // The second write fires nothing, because both callbacks are already gone, so first stays at
    // 1.
    Int("A").SetValue(2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "removed before its turn";
}

TEST_F(Callbacks, TheNodeMapDestroysRemainingCallbacksAndForgetsTheirHandles) {
    int destroyed = 0;
    CallbackHandleType h = Node("A")->RegisterCallback(new Counted(Node("A"), &destroyed, [] {}));
    // Destroying the map destroys the callback object still registered on it; its handle then
    // counts as unknown.
    map.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(ErrorOf([&] { Deregister(h); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
}

// A process may fork while another thread runs a node callback. In the child,
// whose only thread is the forking one, that call never ends: deregistering
// the callback there waits for none of it (an interpreter's finalisation in
// the child deregisters the callbacks it inherited). The child's wait is
// bounded.
TEST_F(Callbacks, DeregisteringInAChildOfForkWaitsForNoCallOfTheParentsThreads) {
    quortest::Signal entered, release;
    CallbackHandleType h = Register(Node("A"), [&](INode*) {
        entered.Set();
        release.Wait();
    });
    std::thread writing([&] { Int("A").SetValue(1); });
    // Waits until the callback is running on the writing thread, so the fork happens in the middle
    // of that call.
    ASSERT_TRUE(entered.Wait());
    EXPECT_TRUE(quortest::ReturnsInAChild([&] { Deregister(h); }))
        << "deregistering a node callback, in a child forked while its call ran on another thread, waits for that call";
    // The callback must be released before join, or the writing thread would block forever.
    // Afterwards the parent can deregister normally.
    release.Set();
    writing.join();
    Deregister(h);
}

TEST_F(Callbacks, WritesFromSeveralThreadsAreSerialised) {
    std::atomic<int> inside{0}, maxInside{0}, calls{0};
    Register(Node("A"), [&](INode*) {
        int now = ++inside;
        // maxInside ends above 1 only if two callback calls overlapped.
        maxInside = std::max(maxInside.load(), now);
        ++calls;
        --inside;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) Int("A").SetValue(i);
        });
    for (auto& t : threads) t.join();
    // 4 threads × 200 writes give 800 calls. Repeated values count, because every write fires the
    // callback.
    EXPECT_EQ(calls, 800);
    EXPECT_EQ(maxInside, 1);
}

} // namespace
