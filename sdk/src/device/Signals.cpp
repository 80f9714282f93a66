// The signals inside a simulated camera and what reacts to them: its lines and
// user outputs, counters, timers, software signals and the frame trigger. A
// signal is an edge of a line, a user output, a counter or a timer, or a pulse
// (both edges) of an acquisition event such as ExposureEnd. Counter and timer
// values and states, line levels and user outputs live in the camera's
// registers (see Camera.nodes), where the node map reads them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/CameraData.h"

namespace Quorvane {
namespace device {

namespace {
constexpr int64_t kCounterValueAddress = 0x1800, kCounterAtResetAddress = 0x1810, kCounterStatusAddress = 0x1820;
constexpr int64_t kTimerValueAddress = 0x1840, kTimerStatusAddress = 0x1860;
constexpr int64_t kLineStatusAllAddress = 0x1880, kLineStatusAddress = 0x1890;
constexpr int64_t kUserOutputAddress = 0x18B0, kUserOutputAllAddress = 0x18C0;
constexpr int kCounters = 2, kTimers = 3, kLines = 4, kUserOutputs = 4;
// Two of the timers and lines have events of their own in the description.
constexpr int kTimersWithEvents = 2, kLinesWithEvents = 2;
// A chain of signals (a counter's end starting a timer ...) ends after this many.
constexpr int kMaxSignalSteps = 64;

enum CounterStatusCode : uint32_t { COUNTER_IDLE, COUNTER_TRIGGER_WAIT, COUNTER_ACTIVE, COUNTER_COMPLETED, COUNTER_OVERFLOW };
enum TimerStatusCode : uint32_t { TIMER_IDLE, TIMER_TRIGGER_WAIT, TIMER_ACTIVE, TIMER_COMPLETED };

// The edges an activation setting reacts to; a level reacts to the edge that reaches it.
unsigned EdgesOf(const std::string& activation) {
    if (activation == "FallingEdge" || activation == "LevelLow") return FALLING;
    if (activation == "AnyEdge") return PULSE;
    return RISING;
}

std::string Numbered(const char* kind, int k, const char* suffix = "") {
    return kind + std::to_string(k) + suffix;
}

// The settings of one counter or timer (selected features read at its index).
struct CounterSettings {
    std::string eventSource, eventActivation, resetSource, resetActivation, triggerSource, triggerActivation;
    uint32_t duration = 1;
};
struct TimerSettings {
    std::string triggerSource, triggerActivation;
    double delayUs = 0, durationUs = 0;
};

CounterSettings ReadCounter(const GenApi::INodeMap* map, int k) {
    GenApi::Sdk::AtIndex at(k);
    CounterSettings c;
    c.eventSource = StringOr(map, "CounterEventSource", "Off");
    c.eventActivation = StringOr(map, "CounterEventActivation", "RisingEdge");
    c.resetSource = StringOr(map, "CounterResetSource", "Off");
    c.resetActivation = StringOr(map, "CounterResetActivation", "RisingEdge");
    c.triggerSource = StringOr(map, "CounterTriggerSource", "Off");
    c.triggerActivation = StringOr(map, "CounterTriggerActivation", "RisingEdge");
    c.duration = static_cast<uint32_t>(std::clamp<int64_t>(IntOr(map, "CounterDuration", 1), 1, UINT32_MAX));
    return c;
}

TimerSettings ReadTimer(const GenApi::INodeMap* map, int k) {
    GenApi::Sdk::AtIndex at(k);
    TimerSettings t;
    t.triggerSource = StringOr(map, "TimerTriggerSource", "Off");
    t.triggerActivation = StringOr(map, "TimerTriggerActivation", "RisingEdge");
    t.delayUs = std::max(0.0, FloatOr(map, "TimerDelay", 0.0));
    t.durationUs = std::max(0.0, FloatOr(map, "TimerDuration", 0.0));
    return t;
}

uint32_t Read32(GenApi::IPort& port, int64_t address) {
    uint8_t b[4];
    port.Read(b, address, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void Write32(GenApi::IPort& port, int64_t address, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    port.Write(b, address, 4);
}
void WriteDouble(GenApi::IPort& port, int64_t address, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    port.Write(b, address, 8);
}
} // namespace

// Per camera: the timers' schedule and the levels that make up the line states.
struct SignalState {
    std::mutex mutex; // guards what follows; never held while the node map is read
    std::condition_variable changed;
    std::thread timerThread;
    bool stopping = false;
    struct Timer {
        bool pending = false, running = false;
        uint64_t start = 0, end = 0; // camera times (ns)
        double durationUs = 0;
        uint64_t frame = 0;
    } timers[kTimers];
    bool inputs[kLines] = {};   // levels applied to the lines from outside
    uint32_t lineStatus = 0;    // the lines' published status bits
    uint32_t userOutputs = 0;   // the user outputs as last seen
};

} // namespace device

using namespace device;

void CameraData::SetUpSignals() {
    signals = std::make_shared<SignalState>();
    CameraData* data = this;
    OnCommands({
        {"CounterReset", [data] { data->ResetCounter(static_cast<int>(IntOr(data->nodeMap.get(), "CounterSelector", 0))); }},
        {"TimerReset", [data] { data->ResetTimer(static_cast<int>(IntOr(data->nodeMap.get(), "TimerSelector", 0))); }},
        {"SoftwareSignalPulse",
         [data] {
             const int64_t k = IntOr(data->nodeMap.get(), "SoftwareSignalSelector", 0);
             data->Raise(Numbered("SoftwareSignal", static_cast<int>(k)), PULSE, data->CurrentFrameId());
         }},
    });
    const std::function<void()> lines = [data] { data->RefreshLines(); };
    const std::function<void()> counter = [data] { data->CounterSettingsChanged(); };
    OnWrites({
        {"UserOutputValue", [data] { data->UserOutputsWritten(false); }},
        {"UserOutputValueAll", [data] { data->UserOutputsWritten(true); }},
        {"LineMode", lines},
        {"LineInverter", lines},
        {"LineSource", lines},
        {"CounterEventSource", counter},
        {"CounterTriggerSource", counter},
        {"TimerTriggerSource", [data] { data->TimerSettingsChanged(); }},
    });
}

void CameraData::StopSignals() {
    if (!signals) return;
    std::thread timers;
    {
        std::lock_guard<std::mutex> lock(signals->mutex);
        signals->stopping = true;
        timers = std::move(signals->timerThread);
    }
    signals->changed.notify_all();
    if (timers.joinable()) timers.join();
}

uint64_t CameraData::CurrentFrameId() {
    std::lock_guard<std::mutex> lock(mutex);
    return frameId;
}

void CameraData::SendNamedEvent(const std::string& name, uint64_t frame, uint64_t timestamp) {
    if (const DeviceEventInfo* info = FindDeviceEvent(name))
        SendDeviceEvent(*info, frame, timestamp, !OnAcquisitionThread());
}

void CameraData::Raise(const std::string& source, unsigned edges, uint64_t frame) {
    if (!signals || !nodeMap) return;
    std::deque<std::pair<std::string, unsigned>> work{{source, edges}};
    for (int step = 0; !work.empty() && step < kMaxSignalSteps; ++step) {
        const auto next = std::move(work.front());
        work.pop_front();
        React(next.first, next.second, frame, work);
    }
}

void CameraData::React(const std::string& name, unsigned edges, uint64_t frame,
                       std::deque<std::pair<std::string, unsigned>>& follow) {
    const GenApi::INodeMap* map = nodeMap.get();
    const uint64_t now = Now();
    // The frame trigger (a level trigger lets frames run while it holds: see
    // Run; action commands schedule their triggers at their action time).
    const TriggerSettings trigger = ReadFrameTrigger();
    if (trigger.on && trigger.source == name && name != "Action0" && !trigger.level &&
        (EdgesOf(trigger.activation) & edges))
        ScheduleTrigger(now + static_cast<uint64_t>(trigger.delayUs * 1000.0));

    for (int k = 0; k < kCounters; ++k) {
        const CounterSettings c = ReadCounter(map, k);
        const bool counts = c.eventSource == name && (EdgesOf(c.eventActivation) & edges);
        const bool resets = c.resetSource == name && (EdgesOf(c.resetActivation) & edges);
        const bool triggers = c.triggerSource == name && (EdgesOf(c.triggerActivation) & edges);
        if (!counts && !resets && !triggers) continue;
        bool started = false, ended = false;
        {
            std::lock_guard<std::mutex> lock(signals->mutex);
            uint32_t status = Read32(port, kCounterStatusAddress + 4 * k);
            uint32_t value = Read32(port, kCounterValueAddress + 4 * k);
            if (resets) {
                Write32(port, kCounterAtResetAddress + 4 * k, value);
                value = 0;
                status = c.triggerSource == "Off" ? COUNTER_IDLE : COUNTER_TRIGGER_WAIT;
            }
            if (triggers) {
                value = 0;
                status = COUNTER_ACTIVE;
                started = true;
            }
            if (counts && c.eventSource != "Off") {
                // Without a trigger the first event starts the counter.
                if (c.triggerSource == "Off" && (status == COUNTER_IDLE || status == COUNTER_TRIGGER_WAIT)) {
                    status = COUNTER_ACTIVE;
                    started = true;
                }
                if (status == COUNTER_ACTIVE) {
                    if (value == UINT32_MAX) {
                        status = COUNTER_OVERFLOW;
                    } else if (++value >= c.duration) {
                        status = COUNTER_COMPLETED;
                        ended = true;
                    }
                }
            }
            Write32(port, kCounterValueAddress + 4 * k, value);
            Write32(port, kCounterStatusAddress + 4 * k, status);
        }
        if (started) {
            SendNamedEvent(Numbered("EventCounter", k, "Start"), frame, now);
            follow.emplace_back(Numbered("Counter", k, "Start"), PULSE);
        }
        if (ended) {
            SendNamedEvent(Numbered("EventCounter", k, "End"), frame, now);
            follow.emplace_back(Numbered("Counter", k, "End"), PULSE);
        }
    }

    bool scheduled = false;
    for (int k = 0; k < kTimers; ++k) {
        const TimerSettings t = ReadTimer(map, k);
        if (t.triggerSource != name || !(EdgesOf(t.triggerActivation) & edges)) continue;
        std::lock_guard<std::mutex> lock(signals->mutex);
        SignalState::Timer& s = signals->timers[k];
        if (s.pending || signals->stopping) continue; // a running timer ignores further triggers
        s.pending = true;
        s.running = false;
        s.start = now + static_cast<uint64_t>(t.delayUs * 1000.0);
        s.end = s.start + static_cast<uint64_t>(t.durationUs * 1000.0);
        s.durationUs = t.durationUs;
        s.frame = frame;
        if (!signals->timerThread.joinable()) {
            CameraData* data = this;
            signals->timerThread = std::thread([data] { data->RunTimers(); });
        }
        scheduled = true;
    }
    if (scheduled) signals->changed.notify_all();
}

// The timers' own thread: starts and ends the scheduled timers on time. Their
// events go out through the SDK's event thread, so no handler runs here.
void CameraData::RunTimers() {
    SetThreadName("Quorvane timers " + sim->serialText);
    // Ended inside what it raises (a forced unwinding from a runtime a node
    // callback called into), the thread is let go (detached), as the
    // acquisition thread is: its end came with the program's.
    struct Leave {
        SignalState& s;
        bool returned = false;
        ~Leave() {
            if (returned) return;
            std::lock_guard<std::mutex> guard(s.mutex);
            if (s.timerThread.joinable() && s.timerThread.get_id() == std::this_thread::get_id()) s.timerThread.detach();
        }
    } leave{*signals};
    std::unique_lock<std::mutex> lock(signals->mutex);
    while (!signals->stopping) {
        int due = -1;
        uint64_t when = UINT64_MAX;
        for (int k = 0; k < kTimers; ++k) {
            const SignalState::Timer& s = signals->timers[k];
            if (!s.pending) continue;
            const uint64_t t = s.running ? s.end : s.start;
            if (t < when) when = t, due = k;
        }
        if (due < 0) {
            signals->changed.wait(lock);
            continue;
        }
        const uint64_t now = Now();
        if (when > now) {
            signals->changed.wait_for(lock, std::chrono::nanoseconds(when - now));
            continue;
        }
        SignalState::Timer& s = signals->timers[due];
        const bool starting = !s.running;
        const uint64_t frame = s.frame;
        if (starting) {
            s.running = true;
            Write32(port, kTimerStatusAddress + 4 * due, TIMER_ACTIVE);
            WriteDouble(port, kTimerValueAddress + 8 * due, 0.0);
        } else {
            s.pending = s.running = false;
            Write32(port, kTimerStatusAddress + 4 * due, TIMER_COMPLETED);
            WriteDouble(port, kTimerValueAddress + 8 * due, s.durationUs);
        }
        lock.unlock();
        // The events carry the camera times the timer started and ended at.
        if (due < kTimersWithEvents)
            SendDeviceEvent(*FindDeviceEvent(Numbered("EventTimer", due, starting ? "Start" : "End")), frame, when, true);
        Raise(Numbered("Timer", due, starting ? "Start" : "End"), PULSE, frame);
        lock.lock();
    }
    leave.returned = true;
}

void CameraData::ResetCounter(int k) {
    if (k < 0 || k >= kCounters) return;
    const CounterSettings c = ReadCounter(nodeMap.get(), k);
    std::lock_guard<std::mutex> lock(signals->mutex);
    Write32(port, kCounterAtResetAddress + 4 * k, Read32(port, kCounterValueAddress + 4 * k));
    Write32(port, kCounterValueAddress + 4 * k, 0);
    Write32(port, kCounterStatusAddress + 4 * k,
            c.eventSource != "Off" && c.triggerSource != "Off" ? COUNTER_TRIGGER_WAIT : COUNTER_IDLE);
}

void CameraData::ResetTimer(int k) {
    if (k < 0 || k >= kTimers) return;
    const TimerSettings t = ReadTimer(nodeMap.get(), k);
    std::lock_guard<std::mutex> lock(signals->mutex);
    signals->timers[k].pending = signals->timers[k].running = false;
    Write32(port, kTimerStatusAddress + 4 * k, t.triggerSource != "Off" ? TIMER_TRIGGER_WAIT : TIMER_IDLE);
    WriteDouble(port, kTimerValueAddress + 8 * k, 0.0);
}

// A counter's sources changed: it waits for its trigger, or is idle.
void CameraData::CounterSettingsChanged() {
    const int k = static_cast<int>(IntOr(nodeMap.get(), "CounterSelector", 0));
    if (k < 0 || k >= kCounters) return;
    const CounterSettings c = ReadCounter(nodeMap.get(), k);
    std::lock_guard<std::mutex> lock(signals->mutex);
    const uint32_t status = Read32(port, kCounterStatusAddress + 4 * k);
    if (status == COUNTER_ACTIVE) return;
    Write32(port, kCounterStatusAddress + 4 * k,
            c.eventSource != "Off" && c.triggerSource != "Off" ? COUNTER_TRIGGER_WAIT : COUNTER_IDLE);
}

void CameraData::TimerSettingsChanged() {
    const int k = static_cast<int>(IntOr(nodeMap.get(), "TimerSelector", 0));
    if (k < 0 || k >= kTimers) return;
    const TimerSettings t = ReadTimer(nodeMap.get(), k);
    std::lock_guard<std::mutex> lock(signals->mutex);
    if (signals->timers[k].pending) return;
    Write32(port, kTimerStatusAddress + 4 * k, t.triggerSource != "Off" ? TIMER_TRIGGER_WAIT : TIMER_IDLE);
}

// The user outputs were written, one bit or all under the mask: both
// registers agree again, and changed outputs give edges.
void CameraData::UserOutputsWritten(bool all) {
    const uint32_t mask = static_cast<uint32_t>(IntOr(nodeMap.get(), "UserOutputValueAllMask", 0xF)) & 0xF;
    uint32_t before, after = 0;
    {
        std::lock_guard<std::mutex> lock(signals->mutex);
        before = signals->userOutputs;
        if (all) {
            after = (before & ~mask) | (Read32(port, kUserOutputAllAddress) & mask);
        } else {
            for (int i = 0; i < kUserOutputs; ++i) {
                uint8_t bit = 0;
                port.Read(&bit, kUserOutputAddress + i, 1);
                if (bit) after |= 1u << i;
            }
        }
        for (int i = 0; i < kUserOutputs; ++i) {
            const uint8_t bit = (after >> i) & 1;
            port.Write(&bit, kUserOutputAddress + i, 1);
        }
        Write32(port, kUserOutputAllAddress, after);
        signals->userOutputs = after;
    }
    const uint64_t frame = CurrentFrameId();
    for (int i = 0; i < kUserOutputs; ++i)
        if ((before ^ after) >> i & 1) Raise(Numbered("UserOutput", i), (after >> i & 1) ? RISING : FALLING, frame);
    RefreshLines();
}

// Works out every line's status from its mode, source, inverter and the level
// applied from outside; publishes it and raises the edges of changed lines.
void CameraData::RefreshLines() {
    if (!signals) return;
    const GenApi::INodeMap* map = nodeMap.get();
    struct LineSettings {
        bool output, inverted;
        std::string source;
    } lines[kLines];
    for (int i = 0; i < kLines; ++i) {
        GenApi::Sdk::AtIndex at(i);
        lines[i] = {StringOr(map, "LineMode", "Input") == "Output", IntOr(map, "LineInverter", 0) != 0,
                    StringOr(map, "LineSource", "Off")};
    }
    uint32_t before, after = 0;
    {
        std::lock_guard<std::mutex> lock(signals->mutex);
        for (int i = 0; i < kLines; ++i) {
            bool level = signals->inputs[i];
            if (lines[i].output) {
                level = false;
                for (int u = 0; u < kUserOutputs; ++u)
                    if (lines[i].source == Numbered("UserOutput", u)) level = (signals->userOutputs >> u) & 1;
            }
            const uint8_t bit = level != lines[i].inverted;
            port.Write(&bit, kLineStatusAddress + i, 1);
            if (bit) after |= 1u << i;
        }
        Write32(port, kLineStatusAllAddress, after);
        before = signals->lineStatus;
        signals->lineStatus = after;
    }
    const uint64_t frame = CurrentFrameId(), now = Now();
    for (int i = 0; i < kLines; ++i) {
        if (!((before ^ after) >> i & 1)) continue;
        const bool rising = (after >> i) & 1;
        if (i < kLinesWithEvents) {
            SendNamedEvent(Numbered("EventLine", i, rising ? "RisingEdge" : "FallingEdge"), frame, now);
            SendNamedEvent(Numbered("EventLine", i, "AnyEdge"), frame, now);
        }
        Raise(Numbered("Line", i), rising ? RISING : FALLING, frame);
    }
    // A level trigger may hold or have ended.
    changed.notify_all();
}

void CameraData::SetInputLevel(unsigned line, bool level) {
    if (line >= static_cast<unsigned>(kLines))
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The camera has the lines 0 to 3.");
    RequireInitialized(*this);
    {
        std::lock_guard<std::mutex> lock(signals->mutex);
        signals->inputs[line] = level;
    }
    RefreshLines();
}

bool CameraData::SignalLevel(const std::string& source) {
    if (!signals) return false;
    std::lock_guard<std::mutex> lock(signals->mutex);
    for (int i = 0; i < kLines; ++i)
        if (source == Numbered("Line", i)) return (signals->lineStatus >> i) & 1;
    for (int i = 0; i < kUserOutputs; ++i)
        if (source == Numbered("UserOutput", i)) return (signals->userOutputs >> i) & 1;
    return false;
}

} // namespace Quorvane
