// The main of the SDK's tests: GoogleTest with a watchdog on every test. A
// test that runs longer than the limit ends the whole run at once, with its
// name and "timed out" on stderr and exit status 124, so that a hang fails
// instead of stalling the test command. The limit is 60 seconds, or
// QUORVANE_TEST_TIMEOUT seconds (0 turns the watchdog off, e.g. for a debugger).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr double kDefaultLimitSeconds = 60.0;
constexpr int kTimedOutStatus = 124;

// Arms a deadline when a test starts and disarms it when the test ends. Its own
// thread waits for the deadline; when it passes, that thread writes the message
// with write(2) and leaves with _exit(2), taking no lock that a hung test could
// hold (stdout is flushed only if its lock is free).
class Watchdog : public testing::EmptyTestEventListener {
public:
    explicit Watchdog(double seconds)
        : m_limit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))),
          m_seconds(seconds), m_thread([this] { Watch(); }) {}
    ~Watchdog() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void OnTestStart(const testing::TestInfo& test) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::snprintf(m_message, sizeof m_message, "%s.%s timed out (no end after %g s)\n",
                          test.test_suite_name(), test.name(), m_seconds);
            m_deadline = Clock::now() + m_limit;
            m_armed = true;
        }
        m_changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_armed = false;
        }
        m_changed.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_armed)
                m_changed.wait(lock);
            else if (Clock::now() >= m_deadline)
                Fire();
            else
                m_changed.wait_until(lock, m_deadline);
        }
    }
    [[noreturn]] void Fire() {
        if (ftrylockfile(stdout) == 0) {
            fflush_unlocked(stdout);
            funlockfile(stdout);
        }
        const char* text = m_message;
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = write(STDERR_FILENO, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<size_t>(n);
        }
        _exit(kTimedOutStatus);
    }

    const Clock::duration m_limit;
    const double m_seconds;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false, m_quit = false;
    Clock::time_point m_deadline;
    char m_message[1024] = {};
    std::thread m_thread; // last: starts once the members above are ready
};

// The limit in seconds from QUORVANE_TEST_TIMEOUT; false for an unusable value.
bool LimitFromEnvironment(double& seconds) {
    const char* text = std::getenv("QUORVANE_TEST_TIMEOUT");
    seconds = kDefaultLimitSeconds;
    if (!text) return true;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0.0) return false;
    seconds = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    double seconds;
    if (!LimitFromEnvironment(seconds)) {
        std::fprintf(stderr, "QUORVANE_TEST_TIMEOUT must be a number of seconds (0: no limit), not \"%s\"\n",
                     std::getenv("QUORVANE_TEST_TIMEOUT"));
        return 2;
    }
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    Watchdog* watchdog = seconds > 0.0 ? new Watchdog(seconds) : nullptr;
    if (watchdog) listeners.Append(watchdog);
    const int status = RUN_ALL_TESTS();
    if (watchdog) delete listeners.Release(watchdog);
    return status;
}
