// The process-wide system.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/IInterface.h"
#include "Quorvane/System.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

// Per-system state behind System. The mutex guards cameraSnapshot, cameras and scanned. released
// is atomic, so CheckLive reads it without taking the lock.
struct SystemData {
    std::mutex mutex;
    std::atomic<bool> released{false};
    device::NodeMapHolder tlNodeMap;
    std::string tlError;
    // UpdateCameras compares the new serials with these to report a change; the order of the
    // serials counts as well as their set.
    std::vector<uint64_t> cameraSnapshot; // serials as of the last update
    CameraList cameras;
    bool scanned = false; // the first list comes from a scan even when none is asked for
};

namespace {
std::mutex g_instanceMutex;
// Set and cleared only under g_instanceMutex. ReleaseInstance detaches it under the lock and
// deletes it after unlocking, so a handler that asks for the system meanwhile gets a fresh one
// instead of deadlocking.
BasePtr<ISystem>* g_instance = nullptr; // the system's own reference while it is live

void DestroySystem(void* p) { delete static_cast<ISystem*>(p); }

// System-level and all-interface handlers are registered for camera arrival and removal only.
const unsigned kSystemHandlerKinds = device::KIND_ARRIVAL | device::KIND_REMOVAL;
} // namespace

ISystem::ISystem() {}
ISystem::~ISystem() {}

// If the description fails to load, tlNodeMap stays empty and tlError keeps the reason, which
// GetTLNodeMap reports later.
System::System() : m_pSystemData(new SystemData) {
    m_pSystemData->tlNodeMap =
        device::LoadDescription(GenApi::Sdk::kSystemDescription, nullptr, "System", m_pSystemData->tlError);
    GenApi::INodeMap* map = m_pSystemData->tlNodeMap.get();
    TransportLayerAccess::Bind(TLSystem, map);
    device::SetIfPresent(map, "TLVendorName", "Quorvane");
    device::SetIfPresent(map, "TLModelName", "Quorvane simulated transport layer");
    device::SetIfPresent(map, "TLID", "QuorvaneSim");
    device::SetIfPresent(map, "TLVersion", "2.0.0.147");
    device::SetIfPresent(map, "TLType", "Custom");
    // The interface list is published once before the command handler is attached. A map without
    // InterfaceUpdateList throws there, and that throw is swallowed so construction still
    // succeeds.
    UpdateInterfaceList();
    if (map) {
        try {
            GenApi::Sdk::SetCommandHandler(*map, "InterfaceUpdateList", [this] { UpdateInterfaceList(); });
        } catch (const std::exception&) {
        }
    }
}

System::~System() { delete m_pSystemData; }

// The World is created before the first System, so it already exists while the system is alive.
// Each call returns another reference to the same object until ReleaseInstance clears g_instance;
// the next call then builds a new System.
SystemPtr System::GetInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        device::World::Get();
        g_instance = new BasePtr<ISystem>(BasePtr<ISystem>::Adopt(new System, DestroySystem));
        device::Log(LOG_LEVEL_INFO, "Quorvane.System", "System instance created.");
    }
    return SystemPtr(*g_instance);
}

namespace {
void CheckLive(SystemData* d) {
    if (d->released) QUOR_THROW(QUORVANE_ERR_NOT_INITIALIZED, "The system instance has been released.");
}
} // namespace

// A second call returns quietly. It throws while any camera is initialised or has images out, and
// then leaves the system live. Once released, every CheckLive-guarded method throws
// QUORVANE_ERR_NOT_INITIALIZED.
void System::ReleaseInstance() {
    BasePtr<ISystem>* own = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        if (m_pSystemData->released) return;
        if (IsInUse())
            QUOR_THROW(QUORVANE_ERR_RESOURCE_IN_USE,
                       "The system is still in use: a camera is initialised or images are in use.");
        m_pSystemData->released = true;
        // g_instance is only cleared when it still refers to this system; an older, already
        // replaced instance leaves the current one alone.
        if (g_instance && g_instance->get() == this) {
            own = g_instance;
            g_instance = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> dataLock(m_pSystemData->mutex);
        m_pSystemData->cameras.Clear();
    }
    // Outside the instance lock: waiting for running handlers, which may
    // themselves ask for the system.
    device::Registry& registry = device::Registry::Get();
    // ~0u removes handlers of every kind from the three sources.
    registry.UnregisterAll(device::SystemSource(), ~0u);
    registry.UnregisterAll(device::AllInterfacesSource(), ~0u);
    registry.UnregisterAll(device::LogSource(), ~0u);
    device::Log(LOG_LEVEL_INFO, "Quorvane.System", "System instance released.");
    // Drop the system's own reference; the object goes with the last pointer
    // (possibly this very call's object, so nothing of it is touched after).
    delete own;
}

InterfaceList System::GetInterfaces(bool /*updateInterface*/) {
    CheckLive(m_pSystemData);
    InterfaceList list;
    for (const InterfacePtr& iface : device::World::Get().Interfaces()) list.Add(iface);
    return list;
}

// Only the read of scanned happens under the lock. Two first callers may both scan, and the last
// one to finish sets the list. The list is returned by copy under the lock.
CameraList System::GetCameras(bool updateInterfaces, bool updateCameras) {
    CheckLive(m_pSystemData);
    bool scanned;
    {
        std::lock_guard<std::mutex> lock(m_pSystemData->mutex);
        scanned = m_pSystemData->scanned;
    }
    // For example, a first call with updateCameras false still scans, because scanned is false.
    if (updateCameras || !scanned) UpdateCameras(updateInterfaces);
    std::lock_guard<std::mutex> lock(m_pSystemData->mutex);
    return m_pSystemData->cameras;
}

// The list is built from the World without the system lock and only swapped in under it. For
// example, snapshot {5, 7} followed by present cameras {5} returns true; the same serials in the
// same order return false.
bool System::UpdateCameras(bool updateInterfaces) {
    CheckLive(m_pSystemData);
    if (updateInterfaces)
        for (const InterfacePtr& iface : device::World::Get().Interfaces()) iface->UpdateCameras();
    CameraList fresh;
    std::vector<uint64_t> serials;
    for (const auto& sim : device::World::Get().Cameras()) {
        CameraPtr camera = sim->camera;
        // A camera unplugged between World::Cameras and this read has dropped its CameraPtr and is
        // skipped.
        if (!camera.get()) continue; // unplugged meanwhile
        fresh.Add(camera);
        serials.push_back(sim->serial);
    }
    std::lock_guard<std::mutex> lock(m_pSystemData->mutex);
    bool changed = serials != m_pSystemData->cameraSnapshot;
    m_pSystemData->cameraSnapshot = std::move(serials);
    m_pSystemData->cameras = fresh;
    m_pSystemData->scanned = true;
    device::Log(LOG_LEVEL_DEBUG, "Quorvane.System",
                "Camera list updated: " + std::to_string(fresh.GetSize()) + " camera(s).");
    return changed;
}

void System::UpdateInterfaceList() {
    CheckLive(m_pSystemData);
    device::PublishSystemInterfaces(m_pSystemData->tlNodeMap.get(), device::World::Get().Interfaces());
}

void System::RegisterEventHandler(EventHandler& evtHandlerToRegister) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Register(device::SystemSource(), evtHandlerToRegister, kSystemHandlerKinds);
}

void System::UnregisterEventHandler(EventHandler& evtHandlerToUnregister) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Unregister(device::SystemSource(), evtHandlerToUnregister);
}

void System::RegisterInterfaceEventHandler(EventHandler& evtHandlerToRegister, bool /*updateInterface*/) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Register(device::AllInterfacesSource(), evtHandlerToRegister, kSystemHandlerKinds);
}

void System::UnregisterInterfaceEventHandler(EventHandler& evtHandlerToUnregister) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Unregister(device::AllInterfacesSource(), evtHandlerToUnregister);
}

void System::RegisterLoggingEventHandler(LoggingEventHandler& handler) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Register(device::LogSource(), handler, device::KIND_LOG);
}

void System::UnregisterAllLoggingEventHandlers() {
    CheckLive(m_pSystemData);
    device::Registry::Get().UnregisterAll(device::LogSource(), device::KIND_LOG);
}

void System::UnregisterLoggingEventHandler(LoggingEventHandler& handler) {
    CheckLive(m_pSystemData);
    device::Registry::Get().Unregister(device::LogSource(), handler);
}

void System::SetLoggingEventPriorityLevel(QuorvaneLogLevel level) {
    CheckLive(m_pSystemData);
    // Values outside the listed levels, such as an integer cast to the enum, fall through to the
    // throw below.
    switch (level) {
    case LOG_LEVEL_OFF: case LOG_LEVEL_FATAL: case LOG_LEVEL_ALERT: case LOG_LEVEL_CRIT:
    case LOG_LEVEL_ERROR: case LOG_LEVEL_WARN: case LOG_LEVEL_NOTICE: case LOG_LEVEL_INFO:
    case LOG_LEVEL_DEBUG: case LOG_LEVEL_NOTSET:
        device::SetLogLevel(level);
        return;
    }
    QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Unknown logging level.");
}

QuorvaneLogLevel System::GetLoggingEventPriorityLevel() {
    CheckLive(m_pSystemData);
    return device::GetLogLevel();
}

// No CheckLive here, because ReleaseInstance calls this before it marks the system released.
bool System::IsInUse() {
    for (const auto& sim : device::World::Get().Cameras()) {
        CameraPtr camera = sim->camera;
        if (camera.get() && device::CameraInUse(camera.get())) return true;
    }
    return false;
}

void System::SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                               unsigned long long actionTime, unsigned int* pResultSize,
                               ActionCommandResult results[]) {
    CheckLive(m_pSystemData);
    // An interface index of -1 sends the command to the cameras of every interface.
    device::SendAction(-1, deviceKey, groupKey, groupMask, actionTime, pResultSize, results);
}

LibraryVersion System::GetLibraryVersion() {
    CheckLive(m_pSystemData);
    return LibraryVersion{ZELK_QUORVANE_VERSION_MAJOR, ZELK_QUORVANE_VERSION_MINOR, ZELK_QUORVANE_VERSION_TYPE,
                          ZELK_QUORVANE_VERSION_BUILD};
}

GenApi::INodeMap& System::GetTLNodeMap() const {
    CheckLive(m_pSystemData);
    // This throws when the TL description did not load; the constructor kept the loader's message
    // in tlError.
    if (!m_pSystemData->tlNodeMap) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, m_pSystemData->tlError.c_str());
    return *m_pSystemData->tlNodeMap;
}

} // namespace Quorvane
