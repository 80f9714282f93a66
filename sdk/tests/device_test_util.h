// Helpers shared by the device-layer tests.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Quorvane/Exception.h"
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

} // namespace quortest
