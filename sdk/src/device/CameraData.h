// The state of a simulated camera behind the SDK's camera object, shared by the
// camera's sources: the public classes (Camera.cpp), acquisition and the
// buffer pool (Acquisition.cpp), the test pattern (Pattern.cpp) and chunk data
// (Chunks.cpp). Private to the device layer.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Quorvane/Camera.h"
#include "Quorvane/GenApi/Nodes.h"
#include "Quorvane/Exception.h"
#include "Quorvane/Image.h"
#include "Quorvane/ImagePtr.h"
#include "device/DeviceInternal.h"

namespace Quorvane {
namespace device {

using Clock = std::chrono::steady_clock;

constexpr int64_t kDefaultBufferCount = 10;
// Where the camera's description puts its registers (see Camera.nodes).
constexpr int64_t kLutAddress = 0x1100;        // 256 one-byte values
constexpr double kDefaultFrameRate = 30.0;

// The device events a simulated camera sends.
struct DeviceEventInfo {
    const char* name;
    uint64_t id;
};
enum DeviceEventRow { EVENT_ACQUISITION_START, EVENT_ACQUISITION_END, EVENT_FRAME_START, EVENT_EXPOSURE_END };
const DeviceEventInfo& DeviceEvent(DeviceEventRow row);
// The event of that name, or null.
const DeviceEventInfo* FindDeviceEvent(const std::string& name);

// The camera's register space; the node map's registers and ReadPort/WritePort
// share it.
class RegisterSpace : public GenApi::IPort {
public:
    static constexpr size_t kSize = 1u << 20;
    RegisterSpace() : m_bytes(kSize, 0) {}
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

// Edges of the camera's signals (Signals.cpp): a pulse is both.
enum : unsigned { RISING = 1, FALLING = 2, PULSE = RISING | FALLING };
// The timers' schedule and the levels behind the lines (Signals.cpp).
struct SignalState;

// The frame start trigger's settings.
struct TriggerSettings {
    bool on = false;
    bool level = false; // LevelHigh or LevelLow: frames run while the level holds
    std::string source = "Software", activation = "RisingEdge";
    double delayUs = 0.0;
};

// The buffers of one acquisition run and a frame's hold on one of them (see
// Acquisition.cpp).
struct Pool;
struct SlotToken;
using LentCounter = std::shared_ptr<std::atomic<long>>;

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
    TriggerSettings trigger;
    std::string exposureAuto = "Off", gainAuto = "Off";
    bool sequencer = false;
    bool lutEnabled = false;
    std::array<uint8_t, 256> lut{};
};

// Draws the test pattern of frame number `frame` into the image's buffer.
void DrawTestPattern(IImage& image, const FrameParams& p, uint64_t frame);
// The mean of the image's samples as a fraction of full scale; negative for a
// packed format.
double MeanLevel(const IImage& image);

// Keeps objects until the process ends: the feature nodes of cameras that
// are gone, which refuse use from then on but must not dangle.
void KeepForever(std::vector<std::shared_ptr<void>> objects);

} // namespace device

// Makes the objects the camera's feature members refer to: one reference node
// per member, referring to the node of that name in the camera's node map (a
// reference to nothing, which refuses use, when the map has no such node).
// Bind is defined in CameraBind.h and compiled for each member type in the
// generated CameraBind_<k>_gen.cpp files.
struct CameraFeatureBinder {
    GenApi::INodeMap* map;
    std::vector<std::shared_ptr<void>>& made;

    template <class I>
    I& Bind(const char* name);

private:
    template <class I> struct Reference;
};

struct CameraData {
    std::shared_ptr<device::SimCamera> sim;
    Camera* self = nullptr;
    // The reference nodes the camera's feature members are bound to; kept
    // beyond the camera's death (see ~CameraData).
    std::vector<std::shared_ptr<void>> features;
    device::RegisterSpace port;
    device::NodeMapHolder nodeMap, tlDevice, tlStream;
    std::string nodeMapError, tlDeviceError, tlStreamError;
    std::atomic<int64_t> epochNs{device::Clock::now().time_since_epoch().count()};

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
    std::shared_ptr<device::Pool> pool;
    device::LentCounter lentTotal = std::make_shared<std::atomic<long>>(0);
    std::deque<device::Frame> ready;
    std::thread thread;
    bool orphaned = false; // the camera died on its own acquisition thread
    bool newestFirst = false; // GetNextImage takes the newest queued frame
    unsigned chunkMask = 0;   // enabled chunks of the running acquisition (0: chunk mode off)
    // User sets, kept while the camera is plugged in ("Default": the factory settings).
    std::map<std::string, std::shared_ptr<GenApi::CFeatureBag>> userSets;
    std::vector<uint64_t> scheduledTriggers; // camera times (ns) at which accepted triggers start frames
    // Sequencer sets saved by SequencerSetSave, and the set the next frame takes (-1: the start set).
    struct SequencerSet {
        double exposureUs, gainDb;
    };
    std::map<int64_t, SequencerSet> sequencerSets;
    int64_t sequencerActive = -1;
    // The camera's files, by FileSelector value (Files.cpp).
    struct CameraFile {
        bool open = false;
        std::string mode;
        std::vector<uint8_t> bytes;
    };
    std::map<int64_t, CameraFile> files;
    uint64_t frameId = 0, imageId = 0;
    uint64_t started = 0, delivered = 0, lost = 0, dropped = 0;

    CameraData() = default;
    CameraData(const CameraData&) = delete;
    CameraData& operator=(const CameraData&) = delete;
    ~CameraData();

    static Camera* Make(const std::shared_ptr<device::SimCamera>& sim);
    // Readies the camera's node map: identity, sensor size, command handlers
    // and the factory settings.
    void SetUpNodeMap();
    // Runs each action when its command is executed, or after a user wrote its
    // feature; what the description lacks is skipped.
    using Action = std::pair<const char*, std::function<void()>>;
    void OnCommands(std::initializer_list<Action> commands);
    void OnWrites(std::initializer_list<Action> hooks);
    static CameraData* Of(const Camera& camera) { return camera.m_pCameraData; }
    // Camera time in nanoseconds since it was plugged in or its clock was reset.
    uint64_t Now() const {
        const device::Clock::time_point epoch{device::Clock::duration(epochNs.load())};
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(device::Clock::now() - epoch).count());
    }
    void ResetClock() { epochNs.store(device::Clock::now().time_since_epoch().count()); }
    void LoadTransportLayer();
    // The features that follow from the image format and the frame rate.
    void PublishFormat();
    void PublishIdentity(GenApi::INodeMap* map);
    void SaveUserSet();
    void LoadUserSet();
    // DeviceReset: the camera starts afresh with the user set UserSetDefault
    // names; FactoryReset also forgets the saved sets and files.
    void RestartWithDefaultSet(bool factory);
    void SaveSequencerSet();
    void LoadSequencerSet();
    // FileOperationExecute (Files.cpp).
    void ExecuteFileOperation();

    // ---- signals (Signals.cpp)
    std::shared_ptr<device::SignalState> signals;
    void SetUpSignals();
    // Ends the timers' thread; the camera's signals do nothing afterwards.
    void StopSignals();
    // A signal of the camera (edges: RISING, FALLING or PULSE) and everything it sets off.
    void Raise(const std::string& source, unsigned edges, uint64_t frame);
    void React(const std::string& name, unsigned edges, uint64_t frame,
               std::deque<std::pair<std::string, unsigned>>& follow);
    void RunTimers();
    void ResetCounter(int k);
    void ResetTimer(int k);
    void CounterSettingsChanged();
    void TimerSettingsChanged();
    void UserOutputsWritten(bool all);
    void RefreshLines();
    // The level applied to an input line from outside (quorvane_sim_set_line).
    void SetInputLevel(unsigned line, bool level);
    // The present level of a line or user output signal.
    bool SignalLevel(const std::string& source);
    uint64_t CurrentFrameId();
    // Sends the device event of that name (a handler-free no-op for other names).
    void SendNamedEvent(const std::string& name, uint64_t frame, uint64_t timestamp);

    // ---- acquisition (Acquisition.cpp)
    device::FrameParams ReadParams();
    device::TriggerSettings ReadFrameTrigger();
    // Accepts a frame trigger that starts a frame at camera time `at`; false when not acquiring.
    bool ScheduleTrigger(uint64_t at);
    // The sequencer's set for this frame: its exposure and gain go into p.
    void ApplySequencer(device::FrameParams& p, uint64_t frame);
    // Exposure and gain auto: one step towards the target brightness after a frame of this mean level.
    void AutoAdjust(const device::FrameParams& p, double mean);
    uint64_t PayloadSize(const device::FrameParams& p);
    // Sets up the buffer pool and starts the acquisition thread.
    void BeginAcquisition();
    // Hands out the next queued frame's image (GetNextImage).
    ImagePtr NextImage(uint64_t grabTimeout);
    void Run();
    bool MakeFrame(const device::FrameParams& p);
    void PublishStatistics();
    // Device events of the acquisition thread go out at once, the others through the event thread.
    void SendDeviceEvent(const device::DeviceEventInfo& info, uint64_t frame, uint64_t timestamp,
                         bool viaEventThread = false);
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
    bool TriggerDue() const {
        return std::any_of(scheduledTriggers.begin(), scheduledTriggers.end(), [&](uint64_t t) { return t <= Now(); });
    }

    // ---- chunk data (Chunks.cpp)
    // The enabled chunks, read once per acquisition (they are locked while it runs).
    unsigned ReadChunkSettings();
    void AttachChunks(const ImagePtr& image, const device::FrameParams& p, unsigned mask, uint64_t frame,
                      uint64_t timestamp);
};

namespace device {
inline void RequirePresent(CameraData& d) {
    if (!d.valid) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "The camera has been removed.");
}
inline void RequireInitialized(CameraData& d) {
    RequirePresent(d);
    if (!d.initialized) QUOR_THROW(QUORVANE_ERR_NOT_INITIALIZED, "The camera is not initialised.");
}
} // namespace device

} // namespace Quorvane
