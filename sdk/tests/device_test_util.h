// Helpers shared by the device-layer tests.
#pragma once
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/Exception.h"
#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/QuorDevice.h"
#include "device/DeviceInternal.h"

namespace quortest {

// Runs fn and returns the SDK error code it threw (QUORVANE_ERR_SUCCESS if none).
inline Quorvane::Error ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Quorvane::Exception& e) {
        return e.GetError();
    }
    return Quorvane::QUORVANE_ERR_SUCCESS;
}

// A flag other threads set; waiting is bounded so a fault fails instead of hanging.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_set; });
    }
    bool IsSet() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_set;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Waits (bounded) until pred holds, polling.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs a step that may wait for what an ended thread left behind, bounded:
// true when it returned in time (a step still waiting is left to the process).
inline bool Returns(std::function<void()> step, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto done = std::make_shared<Signal>();
    std::thread([step, done] {
        step();
        done->Set();
    }).detach();
    return done->Wait(limit);
}

// Forks; the child runs the step on its one thread, the forking one (a thread
// it started could take over the stack, and so the id, of a thread of the
// parent's), and exits with 0 when the step returned; a step still waiting
// after 10 seconds ends it (SIGALRM). True when the child exited with 0.
inline bool ReturnsInAChild(const std::function<void()>& step) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);
        step();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Scenarios whose fault would leave the process in a state that later steps
// (or tests) wait on forever, or would end it, run in a process of their own:
// the child of a death test, started afresh. Inside it a step checks with
// Require, which ends that process at once with the step's message (exit
// status 1) when it fails; the test then fails showing that message.
inline void Require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    _exit(1);
}
[[noreturn]] inline void Alone(const std::function<void()>& scenario) {
    scenario();
    std::fflush(stdout);
    _exit(0);
}
#define EXPECT_ALONE(...)                                                               \
    do {                                                                                \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                 \
        EXPECT_EXIT(quortest::Alone(__VA_ARGS__), ::testing::ExitedWithCode(0), "");    \
    } while (0)

// Ends the calling thread (a forced unwinding, as a runtime the user's code
// calls into may do) from a frame that keeps its cleanup in a catch handler
// which passes the end on, as such a runtime's own frames may.
[[noreturn]] inline void EndThisThread() {
    try {
        pthread_exit(nullptr);
    } catch (...) {
        throw;
    }
}

// The end of a thread that called Watch: its thread-local objects are
// destroyed once every frame of the thread has been left (by a return or by
// its end inside a call), just before it is gone. The end is told (`ended`),
// may be held there (with `hold`, until `release`, at most 10 seconds), and
// tells when the thread is past it (`gone`), so a test can see whether a
// join waited for the thread.
struct ThreadEnd {
    Signal ended, release, gone;
    bool hold = false;

    static void Watch(std::shared_ptr<ThreadEnd> end) { Slot().end = std::move(end); }

private:
    struct Watched {
        std::shared_ptr<ThreadEnd> end;
        ~Watched() {
            if (!end) return;
            end->ended.Set();
            if (end->hold) end->release.Wait();
            end->gone.Set();
        }
    };
    static Watched& Slot() {
        thread_local Watched watched;
        return watched;
    }
};

// A simulated camera plugged in for one test and unplugged after it.
class Plugged {
public:
    explicit Plugged(const char* model = "QV-250M", unsigned interfaceIndex = 0) {
        int64_t s = quorvane_sim_add_camera(model, interfaceIndex);
        EXPECT_GT(s, 0);
        serial = s > 0 ? static_cast<uint64_t>(s) : 0;
    }
    ~Plugged() {
        if (serial) quorvane_sim_remove_camera(serial);
        quorvane_sim_flush_events();
    }
    void Unplug() {
        EXPECT_EQ(quorvane_sim_remove_camera(serial), 0);
        serial = 0;
    }
    Plugged(const Plugged&) = delete;
    Plugged& operator=(const Plugged&) = delete;
    uint64_t serial = 0;
};

// The serial number of a simulated camera (its unique id is MODEL_SERIAL).
inline std::string SerialOf(const Quorvane::CameraPtr& camera) {
    std::string id = camera->GetUniqueID().c_str();
    return id.substr(id.rfind('_') + 1);
}

inline Quorvane::CameraPtr FirstCamera(const Quorvane::SystemPtr& system) {
    Quorvane::CameraList cameras = system->GetCameras();
    return cameras.GetSize() ? cameras[0] : Quorvane::CameraPtr();
}

// Features of a node map by name, through their text form.
inline Quorvane::GenApi::IValue& Node(Quorvane::GenApi::INodeMap& map, const char* name) {
    Quorvane::GenApi::IValue* value = dynamic_cast<Quorvane::GenApi::IValue*>(map.GetNode(name));
    if (!value) throw std::runtime_error(std::string("no value node ") + name);
    return *value;
}
inline std::string Get(Quorvane::GenApi::INodeMap& map, const char* name) { return Node(map, name).ToString().c_str(); }
inline int64_t GetInt(Quorvane::GenApi::INodeMap& map, const char* name) { return std::stoll(Get(map, name), nullptr, 0); }
inline double GetFloat(Quorvane::GenApi::INodeMap& map, const char* name) { return std::stod(Get(map, name)); }
inline void Set(Quorvane::GenApi::INodeMap& map, const char* name, const std::string& value) {
    Node(map, name).FromString(value.c_str());
}
inline void Execute(Quorvane::GenApi::INodeMap& map, const char* name) {
    dynamic_cast<Quorvane::GenApi::ICommand&>(Node(map, name)).Execute();
}

// Device events as they arrive: name, frame id and timestamp from the payload.
class EventLog : public Quorvane::DeviceEventHandler {
public:
    struct Entry {
        std::string name;
        uint64_t frame, timestamp;
    };
    void OnDeviceEvent(Quorvane::GenICam::gcstring name) override {
        uint64_t frame = 0, timestamp = 0;
        const uint8_t* payload = static_cast<const uint8_t*>(GetEventPayloadData());
        if (payload && GetEventPayloadDataSize() >= 16) {
            std::memcpy(&frame, payload, 8);
            std::memcpy(&timestamp, payload + 8, 8);
        }
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({name.c_str(), frame, timestamp});
    }
    size_t Count(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    }
    std::vector<Entry> Named(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (e.name == name) out.push_back(e);
        return out;
    }
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Tests on one camera (a QV-1300M) plugged in for the test and initialised,
// with `events` registered for its device events; afterwards its acquisition
// stops, the handler is unregistered and it is de-initialised, then unplugged.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = Quorvane::System::GetInstance()->GetCameras().GetBySerial(std::to_string(plugged.serial));
        ASSERT_TRUE(camera.IsValid());
        camera->Init();
        map = &camera->GetNodeMap();
        camera->RegisterEventHandler(events);
    }
    void TearDown() override {
        if (camera.IsValid() && camera->IsValid()) {
            camera->UnregisterEventHandler(events);
            if (camera->IsStreaming()) camera->EndAcquisition();
            camera->DeInit();
        }
    }
    // Applies a level (0 low, else high) to one of the camera's lines from outside.
    void Line(unsigned line, int level) { ASSERT_EQ(quorvane_sim_set_line(plugged.serial, line, level), 0); }
    // The camera's time now, in nanoseconds.
    uint64_t CameraTime() {
        Execute(*map, "TimestampLatch");
        return static_cast<uint64_t>(GetInt(*map, "TimestampLatchValue"));
    }

    Plugged plugged{"QV-1300M"};
    Quorvane::CameraPtr camera;
    Quorvane::GenApi::INodeMap* map = nullptr;
    EventLog events;
};

} // namespace quortest
