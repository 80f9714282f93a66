// Arrival, removal and logging events; handler registration and lifetime.
#include "device_test_util.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Quorvane/Image.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::Plugged;
using quortest::Signal;

namespace {

// Records what it is told, with the payload seen during each call.
class Recorder : public InterfaceEventHandler {
public:
    void OnDeviceArrival(uint64_t serial) override { Note(true, serial); }
    void OnDeviceRemoval(uint64_t serial) override { Note(false, serial); }

    struct Entry {
        bool arrival;
        uint64_t serial;
        uint64_t payloadSerial;
        std::thread::id thread;
    };
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    void Note(bool arrival, uint64_t serial) {
        uint64_t payload = 0;
        if (GetEventPayloadDataSize() == sizeof payload) std::memcpy(&payload, GetEventPayloadData(), sizeof payload);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({arrival, serial, payload, std::this_thread::get_id()});
    }
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

class ArrivalOnly : public DeviceArrivalEventHandler {
public:
    std::function<void(uint64_t)> onArrival;
    void OnDeviceArrival(uint64_t serial) override { onArrival(serial); }
};

class LogCollector : public LoggingEventHandler {
public:
    struct Record {
        int priority;
        std::string priorityName, category, message, ndc, thread, timestamp;
    };
    void OnLogEvent(LoggingEventDataPtr e) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({e->GetPriority(), e->GetPriorityName(), e->GetCategoryName(), e->GetLogMessage(),
                             e->GetNDC(), e->GetThreadName(), e->GetTimestamp()});
    }
    std::vector<Record> Records() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
};

class ImageSink : public ImageEventHandler {
public:
    void OnImageEvent(ImagePtr) override {}
};

// Records the device events it is given: name, id and the delivering thread.
class DeviceEventLog : public DeviceEventHandler {
public:
    void OnDeviceEvent(GenICam::gcstring name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({name.c_str(), GetDeviceEventId(), std::this_thread::get_id()});
    }
    struct Entry {
        std::string name;
        uint64_t id;
        std::thread::id thread;
    };
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // The names of the acquisition start and end events, in delivery order.
    std::vector<std::string> StartsAndEnds() {
        std::vector<std::string> out;
        for (const Entry& e : Entries())
            if (e.name == "EventAcquisitionStart" || e.name == "EventAcquisitionEnd") out.push_back(e.name);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace

TEST(DeviceEvents, ArrivalAndRemovalReachEveryRegistrationOnTheEventThread) {
    SystemPtr system = System::GetInstance();
    InterfacePtr iface = system->GetInterfaces()[0];
    Recorder onSystem, onInterface, onAllInterfaces;
    system->RegisterEventHandler(onSystem);
    iface->RegisterEventHandler(onInterface);
    system->RegisterInterfaceEventHandler(onAllInterfaces);
    EXPECT_EQ(onSystem.GetEventType(), QUORVANE_EVENT_INTERFACE_ARRIVAL_REMOVAL);

    Plugged plugged;
    const uint64_t serial = plugged.serial;
    plugged.Unplug();
    quorvane_sim_flush_events();

    for (Recorder* r : {&onSystem, &onInterface, &onAllInterfaces}) {
        auto entries = r->Entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(entries[0].arrival);
        EXPECT_FALSE(entries[1].arrival);
        for (const auto& e : entries) {
            EXPECT_EQ(e.serial, serial);
            EXPECT_EQ(e.payloadSerial, serial) << "the payload carries the serial number";
            EXPECT_NE(e.thread, std::this_thread::get_id()) << "delivered on an SDK thread";
        }
    }
    // Outside a delivery there is no payload.
    EXPECT_EQ(onSystem.GetEventPayloadDataSize(), 0u);

    system->UnregisterEventHandler(onSystem);
    iface->UnregisterEventHandler(onInterface);
    system->UnregisterInterfaceEventHandler(onAllInterfaces);
    Plugged plugged1;
    quorvane_sim_flush_events();
    EXPECT_EQ(onSystem.Entries().size(), 2u) << "no events after unregistering";
}

TEST(DeviceEvents, RegistrationErrors) {
    SystemPtr system = System::GetInstance();
    Recorder recorder;
    ImageSink images;
    LogCollector logs;
    struct Case {
        const char* what;
        std::function<void()> call;
        Error expected;
    } cases[] = {
        {"image handler on the system", [&] { system->RegisterEventHandler(images); }, QUORVANE_ERR_INVALID_PARAMETER},
        {"logging handler as arrival handler", [&] { system->RegisterEventHandler(logs); }, QUORVANE_ERR_INVALID_PARAMETER},
        {"unregister unknown", [&] { system->UnregisterEventHandler(recorder); }, QUORVANE_ERR_INVALID_PARAMETER},
        {"unregister unknown logger", [&] { system->UnregisterLoggingEventHandler(logs); }, QUORVANE_ERR_INVALID_PARAMETER},
        {"interface handler on a camera", [&] { quortest::FirstCamera(system)->RegisterEventHandler(recorder); },
         QUORVANE_ERR_INVALID_PARAMETER},
        {"unknown device event name",
         [&] { quortest::FirstCamera(system)->RegisterEventHandler(images, "EventNoSuchThing"); },
         QUORVANE_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.expected) << c.what;

    system->RegisterEventHandler(recorder);
    EXPECT_EQ(ErrorOf([&] { system->RegisterEventHandler(recorder); }), QUORVANE_ERR_INVALID_PARAMETER)
        << "registered twice at one place";
    system->RegisterInterfaceEventHandler(recorder); // another place is fine
    system->UnregisterEventHandler(recorder);
    system->UnregisterInterfaceEventHandler(recorder);
}

TEST(DeviceEvents, LogRecordsFollowThePriorityLevel) {
    SystemPtr system = System::GetInstance();
    QuorvaneLogLevel before = system->GetLoggingEventPriorityLevel();
    LogCollector logs;
    system->RegisterLoggingEventHandler(logs);

    system->SetLoggingEventPriorityLevel(LOG_LEVEL_ERROR);
    Plugged quiet;
    quorvane_sim_flush_events();
    for (const auto& r : logs.Records()) EXPECT_LE(r.priority, LOG_LEVEL_ERROR) << r.message;

    system->SetLoggingEventPriorityLevel(LOG_LEVEL_NOTICE);
    const uint64_t quietSerial = quiet.serial;
    quiet.Unplug();
    quorvane_sim_flush_events();
    auto records = logs.Records();
    ASSERT_FALSE(records.empty());
    const auto& r = records.back(); // the removal is the last thing logged
    EXPECT_EQ(r.priority, LOG_LEVEL_NOTICE);
    EXPECT_EQ(r.priorityName, "NOTICE");
    EXPECT_EQ(r.category, "Quorvane.Device");
    EXPECT_NE(r.message.find("removed"), std::string::npos);
    EXPECT_EQ(r.ndc, std::to_string(quietSerial));
    EXPECT_FALSE(r.thread.empty());
    EXPECT_EQ(r.timestamp.size(), 23u) << r.timestamp; // YYYY-MM-DD HH:MM:SS.mmm

    system->UnregisterAllLoggingEventHandlers();
    Plugged plugged2;
    quorvane_sim_flush_events();
    EXPECT_EQ(logs.Records().size(), records.size());
    system->SetLoggingEventPriorityLevel(before);
}

TEST(DeviceEvents, AFailingHandlerIsLoggedAndOthersStillRun) {
    SystemPtr system = System::GetInstance();
    QuorvaneLogLevel before = system->GetLoggingEventPriorityLevel();
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_ERROR);
    LogCollector logs;
    system->RegisterLoggingEventHandler(logs);
    ArrivalOnly thrower, plain;
    thrower.onArrival = [](uint64_t) { throw std::runtime_error("handler trouble"); };
    std::atomic<int> plainCalls{0};
    plain.onArrival = [&](uint64_t) { ++plainCalls; };
    system->RegisterEventHandler(thrower);
    system->RegisterEventHandler(plain);

    Plugged plugged3;
    quorvane_sim_flush_events();
    quorvane_sim_flush_events(); // the failure report is itself an event
    EXPECT_EQ(plainCalls.load(), 1);
    bool reported = false;
    for (const auto& r : logs.Records())
        reported |= r.priority == LOG_LEVEL_ERROR && r.message.find("handler trouble") != std::string::npos;
    EXPECT_TRUE(reported);

    system->UnregisterEventHandler(thrower);
    system->UnregisterEventHandler(plain);
    system->UnregisterLoggingEventHandler(logs);
    system->SetLoggingEventPriorityLevel(before);
}

TEST(DeviceEvents, DestroyingARegisteredHandlerWaitsForItsRunningCall) {
    SystemPtr system = System::GetInstance();
    // The call's state lives outside the handler: the handler's own members
    // are gone before the SDK's destructor runs.
    struct State {
        Signal entered, release;
        std::atomic<bool> finished{false};
    } state;
    struct Blocking : DeviceArrivalEventHandler {
        State* state;
        void OnDeviceArrival(uint64_t) override {
            state->entered.Set();
            state->release.Wait();
            state->finished = true;
        }
    };
    auto handler = std::make_unique<Blocking>();
    handler->state = &state;
    system->RegisterEventHandler(*handler);
    Plugged plugged4;
    ASSERT_TRUE(state.entered.Wait());
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.release.Set();
    });
    handler.reset(); // still registered: unregisters itself and waits for the call
    EXPECT_TRUE(state.finished.load());
    releaser.join();
    Plugged plugged5; // no delivery to the dead handler
    quorvane_sim_flush_events();
}

TEST(DeviceEvents, UnregisterWaitsForCallsOnOtherThreadsButNotForItsOwn) {
    SystemPtr system = System::GetInstance();
    // A handler that unregisters itself from inside its call does not deadlock.
    ArrivalOnly selfRemoving;
    std::atomic<int> calls{0};
    selfRemoving.onArrival = [&](uint64_t) {
        ++calls;
        System::GetInstance()->UnregisterEventHandler(selfRemoving);
    };
    system->RegisterEventHandler(selfRemoving);
    Plugged plugged6;
    Plugged plugged7;
    quorvane_sim_flush_events();
    EXPECT_EQ(calls.load(), 1);

    // Unregistering from another thread returns only after the running call.
    Signal entered, release;
    std::atomic<bool> finished{false};
    ArrivalOnly slow;
    slow.onArrival = [&](uint64_t) {
        entered.Set();
        release.Wait();
        finished = true;
    };
    system->RegisterEventHandler(slow);
    Plugged plugged8;
    ASSERT_TRUE(entered.Wait());
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Set();
    });
    system->UnregisterEventHandler(slow);
    EXPECT_TRUE(finished.load());
    releaser.join();
}

TEST(DeviceEvents, ReleasingTheSystemDropsItsHandlers) {
    SystemPtr system = System::GetInstance();
    Recorder recorder;
    system->RegisterEventHandler(recorder);
    system->ReleaseInstance();
    Plugged plugged9;
    quorvane_sim_flush_events();
    EXPECT_TRUE(recorder.Entries().empty());
}

TEST(DeviceEvents, AcquisitionStartAndEndArriveOncePerAcquisition) {
    Plugged plugged;
    SystemPtr system = System::GetInstance();
    CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    DeviceEventLog all, starts, ends;
    quorvane_sim_flush_events(); // nothing queued before the handlers come
    camera->RegisterEventHandler(all);
    camera->RegisterEventHandler(starts, "EventAcquisitionStart");
    camera->RegisterEventHandler(ends, "EventAcquisitionEnd");
    std::vector<std::string> expected;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        camera->BeginAcquisition();
        camera->GetNextImage(5000)->Release();
        camera->EndAcquisition();
        quorvane_sim_flush_events();
        expected.insert(expected.end(), {"EventAcquisitionStart", "EventAcquisitionEnd"});
        EXPECT_EQ(all.StartsAndEnds(), expected);
        EXPECT_EQ(starts.Entries().size(), size_t(round));
        EXPECT_EQ(ends.Entries().size(), size_t(round));
    }
    camera->UnregisterEventHandler(all);
    camera->UnregisterEventHandler(starts);
    camera->UnregisterEventHandler(ends);
    camera->DeInit();
    for (const auto& e : starts.Entries()) {
        EXPECT_EQ(e.name, "EventAcquisitionStart");
        EXPECT_EQ(e.id, 0x9003u);
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "delivered on the SDK's event thread";
    }
    for (const auto& e : ends.Entries()) {
        EXPECT_EQ(e.name, "EventAcquisitionEnd");
        EXPECT_EQ(e.id, 0x9004u);
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "delivered on the SDK's event thread";
    }
}

namespace {
// Holds the event thread inside its first acquisition start event until released.
class StartGate : public DeviceEventHandler {
public:
    void OnDeviceEvent(GenICam::gcstring name) override {
        if (std::string(name.c_str()) != "EventAcquisitionStart") return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    void WaitInside() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_inside; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false, m_open = false;
};
} // namespace

TEST(DeviceEvents, QueuedEventsBelongToTheRegistrationsOfTheirTime) {
    Plugged plugged;
    CameraPtr camera = System::GetInstance()->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    StartGate gate;
    DeviceEventLog late;
    quorvane_sim_flush_events();
    camera->RegisterEventHandler(gate);
    camera->BeginAcquisition();
    gate.WaitInside();              // the event thread is held: the end event stays queued
    camera->EndAcquisition();
    camera->RegisterEventHandler(late);
    gate.Open();
    quorvane_sim_flush_events();
    EXPECT_TRUE(late.StartsAndEnds().empty()) << "a handler registered after the acquisition ended got its events";
    camera->BeginAcquisition();
    camera->EndAcquisition();
    quorvane_sim_flush_events();
    EXPECT_EQ(late.StartsAndEnds(), (std::vector<std::string>{"EventAcquisitionStart", "EventAcquisitionEnd"}));
    camera->UnregisterEventHandler(gate);
    camera->UnregisterEventHandler(late);
    camera->DeInit();
}

using quortest::Require;
using quortest::Returns;
using quortest::ReturnsInAChild;
using quortest::ThreadEnd;

namespace {

// Plugs in a camera (its arrival event is queued); false when the hook failed.
bool Plug(uint64_t& serial) {
    const int64_t s = quorvane_sim_add_camera("QV-250M", 0);
    serial = s > 0 ? static_cast<uint64_t>(s) : 0;
    return s > 0;
}
bool Flushes() { return Returns([] { quorvane_sim_flush_events(); }); }

// The scenario of the test below (in a process of its own).
void EndThreadsInsideHandlers() {
    SystemPtr system = System::GetInstance();
    std::atomic<int> ended{0}, arrivals{0};
    Signal secondQueued;
    // Handlers stay alive to the end of the process: destroying one waits
    // for its calls, which a fault may leave in flight forever.
    auto* ending = new ArrivalOnly;
    ending->onArrival = [&](uint64_t) {
        if (ended++ == 0) {
            // The next camera's arrival is queued behind this call when
            // the thread ends: a new event thread must deliver it.
            secondQueued.Wait();
            pthread_exit(nullptr);
        }
        ++arrivals;
    };
    system->RegisterEventHandler(*ending);
    uint64_t first = 0, second = 0;
    Require(Plug(first), "plugging the first camera failed");
    Require(quortest::Eventually([&] { return ended.load() == 1; }), "the first arrival was not delivered");
    Require(Plug(second), "plugging the second camera failed");
    secondQueued.Set();
    Require(Flushes(), "a flush after the ended event thread does not return "
                       "(its task is not counted as finished, or no thread runs the queue)");
    Require(arrivals.load() == 1,
            "the event queued behind the ended thread's was not delivered (no event thread took over): " +
                std::to_string(arrivals.load()) + " arrivals");
    Require(Returns([&] {
                quorvane_sim_remove_camera(first);
                quorvane_sim_remove_camera(second);
                quorvane_sim_flush_events();
            }),
            "unplugging the cameras and a flush wait");
    Require(Returns([&] { system->UnregisterEventHandler(*ending); }),
            "unregistering waits for the ended thread's call (its record is left in flight)");

    // An image handler ending the camera's acquisition thread.
    uint64_t serial = 0;
    Require(Plug(serial), "plugging the camera failed");
    CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(serial));
    Require(camera.IsValid(), "the camera is not listed");
    camera->Init();
    struct EndsOnce : ImageEventHandler {
        std::atomic<int> calls{0};
        void OnImageEvent(ImagePtr) override {
            if (calls++ == 0) pthread_exit(nullptr);
        }
    };
    auto* images = new EndsOnce;
    camera->RegisterEventHandler(*images);
    camera->BeginAcquisition();
    Require(quortest::Eventually([&] { return images->calls.load() >= 1; }), "no frame was delivered");
    Require(Returns([&] { camera->EndAcquisition(); }), "ending the acquisition waits for the ended thread");
    Require(Returns([&] { camera->BeginAcquisition(); }), "starting the acquisition again waits");
    Require(quortest::Eventually([&] { return images->calls.load() >= 2; }), "no frame after the ended thread");
    Require(Returns([&] {
                camera->EndAcquisition();
                camera->UnregisterEventHandler(*images);
                camera->DeInit();
            }),
            "ending, unregistering or releasing waits after the ended thread");
}
} // namespace

// A runtime a handler calls into may end the delivering thread inside the
// handler (a forced unwinding: an interpreter ends a thread that asks for its
// lock once it finalises). The unwinding passes every frame of the SDK, and
// the thread leaves nothing behind: flushes and unregistering do not wait for
// it, and the events after it are delivered (by a new event thread, or the
// next acquisition thread). A fault here leaves waits that never end, so the
// scenario runs in a process of its own and every wait in it is bounded.
TEST(DeviceEvents, AThreadEndedInsideAHandlerLeavesNothingBehind) { EXPECT_ALONE(EndThreadsInsideHandlers); }

namespace {

// A handler of the child's own, registered on the camera and unregistered:
// the registry's lock is free and its lists whole.
void RegisterAHandlerOfItsOwn(const CameraPtr& camera) {
    ImageSink own;
    camera->RegisterEventHandler(own);
    camera->UnregisterEventHandler(own);
}

// Two deliveries to handlers of the child's own, on threads it starts, the
// second to a handler that unregistering waits for: the condition that the
// end of each delivery notifies wakes the child's waiter.
void WaitForACallOfItsOwn(const CameraPtr& camera, uint64_t serial) {
    struct Counting : ImageEventHandler {
        int calls = 0;
        void OnImageEvent(ImagePtr) override { ++calls; }
    } counting;
    camera->RegisterEventHandler(counting);
    const int64_t delivered = quorvane_sim_image_event_burst(serial, 1);
    camera->UnregisterEventHandler(counting);
    if (delivered < 0 || counting.calls != 1) _exit(2);
    Signal entered, release;
    struct Held : ImageEventHandler {
        Signal *entered, *release;
        void OnImageEvent(ImagePtr) override {
            entered->Set();
            release->Wait();
        }
    } held;
    held.entered = &entered;
    held.release = &release;
    camera->RegisterEventHandler(held);
    std::thread delivering([&] { quorvane_sim_image_event_burst(serial, 1); });
    if (!entered.Wait()) _exit(3);
    std::thread releasing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Set();
    });
    camera->UnregisterEventHandler(held);  // waits for the call on the delivering thread
    releasing.join();
    delivering.join();
}

// The scenario of the test below (in a process of its own).
void ForkWhileOtherThreadsUseTheRegistry() {
    SystemPtr system = System::GetInstance();
    // A call of a handler in progress on the event thread, held there. The
    // handler stays to the end of the process (the call keeps it busy).
    Signal entered, release;
    auto* busy = new ArrivalOnly;
    busy->onArrival = [&](uint64_t) {
        entered.Set();
        release.Wait(std::chrono::seconds(60));
    };
    system->RegisterEventHandler(*busy);
    uint64_t serial = 0;
    Require(Plug(serial), "plugging the camera failed");
    Require(entered.Wait(), "the arrival was not delivered");
    CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(serial));
    Require(camera.IsValid(), "the camera is not listed");
    camera->Init();
    // In a child only the forking thread goes on: the event thread's call is
    // not there, and nothing in the child waits for it.
    Require(ReturnsInAChild([&] { system->UnregisterEventHandler(*busy); }),
            "unregistering, in a child, a handler whose call ran on another thread at the fork waits for that call");
    Require(ReturnsInAChild([&] { delete busy; }),
            "destroying, in a child, a handler whose call ran on another thread at the fork waits for that call");
    // A thread of the parent waits on the registry's condition at the fork:
    // in the child nobody waits there. (ThreadSanitizer ends a child of a
    // threaded process that starts a thread, as this step's child does.)
    std::thread unregistering([&] { system->UnregisterEventHandler(*busy); });
#ifndef __SANITIZE_THREAD__
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the thread waits for the call meanwhile
    Require(ReturnsInAChild([&] { WaitForACallOfItsOwn(camera, serial); }),
            "in a child forked while a thread waited on the registry's condition, a wait for a call of the "
            "child's own does not end");
#endif
    release.Set();
    unregistering.join();
    // Threads that change the registry all the time: the child finds it whole
    // and its lock free, whenever the fork comes.
    std::atomic<bool> stop{false};
    std::vector<std::thread> changing;
    for (int k = 0; k < 2; ++k)
        changing.emplace_back([&] {
            ArrivalOnly mine;
            mine.onArrival = [](uint64_t) {};
            while (!stop) {
                system->RegisterEventHandler(mine);
                system->UnregisterEventHandler(mine);
            }
        });
    // (With the lock left to the fork, one child in a few found it held.)
    constexpr int kChildren = 40;
    int clean = 0;
    while (clean < kChildren && ReturnsInAChild([&] { RegisterAHandlerOfItsOwn(camera); })) ++clean;
    stop = true;
    for (std::thread& t : changing) t.join();
    Require(clean == kChildren, "child " + std::to_string(clean + 1) +
                              " forked while threads changed the registry could not register a handler of its own");
    Require(Returns([&] {
                camera->DeInit();
                quorvane_sim_remove_camera(serial);
                quorvane_sim_flush_events();
            }),
            "releasing and unplugging the camera and a flush wait");
}
} // namespace

// A process may fork while the SDK's threads deliver events (a program whose
// image handlers run while it starts children). In the child, whose only
// thread is the forking one, the calls that were in progress on the parent's
// other threads never end: unregistering or destroying a handler there waits
// for none of them (an interpreter's finalisation in the child destroys the
// handlers it inherited), the registry's condition has none of the parent's
// waiters, and its lock is free however busy the parent's threads were with
// it. A fault leaves a child waiting forever: the waits are bounded, and the
// scenario runs in a process of its own.
TEST(DeviceEvents, AChildOfForkWaitsForNoneOfTheParentsThreads) { EXPECT_ALONE(ForkWhileOtherThreadsUseTheRegistry); }

namespace {
// Counts its calls; each call may run a step first.
class ImageCalls : public ImageEventHandler {
public:
    std::function<void()> during;
    std::atomic<int> calls{0};
    void OnImageEvent(ImagePtr) override {
        if (during) during();
        ++calls;
    }
};
} // namespace

// A delivery ends with its handler's call. Code of the user that the
// acquisition thread runs outside any delivery (a node callback on the
// stream's statistics, written after each frame) unregisters a handler as an
// application thread does: it waits for the handler's call running on
// another thread, here the event thread's.
TEST(DeviceEvents, ADeliveryEndsWithItsHandlersCall) {
    Plugged plugged("QV-1300M");
    SystemPtr system = System::GetInstance();
    CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    ImageCalls images;  // the acquisition thread delivers to it before the statistics are written
    camera->RegisterEventHandler(images);

    struct State {
        Signal entered, release, unregistered;
        std::atomic<bool> finished{false}, finishedWhenReturned{false};
    };
    auto state = std::make_shared<State>();
    ArrivalOnly slow;  // held inside its call on the event thread
    slow.onArrival = [state](uint64_t) {
        state->entered.Set();
        state->release.Wait();
        state->finished = true;
    };
    system->RegisterEventHandler(slow);
    Plugged other;
    ASSERT_TRUE(state->entered.Wait()) << "the arrival was not delivered";

    GenApi::INode* count = camera->GetTLStreamNodeMap().GetNode("StreamDeliveredFrameCount");
    ASSERT_NE(count, nullptr);
    std::atomic<bool> done{false};
    const GenApi::CallbackHandleType callback = GenApi::Register(count, [&](GenApi::INode*) {
        if (images.calls.load() == 0 || done.exchange(true)) return;  // on the acquisition thread, once
        std::thread releaser([state] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            state->release.Set();
        });
        system->UnregisterEventHandler(slow);
        state->finishedWhenReturned = state->finished.load();
        state->unregistered.Set();
        releaser.join();
    });
    camera->BeginAcquisition();
    const bool unregistered = state->unregistered.Wait();
    state->release.Set();
    EXPECT_TRUE(unregistered) << "the node callback did not run on the acquisition thread";
    EXPECT_TRUE(state->finishedWhenReturned.load())
        << "unregistering outside a delivery returned while the handler's call ran on another thread";
    GenApi::Deregister(callback);
    camera->EndAcquisition();
    camera->UnregisterEventHandler(images);
    camera->DeInit();
}

// A thread ended inside a handler is let go: stopping the acquisition does not
// wait for it (its end came with the program's). A thread that returns is
// joined: stopping waits until it is gone. The thread's end is held, so a
// stop that waits for it shows.
TEST(DeviceEvents, AnEndedAcquisitionThreadIsLetGoAndAReturningOneJoined) {
    Plugged plugged("QV-1300M");
    CameraPtr camera = System::GetInstance()->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    camera->Init();
    struct Case {
        const char* how;
        bool endsThread;  // pthread_exit inside the handler, else EndAcquisition there and return
    } cases[] = {{"ended inside its handler", true}, {"returned after a stop from its handler", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        auto end = std::make_shared<ThreadEnd>();
        end->hold = true;
        ImageCalls images;
        std::atomic<bool> first{true};
        images.during = [&] {
            if (!first.exchange(false)) return;
            ThreadEnd::Watch(end);
            if (c.endsThread) pthread_exit(nullptr);
            camera->EndAcquisition();
        };
        camera->RegisterEventHandler(images);
        camera->BeginAcquisition();
        ASSERT_TRUE(end->ended.Wait()) << "the acquisition thread did not end";
        if (c.endsThread) {
            EXPECT_TRUE(Returns([&] { camera->EndAcquisition(); }, std::chrono::seconds(3)))
                << "stopping waits for the ended thread";
            end->release.Set();
        } else {
            std::thread releaser([end] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                end->release.Set();
            });
            EXPECT_FALSE(end->gone.IsSet());
            camera->DeInit();  // joins the thread that stopped itself
            EXPECT_TRUE(end->gone.IsSet()) << "releasing the camera returned before its acquisition thread was gone";
            releaser.join();
            camera->Init();
        }
        ASSERT_TRUE(end->gone.Wait());
        camera->UnregisterEventHandler(images);
    }
    camera->DeInit();
}

// A timer thread ended inside what it runs (a node callback on a timer
// event's data, written by that thread) is let go, and a later timer starts a
// new one: its events arrive.
namespace {
class TimerThreadTest : public quortest::CameraTest {};
} // namespace

TEST_F(TimerThreadTest, ALaterTimerRunsAfterTheTimerThreadWasEnded) {
    auto end = std::make_shared<ThreadEnd>();
    std::atomic<bool> first{true};
    GenApi::INode* stamp = map->GetNode("EventTimer0StartTimestamp");
    ASSERT_NE(stamp, nullptr);
    const GenApi::CallbackHandleType callback = GenApi::Register(stamp, [&](GenApi::INode*) {
        if (!first.exchange(false)) return;
        ThreadEnd::Watch(end);
        pthread_exit(nullptr);
    });
    // Timer k starts at once on a pulse of software signal k and runs 1 ms.
    auto timer = [&](int k) {
        quortest::Set(*map, "TimerSelector", "Timer" + std::to_string(k));
        quortest::Set(*map, "TimerDelay", "0");
        quortest::Set(*map, "TimerDuration", "1000");
        quortest::Set(*map, "TimerTriggerActivation", "RisingEdge");
        quortest::Set(*map, "TimerTriggerSource", "SoftwareSignal" + std::to_string(k));
        quortest::Set(*map, "SoftwareSignalSelector", "SoftwareSignal" + std::to_string(k));
        quortest::Execute(*map, "SoftwareSignalPulse");
    };
    timer(0);
    ASSERT_TRUE(end->ended.Wait()) << "the timer thread did not end inside the node callback";
    timer(1);
    EXPECT_TRUE(quortest::Eventually([&] { return events.Count("EventTimer1End") == 1; }))
        << "a timer after the ended timer thread never ran: " << events.Count("EventTimer1Start") << " starts";
    GenApi::Deregister(callback);
    for (int k = 0; k < 2; ++k) {
        quortest::Set(*map, "TimerSelector", "Timer" + std::to_string(k));
        quortest::Set(*map, "TimerTriggerSource", "Off");
        quortest::Execute(*map, "TimerReset");
    }
}
