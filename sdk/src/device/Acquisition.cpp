// Acquisition of a simulated camera: the acquisition thread that makes frames
// at the frame rate or on triggers, the bounded buffer pool they are made in,
// the queue GetNextImage takes them from, device events and stream statistics.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Quorvane/IDeviceEventHandler.h"
#include "Quorvane/IImageEventHandler.h"
#include "Quorvane/Image.h"
#include "device/CameraData.h"
#include "image/ImageInternal.h"

namespace Quorvane {
namespace device {

// The device events a simulated camera sends, in the order of DeviceEventRow.
namespace {
const DeviceEventInfo kDeviceEvents[] = {
    {"EventAcquisitionStart", 0x9003},
    {"EventAcquisitionEnd", 0x9004},
    {"EventFrameStart", 0x9002},
    {"EventExposureEnd", 0x9001}, // as the camera description numbers it
    // Sent by the camera's signals (Signals.cpp) and frames, found by name.
    {"EventExposureStart", 0x901A},
    {"EventFrameEnd", 0x9015},
    {"EventFrameTrigger", 0x9014},
    {"EventSequencerSetChange", 0x9025},
    {"EventCounter0Start", 0x9026},
    {"EventCounter1Start", 0x9027},
    {"EventCounter0End", 0x9028},
    {"EventCounter1End", 0x9029},
    {"EventTimer0Start", 0x902A},
    {"EventTimer1Start", 0x902B},
    {"EventTimer0End", 0x902C},
    {"EventTimer1End", 0x902D},
    {"EventLine0RisingEdge", 0x9032},
    {"EventLine1RisingEdge", 0x9033},
    {"EventLine0FallingEdge", 0x9034},
    {"EventLine1FallingEdge", 0x9035},
    {"EventLine0AnyEdge", 0x9036},
    {"EventLine1AnyEdge", 0x9037},
    {"EventActionLate", 0x903A},
};
} // namespace

// Indexes the table directly, so row must be within it.
const DeviceEventInfo& DeviceEvent(DeviceEventRow row) { return kDeviceEvents[row]; }

// Linear search by exact name; the names in the table are distinct, so at most one matches, and
// nullptr means an unknown event.
const DeviceEventInfo* FindDeviceEvent(const std::string& name) {
    for (const DeviceEventInfo& e : kDeviceEvents)
        if (name == e.name) return &e;
    return nullptr;
}

// ---------------------------------------------------------------- buffer pool

// Counts the buffers of one acquisition run. A frame holds one slot from the
// moment it is made until its image is released or destroyed, whichever
// comes first.
struct Pool {
    // Guards every field below as well as SlotToken::lent.
    std::mutex mutex;
    // The most frames that may hold a buffer at once; for user buffers it equals the number of
    // buffers.
    size_t capacity = 0;
    // Slots taken by frames that are alive, raised by Reserve and lowered by ~SlotToken.
    size_t outstanding = 0;
    // Indexes into activeBuffers; it stays empty when the library allocates each image.
    std::vector<size_t> freeUserSlots; // user buffers not holding a frame
};

// Shared by the queued Frame and by the image's release hook, so the slot comes back only when the
// last of them lets go.
struct SlotToken {
    std::shared_ptr<Pool> pool;
    LentCounter lentTotal; // images of the camera that the user holds, over all runs
    // SIZE_MAX when the frame's image was allocated by the library rather than placed in a user
    // buffer.
    size_t userSlot;
    bool lent = false; // guarded by pool->mutex
    SlotToken(std::shared_ptr<Pool> p, LentCounter counter, size_t slot)
        : pool(std::move(p)), lentTotal(std::move(counter)), userSlot(slot) {}
    // Each token gives back exactly one outstanding slot; it undoes the lent count only if
    // NextImage marked it lent.
    ~SlotToken() {
        std::lock_guard<std::mutex> lock(pool->mutex);
        --pool->outstanding;
        if (lent) --*lentTotal;
        if (userSlot != SIZE_MAX) pool->freeUserSlots.push_back(userSlot);
    }
};

namespace {
// Takes a free buffer of the pool, if there is one.
bool Reserve(Pool& pool, bool userBuffers, size_t& slot) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Checked first, so a library-allocated run is limited only by capacity. With user buffers,
    // capacity equals the number of buffers, so both limits agree.
    if (pool.outstanding >= pool.capacity) return false;
    if (userBuffers) {
        if (pool.freeUserSlots.empty()) return false;
        // slot is written only on success with user buffers; otherwise the caller's SIZE_MAX
        // stays.
        slot = pool.freeUserSlots.back();
        pool.freeUserSlots.pop_back();
    }
    ++pool.outstanding;
    return true;
}
} // namespace

} // namespace device

using namespace device; // the camera's internals (CameraData.h)

FrameParams CameraData::ReadParams() {
    FrameParams p;
    const GenApi::INodeMap* map = nodeMap.get();
    // Each feature falls back to the FrameParams default or to the given value when it cannot be
    // read; sizes and binning are forced to at least 1, and offsets to at least 0.
    p.width = std::max<int64_t>(1, device::IntOr(map, "Width", p.width));
    p.height = std::max<int64_t>(1, device::IntOr(map, "Height", p.height));
    p.offsetX = std::max<int64_t>(0, device::IntOr(map, "OffsetX", 0));
    p.offsetY = std::max<int64_t>(0, device::IntOr(map, "OffsetY", 0));
    p.binH = std::max<int64_t>(1, device::IntOr(map, "BinningHorizontal", 1));
    p.binV = std::max<int64_t>(1, device::IntOr(map, "BinningVertical", 1));
    PixelFormatEnums format;
    // An unknown pixel format name leaves the default format in p.
    if (ImageFactory::PixelFormatFromName(device::StringOr(map, "PixelFormat", "Mono8"), &format)) p.format = format;
    p.exposureUs = device::FloatOr(map, "ExposureTime", p.exposureUs);
    p.gainDb = device::FloatOr(map, "Gain", 0.0);
    p.blackLevel = device::FloatOr(map, "BlackLevel", 0.0);
    // Gamma is applied only when enabled, and it is clamped to the range 0.01 to 100.
    if (device::IntOr(map, "GammaEnable", 0)) p.gamma = std::clamp(device::FloatOr(map, "Gamma", 1.0), 0.01, 100.0);
    p.reverseX = device::IntOr(map, "ReverseX", 0) != 0;
    p.reverseY = device::IntOr(map, "ReverseY", 0) != 0;
    p.pattern = device::StringOr(map, "TestPattern", "Off");
    p.acquisitionMode = device::StringOr(map, "AcquisitionMode", "Continuous");
    p.frameCount = std::max<int64_t>(1, device::IntOr(map, "AcquisitionFrameCount", 1));
    // Without the enable flag, frameRate keeps its FrameParams default.
    if (device::IntOr(map, "AcquisitionFrameRateEnable", 0))
        p.frameRate = device::FloatOr(map, "AcquisitionFrameRate", kDefaultFrameRate);
    p.trigger = ReadFrameTrigger();
    p.triggered = p.trigger.on;
    p.triggerSource = p.trigger.source;
    p.exposureAuto = device::StringOr(map, "ExposureAuto", "Off");
    p.gainAuto = device::StringOr(map, "GainAuto", "Off");
    p.sequencer = device::StringOr(map, "SequencerMode", "Off") == "On";
    p.lutEnabled = device::IntOr(map, "LUTEnable", 0) != 0;
    // Reads the whole table, p.lut.size() entries, from the device port at kLutAddress.
    if (p.lutEnabled) port.Read(p.lut.data(), device::kLutAddress, static_cast<int64_t>(p.lut.size()));
    // Read from the stream's node map, not the camera's.
    p.bufferHandling = device::StringOr(tlStream.get(), "StreamBufferHandlingMode", "OldestFirst");
    return p;
}

// Bytes of one image of the given width, height and format; offsets are not part of the size.
uint64_t CameraData::PayloadSize(const FrameParams& p) {
    ImageFactory::Geometry g;
    g.width = static_cast<size_t>(p.width);
    g.height = static_cast<size_t>(p.height);
    g.pixelFormat = p.format;
    return ImageFactory::ImageSize(g);
}

void CameraData::BeginAcquisition() {
    CameraData& d = *this;
    // Starting would first have to join this very thread.
    if (d.OnAcquisitionThread())
        QUOR_THROW(QUORVANE_ERR_BUSY, "Acquisition cannot be restarted from inside its own event handler.");
    // Held across the whole start, so concurrent BeginAcquisition calls run one after the other.
    std::lock_guard<std::mutex> control(d.control);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        RequireInitialized(d);
        if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "Acquisition is already running.");
    }
    // The previous thread must be joined or released before a new std::thread is moved into
    // d.thread; assigning over a joinable thread terminates the program.
    d.JoinThread(); // a run that stopped itself
    const FrameParams p = d.ReadParams();
    const uint64_t payload = d.PayloadSize(p);
    const unsigned chunks = d.ReadChunkSettings();
    auto pool = std::make_shared<Pool>();
    std::vector<void*> buffers;
    uint64_t bufferSize = 0;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.ownership == BUFFER_OWNERSHIP_USER) {
            if (d.userBlock) {
                // Example: a 10 MB block with a 3 MB payload gives 3 buffers, and the last 1 MB is
                // unused. A zero payload gives a count of 0 and throws.
                const uint64_t count = payload ? d.userBlockSize / payload : 0;
                if (count == 0) QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The user buffer cannot hold one image.");
                for (uint64_t i = 0; i < count; ++i) buffers.push_back(static_cast<uint8_t*>(d.userBlock) + i * payload);
                bufferSize = payload;
            } else if (!d.userBuffers.empty()) {
                // Separately supplied buffers must each hold one whole payload.
                if (d.userBufferSize < payload)
                    QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The user buffers are smaller than one image.");
                buffers = d.userBuffers;
                bufferSize = d.userBufferSize;
            } else {
                QUOR_THROW(QUORVANE_ERR_INVALID_BUFFER, "Buffer ownership is the user's but no user buffers are set.");
            }
            pool->capacity = buffers.size();
            // Indices are pushed in reverse, so pop_back hands out slot 0 first: with 3 buffers
            // the list is 2, 1, 0.
            for (size_t i = buffers.size(); i-- > 0;) pool->freeUserSlots.push_back(i);
        }
    }
    // Library-owned images: the pool size comes from StreamBufferCountManual, clamped to the range
    // 1 to 1000.
    if (buffers.empty())
        pool->capacity = static_cast<size_t>(
            std::clamp<int64_t>(device::IntOr(d.tlStream.get(), "StreamBufferCountManual", kDefaultBufferCount), 1, 1000));
    for (const char* name : {"StreamBufferCountResult", "StreamAnnouncedBufferCount"})
        device::SetIfPresent(d.tlStream.get(), name, static_cast<int64_t>(pool->capacity));
    {
        // The run's state is reset under the mutex before the thread exists, so Run never sees the
        // previous run's counters or queue.
        std::lock_guard<std::mutex> lock(d.mutex);
        d.pool = pool;
        d.activeBuffers = std::move(buffers);
        d.activeBufferSize = bufferSize;
        d.streaming = true;
        d.stopRequested = false;
        d.scheduledTriggers.clear();
        // -1 makes ApplySequencer start from SequencerSetStart on the first frame.
        d.sequencerActive = -1;
        d.frameId = 0;
        d.started = d.delivered = d.lost = d.dropped = 0;
        d.chunkMask = chunks;
    }
    device::SetIfPresent(d.nodeMap.get(), "TLParamsLocked", 1);
    d.PublishFormat();
    d.PublishStatistics();
    CameraData* data = &d;
    // The thread gets a raw pointer; Run's Leave deletes the data if the camera has been orphaned
    // meanwhile.
    std::thread t([data] { data->Run(); });
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        // Stored under the mutex, because Run's Leave and JoinThread read d.thread under it.
        d.thread = std::move(t);
    }
    // The start event goes through the event thread, so handlers do not run inside this call.
    d.SendDeviceEvent(DeviceEvent(EVENT_ACQUISITION_START), 0, d.Now(), true);
    d.Raise("AcquisitionStart", PULSE, 0);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Acquisition started.", d.sim->serialText);
}

ImagePtr CameraData::NextImage(uint64_t grabTimeout) {
    CameraData& d = *this;
    std::unique_lock<std::mutex> lock(d.mutex);
    RequirePresent(d);
    // Frames already queued are still handed out after streaming ends.
    if (!d.streaming && d.ready.empty()) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "Acquisition has not been started.");
    // Wakes for a queued frame, the end of streaming or removal of the camera.
    auto arrived = [&] { return !d.ready.empty() || !d.streaming || !d.valid; };
    // Beyond about 31 years a time-out is as good as infinite.
    if (grabTimeout == EVENT_TIMEOUT_INFINITE || grabTimeout > (uint64_t{1} << 40))
        d.changed.wait(lock, arrived);
    else
        d.changed.wait_for(lock, std::chrono::milliseconds(grabTimeout), arrived);
    if (d.ready.empty()) {
        // Checked in this order: removal wins over stop, and stop wins over a time-out.
        if (!d.valid) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The camera has been removed.");
        if (!d.streaming) QUOR_THROW(QUORVANE_ERR_ABORT, "Acquisition was stopped while waiting for an image.");
        QUOR_THROW(QUORVANE_ERR_TIMEOUT, "No image arrived within the time-out.");
    }
    Frame frame;
    // newestFirst takes from the back (last in, first out); otherwise frames leave in arrival
    // order.
    if (d.newestFirst) {
        frame = std::move(d.ready.back());
        d.ready.pop_back();
    } else {
        frame = std::move(d.ready.front());
        d.ready.pop_front();
    }
    // The pool mutex is taken only after this mutex is released, so the two are never held
    // together here.
    lock.unlock();
    {
        std::lock_guard<std::mutex> poolLock(frame.token->pool->mutex);
        // Marks the frame as held by the user; ~SlotToken undoes the lentTotal increment.
        frame.token->lent = true;
        ++*frame.token->lentTotal;
    }
    return frame.image;
}

void CameraData::SendDeviceEvent(const DeviceEventInfo& info, uint64_t frame, uint64_t timestamp,
                                 bool viaEventThread) {
    // The event's data features tell of its latest occurrence.
    if (nodeMap) {
        // The data features are written even when no handler is registered.
        const std::string name = info.name;
        device::SetIfPresent(nodeMap.get(), (name + "Timestamp").c_str(), static_cast<int64_t>(timestamp));
        device::SetIfPresent(nodeMap.get(), (name + "FrameID").c_str(), static_cast<int64_t>(frame));
    }
    const void* source = device::CameraSource(self);
    // With no device handler, the event is neither built nor posted.
    if (!device::Registry::Get().HasAny(source, device::KIND_DEVICE)) return;
    auto event = std::make_shared<device::Event>(device::Event{device::KIND_DEVICE, {}, info.id, info.name});
    // The payload is 16 bytes, frame then timestamp, each least significant byte first: frame 5
    // gives 05 followed by seven zero bytes.
    for (uint64_t v : {frame, timestamp})
        for (int i = 0; i < 8; ++i) event->payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    // Handlers registered after the event happened do not receive it, however
    // late the event thread delivers it.
    uint64_t upTo = device::Registry::Get().NewestId();
    // Captures by value, and the shared_ptr keeps the event alive when delivery is posted for
    // later.
    auto deliver = [source, event, upTo] {
        // Only a key: handlers of a camera that has gone were unregistered with it.
        device::Registry::Get().Deliver({source}, *event, [&](const device::Registration& r) {
            EventHandlerAccess::RememberDeviceEvent(*r.handler, event->eventId, event->eventName);
            r.device->OnDeviceEvent(GenICam::gcstring(event->eventName.c_str()));
        }, upTo);
    };
    // Otherwise the handlers run on the calling thread, which in MakeFrame is the acquisition
    // thread.
    if (viaEventThread)
        device::Post(deliver);
    else
        deliver();
}

void CameraData::PublishStatistics() {
    uint64_t s, dl, l, dr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The counters are copied under the lock and written to the nodes after it is released.
        s = started, dl = delivered, l = lost, dr = dropped;
    }
    GenApi::INodeMap* map = tlStream.get();
    device::SetIfPresent(map, "StreamStartedFrameCount", static_cast<int64_t>(s));
    device::SetIfPresent(map, "StreamDeliveredFrameCount", static_cast<int64_t>(dl));
    device::SetIfPresent(map, "StreamLostFrameCount", static_cast<int64_t>(l));
    device::SetIfPresent(map, "StreamDroppedFrameCount", static_cast<int64_t>(dr));
    device::SetIfPresent(map, "StreamIsGrabbing", IsGrabbing() ? 1 : 0);
}

namespace {
// The camera whose acquisition thread this is.
thread_local const CameraData* t_acquiring = nullptr;
} // namespace

// True only inside Run of this same camera, which sets t_acquiring.
bool CameraData::OnAcquisitionThread() const { return t_acquiring == this; }

// Makes one frame; false when no buffer was free (the frame is lost).
bool CameraData::MakeFrame(const FrameParams& p) {
    std::shared_ptr<Pool> framePool;
    std::vector<void*> buffers;
    uint64_t bufferSize, frame, id;
    unsigned chunks;
    {
        // frameId counts every attempt, lost frames included, while imageId advances only for
        // queued frames.
        std::lock_guard<std::mutex> lock(mutex);
        ++started;
        chunks = chunkMask;
        framePool = pool;
        buffers = activeBuffers;
        bufferSize = activeBufferSize;
        frame = frameId++;
        id = imageId;
    }
    const uint64_t timestamp = Now();
    SendDeviceEvent(DeviceEvent(EVENT_FRAME_START), frame, timestamp);
    Raise("FrameStart", PULSE, frame);
    SendNamedEvent("EventExposureStart", frame, timestamp);
    Raise("ExposureStart", PULSE, frame);

    // SIZE_MAX stays when the image is allocated rather than placed in a user buffer.
    size_t slot = SIZE_MAX;
    // OldestFirst keeps what is queued and loses the new frame when no buffer
    // is free; the other modes make room by dropping the oldest queued frame.
    const bool overwrite = p.bufferHandling != "OldestFirst";
    // A run has user buffers exactly when activeBuffers is not empty.
    bool reserved = Reserve(*framePool, !buffers.empty(), slot);
    if (!reserved && overwrite) {
        Frame oldest;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!ready.empty()) {
                oldest = std::move(ready.front());
                ready.pop_front();
                // A frame dropped to make room counts as dropped, not as lost.
                ++dropped;
            }
        }
        oldest = Frame(); // gives its buffer back unless someone still holds the image
        reserved = Reserve(*framePool, !buffers.empty(), slot);
    }
    // Counted as lost, and the frame id is still used up.
    if (!reserved) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++lost;
        }
        device::Log(LOG_LEVEL_DEBUG, "Quorvane.Camera",
                    "Frame " + std::to_string(frame) + " lost: no free buffer.", sim->serialText);
        return false;
    }
    // From here the buffer goes back when the token dies.
    auto token = std::make_shared<SlotToken>(framePool, lentTotal, slot);
    ImagePtr image;
    try {
        ImageFactory::Geometry g;
        g.width = static_cast<size_t>(p.width);
        g.height = static_cast<size_t>(p.height);
        g.pixelFormat = p.format;
        g.offsetX = static_cast<size_t>(p.offsetX);
        g.offsetY = static_cast<size_t>(p.offsetY);
        if (slot != SIZE_MAX) {
            // The image is built in place in the user's buffer of this slot.
            image = ImageFactory::NewImageOverBuffer(g, frame, timestamp, buffers[slot], bufferSize);
        } else {
            uint8_t* data = nullptr;
            // NewImage allocates the pixels itself; the returned data pointer is not used here.
            image = ImageFactory::NewImage(g, frame, timestamp, &data);
        }
        DrawTestPattern(*image, p, frame);
        if (p.exposureAuto != "Off" || p.gainAuto != "Off") AutoAdjust(p, MeanLevel(*image));
        const device::FrameStatus fs = device::NextFrameStatus(*sim, image->GetImageSize());
        ImageFactory::SetStreamInfo(image, id, fs.status, fs.incomplete, fs.validPayloadSize, chunks);
        if (chunks) AttachChunks(image, p, chunks, frame, timestamp);
        // Flips one bit of the CRC chunk so that a check of it fails, matching the simulated
        // status.
        if (fs.status == IMAGE_CRC_CHECK_FAILED && image->HasCRC()) ImageFactory::ChunkValues(image).CRC ^= 1;
        // The empty hook exists only to hold the token, so the slot returns when the image's
        // release hook goes away.
        ImageFactory::SetReleaseHook(image, [token] {});
    } catch (const std::exception& e) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++lost;
        }
        device::Log(LOG_LEVEL_WARN, "Quorvane.Camera", std::string("A frame could not be made: ") + e.what(),
                    sim->serialText);
        return false;
    }
    SendDeviceEvent(DeviceEvent(EVENT_EXPOSURE_END), frame, Now());
    Raise("ExposureEnd", PULSE, frame);
    const void* source = device::CameraSource(self);
    // Image handlers are called synchronously on this thread, before the frame is queued.
    if (device::Registry::Get().HasAny(source, device::KIND_IMAGE)) {
        device::Event event{device::KIND_IMAGE, {}, 0, {}};
        device::Registry::Get().Deliver({source}, event,
                                        [&](const device::Registration& r) { r.image->OnImageEvent(image); });
    }
    std::deque<Frame> superseded;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The lock is released before image and token die on return, and the frame counts as
        // neither delivered nor lost.
        if (stopRequested) return true; // stopped meanwhile: the frame is not queued
        // NewestOnly keeps only this frame; the older ones count as dropped and are freed when
        // superseded goes out of scope, after the lock.
        if (p.bufferHandling == "NewestOnly") {
            dropped += ready.size();
            superseded.swap(ready);
        }
        ready.push_back(Frame{image, token});
        // No reference may stay behind here once the frame is visible: the
        // fetching thread's release must be the last one.
        image = nullptr;
        token.reset();
        ++imageId;
        ++delivered;
        // Taken from this frame's settings, so a change of mode affects the next fetch.
        newestFirst = p.bufferHandling == "NewestFirst";
    }
    // Wakes NextImage waiters.
    changed.notify_all();
    SendNamedEvent("EventFrameEnd", frame, Now());
    Raise("FrameEnd", PULSE, frame);
    return true;
}

void CameraData::Run() {
    t_acquiring = this;
    // However the thread leaves (the loop ends, or the runtime a handler called
    // into ends the thread inside it: a forced unwinding), data the camera
    // left to it, dying on this thread, is freed here. A thread ended that way
    // is let go (detached): its end came with the program's, and nothing may
    // stop the acquisition to join it.
    struct Leave {
        CameraData* d;
        bool returned = false;
        ~Leave() {
            bool deleteSelf;
            {
                std::lock_guard<std::mutex> lock(d->mutex);
                deleteSelf = d->orphaned;
                // Detached only when the loop did not return normally and the thread is still this
                // one; a normal return leaves joining to JoinThread.
                if (!returned && d->thread.joinable() && d->thread.get_id() == std::this_thread::get_id())
                    d->thread.detach();
            }
            t_acquiring = nullptr;
            if (deleteSelf) delete d; // the camera is gone; nothing else refers to this data
        }
    } leave{this};
    device::SetThreadName("Quorvane acquisition " + sim->serialText);
    // The target time of the next free-running frame.
    Clock::time_point next = Clock::now();
    int64_t produced = 0;
    for (;;) {
        FrameParams p = ReadParams();
        // A level trigger lets frames run at the frame rate while its level holds.
        const bool levelHolds = p.triggered && p.trigger.level &&
                                SignalLevel(p.trigger.source) == (p.trigger.activation == "LevelHigh");
        bool byTrigger = false;
        // The period is whichever is longer, the frame interval or the exposure. Example: 100 fps
        // with 20000 µs exposure gives max(0.01, 0.02) = 0.02 s, that is 50 fps.
        const double period = std::max(1.0 / std::max(p.frameRate, 0.001), p.exposureUs * 1e-6);
        const bool finite = p.acquisitionMode == "SingleFrame" || p.acquisitionMode == "MultiFrame";
        const int64_t limit = p.acquisitionMode == "SingleFrame" ? 1 : p.frameCount;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopRequested) break;
            // A finished SingleFrame or MultiFrame run keeps its thread waiting until a stop is
            // requested, rather than ending.
            if (finite && produced >= limit) {
                changed.wait(lock, [&] { return stopRequested; });
                break;
            }
            if (p.triggered && !levelHolds) {
                // Wait for a trigger that is due; look at the settings again now and then.
                auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(20));
                const uint64_t now = Now();
                for (uint64_t t : scheduledTriggers)
                    wait = std::min(wait, std::chrono::nanoseconds(t > now ? t - now : 0));
                changed.wait_for(lock, wait, [&] { return stopRequested || TriggerDue(); });
                if (stopRequested) break;
                // Not due yet: back to the top, where the parameters are read again.
                if (!TriggerDue()) continue;
                // Removes only the first due trigger, so each trigger gives one frame and the
                // others stay queued.
                scheduledTriggers.erase(std::find_if(scheduledTriggers.begin(), scheduledTriggers.end(),
                                                     [&](uint64_t t) { return t <= Now(); }));
                byTrigger = true;
                // A free-running period after a trigger counts from this frame.
                next = Clock::now();
            } else {
                const Clock::time_point now = Clock::now();
                if (next + std::chrono::seconds(1) < now) next = now; // no burst after a stall
                changed.wait_until(lock, next, [&] { return stopRequested; });
                if (stopRequested) break;
                // Advanced from the previous target, not from now, so frame times do not drift: 0,
                // 0.02, 0.04 s at a period of 0.02 s.
                next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            }
        }
        if (byTrigger) {
            uint64_t frame = CurrentFrameId();
            SendNamedEvent("EventFrameTrigger", frame, Now());
            Raise("FrameTrigger", PULSE, frame);
        }
        // May replace p's exposure and gain with the active sequencer set's values for this frame
        // only.
        ApplySequencer(p, CurrentFrameId());
        MakeFrame(p);
        // Counts attempts, lost frames included, towards the MultiFrame limit.
        ++produced;
        PublishStatistics();
    }
    // Tells Leave that the loop ended normally, so the thread is not detached.
    leave.returned = true;
}

void CameraData::RequestStop(bool mustBeStreaming) {
    std::deque<Frame> unfetched;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!streaming) {
            // A second stop throws only when mustBeStreaming is set.
            if (mustBeStreaming) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "Acquisition has not been started.");
            return;
        }
        streaming = false;
        stopRequested = true;
        // The queue is taken out under the lock and freed after it, since each token takes the
        // pool mutex when it dies.
        unfetched.swap(ready);
    }
    // Wakes Run and any NextImage waiter; the thread is not joined here but by JoinThread, at the
    // latest at the next start.
    changed.notify_all();
    unfetched.clear();
    device::SetIfPresent(nodeMap.get(), "TLParamsLocked", 0);
    PublishStatistics();
    SendDeviceEvent(DeviceEvent(EVENT_ACQUISITION_END), 0, Now(), true);
    Raise("AcquisitionEnd", PULSE, 0);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Acquisition stopped.", sim->serialText);
}

namespace {
// TriggerSelector's entry FrameStart (Camera.nodes): the trigger that starts frames.
constexpr int64_t kFrameStartTrigger = 1;
} // namespace

TriggerSettings CameraData::ReadFrameTrigger() {
    const GenApi::INodeMap* map = nodeMap.get();
    // Selects the FrameStart entry of TriggerSelector while at is in scope, so the reads below see
    // that trigger's settings.
    GenApi::Sdk::AtIndex at(kFrameStartTrigger);
    TriggerSettings t;
    t.on = device::StringOr(map, "TriggerMode", "Off") == "On";
    t.source = device::StringOr(map, "TriggerSource", "Software");
    t.activation = device::StringOr(map, "TriggerActivation", "RisingEdge");
    t.level = t.activation == "LevelHigh" || t.activation == "LevelLow";
    // Negative delays are read as zero.
    t.delayUs = std::max(0.0, device::FloatOr(map, "TriggerDelay", 0.0));
    return t;
}

// The time at is compared with Now(); it returns false and keeps nothing when acquisition is not
// running.
bool CameraData::ScheduleTrigger(uint64_t at) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!streaming) return false;
        scheduledTriggers.push_back(at);
    }
    // Wakes Run, whose trigger wait may be longer than the time left until this trigger.
    changed.notify_all();
    return true;
}

void CameraData::ApplySequencer(FrameParams& p, uint64_t frame) {
    GenApi::INodeMap* map = nodeMap.get();
    if (!p.sequencer) {
        std::lock_guard<std::mutex> lock(mutex);
        // Resets to -1, so enabling the sequencer again starts from SequencerSetStart.
        sequencerActive = -1;
        return;
    }
    const int64_t start = device::IntOr(map, "SequencerSetStart", 0);
    int64_t active;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (sequencerActive < 0) sequencerActive = start;
        active = sequencerActive;
        auto set = sequencerSets.find(active);
        if (set != sequencerSets.end()) {
            // Only exposure and gain come from a saved set, and only into this frame's copy of the
            // parameters.
            p.exposureUs = set->second.exposureUs;
            p.gainDb = set->second.gainDb;
        }
    }
    device::SetIfPresent(map, "SequencerSetActive", active);
    int64_t next;
    {
        // Selects the active set, so SequencerSetNext is read for that set.
        GenApi::Sdk::AtIndex at(active);
        next = device::IntOr(map, "SequencerSetNext", start);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!sequencerSets.count(next)) next = start; // a set never saved leads back to the start
        sequencerActive = next;
    }
    // The event is sent only when the next frame uses a different set.
    if (next != active) SendNamedEvent("EventSequencerSetChange", frame, Now());
}

// One step of the auto functions towards AutoExposureTargetGreyValue: exposure
// first within its limits, then gain for what exposure cannot reach. "Once"
// turns itself off when the frame is within 2 % of the target.
void CameraData::AutoAdjust(const FrameParams& p, double mean) {
    // A negative mean means no level was measured, and nothing is adjusted.
    if (mean < 0) return;
    GenApi::INodeMap* map = nodeMap.get();
    // The feature is in percent: 50 becomes 0.5, clamped to the range 0.01 to 0.99.
    const double target = std::clamp(device::FloatOr(map, "AutoExposureTargetGreyValue", 50.0) / 100.0, 0.01, 0.99);
    const double damping = std::clamp(device::FloatOr(map, "AutoExposureControlLoopDamping", 0.5), 0.0, 0.99);
    if (std::fabs(mean - target) <= 0.02 * target) {
        if (p.exposureAuto == "Once") device::SetIfPresent(map, "ExposureAuto", "Off");
        if (p.gainAuto == "Once") device::SetIfPresent(map, "GainAuto", "Off");
        return;
    }
    // The ratio is clamped to the range 1/16 to 16, with the mean floored at 1/1024. Example:
    // target 0.5, mean 0.25 and damping 0.5 give 2^0.5 ≈ 1.414.
    double factor = std::pow(std::clamp(target / std::max(mean, 1.0 / 1024), 1.0 / 16, 16.0), 1.0 - damping);
    if (p.exposureAuto != "Off") {
        const double lo = device::FloatOr(map, "AutoExposureExposureTimeLowerLimit", 100.0);
        const double hi = std::max(lo, device::FloatOr(map, "AutoExposureExposureTimeUpperLimit", 100000.0));
        const double exposure = std::clamp(p.exposureUs * factor, lo, hi);
        device::SetFloatIfPresent(map, "ExposureTime", exposure);
        // Leaves in factor the part that exposure could not reach. Example: 1000 µs times 1.414 is
        // clamped to an upper limit of 1200, so factor becomes 1.414 × 1000 / 1200 ≈ 1.18.
        factor *= p.exposureUs / exposure;
        PublishFormat();
    }
    if (p.gainAuto != "Off" && std::fabs(factor - 1.0) > 1e-3) {
        const double lo = device::FloatOr(map, "AutoExposureGainLowerLimit", 0.0);
        const double hi = std::max(lo, device::FloatOr(map, "AutoExposureGainUpperLimit", 47.99));
        // The remaining factor becomes decibels: 20·log10(1.18) ≈ 1.4 dB is added to the gain.
        device::SetFloatIfPresent(map, "Gain", std::clamp(p.gainDb + 20.0 * std::log10(factor), lo, hi));
    }
}

void CameraData::JoinThread() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Moved out under the lock and joined after it, because Run's Leave takes the same mutex
        // before the thread can end.
        if (!thread.joinable()) return;
        finished = std::move(thread);
    }
    // A thread cannot join itself (std::thread::join would throw), so when JoinThread runs on the
    // acquisition thread, the thread is detached instead.
    if (finished.get_id() == std::this_thread::get_id())
        finished.detach();
    else
        finished.join();
}

} // namespace Quorvane
