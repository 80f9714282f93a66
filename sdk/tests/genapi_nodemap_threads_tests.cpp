// Node maps between threads: the lock that refuses a wait closing a cycle,
// node callbacks that reach another map, retirement of a reloaded or deleted
// map while other threads use its nodes, and zip entry names of any length.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include "genapi_test_util.h"

using namespace genapi_test;
using Quorvane::GENICAM_ERR_ACCESS;
using Quorvane::GENICAM_ERR_RUN_TIME;
using Clock = std::chrono::steady_clock;

namespace {

const char* kNodes = R"(
<Integer Name="A"><Value>0</Value></Integer>
<Integer Name="B"><Value>0</Value></Integer>
)";

MapLock& LockOf(NodeMap& map) { return *static_cast<MapLock*>(map.GetLock()); }

// The text of what a call throws, or "".
template <class F>
std::string TextOf(F&& f) {
    try {
        f();
    } catch (const Quorvane::Exception& e) {
        return e.what();
    }
    return "";
}

// Waits (bounded) until f() holds.
template <class F>
bool Eventually(F&& f) {
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two threads meeting once: each arrives and goes on when both have.
class Meeting {
public:
    void Arrive() {
        std::unique_lock<std::mutex> g(m_lock);
        if (++m_arrived == 2) m_both.notify_all();
        m_both.wait_for(g, std::chrono::seconds(10), [&] { return m_arrived >= 2; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_both;
    int m_arrived = 0;
};

// ---------------------------------------------------------------- the lock
// Takes `lock`, counting a refusal (with its text) instead.
bool Take(MapLock& lock, std::atomic<int>& refusals) {
    std::string text = TextOf([&] { lock.lock(); });
    if (text.empty()) return true;
    EXPECT_NE(text.find("would deadlock"), std::string::npos) << text;
    EXPECT_NE(text.find("[-2006]"), std::string::npos) << text;
    ++refusals;
    return false;
}

// Runs body on a thread of its own and waits for it at most `limit`: false
// when it still runs then. It is left running (stuck for good, should a
// fault leave threads waiting for each other), so what it uses must be
// shared with it, not borrowed.
bool EndsWithin(std::chrono::seconds limit, std::function<void()> body) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([body = std::move(body), ended] {
        body();
        ended->set_value();
    }).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

TEST(MapLocks, ARingOfWaitsIsRefusedToOneThreadAndTheOthersGoOn) {
    // Thread i holds map i, then (once all hold theirs) wants map i + 1 (mod
    // n): whichever wait closes the ring is refused, its thread gives its
    // lock back, and the other waits go on one after another.
    struct Ring {
        std::vector<std::unique_ptr<NodeMap>> maps;
        std::atomic<int> holding{0}, refusals{0}, got{0};
    };
    for (int n : {2, 3, 4}) {
        auto ring = std::make_shared<Ring>();
        for (int i = 0; i < n; ++i) ring->maps.push_back(Load(kNodes));
        auto link = [ring, n](int i) {
            std::lock_guard<MapLock> own(LockOf(*ring->maps[i]));
            ++ring->holding;
            Eventually([&] { return ring->holding.load() == n; });
            MapLock& next = LockOf(*ring->maps[(i + 1) % n]);
            if (Take(next, ring->refusals)) {
                next.unlock();
                ++ring->got;
            }
        };
        ASSERT_TRUE(EndsWithin(std::chrono::seconds(10), [link, n] {
            std::vector<std::thread> others;
            for (int i = 1; i < n; ++i) others.emplace_back(link, i);
            link(0);
            for (auto& t : others) t.join();
        })) << n << " threads still wait for each other's locks after 10 s: no wait of the ring was refused, "
                    "or a lock given back woke none of its waiters";
        EXPECT_EQ(ring->refusals, 1) << n << " threads";
        EXPECT_EQ(ring->got, n - 1) << n << " threads: the other waits went on once the refused thread gave its lock back";
        for (auto& map : ring->maps) {
            MapLock& lock = LockOf(*map);
            ASSERT_TRUE(lock.try_lock()) << "the refusal left the locks free";
            lock.unlock();
        }
    }
}

TEST(MapLocks, GivingTheLockBackWakesItsWaitersOneOrMany) {
    // The holder keeps the lock until the waiters have gone to sleep (past
    // their spinning); each waiter's write waits for it, and is woken when
    // the lock is given back, in turn with the other waiters.
    struct Waits {
        std::unique_ptr<NodeMap> map = Load(kNodes);
        std::atomic<bool> held{false}, released{false};
        std::atomic<int> early{0}, got{0};
    };
    for (int waiters : {1, 2, 3}) {
        auto w = std::make_shared<Waits>();
        ASSERT_TRUE(EndsWithin(std::chrono::seconds(10), [w, waiters] {
            std::thread holder([w] {
                std::lock_guard<MapLock> g(LockOf(*w->map));
                w->held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                w->released = true;
            });
            Eventually([&] { return w->held.load(); });
            std::vector<std::thread> writers;
            for (int i = 0; i < waiters; ++i)
                writers.emplace_back([w] {
                    As<IInteger>(*w->map, "A")->SetValue(5);  // waits for the holder
                    if (!w->released) ++w->early;
                    ++w->got;
                });
            for (auto& t : writers) t.join();
            holder.join();
        })) << waiters << " waiter(s) still wait 10 s after the lock was given back: giving it back woke none";
        EXPECT_EQ(w->early, 0) << "a write went on while the lock was held";
        EXPECT_EQ(w->got, waiters);
        EXPECT_EQ(As<IInteger>(*w->map, "A")->GetValue(), 5);
    }
}

// ---------------------------------------------------------------- callbacks across maps
TEST(MapLocks, CallbacksOfTwoMapsReadingEachOthersNodeEndWithOneRefusal) {
    auto a = Load(kNodes), b = Load(kNodes);
    IInteger &va = *As<IInteger>(*a, "A"), &vb = *As<IInteger>(*b, "A");
    Meeting meeting;
    std::atomic<int> refused{0}, read{0};
    auto readOther = [&](IInteger& other) {
        meeting.Arrive();  // both callbacks are inside their maps' locks
        try {
            other.GetValue();
            ++read;
        } catch (const Quorvane::Exception& e) {
            if (e.GetError() == GENICAM_ERR_ACCESS) ++refused;
        }
    };
    Register(a->GetNode("A"), [&](INode*) { readOther(vb); });
    Register(b->GetNode("A"), [&](INode*) { readOther(va); });
    std::thread t([&] { vb.SetValue(1); });
    va.SetValue(1);
    t.join();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(read, 1) << "the other read went on once the refused callback returned";
}

TEST(MapLocks, CallbacksDeregisteringEachOtherAcrossMapsBothGo) {
    auto a = Load(kNodes), b = Load(kNodes);
    Meeting meeting;
    CallbackHandleType ha = 0, hb = 0;
    std::atomic<int> refused{0}, calls{0};
    auto removeOther = [&](const CallbackHandleType& other) {
        ++calls;
        meeting.Arrive();
        try {
            Deregister(other);
        } catch (const Quorvane::Exception& e) {
            if (e.GetError() == GENICAM_ERR_ACCESS && std::string(e.what()).find("deadlock") != std::string::npos) ++refused;
        }
    };
    ha = Register(a->GetNode("A"), [&](INode*) { removeOther(hb); });
    hb = Register(b->GetNode("A"), [&](INode*) { removeOther(ha); });
    std::thread t([&] { As<IInteger>(*b, "A")->SetValue(1); });
    As<IInteger>(*a, "A")->SetValue(1);
    t.join();
    EXPECT_EQ(refused, 1) << "the second wait would have closed the cycle";
    // Both registrations are gone: the refused deregistration removed its one too.
    As<IInteger>(*a, "A")->SetValue(2);
    As<IInteger>(*b, "A")->SetValue(2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ErrorOf([&] { Deregister(ha); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { Deregister(hb); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
}

TEST(MapLocks, DeregistrationWaitsForTheCallOnAnotherThreadButNotForItsOwn) {
    auto a = Load(kNodes);
    std::atomic<bool> inside{false}, release{false}, done{false};
    CallbackHandleType h = Register(a->GetNode("A"), [&](INode*) {
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = true;
    });
    std::thread writer([&] { As<IInteger>(*a, "A")->SetValue(1); });
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    auto removed = std::async(std::launch::async, [&] {
        Deregister(h);  // takes no node map's lock: the writer holds it
        return done.load();
    });
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "it waits for the call";
    release = true;
    EXPECT_TRUE(removed.get()) << "the call had ended when deregistration returned";
    writer.join();

    int calls = 0;
    CallbackHandleType self = 0;
    self = Register(a->GetNode("A"), [&](INode*) {
        ++calls;
        Deregister(self);  // its own call runs on: no wait
    });
    As<IInteger>(*a, "A")->SetValue(2);
    As<IInteger>(*a, "A")->SetValue(3);
    EXPECT_EQ(calls, 1);
}

TEST(MapLocks, ACallbackDeregisteringItselfWhileAnotherThreadRunsItWaitsForThatCallOnly) {
    // Two threads run one callback at once (after the lock); the main
    // thread's call deregisters it: it waits for the other call, not for its
    // own, and closes no cycle.
    struct Both {
        std::unique_ptr<NodeMap> map = Load(kNodes);
        Meeting meeting;
        CallbackHandleType handle = 0;
        std::thread::id remover;
        std::atomic<bool> otherDone{false}, waitedForOther{false};
        std::string refusal = "not deregistered";
    };
    auto both = std::make_shared<Both>();
    both->handle = Register(both->map->GetNode("A"), [both](INode*) {
        both->meeting.Arrive();
        if (std::this_thread::get_id() != both->remover) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            both->otherDone = true;
            return;
        }
        both->refusal = TextOf([&] { Deregister(both->handle); });
        both->waitedForOther = both->otherDone.load();
    }, cbPostOutsideLock);
    ASSERT_TRUE(EndsWithin(std::chrono::seconds(10), [both] {
        both->remover = std::this_thread::get_id();
        std::thread other([both] { As<IInteger>(*both->map, "A")->SetValue(1); });
        As<IInteger>(*both->map, "A")->SetValue(2);
        other.join();
    })) << "the deregistration still waits after 10 s";
    EXPECT_EQ(both->refusal, "") << "deregistering was refused";
    EXPECT_TRUE(both->waitedForOther) << "it returned before the other thread's call ended";
    EXPECT_EQ(ErrorOf([&] { Deregister(both->handle); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT) << "it is gone";
}

// ---------------------------------------------------------------- retirement
TEST(Retirement, WaitsForNodeCallsInFlightThenTheNodesRefuse) {
    for (bool reload : {false, true}) {
        std::unique_ptr<NodeMap> map = Load(kNodes);
        IInteger* a = As<IInteger>(*map, "A");
        INode* node = map->GetNode("A");
        std::atomic<bool> inside{false}, finished{false};
        Register(node, [&](INode*) {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        std::thread writer([&] { a->SetValue(7); });
        ASSERT_TRUE(Eventually([&] { return inside.load(); }));
        if (reload) map->LoadXMLFromString(Description(kNodes).c_str());
        else map.reset();
        EXPECT_TRUE(finished) << "the write in flight ended before the map let go of its node";
        writer.join();
        EXPECT_EQ(ErrorOf([&] { a->GetValue(); }), GENICAM_ERR_ACCESS);
        EXPECT_EQ(ErrorOf([&] { a->SetValue(1); }), GENICAM_ERR_ACCESS);
        EXPECT_EQ(ErrorOf([&] { node->GetName(); }), GENICAM_ERR_ACCESS);
        EXPECT_EQ(ErrorOf([&] { node->RegisterCallback(nullptr); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ErrorOf([&] { Register(node, [](INode*) {}); }), GENICAM_ERR_ACCESS);
        EXPECT_EQ(node->GetAccessMode(), NI);
    }
}

TEST(Retirement, TheNodesAreFreedOnlyOnceALockFreeReaderIsDoneWithThem) {
    // A reader of a node's name (which takes no lock) pauses inside the read,
    // past the test that the map still holds the node, while the map is
    // deleted: the deletion lets go of the node at once but frees it only
    // once the reader is done (the address sanitizer sees a read of freed memory otherwise).
    std::unique_ptr<NodeMap> map = Load(kNodes);
    INode* node = map->GetNode("A");
    std::atomic<bool> paused{false}, go{false};
    PauseNextPeek(node, [&] {
        paused = true;
        Eventually([&] { return go.load(); });
    });
    auto name = std::async(std::launch::async, [node] { return std::string(node->GetName().c_str()); });
    ASSERT_TRUE(Eventually([&] { return paused.load(); })) << "the read did not reach its pause";
    auto deleted = std::async(std::launch::async, [&] { map.reset(); });
    EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the deletion freed the nodes while a reader was inside one";
    go = true;
    EXPECT_EQ(name.get(), "A");
    EXPECT_EQ(deleted.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the deletion ended once the reader was done";
    EXPECT_EQ(ErrorOf([&] { node->GetName(); }), GENICAM_ERR_ACCESS);
}

TEST(Retirement, TheObjectOfEveryKindOfNodeRefusesOnceItsMapIsGone) {
    // The objects a map hands out outlive it, kept small: each still answers
    // through every interface it has, and refuses.
    MemoryPort port;
    std::unique_ptr<NodeMap> map = Load(R"(
<Category Name="Root"><pFeature>I</pFeature></Category>
<Integer Name="I"><Value>1</Value></Integer>
<IntReg Name="IR"><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>
<Float Name="F"><Value>1.5</Value></Float>
<FloatReg Name="FR"><Address>8</Address><Length>8</Length><pPort>Device</pPort></FloatReg>
<String Name="S"><Value>x</Value></String>
<StringReg Name="SR"><Address>16</Address><Length>8</Length><pPort>Device</pPort></StringReg>
<Register Name="R"><Address>32</Address><Length>4</Length><pPort>Device</pPort></Register>
<Boolean Name="B"><Value>false</Value></Boolean>
<Command Name="C"/>
<Enumeration Name="E"><EnumEntry Name="One"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>
)", &port);
    struct Use {
        const char* name;
        std::function<void(INode*)> use;
    };
    const std::vector<Use> uses = {
        {"Root", [](INode* n) { FeatureList_t f; dynamic_cast<ICategory*>(n)->GetFeatures(f); }},
        {"I", [](INode* n) { dynamic_cast<IInteger*>(n)->GetValue(); }},
        {"IR", [](INode* n) { dynamic_cast<IInteger*>(n)->SetValue(3); }},
        {"F", [](INode* n) { dynamic_cast<IFloat*>(n)->GetValue(); }},
        {"FR", [](INode* n) { dynamic_cast<IFloat*>(n)->SetValue(2.5); }},
        {"S", [](INode* n) { dynamic_cast<IString*>(n)->GetValue(); }},
        {"SR", [](INode* n) { dynamic_cast<IString*>(n)->SetValue("ab"); }},
        {"R", [](INode* n) { dynamic_cast<IRegister*>(n)->GetLength(); }},
        {"B", [](INode* n) { dynamic_cast<IBoolean*>(n)->SetValue(true); }},
        {"C", [](INode* n) { dynamic_cast<ICommand*>(n)->Execute(); }},
        {"E", [](INode* n) { dynamic_cast<IEnumeration*>(n)->GetIntValue(); }},
        {"EnumEntry_E_One", [](INode* n) { dynamic_cast<IEnumEntry*>(n)->GetSymbolic(); }},
        {"Device", [](INode* n) { n->GetDisplayName(); }},
    };
    std::vector<INode*> nodes;
    for (const Use& u : uses) {
        nodes.push_back(map->GetNode(u.name));
        ASSERT_NE(nodes.back(), nullptr) << u.name;
        EXPECT_EQ(ErrorOf([&] { u.use(nodes.back()); }), 0) << u.name;
    }
    map.reset();
    for (size_t i = 0; i < uses.size(); ++i) {
        INode* n = nodes[i];
        const char* name = uses[i].name;
        EXPECT_EQ(ErrorOf([&] { uses[i].use(n); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(ErrorOf([&] { n->GetName(); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(ErrorOf([&] { n->GetNodeMap(); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(ErrorOf([&] { n->DeregisterCallback(1); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(ErrorOf([&] { Register(n, [](INode*) {}); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(ErrorOf([&] { n->SetReference(nodes[0]); }), GENICAM_ERR_ACCESS) << name;
        EXPECT_EQ(n->GetAccessMode(), NI) << name;
        EXPECT_EQ(dynamic_cast<Node*>(n)->GetNodeHandle(), nullptr) << name;
        if (auto* v = dynamic_cast<IValue*>(n)) EXPECT_EQ(v->GetNode(), n) << name;
    }
}

TEST(Retirement, CallsWaitingForTheLockAreRefusedOnceTheMapIsGone) {
    std::unique_ptr<NodeMap> map = Load(kNodes);
    IInteger* a = As<IInteger>(*map, "A");
    std::vector<std::future<int>> calls;
    {
        std::lock_guard<MapLock> g(LockOf(*map));
        for (int i = 0; i < 4; ++i)
            calls.push_back(std::async(std::launch::async, [a, i] {
                return ErrorOf([&] { i % 2 ? a->SetValue(i) : static_cast<void>(a->GetValue()); });
            }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // they wait for the lock
        map->LoadXMLFromString(Description(kNodes).c_str());          // this thread holds it already
    }
    for (auto& c : calls) EXPECT_EQ(c.get(), GENICAM_ERR_ACCESS);
}

TEST(Retirement, ThreadsUsingNodesWhileTheMapIsReloadedAndDeletedSeeOnlyTheirErrors) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, refusals{0};
    std::mutex current;
    std::unique_ptr<NodeMap> map = Load(kNodes);
    std::vector<INode*> nodes;  // every node handed out so far, of every map
    auto use = [&] {
        for (size_t i = 0; !stop; ++i) {
            INode* n;
            {
                std::lock_guard<std::mutex> g(current);
                n = nodes.empty() ? nullptr : nodes[nodes.size() - 1 - i % std::min<size_t>(nodes.size(), 8)];
            }
            if (!n) continue;
            int e = ErrorOf([&] {
                dynamic_cast<IInteger*>(n)->SetValue(static_cast<int64_t>(i % 100));
                n->GetName();
                dynamic_cast<IValue*>(n)->ToString();
            });
            if (e == GENICAM_ERR_ACCESS) ++refusals;
            else if (e) ++wrong;
        }
    };
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i) users.emplace_back(use);
    for (int round = 0; round < 200; ++round) {
        std::lock_guard<std::mutex> g(current);
        if (round % 3 == 2) map = Load(kNodes);  // the old map is deleted
        else map->LoadXMLFromString(Description(kNodes).c_str());
        nodes.push_back(map->GetNode("A"));
        nodes.push_back(map->GetNode("B"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& t : users) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(refusals, 0);
}

TEST(Retirement, AMapDeletedWhereWaitingWouldCloseACycleIsRetiredByItsHolder) {
    // A callback on a deletes map b while b's holder, inside a callback of b,
    // waits for a: the deletion does not wait, and b's holder retires b as it
    // gives b's lock back. (Should the holder come to wait for a only after
    // the deletion waits for b, the holder's wait is the one refused, and the
    // deletion goes on once b is given back.)
    auto a = Load(kNodes);
    std::unique_ptr<NodeMap> b = Load(kNodes);
    INode* nodeB = b->GetNode("A");
    IInteger* valueB = As<IInteger>(*b, "A");
    auto bInside = std::make_shared<std::atomic<bool>>(false);
    auto bDone = std::make_shared<std::atomic<bool>>(false);
    IInteger* valueA = As<IInteger>(*a, "B");
    Register(nodeB, [bInside, valueA](INode*) {
        *bInside = true;
        ErrorOf([&] { valueA->GetValue(); });  // waits for a
    });
    Register(a->GetNode("A"), [&](INode*) {
        std::thread([valueB, bDone] {
            ErrorOf([&] { valueB->SetValue(1); });
            *bDone = true;
        }).detach();
        ASSERT_TRUE(Eventually([&] { return bInside->load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // b's holder waits for a
        b.reset();
    });
    As<IInteger>(*a, "A")->SetValue(1);
    EXPECT_EQ(b, nullptr);
    ASSERT_TRUE(Eventually([&] { return bDone->load(); }));
    ASSERT_TRUE(Eventually([&] { return ErrorOf([&] { valueB->GetValue(); }) == GENICAM_ERR_ACCESS; }))
        << "retired once its holder gave it back";
}

TEST(Retirement, TheHolderOfAMapDeletedWhereWaitingWouldCloseACycleIsRefusedFromTheDeletionOn) {
    // As above: b's holder, inside a callback of b, waits for a, whose holder
    // deletes b. From the deletion on, b's nodes refuse every thread, the
    // main thread and b's holder (once its wait ends) alike, and b's callback
    // that was still to run after the holder's does not run.
    struct Seen {
        std::atomic<bool> inside{false}, done{false}, late{false};
        std::atomic<int> waited{-1}, read{-1}, write{-1}, name{-1}, nameAfterDeletion{-1};
    };
    int rounds = 0;  // where the holder waited first (the other order refuses its wait instead)
    for (int attempt = 0; attempt < 5 && rounds == 0; ++attempt) {
        auto a = Load(kNodes);
        std::unique_ptr<NodeMap> b = Load(kNodes);
        INode* nodeB = b->GetNode("A");
        IInteger *valueB = As<IInteger>(*b, "A"), *otherB = As<IInteger>(*b, "B"), *valueA = As<IInteger>(*a, "B");
        auto seen = std::make_shared<Seen>();
        Register(nodeB, [seen, valueA, otherB, nodeB](INode*) {
            seen->inside = true;
            seen->waited = ErrorOf([&] { valueA->GetValue(); });  // b is deleted meanwhile
            seen->read = ErrorOf([&] { otherB->GetValue(); });
            seen->write = ErrorOf([&] { otherB->SetValue(3); });
            seen->name = ErrorOf([&] { nodeB->GetName(); });
        });
        Register(nodeB, [seen](INode*) { seen->late = true; });
        Register(a->GetNode("A"), [&](INode*) {
            std::thread([valueB, seen] {
                ErrorOf([&] { valueB->SetValue(1); });
                seen->done = true;
            }).detach();
            ASSERT_TRUE(Eventually([&] { return seen->inside.load(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // b's holder waits for a
            b.reset();
            seen->nameAfterDeletion = ErrorOf([&] { nodeB->GetName(); });  // takes no lock
        });
        As<IInteger>(*a, "A")->SetValue(1);
        ASSERT_EQ(b, nullptr);
        ASSERT_TRUE(Eventually([&] { return seen->done.load(); })) << "b's holder went on";
        if (seen->waited != 0) {
            EXPECT_EQ(seen->waited, GENICAM_ERR_ACCESS) << "the holder's wait came last and was refused";
            continue;
        }
        ++rounds;
        EXPECT_EQ(seen->nameAfterDeletion, GENICAM_ERR_ACCESS) << "refused as the deletion returned";
        EXPECT_EQ(seen->read, GENICAM_ERR_ACCESS) << "the holder reads a deleted map's node";
        EXPECT_EQ(seen->write, GENICAM_ERR_ACCESS) << "the holder writes a deleted map's node";
        EXPECT_EQ(seen->name, GENICAM_ERR_ACCESS);
        EXPECT_FALSE(seen->late) << "a callback of the deleted map ran after the deletion";
        EXPECT_EQ(ErrorOf([&] { valueB->GetValue(); }), GENICAM_ERR_ACCESS);
    }
    EXPECT_GT(rounds, 0) << "b's holder never waited for a before the deletion";
}

// ---------------------------------------------------------------- zip entry names
TEST(ZipNames, NamesOfAnyLengthAreReadWhole) {
    std::string description = Description("<Integer Name=\"Width\"><Value>640</Value></Integer>");
    for (size_t length : {size_t{511}, size_t{512}, size_t{513}, size_t{4096}, size_t{65535}}) {
        std::string name = std::string(length - 4, 'd') + ".xml";
        std::vector<unsigned char> zip = MakeZip(name, description, description.size());
        NodeMap map;
        map.LoadXMLFromZIPData(zip.data(), zip.size());
        EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Width"))->GetValue(), 640) << length;

        char path[] = "/tmp/genapi_zipname_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
        close(fd);
        NodeMap fromFile;
        fromFile.LoadXMLFromZIPFile(path);
        unlink(path);
        EXPECT_NE(fromFile.GetNode("Width"), nullptr) << length;

        // A long name that is not a description's is passed over, whole.
        std::vector<unsigned char> other = MakeZip(std::string(length - 4, 'd') + ".txt", description, description.size());
        EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(other.data(), other.size()); }), GENICAM_ERR_RUN_TIME) << length;
    }
}

TEST(ZipNames, ANameLongerThanTheFormatHoldsIsADamagedArchive) {
    // 70,000 bytes do not fit the name's 16-bit length: the archive's entry
    // reads as a 4,464-byte name followed by bytes that are no entry.
    std::string description = Description("<Integer Name=\"Width\"><Value>640</Value></Integer>");
    std::vector<unsigned char> zip = MakeZip(std::string(69996, 'd') + ".xml", description, description.size());
    NodeMap map;
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(zip.data(), zip.size()); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(map.GetNumNodes(), 0u);
}

} // namespace
