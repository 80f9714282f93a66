// The simulated interfaces.
#include <mutex>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/Interface.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

// Per-interface state. The mutex guards cameras and scanned; tlNodeMap and tlError are set once,
// in Make. The cameras list is the snapshot from the last UpdateCameras.
struct InterfaceData {
    unsigned index = 0;
    device::NodeMapHolder tlNodeMap;
    std::string tlError;
    mutable std::mutex mutex;
    CameraList cameras; // as of the last update
    bool scanned = false;

    // Builds the interface and its transport-layer node map under the name "QVIF<index>", for
    // example "QVIF2" for index 2. It binds TLInterface to that map and publishes the map for the
    // index. If loading fails, map is null and tlError holds the reason; the SetIfPresent calls
    // and the command block then do nothing, and the interface is still returned.
    static Interface* Make(unsigned index) {
        Interface* iface = new Interface;
        InterfaceData* d = iface->m_pInterfaceData;
        d->index = index;
        std::string id = "QVIF" + std::to_string(index);
        d->tlNodeMap = device::LoadDescription(GenApi::Sdk::kInterfaceDescription, nullptr, id, d->tlError);
        GenApi::INodeMap* map = d->tlNodeMap.get();
        TransportLayerAccess::Bind(iface->TLInterface, map);
        device::PublishInterfaceTransportLayer(index, map);
        device::SetIfPresent(map, "InterfaceID", id);
        device::SetIfPresent(map, "InterfaceDisplayName", "Quorvane simulated interface " + std::to_string(index));
        device::SetIfPresent(map, "InterfaceType", "Custom");
        if (map) {
            // The interface's own action command and list update, as its node map offers them.
            const GenApi::INodeMap* tl = map;
            // Each command reads the node map when it runs, not when it is attached. ActionCommand
            // sends with no result buffer; DeviceUpdateList rescans the cameras.
            const std::pair<const char*, std::function<void()>> commands[] = {
                {"ActionCommand",
                 [tl, index] {
                     // A missing or unreadable key feature counts as 0. The casts to unsigned keep
                     // the low 32 bits of each key.
                     auto key = [tl](const char* name) { return static_cast<uint64_t>(device::IntOr(tl, name, 0)); };
                     device::SendAction(static_cast<int>(index), static_cast<unsigned>(key("GevActionDeviceKey")),
                                        static_cast<unsigned>(key("GevActionGroupKey")),
                                        static_cast<unsigned>(key("GevActionGroupMask")), key("GevActionTime"),
                                        nullptr, nullptr);
                 }},
                {"DeviceUpdateList", [iface] { iface->UpdateCameras(); }},
            };
            for (const auto& command : commands) {
                // A failure to attach one handler is ignored, so the other command is still tried
                // and Make still returns the interface.
                try {
                    GenApi::Sdk::SetCommandHandler(*map, command.first, command.second);
                } catch (const std::exception&) {
                }
            }
        }
        return iface;
    }
};

namespace {
// Deleter handed to Adopt; it deletes through the IInterface pointer that MakeInterface converts
// the Interface into.
void DestroyInterface(void* p) { delete static_cast<IInterface*>(p); }
} // namespace

namespace device {
InterfacePtr MakeInterface(unsigned index) {
    return BasePtr<IInterface>::Adopt(InterfaceData::Make(index), DestroyInterface);
}

// Returns a stable address used as the registry key for one interface's events. The index is taken
// modulo 8, so interfaces 0 and 8 would share a key.
const void* InterfaceSource(unsigned interfaceIndex) {
    // One key per interface index; interfaces live as long as the world.
    static const char keys[8] = {};
    return &keys[interfaceIndex % 8];
}
} // namespace device

IInterface::IInterface() : m_pInterfaceData(nullptr) {}
IInterface::~IInterface() {}

Interface::Interface() { m_pInterfaceData = new InterfaceData; }
Interface::~Interface() { delete m_pInterfaceData; }

// The first call scans even when updateCameras is false; after that the cached snapshot is
// returned unless a rescan is asked for. The lock is released before UpdateCameras, which takes
// the same non-recursive mutex.
CameraList Interface::GetCameras(bool updateCameras) const {
    bool scanned;
    {
        std::lock_guard<std::mutex> lock(m_pInterfaceData->mutex);
        scanned = m_pInterfaceData->scanned;
    }
    if (updateCameras || !scanned) const_cast<Interface*>(this)->UpdateCameras();
    std::lock_guard<std::mutex> lock(m_pInterfaceData->mutex);
    return m_pInterfaceData->cameras;
}

// Collects the cameras the world currently has on this interface, skipping entries without a
// camera object. The result is true when the size differs or any position holds a different
// camera, so the same cameras in a new order count as a change.
bool Interface::UpdateCameras() {
    CameraList fresh;
    std::vector<std::shared_ptr<device::SimCamera>> reached;
    for (const auto& sim : device::World::Get().Cameras(static_cast<int>(m_pInterfaceData->index))) {
        CameraPtr camera = sim->camera;
        if (!camera.get()) continue;
        fresh.Add(camera);
        reached.push_back(sim);
    }
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_pInterfaceData->mutex);
        CameraList& old = m_pInterfaceData->cameras;
        changed = old.GetSize() != fresh.GetSize();
        for (unsigned i = 0; !changed && i < fresh.GetSize(); ++i)
            changed = old.GetByIndex(i).get() != fresh.GetByIndex(i).get();
        // The snapshot is replaced even when nothing changed, and scanned marks the cache as
        // filled.
        old = fresh;
        m_pInterfaceData->scanned = true;
    }
    // Outside the list's lock: the node map's lock comes first where a command runs this.
    device::PublishInterfaceDevices(m_pInterfaceData->tlNodeMap.get(), reached);
    return changed;
}

GenApi::INodeMap& Interface::GetTLNodeMap() const {
    // When the description did not load, this throws with the reason that was recorded in Make.
    if (!m_pInterfaceData->tlNodeMap) QUOR_THROW(QUORVANE_ERR_NOT_AVAILABLE, m_pInterfaceData->tlError.c_str());
    return *m_pInterfaceData->tlNodeMap;
}

// Handlers are registered under this interface's key for arrival and removal events only.
void Interface::RegisterEventHandler(EventHandler& evtHandlerToRegister) {
    device::Registry::Get().Register(device::InterfaceSource(m_pInterfaceData->index), evtHandlerToRegister,
                                     device::KIND_ARRIVAL | device::KIND_REMOVAL);
}

void Interface::UnregisterEventHandler(EventHandler& evtHandlerToUnregister) {
    device::Registry::Get().Unregister(device::InterfaceSource(m_pInterfaceData->index), evtHandlerToUnregister);
}

// Returns true as soon as one camera on this interface is in use; entries without a camera object
// are skipped.
bool Interface::IsInUse() const {
    for (const auto& sim : device::World::Get().Cameras(static_cast<int>(m_pInterfaceData->index))) {
        CameraPtr camera = sim->camera;
        if (camera.get() && device::CameraInUse(camera.get())) return true;
    }
    return false;
}

// Takes the same path as the node map's ActionCommand, but with the caller's keys, time and result
// buffer.
void Interface::SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                  unsigned long long actionTime, unsigned int* pResultSize,
                                  ActionCommandResult results[]) const {
    device::SendAction(static_cast<int>(m_pInterfaceData->index), deviceKey, groupKey, groupMask, actionTime,
                       pResultSize, results);
}

// Returns true in every case.
bool Interface::IsValid() { return true; }

} // namespace Quorvane
