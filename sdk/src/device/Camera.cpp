// The simulated cameras: identity, node maps, register port, acquisition with
// a bounded buffer pool, images with a moving test pattern, device events.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/Image.h"
#include "Quorvane/ImagePtr.h"
#include "Quorvane/IDeviceEventHandler.h"
#include "Quorvane/IImageEventHandler.h"
#include "device/Events.h"
#include "device/HandlerAccess.h"
#include "device/NodeUtil.h"
#include "device/Sim.h"
#include "image/ImageFactory.h"
#include "image/ImageInternal.h"

namespace Quorvane {

using Clock = std::chrono::steady_clock;
using GenApi::Sdk::Feature;
using GenApi::Sdk::FindFeature;

namespace {

// ---------------------------------------------------------------- tables

// Pixel format names in the order of PixelFormatEnums.
const char* const kPixelFormatNames[] = {
#define PF(name, ...) #name,
#define PF_UNKNOWN(name)
#include "image/PixelFormats.def"
#undef PF_UNKNOWN
#undef PF
};
constexpr uint32_t kNumPixelFormatNames = sizeof kPixelFormatNames / sizeof kPixelFormatNames[0];

bool PixelFormatByName(const std::string& name, PixelFormatEnums& format) {
    for (uint32_t i = 0; i < kNumPixelFormatNames; ++i)
        if (name == kPixelFormatNames[i]) {
            format = static_cast<PixelFormatEnums>(i);
            return true;
        }
    return false;
}

// The device events a simulated camera sends.
struct DeviceEventInfo {
    const char* name;
    uint64_t id;
};
const DeviceEventInfo kDeviceEvents[] = {
    {"EventAcquisitionStart", 0x9003},
    {"EventAcquisitionEnd", 0x9004},
    {"EventFrameStart", 0x9002},
    {"EventExposureEnd", 0x9001}, // as the camera description numbers it
};
const DeviceEventInfo* FindDeviceEvent(const std::string& name) {
    for (const DeviceEventInfo& e : kDeviceEvents)
        if (name == e.name) return &e;
    return nullptr;
}

// The chunks a frame may carry, by their ChunkSelector entry; a chunk's bit in
// the enabled mask is its row. Each row fills the image's chunk value and the
// node map's chunk feature.
struct ChunkInfo {
    const char* entry;
    const char* feature;
};
const ChunkInfo kChunks[] = {
    {"Image", nullptr},          {"CRC", "ChunkCRC"},
    {"FrameID", "ChunkFrameID"}, {"OffsetX", "ChunkOffsetX"},
    {"OffsetY", "ChunkOffsetY"}, {"Width", "ChunkWidth"},
    {"Height", "ChunkHeight"},   {"ExposureTime", "ChunkExposureTime"},
    {"Gain", "ChunkGain"},       {"BlackLevel", "ChunkBlackLevel"},
    {"PixelFormat", "ChunkPixelFormat"}, {"Timestamp", "ChunkTimestamp"},
};
enum ChunkRow { CHUNK_IMAGE, CHUNK_CRC, CHUNK_FRAME_ID, CHUNK_OFFSET_X, CHUNK_OFFSET_Y, CHUNK_WIDTH, CHUNK_HEIGHT,
                CHUNK_EXPOSURE, CHUNK_GAIN, CHUNK_BLACK_LEVEL, CHUNK_PIXEL_FORMAT, CHUNK_TIMESTAMP };

constexpr size_t kRegisterSpaceSize = 1u << 20;
constexpr int64_t kDefaultBufferCount = 10;
constexpr double kDefaultFrameRate = 30.0;
constexpr unsigned kMaxPacketSize = 9000;

// ---------------------------------------------------------------- register port

// The camera's register space; the node map's registers and ReadPort/WritePort
// share it.
class RegisterSpace : public GenApi::IPort {
public:
    RegisterSpace() : m_bytes(kRegisterSpaceSize, 0) {}
    void Read(void* pBuffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(pBuffer, Locate(pBuffer, address, length), static_cast<size_t>(length));
    }
    void Write(const void* pBuffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(Locate(pBuffer, address, length), pBuffer, static_cast<size_t>(length));
    }
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

private:
    uint8_t* Locate(const void* pBuffer, int64_t address, int64_t length) {
        if (length < 0 || address < 0) QUOR_THROW(QUORVANE_ERR_INVALID_ADDRESS, "Negative address or length.");
        if (length > 0 && !pBuffer) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The buffer is null.");
        if (static_cast<uint64_t>(address) > m_bytes.size() ||
            static_cast<uint64_t>(length) > m_bytes.size() - static_cast<uint64_t>(address))
            QUOR_THROW(QUORVANE_ERR_INVALID_ADDRESS, "Address outside the camera's register space.");
        return m_bytes.data() + address;
    }
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
};

// ---------------------------------------------------------------- buffer pool

// Counts the buffers of one acquisition run. A frame holds one slot from the
// moment it is made until its image is released or destroyed, whichever
// comes first.
struct Pool {
    std::mutex mutex;
    size_t capacity = 0;
    size_t outstanding = 0;
    std::vector<size_t> freeUserSlots; // user buffers not holding a frame
};

using LentCounter = std::shared_ptr<std::atomic<long>>;

struct SlotToken {
    std::shared_ptr<Pool> pool;
    LentCounter lentTotal; // images of the camera that the user holds, over all runs
    size_t userSlot;
    bool lent = false; // guarded by pool->mutex
    SlotToken(std::shared_ptr<Pool> p, LentCounter counter, size_t slot)
        : pool(std::move(p)), lentTotal(std::move(counter)), userSlot(slot) {}
    ~SlotToken() {
        std::lock_guard<std::mutex> lock(pool->mutex);
        --pool->outstanding;
        if (lent) --*lentTotal;
        if (userSlot != SIZE_MAX) pool->freeUserSlots.push_back(userSlot);
    }
};

// Takes a free buffer of the pool, if there is one.
bool Reserve(Pool& pool, bool userBuffers, size_t& slot) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.outstanding >= pool.capacity) return false;
    if (userBuffers) {
        if (pool.freeUserSlots.empty()) return false;
        slot = pool.freeUserSlots.back();
        pool.freeUserSlots.pop_back();
    }
    ++pool.outstanding;
    return true;
}

struct Frame {
    ImagePtr image;
    std::shared_ptr<SlotToken> token;
};

// What one frame is made of, read from the node map.
struct FrameParams {
    int64_t width = 640, height = 480, offsetX = 0, offsetY = 0, binH = 1, binV = 1;
    PixelFormatEnums format = PixelFormat_Mono8;
    double exposureUs = 10000.0, gainDb = 0.0, blackLevel = 0.0, gamma = 1.0, frameRate = kDefaultFrameRate;
    bool reverseX = false, reverseY = false;
    std::string pattern = "Off", acquisitionMode = "Continuous", triggerSource = "Software";
    std::string bufferHandling = "OldestFirst";
    int64_t frameCount = 1;
    bool triggered = false;
};

} // namespace

// ---------------------------------------------------------------- camera state

struct CameraData {
    std::shared_ptr<device::SimCamera> sim;
    Camera* self = nullptr;
    RegisterSpace port;
    device::NodeMapHolder nodeMap, tlDevice, tlStream;
    std::string nodeMapError, tlDeviceError, tlStreamError;
    std::atomic<int64_t> epochNs{Clock::now().time_since_epoch().count()};

    std::mutex control; // serialises Init/DeInit/Begin/End/unplug
    std::mutex mutex;   // guards what follows
    std::condition_variable changed;
    // valid and initialized are written under `mutex` but read lock-free by the
    // frequent IsValid/IsInitialized questions.
    std::atomic<bool> valid{true}, initialized{false};
    bool streaming = false, stopRequested = false;
    BufferOwnership ownership = BUFFER_OWNERSHIP_SYSTEM;
    void* userBlock = nullptr;
    uint64_t userBlockSize = 0;
    std::vector<void*> userBuffers;     // as set by the caller (separate buffers)
    uint64_t userBufferSize = 0;
    std::vector<void*> activeBuffers;   // the user buffers of the running acquisition
    uint64_t activeBufferSize = 0;
    std::shared_ptr<Pool> pool;
    LentCounter lentTotal = std::make_shared<std::atomic<long>>(0);
    std::deque<Frame> ready;
    std::thread thread;
    bool orphaned = false; // the camera died on its own acquisition thread
    bool newestFirst = false; // GetNextImage takes the newest queued frame
    unsigned chunkMask = 0;   // enabled chunks of the running acquisition (0: chunk mode off)
    // User sets, kept while the camera is plugged in ("Default": the factory settings).
    std::map<std::string, std::shared_ptr<GenApi::CFeatureBag>> userSets;
    unsigned pendingTriggers = 0;
    std::vector<uint64_t> scheduledActions; // camera times (ns) of pending action triggers
    uint64_t frameId = 0, imageId = 0;
    uint64_t started = 0, delivered = 0, lost = 0, dropped = 0;

    static Camera* Make(const std::shared_ptr<device::SimCamera>& sim);
    static CameraData* Of(const Camera& camera) { return camera.m_pCameraData; }
    // Camera time in nanoseconds since it was plugged in or its clock was reset.
    uint64_t Now() const {
        const Clock::time_point epoch{Clock::duration(epochNs.load())};
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch).count());
    }
    void ResetClock() { epochNs.store(Clock::now().time_since_epoch().count()); }
    void LoadTransportLayer();
    void PublishIdentity(GenApi::INodeMap* map);
    FrameParams ReadParams();
    uint64_t PayloadSize(const FrameParams& p);
    void Run();
    bool MakeFrame(const FrameParams& p);
    void Fill(IImage& image, const FrameParams& p, uint64_t frame);
    void PublishStatistics();
    void SaveUserSet();
    void LoadUserSet();
    unsigned ReadChunkSettings();
    void AttachChunks(const ImagePtr& image, const FrameParams& p, unsigned mask, uint64_t frame, uint64_t timestamp);
    // Device events of the acquisition thread go out at once, the others through the event thread.
    void SendDeviceEvent(const DeviceEventInfo& info, uint64_t frame, uint64_t timestamp, bool viaEventThread = false);
    bool IsGrabbing() {
        std::lock_guard<std::mutex> lock(mutex);
        return streaming;
    }
    // True on this camera's acquisition thread (also while it is being joined).
    bool OnAcquisitionThread() const;
    void RequestStop(bool mustBeStreaming);
    void JoinThread();
    void StopAcquisition(bool mustBeStreaming) {
        RequestStop(mustBeStreaming);
        JoinThread();
    }
    bool ActionDue() const {
        return std::any_of(scheduledActions.begin(), scheduledActions.end(), [&](uint64_t t) { return t <= Now(); });
    }
};

namespace {
void DestroyCamera(void* p) { delete static_cast<Camera*>(p); }

CameraData& DataOf(const ICameraBase* camera, CameraData* d) {
    if (!d) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "The camera has no SDK data.");
    (void)camera;
    return *d;
}

void RequirePresent(CameraData& d) {
    if (!d.valid) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The camera has been removed.");
}
void RequireInitialized(CameraData& d) {
    RequirePresent(d);
    if (!d.initialized) QUOR_THROW(QUORVANE_ERR_NOT_INITIALIZED, "The camera is not initialised.");
}
} // namespace

#define QUOR_CAMERA_DATA DataOf(this, m_pCameraData)

Camera* CameraData::Make(const std::shared_ptr<device::SimCamera>& sim) {
    Camera* camera = new Camera;
    CameraData* d = new CameraData;
    d->sim = sim;
    d->self = camera;
    camera->m_pCameraData = d;
    d->LoadTransportLayer();
    return camera;
}

void CameraData::PublishIdentity(GenApi::INodeMap* map) {
    std::string firmware;
    {
        std::lock_guard<std::mutex> lock(sim->mutex);
        firmware = sim->firmwareVersion;
    }
    device::SetIfPresent(map, "DeviceVendorName", sim->model->vendor);
    device::SetIfPresent(map, "DeviceModelName", sim->model->name);
    device::SetIfPresent(map, "DeviceSerialNumber", sim->serialText);
    device::SetIfPresent(map, "DeviceID", sim->uniqueId);
    device::SetIfPresent(map, "DeviceFirmwareVersion", firmware);
    device::SetIfPresent(map, "DeviceVersion", firmware);
    device::SetIfPresent(map, "DeviceDisplayName", std::string(sim->model->vendor) + " " + sim->model->name);
    device::SetIfPresent(map, "SensorWidth", sim->model->sensorWidth);
    device::SetIfPresent(map, "SensorHeight", sim->model->sensorHeight);
    device::SetIfPresent(map, "GevDeviceIPAddress", static_cast<int64_t>(sim->ipAddress));
}

void CameraData::LoadTransportLayer() {
    tlDevice = device::LoadDescription(GenApi::Sdk::kDeviceDescription, nullptr, sim->uniqueId, tlDeviceError);
    tlStream = device::LoadDescription(GenApi::Sdk::kStreamDescription, nullptr, sim->uniqueId, tlStreamError);
    self->TLDevice.BindNodeMap(tlDevice.get());
    self->TLStream.BindNodeMap(tlStream.get());
    PublishIdentity(tlDevice.get());
    device::SetIfPresent(tlDevice.get(), "DeviceType", "Custom");
    device::SetIfPresent(tlStream.get(), "StreamID", "Stream0");
    device::SetIfPresent(tlStream.get(), "StreamBufferCountManual", kDefaultBufferCount);
}

FrameParams CameraData::ReadParams() {
    FrameParams p;
    const GenApi::INodeMap* map = nodeMap.get();
    p.width = std::max<int64_t>(1, device::IntOr(map, "Width", p.width));
    p.height = std::max<int64_t>(1, device::IntOr(map, "Height", p.height));
    p.offsetX = std::max<int64_t>(0, device::IntOr(map, "OffsetX", 0));
    p.offsetY = std::max<int64_t>(0, device::IntOr(map, "OffsetY", 0));
    p.binH = std::max<int64_t>(1, device::IntOr(map, "BinningHorizontal", 1));
    p.binV = std::max<int64_t>(1, device::IntOr(map, "BinningVertical", 1));
    PixelFormatEnums format;
    if (PixelFormatByName(device::StringOr(map, "PixelFormat", "Mono8"), format)) p.format = format;
    p.exposureUs = device::FloatOr(map, "ExposureTime", p.exposureUs);
    p.gainDb = device::FloatOr(map, "Gain", 0.0);
    p.blackLevel = device::FloatOr(map, "BlackLevel", 0.0);
    if (device::IntOr(map, "GammaEnable", 0)) p.gamma = std::clamp(device::FloatOr(map, "Gamma", 1.0), 0.01, 100.0);
    p.reverseX = device::IntOr(map, "ReverseX", 0) != 0;
    p.reverseY = device::IntOr(map, "ReverseY", 0) != 0;
    p.pattern = device::StringOr(map, "TestPattern", "Off");
    p.acquisitionMode = device::StringOr(map, "AcquisitionMode", "Continuous");
    p.frameCount = std::max<int64_t>(1, device::IntOr(map, "AcquisitionFrameCount", 1));
    if (device::IntOr(map, "AcquisitionFrameRateEnable", 0))
        p.frameRate = device::FloatOr(map, "AcquisitionFrameRate", kDefaultFrameRate);
    p.triggered = device::StringOr(map, "TriggerMode", "Off") == "On";
    p.triggerSource = device::StringOr(map, "TriggerSource", "Software");
    p.bufferHandling = device::StringOr(tlStream.get(), "StreamBufferHandlingMode", "OldestFirst");
    return p;
}

uint64_t CameraData::PayloadSize(const FrameParams& p) {
    ImageFactory::Geometry g;
    g.width = static_cast<size_t>(p.width);
    g.height = static_cast<size_t>(p.height);
    g.pixelFormat = p.format;
    return ImageFactory::ImageSize(g);
}

// The test pattern: a diagonal ramp moving one step per frame, brightened by
// exposure and gain; TestPattern picks other fixed patterns.
void CameraData::Fill(IImage& image, const FrameParams& p, uint64_t frame) {
    uint8_t* base = static_cast<uint8_t*>(image.GetData());
    const size_t width = image.GetWidth(), height = image.GetHeight(), stride = image.GetStride();
    const size_t bpp = image.GetBitsPerPixel(), channels = std::max<size_t>(1, image.GetNumChannels());
    const double brightness = std::clamp(p.exposureUs / 10000.0 * std::pow(10.0, p.gainDb / 20.0), 0.0, 4.0);
    // Black level lifts the floor (in percent of full scale); gamma bends the curve.
    const double floor = std::clamp(p.blackLevel / 100.0, 0.0, 1.0);
    const bool curved = p.gamma != 1.0;
    auto shaped = [&](double v) {
        return std::min(1.0, floor + (1.0 - floor) * (curved ? std::pow(v, 1.0 / p.gamma) : v));
    };
    enum { MOVING, BLACK, WHITE, HRAMP, VRAMP, INCREMENT } pattern = MOVING;
    const std::pair<const char*, decltype(pattern)> patterns[] = {
        {"Black", BLACK}, {"White", WHITE}, {"GreyHorizontalRamp", HRAMP}, {"GreyVerticalRamp", VRAMP},
        {"Increment", INCREMENT}};
    for (const auto& entry : patterns)
        if (p.pattern == entry.first) pattern = entry.second;
    auto rawLevel = [&](size_t x, size_t y, size_t c) -> double {
        const double sx = static_cast<double>(p.offsetX + x * p.binH), sy = static_cast<double>(p.offsetY + y * p.binV);
        switch (pattern) {
        case BLACK: return 0.0;
        case WHITE: return 1.0;
        case HRAMP: return std::fmod(sx, 256.0) / 255.0;
        case VRAMP: return std::fmod(sy, 256.0) / 255.0;
        case INCREMENT: return std::fmod(sx + sy + static_cast<double>(frame), 256.0) / 255.0;
        case MOVING: break;
        }
        double v = std::fmod(sx + sy + 4.0 * static_cast<double>(frame), 256.0) / 255.0;
        if (c == 1) v = 1.0 - v;            // channels differ, so colour stays visible
        if (c == 2) v = std::fmod(v + 0.5, 1.0);
        return std::min(1.0, v * brightness);
    };
    auto level = [&](size_t x, size_t y, size_t c) -> double {
        if (p.reverseX) x = width - 1 - x;
        if (p.reverseY) y = height - 1 - y;
        return shaped(rawLevel(x, y, c));
    };
    if (bpp % (8 * channels) == 0) {
        const size_t bytes = bpp / 8 / channels; // 1, 2 or 4 bytes per sample
        const double maxValue = bytes >= 4 ? 4294967295.0 : static_cast<double>((uint64_t{1} << (8 * bytes)) - 1);
        for (size_t y = 0; y < height; ++y) {
            uint8_t* row = base + y * stride;
            for (size_t x = 0; x < width; ++x)
                for (size_t c = 0; c < channels; ++c) {
                    uint64_t v = static_cast<uint64_t>(std::lround(level(x, y, c) * maxValue));
                    uint8_t* sample = row + (x * channels + c) * bytes;
                    for (size_t b = 0; b < bytes; ++b) sample[b] = static_cast<uint8_t>(v >> (8 * b));
                }
        }
    } else {
        // Packed formats: the pattern goes into the raw bytes.
        const size_t rowBytes = (width * bpp + 7) / 8;
        for (size_t y = 0; y < height; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                base[y * stride + i] = static_cast<uint8_t>(std::lround(shaped(rawLevel(i, y, 0)) * 255.0));
    }
}

void CameraData::SendDeviceEvent(const DeviceEventInfo& info, uint64_t frame, uint64_t timestamp, bool viaEventThread) {
    const void* source = device::CameraSource(self);
    if (!device::Registry::Get().HasAny(source, device::KIND_DEVICE)) return;
    auto event = std::make_shared<device::Event>(device::Event{device::KIND_DEVICE, {}, info.id, info.name});
    for (uint64_t v : {frame, timestamp})
        for (int i = 0; i < 8; ++i) event->payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
    if (info.id == kDeviceEvents[3].id && nodeMap) {
        device::SetIfPresent(nodeMap.get(), "EventExposureEndTimestamp", static_cast<int64_t>(timestamp));
        device::SetIfPresent(nodeMap.get(), "EventExposureEndFrameID", static_cast<int64_t>(frame));
    }
    auto deliver = [source, event] {
        // Only a key: handlers of a camera that has gone were unregistered with it.
        device::Registry::Get().Deliver({source}, *event, [&](const device::Registration& r) {
            EventHandlerAccess::RememberDeviceEvent(*r.handler, event->eventId, event->eventName);
            r.device->OnDeviceEvent(GenICam::gcstring(event->eventName.c_str()));
        });
    };
    if (viaEventThread)
        device::Post(deliver);
    else
        deliver();
}

void CameraData::PublishStatistics() {
    uint64_t s, dl, l, dr;
    {
        std::lock_guard<std::mutex> lock(mutex);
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

bool CameraData::OnAcquisitionThread() const { return t_acquiring == this; }

// UserSetSave: the streamable features go into the selected set.
void CameraData::SaveUserSet() {
    const std::string name = device::StringOr(nodeMap.get(), "UserSetSelector", "Default");
    if (name == "Default") QUOR_THROW(GENICAM_ERR_ACCESS, "The factory settings cannot be overwritten.");
    auto bag = std::make_shared<GenApi::CFeatureBag>();
    bag->StoreToBag(nodeMap.get());
    std::lock_guard<std::mutex> lock(mutex);
    userSets[name] = bag;
}

// UserSetLoad: the selected set (the factory settings if it was never saved).
void CameraData::LoadUserSet() {
    const std::string name = device::StringOr(nodeMap.get(), "UserSetSelector", "Default");
    std::shared_ptr<GenApi::CFeatureBag> bag;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "User sets cannot be loaded during acquisition.");
        auto it = userSets.find(name);
        bag = it != userSets.end() ? it->second : userSets["Default"];
    }
    if (bag) bag->LoadFromBag(nodeMap.get(), false);
}

// The enabled chunks, read once per acquisition (they are locked while it runs).
unsigned CameraData::ReadChunkSettings() {
    GenApi::INodeMap* map = nodeMap.get();
    if (!device::IntOr(map, "ChunkModeActive", 0)) return 0;
    const std::string saved = device::StringOr(map, "ChunkSelector", "");
    unsigned mask = 0;
    for (size_t i = 0; i < sizeof kChunks / sizeof kChunks[0]; ++i) {
        device::SetIfPresent(map, "ChunkSelector", kChunks[i].entry);
        if (device::StringOr(map, "ChunkSelector", "") == kChunks[i].entry && device::IntOr(map, "ChunkEnable", 0))
            mask |= 1u << i;
    }
    if (!saved.empty()) device::SetIfPresent(map, "ChunkSelector", saved);
    return mask | (1u << CHUNK_IMAGE);
}

void CameraData::AttachChunks(const ImagePtr& image, const FrameParams& p, unsigned mask, uint64_t frame,
                              uint64_t timestamp) {
    ChunkDataValues& v = ImageFactory::ChunkValues(image);
    GenApi::INodeMap* map = nodeMap.get();
    auto put = [&](ChunkRow row, auto value, auto& field) {
        if (!(mask & (1u << row))) return;
        field = value;
        if (kChunks[row].feature) {
            if constexpr (std::is_floating_point_v<decltype(value)>)
                device::SetIfPresent(map, kChunks[row].feature, std::to_string(value));
            else
                device::SetIfPresent(map, kChunks[row].feature, static_cast<int64_t>(value));
        }
    };
    put(CHUNK_FRAME_ID, static_cast<int64_t>(frame), v.FrameID);
    put(CHUNK_TIMESTAMP, static_cast<int64_t>(timestamp), v.Timestamp);
    put(CHUNK_OFFSET_X, p.offsetX, v.OffsetX);
    put(CHUNK_OFFSET_Y, p.offsetY, v.OffsetY);
    put(CHUNK_WIDTH, p.width, v.Width);
    put(CHUNK_HEIGHT, p.height, v.Height);
    put(CHUNK_EXPOSURE, p.exposureUs, v.ExposureTime);
    put(CHUNK_GAIN, p.gainDb, v.Gain);
    put(CHUNK_BLACK_LEVEL, p.blackLevel, v.BlackLevel);
    if (mask & (1u << CHUNK_PIXEL_FORMAT))
        device::SetIfPresent(map, "ChunkPixelFormat", std::string(kPixelFormatNames[p.format]));
    if (mask & (1u << CHUNK_CRC)) {
        ImageFactory::StoreCRC(image);
        device::SetIfPresent(map, "ChunkCRC", image->GetChunkData().GetCRC());
    }
}

// Makes one frame; false when no buffer was free (the frame is lost).
bool CameraData::MakeFrame(const FrameParams& p) {
    std::shared_ptr<Pool> framePool;
    std::vector<void*> buffers;
    uint64_t bufferSize, frame, id;
    unsigned chunks;
    {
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
    SendDeviceEvent(kDeviceEvents[2], frame, timestamp);

    size_t slot = SIZE_MAX;
    // OldestFirst keeps what is queued and loses the new frame when no buffer
    // is free; the other modes make room by dropping the oldest queued frame.
    const bool overwrite = p.bufferHandling != "OldestFirst";
    bool reserved = Reserve(*framePool, !buffers.empty(), slot);
    if (!reserved && overwrite) {
        Frame oldest;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!ready.empty()) {
                oldest = std::move(ready.front());
                ready.pop_front();
                ++dropped;
            }
        }
        oldest = Frame(); // gives its buffer back unless someone still holds the image
        reserved = Reserve(*framePool, !buffers.empty(), slot);
    }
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
            image = ImageFactory::NewImageOverBuffer(g, frame, timestamp, buffers[slot], bufferSize);
        } else {
            uint8_t* data = nullptr;
            image = ImageFactory::NewImage(g, frame, timestamp, &data);
        }
        Fill(*image, p, frame);
        ImageFactory::SetStreamInfo(image, id, IMAGE_NO_ERROR, false, image->GetImageSize(), chunks);
        if (chunks) AttachChunks(image, p, chunks, frame, timestamp);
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
    SendDeviceEvent(kDeviceEvents[3], frame, Now());
    const void* source = device::CameraSource(self);
    if (device::Registry::Get().HasAny(source, device::KIND_IMAGE)) {
        device::Event event{device::KIND_IMAGE, {}, 0, {}};
        device::Registry::Get().Deliver({source}, event,
                                        [&](const device::Registration& r) { r.image->OnImageEvent(image); });
    }
    std::deque<Frame> superseded;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopRequested) return true; // stopped meanwhile: the frame is not queued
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
        newestFirst = p.bufferHandling == "NewestFirst";
    }
    changed.notify_all();
    return true;
}

void CameraData::Run() {
    t_acquiring = this;
    device::SetThreadName("Quorvane acquisition " + sim->serialText);
    Clock::time_point next = Clock::now();
    int64_t produced = 0;
    for (;;) {
        const FrameParams p = ReadParams();
        const double period = std::max(1.0 / std::max(p.frameRate, 0.001), p.exposureUs * 1e-6);
        const bool finite = p.acquisitionMode == "SingleFrame" || p.acquisitionMode == "MultiFrame";
        const int64_t limit = p.acquisitionMode == "SingleFrame" ? 1 : p.frameCount;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopRequested) break;
            if (finite && produced >= limit) {
                changed.wait(lock, [&] { return stopRequested; });
                break;
            }
            if (p.triggered) {
                // Wait for a trigger; look at the settings again now and then.
                changed.wait_for(lock, std::chrono::milliseconds(20),
                                 [&] { return stopRequested || pendingTriggers > 0 || ActionDue(); });
                if (stopRequested) break;
                if (pendingTriggers > 0) {
                    --pendingTriggers;
                } else if (ActionDue()) {
                    auto due = std::find_if(scheduledActions.begin(), scheduledActions.end(),
                                            [&](uint64_t t) { return t <= Now(); });
                    scheduledActions.erase(due);
                } else {
                    continue;
                }
                next = Clock::now();
            } else {
                const Clock::time_point now = Clock::now();
                if (next + std::chrono::seconds(1) < now) next = now; // no burst after a stall
                changed.wait_until(lock, next, [&] { return stopRequested; });
                if (stopRequested) break;
                next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            }
        }
        MakeFrame(p);
        ++produced;
        PublishStatistics();
    }
    bool deleteSelf;
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleteSelf = orphaned;
    }
    t_acquiring = nullptr;
    if (deleteSelf) delete this; // the camera is gone; nothing else refers to this data
}

void CameraData::RequestStop(bool mustBeStreaming) {
    std::deque<Frame> unfetched;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!streaming) {
            if (mustBeStreaming) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "Acquisition has not been started.");
            return;
        }
        streaming = false;
        stopRequested = true;
        unfetched.swap(ready);
    }
    changed.notify_all();
    unfetched.clear();
    device::SetIfPresent(nodeMap.get(), "TLParamsLocked", 0);
    PublishStatistics();
    SendDeviceEvent(kDeviceEvents[1], 0, Now(), true);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Acquisition stopped.", sim->serialText);
}

void CameraData::JoinThread() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thread.joinable()) return;
        finished = std::move(thread);
    }
    if (finished.get_id() == std::this_thread::get_id())
        finished.detach();
    else
        finished.join();
}

// ---------------------------------------------------------------- the SDK's view

namespace device {

CameraPtr MakeCamera(const std::shared_ptr<SimCamera>& sim) {
    return BasePtr<Camera, ICameraBase>::Adopt(CameraData::Make(sim), DestroyCamera);
}

const std::string& SerialOf(const Camera* camera) {
    static const std::string none;
    const CameraData* d = camera ? CameraData::Of(*camera) : nullptr;
    return d ? d->sim->serialText : none;
}

const void* CameraSource(const ICameraBase* camera) { return camera; }

void CameraUnplugged(Camera* camera) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->valid = false;
    }
    if (d->OnAcquisitionThread()) {
        // Unplugged from inside its own handler: stop without waiting for ourselves.
        d->RequestStop(false);
    } else {
        std::lock_guard<std::mutex> control(d->control);
        d->StopAcquisition(false);
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->initialized = false;
    }
    d->changed.notify_all();
}

void CameraFirmwareChanged(Camera* camera) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return;
    std::lock_guard<std::mutex> control(d->control);
    d->PublishIdentity(d->tlDevice.get());
    d->PublishIdentity(d->nodeMap.get());
}

bool CameraInUse(Camera* camera) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->initialized || d->lentTotal->load() > 0;
}

bool CameraAction(Camera* camera, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                  unsigned long long actionTime, int32_t& status) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return false;
    const GenApi::INodeMap* map;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->valid || !d->initialized) return false; // keys live in the initialised camera
        map = d->nodeMap.get();
    }
    if (deviceKey != static_cast<uint64_t>(IntOr(map, "ActionDeviceKey", 0)) ||
        groupKey != static_cast<uint64_t>(IntOr(map, "ActionGroupKey", 0)) ||
        (groupMask & static_cast<uint64_t>(IntOr(map, "ActionGroupMask", 0))) == 0)
        return false;
    status = ACTION_COMMAND_STATUS_OK;
    if (actionTime != 0 && actionTime < d->Now()) {
        status = ACTION_COMMAND_STATUS_ACTION_LATE;
        return true;
    }
    const bool triggered = StringOr(map, "TriggerMode", "Off") == "On";
    const bool byAction = StringOr(map, "TriggerSource", "").rfind("Action", 0) == 0;
    if (triggered && byAction) {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->streaming) {
            if (actionTime == 0)
                ++d->pendingTriggers;
            else
                d->scheduledActions.push_back(actionTime);
        }
    }
    d->changed.notify_all();
    return true;
}

} // namespace device

// ---------------------------------------------------------------- camera classes

ICameraBase::ICameraBase() : m_pCameraData(nullptr) {}
ICameraBase::~ICameraBase() {}

CameraBase::CameraBase() {}

CameraBase::~CameraBase() {
    CameraData* d = m_pCameraData;
    m_pCameraData = nullptr;
    if (!d) return;
    device::Registry::Get().UnregisterAll(device::CameraSource(this), ~0u);
    if (d->OnAcquisitionThread()) {
        // Dying inside one of its own image or event handlers: the acquisition
        // thread finishes its frame and frees the data itself.
        d->RequestStop(false);
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->thread.joinable()) d->thread.detach();
        d->orphaned = true;
        return;
    }
    {
        std::lock_guard<std::mutex> control(d->control);
        d->StopAcquisition(false);
    }
    delete d;
}

Camera::Camera() {}
Camera::~Camera() {}
void Camera::Init() { CameraBase::Init(); }

void CameraBase::Init() {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> control(d.control);
    RequirePresent(d);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.initialized) return;
    }
    if (!d.nodeMap) {
        d.nodeMap = device::LoadDescription(GenApi::Sdk::kCameraDescription, &d.port, d.sim->uniqueId, d.nodeMapError);
        if (!d.nodeMap) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, d.nodeMapError.c_str());
        d.PublishIdentity(d.nodeMap.get());
        // The full sensor of this model.
        device::SetIfPresent(d.nodeMap.get(), "Width", d.sim->model->sensorWidth);
        device::SetIfPresent(d.nodeMap.get(), "Height", d.sim->model->sensorHeight);
        CameraData* data = &d;
        try {
            GenApi::Sdk::SetCommandHandler(*d.nodeMap, "TriggerSoftware", [data] {
                if (device::StringOr(data->nodeMap.get(), "TriggerSource", "Software") != "Software") return;
                {
                    std::lock_guard<std::mutex> lock(data->mutex);
                    if (!data->streaming) return;
                    ++data->pendingTriggers;
                }
                data->changed.notify_all();
            });
        } catch (const std::exception&) {
            // A description without a software trigger.
        }
        const std::pair<const char*, std::function<void()>> commands[] = {
            {"TimestampLatch",
             [data] { device::SetIfPresent(data->nodeMap.get(), "TimestampLatchValue", static_cast<int64_t>(data->Now())); }},
            {"TimestampReset", [data] { data->ResetClock(); }},
            {"UserSetSave", [data] { data->SaveUserSet(); }},
            {"UserSetLoad", [data] { data->LoadUserSet(); }},
        };
        for (const auto& command : commands) {
            try {
                GenApi::Sdk::SetCommandHandler(*d.nodeMap, command.first, command.second);
            } catch (const std::exception&) {
            }
        }
        auto factory = std::make_shared<GenApi::CFeatureBag>();
        factory->StoreToBag(d.nodeMap.get());
        std::lock_guard<std::mutex> lock(d.mutex);
        d.userSets["Default"] = factory;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.initialized = true;
    }
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Camera initialised.", d.sim->serialText);
}

void CameraBase::DeInit() {
    CameraData& d = QUOR_CAMERA_DATA;
    if (d.OnAcquisitionThread())
        QUOR_THROW(QUORVANE_ERR_BUSY, "A camera cannot be released from inside its own event handler.");
    std::lock_guard<std::mutex> control(d.control);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.initialized) return;
    }
    d.StopAcquisition(false);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.initialized = false;
    }
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Camera released.", d.sim->serialText);
}

bool CameraBase::IsInitialized() { return QUOR_CAMERA_DATA.initialized.load(std::memory_order_acquire); }

bool CameraBase::IsValid() { return QUOR_CAMERA_DATA.valid.load(std::memory_order_acquire); }

GenApi::INodeMap& CameraBase::GetNodeMap() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    RequireInitialized(d);
    return *d.nodeMap;
}

GenApi::INodeMap& CameraBase::GetTLDeviceNodeMap() const {
    CameraData& d = QUOR_CAMERA_DATA;
    if (!d.tlDevice) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, d.tlDeviceError.c_str());
    return *d.tlDevice;
}

GenApi::INodeMap& CameraBase::GetTLStreamNodeMap() const {
    CameraData& d = QUOR_CAMERA_DATA;
    if (!d.tlStream) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, d.tlStreamError.c_str());
    return *d.tlStream;
}

GenApi::EAccessMode CameraBase::GetAccessMode() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.valid) return GenApi::NA;
    return d.initialized ? GenApi::RW : GenApi::RO;
}

void CameraBase::ReadPort(uint64_t iAddress, void* pBuffer, size_t iSize) {
    CameraData& d = QUOR_CAMERA_DATA;
    RequirePresent(d);
    if (iAddress > static_cast<uint64_t>(INT64_MAX) || iSize > static_cast<size_t>(INT64_MAX))
        QUOR_THROW(QUORVANE_ERR_INVALID_ADDRESS, "Address outside the camera's register space.");
    d.port.Read(pBuffer, static_cast<int64_t>(iAddress), static_cast<int64_t>(iSize));
}

void CameraBase::WritePort(uint64_t iAddress, const void* pBuffer, size_t iSize) {
    CameraData& d = QUOR_CAMERA_DATA;
    RequirePresent(d);
    if (iAddress > static_cast<uint64_t>(INT64_MAX) || iSize > static_cast<size_t>(INT64_MAX))
        QUOR_THROW(QUORVANE_ERR_INVALID_ADDRESS, "Address outside the camera's register space.");
    d.port.Write(pBuffer, static_cast<int64_t>(iAddress), static_cast<int64_t>(iSize));
    // Registers behind features may have changed.
    if (d.nodeMap) d.nodeMap->InvalidateNodes();
}

void CameraBase::BeginAcquisition() {
    CameraData& d = QUOR_CAMERA_DATA;
    if (d.OnAcquisitionThread())
        QUOR_THROW(QUORVANE_ERR_BUSY, "Acquisition cannot be restarted from inside its own event handler.");
    std::lock_guard<std::mutex> control(d.control);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        RequireInitialized(d);
        if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "Acquisition is already running.");
    }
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
                const uint64_t count = payload ? d.userBlockSize / payload : 0;
                if (count == 0) QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The user buffer cannot hold one image.");
                for (uint64_t i = 0; i < count; ++i) buffers.push_back(static_cast<uint8_t*>(d.userBlock) + i * payload);
                bufferSize = payload;
            } else if (!d.userBuffers.empty()) {
                if (d.userBufferSize < payload)
                    QUOR_THROW(QUORVANE_ERR_BUFFER_TOO_SMALL, "The user buffers are smaller than one image.");
                buffers = d.userBuffers;
                bufferSize = d.userBufferSize;
            } else {
                QUOR_THROW(QUORVANE_ERR_INVALID_BUFFER, "Buffer ownership is the user's but no user buffers are set.");
            }
            pool->capacity = buffers.size();
            for (size_t i = buffers.size(); i-- > 0;) pool->freeUserSlots.push_back(i);
        }
    }
    if (buffers.empty())
        pool->capacity = static_cast<size_t>(
            std::clamp<int64_t>(device::IntOr(d.tlStream.get(), "StreamBufferCountManual", kDefaultBufferCount), 1, 1000));
    for (const char* name : {"StreamBufferCountResult", "StreamAnnouncedBufferCount"})
        device::SetIfPresent(d.tlStream.get(), name, static_cast<int64_t>(pool->capacity));
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.pool = pool;
        d.activeBuffers = std::move(buffers);
        d.activeBufferSize = bufferSize;
        d.streaming = true;
        d.stopRequested = false;
        d.pendingTriggers = 0;
        d.scheduledActions.clear();
        d.frameId = 0;
        d.started = d.delivered = d.lost = d.dropped = 0;
        d.chunkMask = chunks;
    }
    device::SetIfPresent(d.nodeMap.get(), "TLParamsLocked", 1);
    const double resulting = std::min(p.frameRate, 1e6 / std::max(p.exposureUs, 1.0));
    device::SetIfPresent(d.nodeMap.get(), "AcquisitionResultingFrameRate", std::to_string(resulting));
    d.PublishStatistics();
    CameraData* data = &d;
    std::thread t([data] { data->Run(); });
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.thread = std::move(t);
    }
    d.SendDeviceEvent(kDeviceEvents[0], 0, d.Now(), true);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Acquisition started.", d.sim->serialText);
}

void CameraBase::EndAcquisition() {
    CameraData& d = QUOR_CAMERA_DATA;
    if (d.OnAcquisitionThread()) {
        d.RequestStop(true); // the thread ends after this handler returns
        return;
    }
    std::lock_guard<std::mutex> control(d.control);
    d.StopAcquisition(true);
}

BufferOwnership CameraBase::GetBufferOwnership() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.ownership;
}

void CameraBase::SetBufferOwnership(const BufferOwnership mode) {
    CameraData& d = QUOR_CAMERA_DATA;
    if (mode != BUFFER_OWNERSHIP_SYSTEM && mode != BUFFER_OWNERSHIP_USER)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Unknown buffer ownership.");
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "Buffer ownership cannot change during acquisition.");
    d.ownership = mode;
}

namespace {
uint64_t CurrentPayload(CameraData& d) {
    bool initialized;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        initialized = d.initialized;
    }
    return initialized ? d.PayloadSize(d.ReadParams()) : 0;
}
} // namespace

uint64_t CameraBase::GetUserBufferCount() const {
    CameraData& d = QUOR_CAMERA_DATA;
    const uint64_t payload = CurrentPayload(d);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.userBlock) return payload ? d.userBlockSize / payload : 0;
    return d.userBuffers.size();
}

uint64_t CameraBase::GetUserBufferSize() const {
    CameraData& d = QUOR_CAMERA_DATA;
    const uint64_t payload = CurrentPayload(d);
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.userBlock) return payload && d.userBlockSize >= payload ? payload : 0;
    return d.userBuffers.empty() ? 0 : d.userBufferSize;
}

uint64_t CameraBase::GetUserBufferTotalSize() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.userBlock) return d.userBlockSize;
    return d.userBuffers.size() * d.userBufferSize;
}

void CameraBase::SetUserBuffers(void* const pMemBuffers, uint64_t totalSize) {
    CameraData& d = QUOR_CAMERA_DATA;
    if (!pMemBuffers && totalSize != 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The user buffer is null.");
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "User buffers cannot change during acquisition.");
    d.userBuffers.clear();
    d.userBufferSize = 0;
    d.userBlock = totalSize ? pMemBuffers : nullptr; // null and 0 clear the buffers
    d.userBlockSize = totalSize;
}

void CameraBase::SetUserBuffers(void** const ppMemBuffers, const uint64_t bufferCount, const uint64_t bufferSize) {
    CameraData& d = QUOR_CAMERA_DATA;
    if (bufferCount != 0) {
        if (!ppMemBuffers) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The list of user buffers is null.");
        if (bufferSize == 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The user buffers have no size.");
        for (uint64_t i = 0; i < bufferCount; ++i)
            if (!ppMemBuffers[i]) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "A user buffer is null.");
    }
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "User buffers cannot change during acquisition.");
    d.userBlock = nullptr;
    d.userBlockSize = 0;
    d.userBuffers.assign(ppMemBuffers, ppMemBuffers + bufferCount);
    d.userBufferSize = bufferCount ? bufferSize : 0;
}

ImagePtr CameraBase::GetNextImage(uint64_t grabTimeout, uint64_t streamID) {
    CameraData& d = QUOR_CAMERA_DATA;
    if (streamID != 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The camera has one stream, with id 0.");
    std::unique_lock<std::mutex> lock(d.mutex);
    RequirePresent(d);
    if (!d.streaming && d.ready.empty()) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "Acquisition has not been started.");
    auto arrived = [&] { return !d.ready.empty() || !d.streaming || !d.valid; };
    // Beyond about 31 years a time-out is as good as infinite.
    if (grabTimeout == EVENT_TIMEOUT_INFINITE || grabTimeout > (uint64_t{1} << 40))
        d.changed.wait(lock, arrived);
    else
        d.changed.wait_for(lock, std::chrono::milliseconds(grabTimeout), arrived);
    if (d.ready.empty()) {
        if (!d.valid) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The camera has been removed.");
        if (!d.streaming) QUOR_THROW(QUORVANE_ERR_ABORT, "Acquisition was stopped while waiting for an image.");
        QUOR_THROW(QUORVANE_ERR_TIMEOUT, "No image arrived within the time-out.");
    }
    Frame frame;
    if (d.newestFirst) {
        frame = std::move(d.ready.back());
        d.ready.pop_back();
    } else {
        frame = std::move(d.ready.front());
        d.ready.pop_front();
    }
    lock.unlock();
    {
        std::lock_guard<std::mutex> poolLock(frame.token->pool->mutex);
        frame.token->lent = true;
        ++*frame.token->lentTotal;
    }
    return frame.image;
}

GenICam::gcstring CameraBase::GetUniqueID() {
    CameraData& d = QUOR_CAMERA_DATA;
    return GenICam::gcstring(d.sim->uniqueId.c_str());
}

bool CameraBase::IsStreaming() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.streaming;
}

GenICam::gcstring CameraBase::GetGuiXml() const {
    CameraData& d = QUOR_CAMERA_DATA;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        RequireInitialized(d);
    }
    const std::string path = std::string(QUOR_SDK_SHARE_DIR) + "/descriptions/" + GenApi::Sdk::kCameraDescription + ".xml";
    std::ifstream in(path, std::ios::binary);
    if (!in) QUOR_THROW(QUORVANE_ERR_IO, "The camera's description cannot be read.");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    return GenICam::gcstring(xml.c_str(), xml.size());
}

void CameraBase::RegisterEventHandler(EventHandler& evtHandlerToRegister) {
    CameraData& d = QUOR_CAMERA_DATA;
    (void)d;
    device::Registry::Get().Register(device::CameraSource(this), evtHandlerToRegister,
                                     device::KIND_IMAGE | device::KIND_DEVICE);
}

void CameraBase::RegisterEventHandler(EventHandler& evtHandlerToRegister, const GenICam::gcstring& eventName) {
    CameraData& d = QUOR_CAMERA_DATA;
    (void)d;
    const std::string name(eventName.c_str(), eventName.size());
    if (!FindDeviceEvent(name)) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, ("Unknown device event: " + name).c_str());
    device::Registry::Get().Register(device::CameraSource(this), evtHandlerToRegister,
                                     device::KIND_DEVICE, name);
}

void CameraBase::UnregisterEventHandler(EventHandler& evtHandlerToUnregister) {
    CameraData& d = QUOR_CAMERA_DATA;
    (void)d;
    device::Registry::Get().Unregister(device::CameraSource(this), evtHandlerToUnregister);
}

unsigned int CameraBase::GetNumImagesInUse() {
    CameraData& d = QUOR_CAMERA_DATA;
    return static_cast<unsigned int>(std::max<long>(0, d.lentTotal->load()));
}

unsigned int CameraBase::GetNumDataStreams() {
    CameraData& d = QUOR_CAMERA_DATA;
    RequirePresent(d);
    return 1;
}

unsigned int CameraBase::DiscoverMaxPacketSize() {
    CameraData& d = QUOR_CAMERA_DATA;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        RequireInitialized(d);
    }
    device::SetIfPresent(d.nodeMap.get(), "GevSCPSPacketSize", static_cast<int64_t>(kMaxPacketSize));
    device::SetIfPresent(d.tlDevice.get(), "GevDeviceMaximumPacketSize", static_cast<int64_t>(kMaxPacketSize));
    return kMaxPacketSize;
}

void CameraBase::ForceIP() {
    CameraData& d = QUOR_CAMERA_DATA;
    RequirePresent(d);
    // Simulated cameras always hold a valid address on their interface's subnet.
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "ForceIP: the address is already valid.", d.sim->serialText);
}

} // namespace Quorvane
