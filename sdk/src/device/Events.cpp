#include "device/DeviceInternal.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "Quorvane/Exception.h"
#include "Quorvane/IDeviceArrivalEventHandler.h"
#include "Quorvane/IDeviceEventHandler.h"
#include "Quorvane/IDeviceRemovalEventHandler.h"
#include "Quorvane/IImageEventHandler.h"
#include "Quorvane/ILoggingEventHandler.h"
#include "Quorvane/LoggingEventData.h"

namespace Quorvane {
namespace device {

namespace {
const char g_systemToken = 0;
const char g_allInterfacesToken = 0;
const char g_logToken = 0;
thread_local std::vector<Delivery> t_deliveries;
thread_local std::string t_threadName;
} // namespace

const void* SystemSource() { return &g_systemToken; }
const void* AllInterfacesSource() { return &g_allInterfacesToken; }
const void* LogSource() { return &g_logToken; }

const Delivery* CurrentDelivery(const EventHandler* handler) {
    for (auto it = t_deliveries.rbegin(); it != t_deliveries.rend(); ++it)
        if (it->handler == handler) return &*it;
    return nullptr;
}

// ---------------------------------------------------------------- registry

struct Registry::Impl {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Registration> regs;
    uint64_t nextId = 1;
    // Calls running now: handler -> thread running it (one entry per call).
    std::multimap<const EventHandler*, std::thread::id> inflight;

    bool BusyElsewhere(const EventHandler* h) const {
        auto range = inflight.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second != std::this_thread::get_id()) return true;
        return false;
    }
    // Calls of the handler on the calling thread are not waited for: a handler
    // may unregister or destroy itself from inside its own callback.
    void WaitIdle(std::unique_lock<std::mutex>& lock, const EventHandler* h) {
        changed.wait(lock, [&] { return !BusyElsewhere(h); });
    }
    bool Registered(uint64_t id) const {
        return std::any_of(regs.begin(), regs.end(), [&](const Registration& r) { return r.id == id; });
    }

    // In a child made by fork (see core::AcrossFork): the records of the
    // calls in progress on the parent's other threads go.
    void InChild() {
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = inflight.begin(); it != inflight.end();)
            it = it->second == self ? std::next(it) : inflight.erase(it);
    }
};

// One call of a handler in progress on this thread: listed among the calls
// that unregistering waits for, and on this thread's list of deliveries,
// from construction (unless the registration is gone: `listed` is false) to
// destruction.
struct Registry::InFlight {
    Registry::Impl& I;
    const EventHandler* handler;
    bool listed = false;

    InFlight(Registry::Impl& impl, const Registration& target, const Event& event) : I(impl), handler(target.handler) {
        t_deliveries.reserve(t_deliveries.size() + 1);  // the push below cannot fail
        std::lock_guard<std::mutex> lock(I.mutex);
        if (!I.Registered(target.id)) return;
        I.inflight.emplace(handler, std::this_thread::get_id());
        t_deliveries.push_back(Delivery{handler, &event.payload, event.eventId, &event.eventName});
        listed = true;
    }
    ~InFlight() {
        if (!listed) return;
        t_deliveries.pop_back();
        {
            std::lock_guard<std::mutex> lock(I.mutex);
            auto range = I.inflight.equal_range(handler);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == std::this_thread::get_id()) {
                    I.inflight.erase(it);
                    break;
                }
        }
        I.changed.notify_all();
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

Registry& Registry::Get() {
    static Registry* registry = new Registry;
    return *registry;
}

Registry::Impl& Registry::impl() {
    static Impl* impl = [] {
        Impl* made = new Impl;
        core::AcrossFork<Impl>::Guard(made);
        return made;
    }();
    return *impl;
}

void Registry::Register(const void* source, EventHandler& handler, unsigned accepted, const std::string& eventName) {
    Registration r{};
    r.source = source;
    r.handler = &handler;
    r.eventName = eventName;
    if (accepted & KIND_IMAGE) r.image = dynamic_cast<IImageEventHandler*>(&handler);
    if (accepted & KIND_LOG) r.log = dynamic_cast<ILoggingEventHandler*>(&handler);
    if (accepted & KIND_DEVICE) r.device = dynamic_cast<IDeviceEventHandler*>(&handler);
    if (accepted & KIND_ARRIVAL) r.arrival = dynamic_cast<IDeviceArrivalEventHandler*>(&handler);
    if (accepted & KIND_REMOVAL) r.removal = dynamic_cast<IDeviceRemovalEventHandler*>(&handler);
    r.kinds = (r.image ? KIND_IMAGE : 0u) | (r.log ? KIND_LOG : 0u) | (r.device ? KIND_DEVICE : 0u) |
              (r.arrival ? KIND_ARRIVAL : 0u) | (r.removal ? KIND_REMOVAL : 0u);
    if (!r.kinds)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "This kind of event handler cannot be registered here.");
    Impl& I = impl();
    std::lock_guard<std::mutex> lock(I.mutex);
    for (const Registration& other : I.regs)
        if (other.handler == &handler && other.source == source)
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The event handler is already registered.");
    r.id = I.nextId++;
    I.regs.push_back(std::move(r));
}

// Unregistering from inside a handler (on an SDK thread that is delivering an
// event) only removes the registration: waiting there for the handler's calls
// on other delivery threads could wait for a handler that waits for this one.
// Application threads wait, so a handler they unregistered is called no more.
static bool InsideDelivery() { return !t_deliveries.empty(); }

void Registry::Unregister(const void* source, EventHandler& handler) {
    Impl& I = impl();
    std::unique_lock<std::mutex> lock(I.mutex);
    auto gone = std::remove_if(I.regs.begin(), I.regs.end(), [&](const Registration& r) {
        return r.handler == &handler && r.source == source;
    });
    if (gone == I.regs.end())
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The event handler is not registered.");
    I.regs.erase(gone, I.regs.end());
    if (!InsideDelivery()) I.WaitIdle(lock, &handler);
}

void Registry::UnregisterAll(const void* source, unsigned kinds) {
    Impl& I = impl();
    std::unique_lock<std::mutex> lock(I.mutex);
    std::vector<const EventHandler*> removed;
    auto gone = std::remove_if(I.regs.begin(), I.regs.end(), [&](const Registration& r) {
        bool match = r.source == source && (r.kinds & kinds);
        if (match) removed.push_back(r.handler);
        return match;
    });
    I.regs.erase(gone, I.regs.end());
    if (!InsideDelivery())
        for (const EventHandler* h : removed) I.WaitIdle(lock, h);
}

// Runs in the handler's destructor. It calls no handler, so no runtime can end
// the thread inside it: only the C++ library's own failures (of the lock or
// the wait) can come out of it, and those are swallowed (a destructor cannot
// report them).
void Registry::Forget(const EventHandler* handler) noexcept {
    try {
        Impl& I = impl();
        std::unique_lock<std::mutex> lock(I.mutex);
        I.regs.erase(std::remove_if(I.regs.begin(), I.regs.end(),
                                    [&](const Registration& r) { return r.handler == handler; }),
                     I.regs.end());
        I.WaitIdle(lock, handler);
    } catch (const std::exception&) {
    }
}

bool Registry::HasAny(const void* source, unsigned kind) {
    Impl& I = impl();
    std::lock_guard<std::mutex> lock(I.mutex);
    return std::any_of(I.regs.begin(), I.regs.end(),
                       [&](const Registration& r) { return r.source == source && (r.kinds & kind); });
}

namespace {
void ReportHandlerFailure(EventKind kind, const std::string& what) {
    if (kind == KIND_LOG) {
        // Not through the log itself: the failing handler would get the report.
        std::fprintf(stderr, "Quorvane: a logging event handler failed: %s\n", what.c_str());
        return;
    }
    Log(LOG_LEVEL_ERROR, "Quorvane.Events", "An event handler failed: " + what);
}
} // namespace

uint64_t Registry::NewestId() {
    Impl& I = impl();
    std::lock_guard<std::mutex> lock(I.mutex);
    return I.nextId - 1;
}

void Registry::Deliver(const std::vector<const void*>& sources, const Event& event,
                       const std::function<void(const Registration&)>& call, uint64_t upTo) {
    Impl& I = impl();
    std::vector<Registration> targets;
    try {
        std::lock_guard<std::mutex> lock(I.mutex);
        for (const Registration& r : I.regs) {
            if (!(r.kinds & event.kind) || r.id > upTo) continue;
            if (std::find(sources.begin(), sources.end(), r.source) == sources.end()) continue;
            if (event.kind == KIND_DEVICE && !r.eventName.empty() && r.eventName != event.eventName) continue;
            targets.push_back(r);
        }
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return;
    }
    for (const Registration& target : targets) {
        std::string failure;
        {
            // The call's record, given back however the call ends: also when
            // the runtime it calls into ends this thread (a forced unwinding),
            // which no catch below keeps.
            InFlight call_record(I, target, event);
            if (!call_record.listed) continue;  // unregistered meanwhile
            try {
                call(target);
            } catch (const Exception& e) {
                failure = e.what();
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                QUOR_PASS_FORCED_UNWIND;
                failure = "unknown exception";
            }
        }
        if (!failure.empty()) ReportHandlerFailure(event.kind, failure);
    }
}

// ---------------------------------------------------------------- event thread

namespace {
struct Dispatcher {
    std::mutex mutex;
    std::condition_variable work, done;
    std::deque<std::function<void()>> queue;
    uint64_t posted = 0, finished = 0;
    bool started = false;
    std::thread::id threadId;

    // Starts the thread that runs the queue (mutex held).
    void StartLocked() {
        std::thread t([this] { Run(); });
        threadId = t.get_id();
        t.detach();
        started = true;
    }

    // One task run: counted as finished however it ends. When the runtime a
    // handler called into ends the thread inside it (a forced unwinding: the
    // only way out of the loop), no flush waits for the thread any more, and
    // a new one takes over the tasks still queued.
    struct Running {
        Dispatcher& d;
        bool returned = false;
        ~Running() {
            {
                std::lock_guard<std::mutex> lock(d.mutex);
                ++d.finished;
                if (!returned) {
                    d.started = false;
                    if (!d.queue.empty()) {
                        try {
                            d.StartLocked();
                        } catch (const std::exception&) {
                            // No thread now: the next Post starts one.
                        }
                    }
                }
            }
            d.done.notify_all();
        }
    };

    void Run() {
        SetThreadName("Quorvane events");
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work.wait(lock, [&] { return !queue.empty(); });
                task = std::move(queue.front());
                queue.pop_front();
            }
            Running running{*this};
            try {
                task();
            } catch (...) {
                QUOR_PASS_FORCED_UNWIND;
            }
            running.returned = true;
        }
    }
};

// Made once and never destroyed: its thread lives as long as the process.
Dispatcher& TheDispatcher() {
    static Dispatcher* d = new Dispatcher;
    return *d;
}
} // namespace

void Post(std::function<void()> task) {
    Dispatcher& d = TheDispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.started) d.StartLocked();
    d.queue.push_back(std::move(task));
    ++d.posted;
    d.work.notify_one();
}

void FlushEvents() {
    Dispatcher& d = TheDispatcher();
    std::unique_lock<std::mutex> lock(d.mutex);
    if (!d.started || d.threadId == std::this_thread::get_id()) return;
    uint64_t target = d.posted;
    d.done.wait(lock, [&] { return d.finished >= target; });
}

// ---------------------------------------------------------------- log

namespace {
std::atomic<int> g_logLevel{LOG_LEVEL_ERROR};

const struct {
    int level;
    const char* name;
} kLevelNames[] = {
    {LOG_LEVEL_FATAL, "FATAL"}, {LOG_LEVEL_ALERT, "ALERT"}, {LOG_LEVEL_CRIT, "CRIT"},
    {LOG_LEVEL_ERROR, "ERROR"}, {LOG_LEVEL_WARN, "WARN"},   {LOG_LEVEL_NOTICE, "NOTICE"},
    {LOG_LEVEL_INFO, "INFO"},   {LOG_LEVEL_DEBUG, "DEBUG"}, {LOG_LEVEL_NOTSET, "NOTSET"},
};

std::string TimestampNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}

std::string ThreadName() {
    if (!t_threadName.empty()) return t_threadName;
    return "Thread " + std::to_string(static_cast<long>(gettid()));
}

void DestroyLoggingEventData(void* p) { delete static_cast<LoggingEventData*>(p); }
} // namespace

const char* LogLevelName(int priority) {
    for (const auto& entry : kLevelNames)
        if (entry.level == priority) return entry.name;
    return "UNKNOWN";
}

void SetThreadName(const std::string& name) { t_threadName = name; }

void SetLogLevel(QuorvaneLogLevel level) { g_logLevel.store(level); }
QuorvaneLogLevel GetLogLevel() { return static_cast<QuorvaneLogLevel>(g_logLevel.load()); }

void Log(QuorvaneLogLevel priority, const std::string& category, const std::string& message,
         const std::string& ndc) {
    try {
        int level = g_logLevel.load();
        if (level < 0 || priority < 0 || priority > level) return;
        if (!Registry::Get().HasAny(LogSource(), KIND_LOG)) return;
        auto record = std::make_shared<LogRecord>();
        record->category = category;
        record->message = message;
        record->ndc = ndc;
        record->threadName = ThreadName();
        record->timestamp = TimestampNow();
        record->priority = priority;
        record->priorityName = LogLevelName(priority);
        Post([record] {
            LoggingEventDataPtr ptr = BasePtr<LoggingEventData>::Adopt(
                new LoggingEventData(new LogRecord(*record)), DestroyLoggingEventData);
            Event event{KIND_LOG, {}, 0, {}};
            Registry::Get().Deliver({LogSource()}, event,
                                    [&](const Registration& r) { r.log->OnLogEvent(ptr); });
        });
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        // Logging never makes an operation fail.
    }
}

} // namespace device
} // namespace Quorvane
