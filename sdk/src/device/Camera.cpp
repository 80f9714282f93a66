// The simulated cameras' public classes (ICameraBase, CameraBase, Camera),
// their identity, node maps, register port and user sets, and the device
// layer's view of them. Acquisition, the test pattern and chunk data live in
// Acquisition.cpp, Pattern.cpp and Chunks.cpp.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/CoreInternal.h"
#include "device/CameraData.h"
#include "image/ImageInternal.h"

namespace Quorvane {

using device::RequireInitialized;
using device::RequirePresent;

namespace {
// Gives the SDK's camera handle its behaviour on top of a CameraData that Make builds: Make loads
// the node maps, binds the feature members and hooks commands and feature writes into the
// simulation. Each CameraBase method reaches that data through QUOR_CAMERA_DATA. Two locks divide
// the work: control serialises Init, DeInit and stopping acquisition, and mutex guards flags such
// as initialized, streaming and valid, along with user sets and buffers. The device-namespace
// functions let the simulated world unplug a camera, change firmware, drive input lines and send
// action commands. User sets, buffers and ownership refuse changes while streaming, and GetNodeMap
// needs Init first.
constexpr unsigned kMaxPacketSize = 9000;

// Deleter handed to BasePtr::Adopt in MakeCamera: it casts back to Camera so that the Camera and
// CameraBase destructors run.
void DestroyCamera(void* p) { delete static_cast<Camera*>(p); }

// Turns a null data pointer into a QUORVANE_ERR_INVALID_HANDLE exception. The pointer is null
// before Make attaches the data and after CameraBase's destructor clears it. The camera argument
// is not used.
CameraData& DataOf(const ICameraBase* camera, CameraData* d) {
    if (!d) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "The camera has no SDK data.");
    (void)camera;
    return *d;
}
} // namespace

// Used by every CameraBase method below, so none of them dereferences a null m_pCameraData; they
// get an exception instead.
#define QUOR_CAMERA_DATA DataOf(this, m_pCameraData)

// The camera's node map is loaded when the camera is made, so that its
// feature members are bound from the start (GetNodeMap still needs Init).
Camera* CameraData::Make(const std::shared_ptr<device::SimCamera>& sim) {
    // The data stays in a unique_ptr until the camera takes it, so a throw from loading the
    // description or from binding the features in the Camera constructor frees it.
    auto d = std::make_unique<CameraData>();
    d->sim = sim;
    // On failure the map is null and the reason is kept in nodeMapError; Init later throws with
    // that text.
    d->nodeMap = device::LoadDescription(GenApi::Sdk::kCameraDescription, &d->port, sim->uniqueId, d->nodeMapError);
    CameraFeatureBinder binder{d->nodeMap.get(), d->features};
    Camera* camera = new Camera(binder);
    // self must be set before LoadTransportLayer, which binds the TLDevice and TLStream members
    // through it.
    d->self = camera;
    camera->m_pCameraData = d.release();
    CameraData* data = camera->m_pCameraData;
    data->LoadTransportLayer();
    // Without a loaded description the camera still gets its transport-layer maps, but none of the
    // command or write hooks below.
    if (data->nodeMap) data->SetUpNodeMap();
    return camera;
}

CameraData::~CameraData() {
    StopSignals();
    // Proxies of the feature nodes may outlive the camera: the nodes stay,
    // refusing use, since their node map has gone.
    device::KeepForever(std::move(features));
}

namespace device {
// Appends to a process-wide list that is never emptied, so the objects are never freed. The mutex
// and vector are heap-allocated and never destroyed, so calls made during static destruction still
// find them usable.
void KeepForever(std::vector<std::shared_ptr<void>> objects) {
    static std::mutex* mutex = new std::mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    std::lock_guard<std::mutex> lock(*mutex);
    kept->insert(kept->end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
}
} // namespace device

// The order matters: the registers, identity and sensor size come first, then the command and
// write hooks, the derived format features and the signals. The factory snapshot is taken last, so
// "Default" holds the node map exactly as this setup leaves it.
void CameraData::SetUpNodeMap() {
    // The lookup table starts as the identity.
    uint8_t identity[256];
    // Entry i holds i, so a pixel value of 37 maps to 37; all 256 bytes go to the register block
    // at kLutAddress.
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    port.Write(identity, device::kLutAddress, sizeof identity);
    PublishIdentity(nodeMap.get());
    // The full sensor of this model.
    device::SetIfPresent(nodeMap.get(), "Width", sim->model->sensorWidth);
    device::SetIfPresent(nodeMap.get(), "Height", sim->model->sensorHeight);
    // The handlers capture the CameraData pointer rather than the camera, so they act on this data
    // object directly.
    CameraData* data = this;
    OnCommands({
        {"TriggerSoftware",
         [data] {
             // A software trigger only schedules a frame when the frame trigger is on with source
             // "Software". The delay in microseconds is scaled by 1000 onto Now(), so a 250.5 µs
             // delay adds 250500.
             const device::TriggerSettings t = data->ReadFrameTrigger();
             if (t.on && t.source == "Software")
                 data->ScheduleTrigger(data->Now() + static_cast<uint64_t>(t.delayUs * 1000.0));
         }},
        {"TimestampLatch",
         [data] { device::SetIfPresent(data->nodeMap.get(), "TimestampLatchValue", static_cast<int64_t>(data->Now())); }},
        {"TimestampReset", [data] { data->ResetClock(); }},
        {"UserSetSave", [data] { data->SaveUserSet(); }},
        {"UserSetLoad", [data] { data->LoadUserSet(); }},
        {"DeviceReset", [data] { data->RestartWithDefaultSet(false); }},
        {"FactoryReset", [data] { data->RestartWithDefaultSet(true); }},
        {"SequencerSetSave", [data] { data->SaveSequencerSet(); }},
        {"SequencerSetLoad", [data] { data->LoadSequencerSet(); }},
        {"FileOperationExecute", [data] { data->ExecuteFileOperation(); }},
    });
    // What follows from the image format: published now and whenever it changes.
    PublishFormat();
    // One function serves all eight features: any write to them recomputes every derived value in
    // PublishFormat.
    const std::function<void()> publish = [data] { data->PublishFormat(); };
    OnWrites({{"Width", publish}, {"Height", publish}, {"PixelFormat", publish}, {"BinningHorizontal", publish},
              {"BinningVertical", publish}, {"AcquisitionFrameRate", publish}, {"AcquisitionFrameRateEnable", publish},
              {"ExposureTime", publish}});
    SetUpSignals();
    // SaveUserSet refuses to overwrite this factory snapshot, and LoadUserSet and
    // RestartWithDefaultSet fall back to it.
    auto factory = std::make_shared<GenApi::CFeatureBag>();
    factory->StoreToBag(nodeMap.get());
    // userSets is also read and written by the command handlers, so the store is made under the
    // data mutex.
    std::lock_guard<std::mutex> lock(mutex);
    userSets["Default"] = factory;
}

// SetCommandHandler throws for a name the description lacks. Each command is tried on its own, so
// one missing command does not keep the others from being hooked.
void CameraData::OnCommands(std::initializer_list<Action> commands) {
    for (const Action& command : commands) {
        try {
            GenApi::Sdk::SetCommandHandler(*nodeMap, command.first, command.second);
        } catch (const std::exception&) {
            // A description without this command.
        }
    }
}

// Same per-feature skipping as OnCommands, for hooks that run after a feature is written.
void CameraData::OnWrites(std::initializer_list<Action> hooks) {
    for (const Action& hook : hooks) {
        try {
            GenApi::Sdk::SetWriteHook(*nodeMap, hook.first, hook.second);
        } catch (const std::exception&) {
            // A description without this feature.
        }
    }
}

// Fills either the camera map or the transport-layer device map. Only the firmware version is read
// under the sim's mutex, since CameraFirmwareChanged republishes it after it changes.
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
    // Vendor and model joined by one space, e.g. vendor "A" and model "B" give "A B".
    device::SetIfPresent(map, "DeviceDisplayName", std::string(sim->model->vendor) + " " + sim->model->name);
    device::SetIfPresent(map, "SensorWidth", sim->model->sensorWidth);
    device::SetIfPresent(map, "SensorHeight", sim->model->sensorHeight);
    device::SetIfPresent(map, "GevDeviceIPAddress", static_cast<int64_t>(sim->ipAddress));
}

// The transport-layer maps are loaded without a register port. A failure leaves the map null, with
// the reason in tlDeviceError or tlStreamError, which GetTLDeviceNodeMap and GetTLStreamNodeMap
// throw with.
void CameraData::LoadTransportLayer() {
    tlDevice = device::LoadDescription(GenApi::Sdk::kDeviceDescription, nullptr, sim->uniqueId, tlDeviceError);
    tlStream = device::LoadDescription(GenApi::Sdk::kStreamDescription, nullptr, sim->uniqueId, tlStreamError);
    TransportLayerAccess::Bind(self->TLDevice, tlDevice.get());
    TransportLayerAccess::Bind(self->TLStream, tlStream.get());
    PublishIdentity(tlDevice.get());
    device::PublishDeviceTransportLayer(*sim, tlDevice.get());
    device::SetIfPresent(tlDevice.get(), "DeviceType", "Custom");
    device::SetIfPresent(tlStream.get(), "StreamID", "Stream0");
    device::SetIfPresent(tlStream.get(), "StreamBufferCountManual", device::kDefaultBufferCount);
}

// The features that follow from the image format and the frame rate: the
// line pitch, the largest pixel value, the frame rate the camera reaches and
// the bandwidth the stream then takes.
void CameraData::PublishFormat() {
    const device::FrameParams p = ReadParams();
    const img::PixelFormatInfo& info = img::FormatInfo(p.format);
    // Bytes per row at the current width, from the format's layout as RowBytes computes it.
    const int64_t pitch = static_cast<int64_t>(img::RowBytes(info, static_cast<size_t>(p.width)));
    // A format reporting 0 component bits counts as 8. The cap at 32 keeps the shift below within
    // 64 bits, e.g. 12 bits give 4095.
    const uint32_t bits = std::min<uint32_t>(info.componentBits ? info.componentBits : 8, 32);
    // The reachable rate is the lesser of the set rate and one frame per exposure. The exposure is
    // floored at 1 µs so the division never meets zero. E.g. 100 fps with 20000 µs exposure gives
    // 1e6/20000 = 50 fps.
    const double rate = std::min(p.frameRate, 1e6 / std::max(p.exposureUs, 1.0));
    GenApi::INodeMap* map = nodeMap.get();
    device::SetIfPresent(map, "LinePitch", pitch);
    device::SetIfPresent(map, "PixelDynamicRangeMax", static_cast<int64_t>((uint64_t{1} << bits) - 1));
    // Written as text via std::to_string, e.g. 50 becomes "50.000000".
    device::SetIfPresent(map, "AcquisitionResultingFrameRate", std::to_string(rate));
    // Payload bytes times frames per second, e.g. 1,000,000 bytes at 50 fps gives 50,000,000.
    device::SetIfPresent(map, "DeviceLinkCurrentThroughput",
                         static_cast<int64_t>(static_cast<double>(PayloadSize(p)) * rate));
}

// UserSetSave: the streamable features go into the selected set.
void CameraData::SaveUserSet() {
    // Without a selector the name is "Default", which is refused, so nothing is saved.
    const std::string name = device::StringOr(nodeMap.get(), "UserSetSelector", "Default");
    if (name == "Default") QUOR_THROW(GENICAM_ERR_ACCESS, "The factory settings cannot be overwritten.");
    // The bag is filled outside the lock; only the store into the map is locked, and saving the
    // same name again replaces the earlier set.
    auto bag = std::make_shared<GenApi::CFeatureBag>();
    bag->StoreToBag(nodeMap.get());
    std::lock_guard<std::mutex> lock(mutex);
    userSets[name] = bag;
}

// UserSetLoad: the selected set (the factory settings if it was never saved).
void CameraData::LoadUserSet() {
    // A name never saved loads the factory set. If "Default" is absent too, operator[] inserts an
    // empty entry, and the null bag is skipped below.
    const std::string name = device::StringOr(nodeMap.get(), "UserSetSelector", "Default");
    std::shared_ptr<GenApi::CFeatureBag> bag;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "User sets cannot be loaded during acquisition.");
        auto it = userSets.find(name);
        bag = it != userSets.end() ? it->second : userSets["Default"];
    }
    // Loading happens outside the lock because it writes features, which can run the write hooks
    // installed in SetUpNodeMap.
    if (bag) bag->LoadFromBag(nodeMap.get(), false);
}

// A factory reset first points UserSetDefault at "Default". It then drops every other user set,
// the stored files and the sequencer sets. Both kinds of reset then reload the default set and
// restart the clock. A UserSetDefault naming a set that was never saved loads only the factory
// settings.
void CameraData::RestartWithDefaultSet(bool factory) {
    GenApi::INodeMap* map = nodeMap.get();
    if (factory) device::SetIfPresent(map, "UserSetDefault", "Default");
    const std::string name = device::StringOr(map, "UserSetDefault", "Default");
    std::shared_ptr<GenApi::CFeatureBag> defaults, chosen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "The camera cannot restart during acquisition.");
        if (factory) {
            for (auto it = userSets.begin(); it != userSets.end();)
                it = it->first == "Default" ? std::next(it) : userSets.erase(it);
            files.clear();
            sequencerSets.clear();
        }
        defaults = userSets["Default"];
        auto it = userSets.find(name);
        if (it != userSets.end()) chosen = it->second;
    }
    // The factory settings first, so that what the set leaves out starts afresh too.
    if (defaults) defaults->LoadFromBag(map, false);
    // When the default set is "Default" itself, both pointers are equal and the set is not loaded
    // twice.
    if (chosen && chosen != defaults) chosen->LoadFromBag(map, false);
    ResetClock();
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Camera restarted with the user set " + name + ".", sim->serialText);
}

namespace {
// Set n's valid byte sits at this base plus n, e.g. set 3 at 0x18E3.
constexpr int64_t kSequencerValidAddress = 0x18E0; // one byte per set (Camera.nodes)
}

void CameraData::SaveSequencerSet() {
    GenApi::INodeMap* map = nodeMap.get();
    const int64_t index = device::IntOr(map, "SequencerSetSelector", 0);
    // Only exposure and gain are stored; 10000 µs and 0 dB stand in when the description lacks the
    // feature.
    const SequencerSet set{device::FloatOr(map, "ExposureTime", 10000.0), device::FloatOr(map, "Gain", 0.0)};
    {
        std::lock_guard<std::mutex> lock(mutex);
        sequencerSets[index] = set;
    }
    const uint8_t valid = 1;
    // Marks the set as saved in register space, at one byte per index from kSequencerValidAddress.
    port.Write(&valid, kSequencerValidAddress + index, 1);
}

void CameraData::LoadSequencerSet() {
    GenApi::INodeMap* map = nodeMap.get();
    const int64_t index = device::IntOr(map, "SequencerSetSelector", 0);
    SequencerSet set;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = sequencerSets.find(index);
        // Loading an index that was never saved throws QUORVANE_ERR_NOT_AVAILABLE and changes no
        // feature.
        if (it == sequencerSets.end()) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, "This sequencer set was never saved.");
        set = it->second;
    }
    device::SetFloatIfPresent(map, "ExposureTime", set.exposureUs);
    device::SetFloatIfPresent(map, "Gain", set.gainDb);
}


// ---------------------------------------------------------------- the SDK's view

namespace device {

CameraPtr MakeCamera(const std::shared_ptr<SimCamera>& sim) {
    // The returned pointer takes the raw camera from Make and frees it through DestroyCamera.
    return BasePtr<Camera, ICameraBase>::Adopt(CameraData::Make(sim), DestroyCamera);
}

const std::string& SerialOf(const Camera* camera) {
    static const std::string none;
    // A null camera or one without data gets a reference to a static empty string, which stays
    // valid after the call.
    const CameraData* d = camera ? CameraData::Of(*camera) : nullptr;
    return d ? d->sim->serialText : none;
}

// The camera's ICameraBase address is the key under which handlers are registered and events
// delivered. Registration, unregistration and the burst test all use this same key.
const void* CameraSource(const ICameraBase* camera) { return camera; }

// The steps run in order. First valid is cleared, so presence checks fail from then on.
// Acquisition is then stopped, and initialized is cleared. Last, the node map is destroyed and
// waiters on changed are woken, so each of them sees the camera gone.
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
        // Holding control keeps the stop from interleaving with Init, DeInit or EndAcquisition on
        // other threads.
        std::lock_guard<std::mutex> control(d->control);
        d->StopAcquisition(false);
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->initialized = false;
    }
    // The camera's features are gone with it: its nodes refuse use from now on.
    if (d->nodeMap) d->nodeMap->Destroy();
    d->changed.notify_all();
}

void CameraFirmwareChanged(Camera* camera) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return;
    std::lock_guard<std::mutex> control(d->control);
    // Republished under control, so it cannot interleave with Init or DeInit.
    d->PublishIdentity(d->tlDevice.get());
    d->PublishIdentity(d->nodeMap.get());
}

bool CameraInUse(Camera* camera) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    // A camera counts as in use while it is initialised or while any of its images is still lent
    // out.
    return d->initialized || d->lentTotal->load() > 0;
}

void CameraInputLine(Camera* camera, unsigned line, bool level) {
    CameraData* d = CameraData::Of(*camera);
    if (!d) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "The camera has no SDK data.");
    d->SetInputLevel(line, level);
}

// Returns false when the camera is gone, uninitialised or not addressed. Otherwise it sets status,
// returns true and raises Action0. A late action instead raises EventActionLate and triggers
// nothing.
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
    // Both keys must match exactly, and the masks must share a bit: mask 0b0110 reaches a camera
    // with 0b0100, but not one with 0b0001.
    if (deviceKey != static_cast<uint64_t>(IntOr(map, "ActionDeviceKey", 0)) ||
        groupKey != static_cast<uint64_t>(IntOr(map, "ActionGroupKey", 0)) ||
        (groupMask & static_cast<uint64_t>(IntOr(map, "ActionGroupMask", 0))) == 0)
        return false;
    status = ACTION_COMMAND_STATUS_OK;
    const uint64_t now = d->Now();
    // An action time of 0 means "now"; any nonzero time already past is reported late.
    if (actionTime != 0 && actionTime < now) {
        status = ACTION_COMMAND_STATUS_ACTION_LATE;
        d->SendNamedEvent("EventActionLate", d->CurrentFrameId(), now);
        return true;
    }
    const TriggerSettings trigger = d->ReadFrameTrigger();
    // rfind at position 0 tests for a prefix, so any source starting with "Action" counts. The
    // trigger fires at the action time, or now, plus the trigger delay in nanoseconds.
    if (trigger.on && trigger.source.rfind("Action", 0) == 0)
        d->ScheduleTrigger((actionTime == 0 ? now : actionTime) + static_cast<uint64_t>(trigger.delayUs * 1000.0));
    d->Raise("Action0", PULSE, d->CurrentFrameId());
    d->changed.notify_all();
    return true;
}

} // namespace device

// ---------------------------------------------------------------- camera classes

ICameraBase::ICameraBase() : m_pCameraData(nullptr) {}
ICameraBase::~ICameraBase() {}

CameraBase::CameraBase() {}

// m_pCameraData is cleared first, so any later call on this object throws instead of touching
// freed data. Handlers are unregistered for every event kind (~0u) before acquisition stops, so no
// further event reaches them.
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
        // A thread cannot join itself, so it is detached. orphaned tells it to free the data when
        // it finishes.
        if (d->thread.joinable()) d->thread.detach();
        d->orphaned = true;
        return;
    }
    {
        std::lock_guard<std::mutex> control(d->control);
        d->StopAcquisition(false);
    }
    // Reached only after acquisition has stopped, so no acquisition thread of this camera still
    // uses the data.
    delete d;
}

#include "device/CameraFeatures.inc"
namespace device {
// Walks the feature list and compares the name with each member's name. It returns the member's
// address as its most-derived object via dynamic_cast<const void*>, or nullptr when no member has
// that name.
const void* FeatureObject(Camera& camera, const std::string& member) {
#define QUOR_FIND_FEATURE(type, name) \
    if (member == #name) return dynamic_cast<const void*>(&camera.name);
    QUOR_CAMERA_FEATURES(QUOR_FIND_FEATURE)
#undef QUOR_FIND_FEATURE
    return nullptr;
}
} // namespace device

// For each feature the list expands to ", name(binder.Bind<type>("name"))", binding every member
// by its own name when the camera is constructed.
#define QUOR_BIND_FEATURE(type, name) , name(binder.Bind<type>(#name))
Camera::Camera(CameraFeatureBinder& binder) : CameraBase() QUOR_CAMERA_FEATURES(QUOR_BIND_FEATURE) {}
#undef QUOR_BIND_FEATURE
Camera::~Camera() {}
void Camera::Init() { CameraBase::Init(); }

// Init needs the camera present. It does nothing when already initialised and throws with
// nodeMapError when the description failed to load. Only then does it mark the camera initialised
// and report device access on the transport-layer map.
void CameraBase::Init() {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> control(d.control);
    RequirePresent(d);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.initialized) return;
    }
    if (!d.nodeMap) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, d.nodeMapError.c_str());
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.initialized = true;
    }
    device::PublishDeviceAccess(d.tlDevice.get(), true);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Camera initialised.", d.sim->serialText);
}

void CameraBase::DeInit() {
    CameraData& d = QUOR_CAMERA_DATA;
    // DeInit stops acquisition, which waits for the acquisition thread, so it cannot run on that
    // thread itself.
    if (d.OnAcquisitionThread())
        QUOR_THROW(QUORVANE_ERR_BUSY, "A camera cannot be released from inside its own event handler.");
    std::lock_guard<std::mutex> control(d.control);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!d.initialized) return;
    }
    // Acquisition stops before initialized is cleared, so the acquisition thread never runs
    // against an uninitialised camera.
    d.StopAcquisition(false);
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.initialized = false;
    }
    device::PublishDeviceAccess(d.tlDevice.get(), false);
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "Camera released.", d.sim->serialText);
}

// Read atomically without the mutex, so it may already be stale when the caller acts on it.
bool CameraBase::IsInitialized() { return QUOR_CAMERA_DATA.initialized.load(std::memory_order_acquire); }

bool CameraBase::IsValid() { return QUOR_CAMERA_DATA.valid.load(std::memory_order_acquire); }

// Needs Init. The returned reference outlives the lock, and CameraUnplugged later destroys this
// map, after which its nodes refuse use.
GenApi::INodeMap& CameraBase::GetNodeMap() const {
    CameraData& d = QUOR_CAMERA_DATA;
    std::lock_guard<std::mutex> lock(d.mutex);
    RequireInitialized(d);
    return *d.nodeMap;
}

// The transport-layer maps need no Init; they throw only when their description failed to load.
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
    // NA once unplugged, RW while initialised, RO otherwise.
    if (!d.valid) return GenApi::NA;
    return d.initialized ? GenApi::RW : GenApi::RO;
}

// Needs only presence, not Init. Addresses or sizes above INT64_MAX are rejected because the port
// takes signed 64-bit values; e.g. address 0x8000000000000000 throws.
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

void CameraBase::BeginAcquisition() { QUOR_CAMERA_DATA.BeginAcquisition(); }

void CameraBase::EndAcquisition() {
    CameraData& d = QUOR_CAMERA_DATA;
    // On the acquisition thread EndAcquisition only requests the stop and returns; otherwise it
    // stops under control.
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
    // The mode is checked before locking; any value other than the two known modes throws.
    if (mode != BUFFER_OWNERSHIP_SYSTEM && mode != BUFFER_OWNERSHIP_USER)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Unknown buffer ownership.");
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "Buffer ownership cannot change during acquisition.");
    d.ownership = mode;
}

namespace {
// Gives 0 when the camera is not initialised. The flag is read under the lock, but the payload is
// computed outside it.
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
    // In block mode this counts the whole payloads that fit: a 10,000,000-byte block with a
    // 3,000,000-byte payload holds 3. A payload of 0 yields 0, so the division never meets zero.
    if (d.userBlock) return payload ? d.userBlockSize / payload : 0;
    return d.userBuffers.size();
}

uint64_t CameraBase::GetUserBufferSize() const {
    CameraData& d = QUOR_CAMERA_DATA;
    const uint64_t payload = CurrentPayload(d);
    std::lock_guard<std::mutex> lock(d.mutex);
    // Block mode reports one payload as the buffer size, or 0 when not even one payload fits.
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
    // A null pointer is accepted only together with size 0.
    if (!pMemBuffers && totalSize != 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The user buffer is null.");
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.streaming) QUOR_THROW(QUORVANE_ERR_BUSY, "User buffers cannot change during acquisition.");
    d.userBuffers.clear();
    d.userBufferSize = 0;
    // Block and list modes exclude each other: setting a block clears the list. Size 0 clears the
    // block even for a non-null pointer.
    d.userBlock = totalSize ? pMemBuffers : nullptr; // null and 0 clear the buffers
    d.userBlockSize = totalSize;
}

// Every pointer is checked before anything changes, so a throw leaves the previous buffers in
// place. Setting a list clears any block, and a count of 0 clears the list and its size.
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
    // Only stream 0 exists; any other id throws before the data is touched.
    if (streamID != 0) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "The camera has one stream, with id 0.");
    return d.NextImage(grabTimeout);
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

// Needs Init, then reads the camera description from the share directory as bytes. The string is
// built with an explicit length, so embedded zero bytes are kept.
GenICam::gcstring CameraBase::GetGuiXml() const {
    CameraData& d = QUOR_CAMERA_DATA;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        RequireInitialized(d);
    }
    const std::string path = Quorvane::core::ShareDir() + "/descriptions/" + GenApi::Sdk::kCameraDescription + ".xml";
    std::ifstream in(path, std::ios::binary);
    if (!in) QUOR_THROW(QUORVANE_ERR_IO, "The camera's description cannot be read.");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    return GenICam::gcstring(xml.c_str(), xml.size());
}

void CameraBase::RegisterEventHandler(EventHandler& evtHandlerToRegister) {
    // d is fetched only so that a camera without data throws before registering.
    CameraData& d = QUOR_CAMERA_DATA;
    (void)d;
    // The handler is registered for both image and device events from this camera.
    device::Registry::Get().Register(device::CameraSource(this), evtHandlerToRegister,
                                     device::KIND_IMAGE | device::KIND_DEVICE);
}

void CameraBase::RegisterEventHandler(EventHandler& evtHandlerToRegister, const GenICam::gcstring& eventName) {
    CameraData& d = QUOR_CAMERA_DATA;
    (void)d;
    const std::string name(eventName.c_str(), eventName.size());
    // Only known device event names are accepted; the handler then gets device events of that name
    // only.
    if (!device::FindDeviceEvent(name)) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, ("Unknown device event: " + name).c_str());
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
    // The lent-image count is clamped so a negative value reads as 0.
    return static_cast<unsigned int>(std::max<long>(0, d.lentTotal->load()));
}

unsigned int CameraBase::GetNumDataStreams() {
    CameraData& d = QUOR_CAMERA_DATA;
    RequirePresent(d);
    // The simulated camera has exactly one stream, reported once the camera is present.
    return 1;
}

// Needs Init. It writes 9000 to both the stream packet size and the transport layer's maximum, and
// returns it without probing.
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
    // Only checks that the camera is present; no address changes.
    RequirePresent(d);
    // Simulated cameras always hold a valid address on their interface's subnet.
    device::Log(LOG_LEVEL_INFO, "Quorvane.Camera", "ForceIP: the address is already valid.", d.sim->serialText);
}

} // namespace Quorvane
