// The simulated hardware: the model table, the interfaces and cameras, and the
// test hooks that plug cameras in and out.
#include <cstdlib>
#include <cstring>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/IDeviceArrivalEventHandler.h"
#include "Quorvane/IDeviceRemovalEventHandler.h"
#include "Quorvane/IInterface.h"
#include "core/CoreInternal.h"
#include "device/DeviceInternal.h"

namespace Quorvane {
namespace device {

namespace {
// The models the simulation knows; the first ones fill a default world.
const CameraModel kModels[] = {
    {"QV-1300M", "Quorvane", 1280, 1024, false, "1.4.0"},
    {"QV-500C", "Quorvane", 2448, 2048, true, "1.2.3"},
    {"QV-250M", "Quorvane", 640, 480, false, "2.0.1"},
    {"QV-890C", "Quorvane", 4096, 2160, true, "1.0.7"},
};
// Four rows, so DefaultModel(c) cycles through the models every four cameras.
constexpr size_t kNumModels = sizeof kModels / sizeof kModels[0];
// Serials count upward from here and are not handed out again within a process, because removal
// never lowers nextSerial.
constexpr uint64_t kFirstSerial = 21000001;

// Counts from the environment, bounded.
unsigned EnvCount(const char* name, unsigned fallback, unsigned lo, unsigned hi) {
    // Falls back when the variable is unset or empty, when strtoul stops before the end of the
    // text, or when the value lies outside [lo, hi]. "3" gives 3, while "3x" gives the fallback.
    // "-1" becomes a huge unsigned value that fails the upper bound.
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (*end || value < lo || value > hi) return fallback;
    return static_cast<unsigned>(value);
}

// Delivery runs later through Post, so the lambda captures kind, serial and index by value, and
// handlers never run inside AddCamera or RemoveCamera.
void PostPresenceEvent(EventKind kind, uint64_t serial, unsigned interfaceIndex) {
    Post([kind, serial, interfaceIndex] {
        Event event{kind, {}, 0, {}};
        // The payload holds the serial's eight bytes, least significant first: serial 21000001
        // (0x01406F41) gives 41 6F 40 01 00 00 00 00.
        for (int i = 0; i < 8; ++i) event.payload.push_back(static_cast<uint8_t>(serial >> (8 * i)));
        // The candidates are registrations for the system, for this interface or for all
        // interfaces. For each registration Deliver passes in, the callback calls its arrival or
        // its removal handler, according to kind.
        Registry::Get().Deliver({SystemSource(), InterfaceSource(interfaceIndex), AllInterfacesSource()}, event,
                                [&](const Registration& r) {
                                    if (kind == KIND_ARRIVAL)
                                        r.arrival->OnDeviceArrival(serial);
                                    else
                                        r.removal->OnDeviceRemoval(serial);
                                });
    });
}
} // namespace

// Exact, case-sensitive match on the model name; nullptr for any name not in kModels, which
// AddCamera turns into an error.
const CameraModel* FindModel(const std::string& name) {
    for (const CameraModel& m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

// The index wraps modulo the table size: index 5 gives the second model, QV-500C.
const CameraModel& DefaultModel(size_t index) { return kModels[index % kNumModels]; }

// The shown methods touch these members only while holding mutex; each SimCamera guards its
// firmwareVersion with a mutex of its own.
struct World::Impl {
    std::mutex mutex;
    std::vector<InterfacePtr> interfaces;
    std::vector<std::shared_ptr<SimCamera>> cameras;
    uint64_t nextSerial = kFirstSerial;
    // Never decremented, so a camera added after removals still gets a last address byte not used
    // before on its interface.
    std::vector<unsigned> perInterface; // cameras ever plugged into each interface
};

World& World::Get() {
    // Never destroyed: cameras may still stream while the process exits.
    static World* world = new World;
    return *world;
}

// Reads the sizes from the environment once, when World::Get first runs; with nothing set the
// world has one interface and two cameras.
World::World() : m_impl(new Impl) {
    unsigned numInterfaces = EnvCount("QUORVANE_SIM_INTERFACES", 1, 1, 8);
    unsigned numCameras = EnvCount("QUORVANE_SIM_CAMERAS", 2, 0, 64);
    m_impl->perInterface.assign(numInterfaces, 0);
    for (unsigned i = 0; i < numInterfaces; ++i) m_impl->interfaces.push_back(MakeInterface(i));
    // Cameras are spread round robin: with 2 interfaces and 3 cameras, serials 21000001 to
    // 21000003 get QV-1300M, QV-500C and QV-250M on interfaces 0, 1 and 0.
    for (unsigned c = 0; c < numCameras; ++c) {
        auto sim = std::make_shared<SimCamera>();
        sim->serial = m_impl->nextSerial++;
        sim->model = &DefaultModel(c);
        sim->interfaceIndex = c % numInterfaces;
        m_impl->cameras.push_back(sim);
    }
    // The SDK objects are made once the world stands (they log and look it up).
    for (auto& sim : m_impl->cameras) {
        sim->serialText = std::to_string(sim->serial);
        sim->uniqueId = std::string(sim->model->name) + "_" + sim->serialText;
        // Read as 169.254.<interface>.<10 + order on that interface>: the third camera above, the
        // second on interface 0, gets 169.254.0.11.
        sim->ipAddress = (169u << 24) | (254u << 16) | (sim->interfaceIndex << 8) |
                         (10u + m_impl->perInterface[sim->interfaceIndex]++);
        sim->firmwareVersion = sim->model->firmwareVersion;
        sim->camera = MakeCamera(sim);
    }
}

// Returns a copy, so callers iterate without holding the mutex.
std::vector<InterfacePtr> World::Interfaces() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->interfaces;
}

// A negative interfaceIndex selects every camera. The result is a snapshot: a camera removed
// afterwards stays in it, with its camera pointer cleared.
std::vector<std::shared_ptr<SimCamera>> World::Cameras(int interfaceIndex) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<std::shared_ptr<SimCamera>> result;
    for (const auto& sim : m_impl->cameras)
        if (interfaceIndex < 0 || sim->interfaceIndex == static_cast<unsigned>(interfaceIndex)) result.push_back(sim);
    return result;
}

// Only cameras still plugged in are found, because RemoveCamera erases them from the list.
std::shared_ptr<SimCamera> World::Find(uint64_t serial) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    for (const auto& sim : m_impl->cameras)
        if (sim->serial == serial) return sim;
    return nullptr;
}

// Throws QUORVANE_ERR_INVALID_PARAMETER for an unknown model or an interface index past the end.
// In both cases no serial is consumed and no event is posted.
uint64_t World::AddCamera(const std::string& modelName, unsigned interfaceIndex) {
    const CameraModel* model = FindModel(modelName);
    if (!model) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, ("Unknown camera model: " + modelName).c_str());
    auto sim = std::make_shared<SimCamera>();
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (interfaceIndex >= m_impl->interfaces.size())
            QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "No interface with this index.");
        sim->serial = m_impl->nextSerial++;
        sim->model = model;
        sim->interfaceIndex = interfaceIndex;
        sim->serialText = std::to_string(sim->serial);
        sim->uniqueId = std::string(model->name) + "_" + sim->serialText;
        sim->ipAddress = (169u << 24) | (254u << 16) | (interfaceIndex << 8) |
                         ((10u + m_impl->perInterface[interfaceIndex]++) & 0xFF);
        sim->firmwareVersion = model->firmwareVersion;
    }
    // MakeCamera runs without the mutex held. The camera joins the list only after its SDK object
    // exists, so Find and Cameras never return it with the camera still unmade.
    sim->camera = MakeCamera(sim);
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->cameras.push_back(sim);
    }
    ++m_generation;
    Log(LOG_LEVEL_NOTICE, "Quorvane.Device", "Camera " + sim->serialText + " (" + model->name + ") arrived.",
        sim->serialText);
    // Posted after the camera joined the list and after the log line.
    PostPresenceEvent(KIND_ARRIVAL, sim->serial, interfaceIndex);
    return sim->serial;
}

// The camera is erased under the lock before anything else, so Find stops returning it before it
// is marked absent. An unknown or already removed serial throws QUORVANE_ERR_INVALID_ID.
void World::RemoveCamera(uint64_t serial) {
    std::shared_ptr<SimCamera> sim;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        for (auto it = m_impl->cameras.begin(); it != m_impl->cameras.end(); ++it)
            if ((*it)->serial == serial) {
                sim = *it;
                m_impl->cameras.erase(it);
                break;
            }
    }
    if (!sim) QUOR_THROW(QUORVANE_ERR_INVALID_ID, "No camera with this serial number is present.");
    sim->present = false;
    ++m_generation;
    // The camera object lives on while pointers to it remain, but is dead.
    CameraPtr camera = sim->camera;
    // Clearing the pointer makes the hooks and SendAction treat the camera as gone, even when they
    // still hold the SimCamera.
    sim->camera = nullptr;
    if (camera.get()) CameraUnplugged(camera.get());
    Log(LOG_LEVEL_NOTICE, "Quorvane.Device", "Camera " + sim->serialText + " was removed.", sim->serialText);
    // Uses the interface stored in the SimCamera, so removal reaches the same interface handlers
    // as arrival did.
    PostPresenceEvent(KIND_REMOVAL, sim->serial, sim->interfaceIndex);
}

// *pResultSize holds the capacity of results on entry and the count written on return. A null
// pResultSize or a null results array means nothing is collected, though the action is still sent.
void SendAction(int interfaceIndex, unsigned deviceKey, unsigned groupKey, unsigned groupMask,
                unsigned long long actionTime, unsigned int* pResultSize, ActionCommandResult* results) {
    if (pResultSize && *pResultSize > 0 && !results)
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Room for results was promised but no result array given.");
    const unsigned capacity = (pResultSize && results) ? *pResultSize : 0;
    unsigned written = 0;
    for (const auto& sim : World::Get().Cameras(interfaceIndex)) {
        CameraPtr camera = sim->camera;
        int32_t status = ACTION_COMMAND_STATUS_OK;
        // Cameras that are gone, or for which CameraAction returns false, are skipped and not
        // counted.
        if (!camera.get() || !CameraAction(camera.get(), deviceKey, groupKey, groupMask, actionTime, status))
            continue;
        // Answers beyond the capacity are dropped and not counted: with capacity 1 and two
        // answering cameras, one entry is written and *pResultSize becomes 1.
        if (written < capacity) {
            results[written].DeviceAddress = sim->ipAddress;
            results[written].Status = static_cast<ActionCommandStatus>(status);
            ++written;
        }
    }
    if (pResultSize) *pResultSize = written;
}

// Each entry is read under the camera's own mutex, matching InstallFirmware. A camera without an
// SDK object is reported as not in use.
std::vector<FirmwareTarget> ListFirmwareTargets() {
    std::vector<FirmwareTarget> targets;
    for (const auto& sim : World::Get().Cameras()) {
        CameraPtr camera = sim->camera;
        std::lock_guard<std::mutex> lock(sim->mutex);
        targets.push_back(FirmwareTarget{sim->serial, sim->model->name, sim->firmwareVersion,
                                         camera.get() && CameraInUse(camera.get())});
    }
    return targets;
}

// Throws INVALID_ID when the serial is unknown or the camera was unplugged, and QUORVANE_ERR_BUSY
// while CameraInUse reports it in use. Otherwise the version text is stored as given.
void InstallFirmware(uint64_t serial, const std::string& version) {
    auto sim = World::Get().Find(serial);
    CameraPtr camera = sim ? sim->camera : CameraPtr();
    if (!sim || !camera.get()) QUOR_THROW(QUORVANE_ERR_INVALID_ID, "The camera is no longer present.");
    if (CameraInUse(camera.get())) QUOR_THROW(QUORVANE_ERR_BUSY, "The camera is in use.");
    {
        std::lock_guard<std::mutex> lock(sim->mutex);
        sim->firmwareVersion = version;
    }
    CameraFirmwareChanged(camera.get());
    Log(LOG_LEVEL_NOTICE, "Quorvane.Device", "Firmware " + version + " installed.", sim->serialText);
}

} // namespace device
} // namespace Quorvane

// ---------------------------------------------------------------- test hooks

using Quorvane::Exception;
using Quorvane::device::World;

// A null model picks the first model, QV-1300M. On success the serial comes back; on an SDK
// exception its error code comes back in the same int64_t instead.
extern "C" int64_t quorvane_sim_add_camera(const char* model, unsigned int interfaceIndex) {
    try {
        return static_cast<int64_t>(
            World::Get().AddCamera(model ? model : Quorvane::device::DefaultModel(0).name, interfaceIndex));
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return Quorvane::QUORVANE_ERR_ERROR;
    }
}

// Returns 0 on success, or the code RemoveCamera threw, such as QUORVANE_ERR_INVALID_ID for an
// unknown serial.
extern "C" int quorvane_sim_remove_camera(uint64_t serial) {
    try {
        World::Get().RemoveCamera(serial);
        return 0;
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return Quorvane::QUORVANE_ERR_ERROR;
    }
}

// Every exception is swallowed; the hook has no way to report a failure.
extern "C" void quorvane_sim_flush_events(void) {
    try {
        Quorvane::device::FlushEvents();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
    }
}

// Copies at most size - 1 characters and always terminates: "1.4.0" into a 4-byte buffer gives
// "1.4", and a 1-byte buffer gives an empty string.
extern "C" int quorvane_sim_firmware_version(uint64_t serial, char* buf, size_t size) {
    if (!buf || size == 0) return Quorvane::QUORVANE_ERR_INVALID_PARAMETER;
    try {
        auto sim = World::Get().Find(serial);
        if (!sim) return Quorvane::QUORVANE_ERR_INVALID_ID;
        // Locked like InstallFirmware, so the copy never sees a version being replaced.
        std::lock_guard<std::mutex> lock(sim->mutex);
        std::strncpy(buf, sim->firmwareVersion.c_str(), size - 1);
        buf[size - 1] = '\0';
        return 0;
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return Quorvane::QUORVANE_ERR_ERROR;
    }
}

extern "C" int64_t quorvane_sim_live_objects(const char* kind) { return Quorvane::core::LiveObjects(kind); }

// Looks the name up in the camera's node map. A command node is executed and value is ignored; any
// other value node takes value through FromString.
extern "C" int quorvane_sim_set_feature(uint64_t serial, const char* name, const char* value) {
    if (!name || !value) return Quorvane::QUORVANE_ERR_INVALID_PARAMETER;
    try {
        auto sim = World::Get().Find(serial);
        Quorvane::CameraPtr camera = sim ? sim->camera : Quorvane::CameraPtr();
        if (!camera.IsValid()) return Quorvane::QUORVANE_ERR_INVALID_ID;
        Quorvane::GenApi::INode* node = camera->GetNodeMap().GetNode(name);
        if (auto* command = dynamic_cast<Quorvane::GenApi::ICommand*>(node)) {
            command->Execute();
            return 0;
        }
        auto* feature = dynamic_cast<Quorvane::GenApi::IValue*>(node);
        // A node that is neither a command nor a value gives GENICAM_ERR_INVALID_ARGUMENT; so does
        // a null node, since dynamic_cast of null yields null.
        if (!feature) return Quorvane::GENICAM_ERR_INVALID_ARGUMENT;
        feature->FromString(value);
        return 0;
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return Quorvane::QUORVANE_ERR_ERROR;
    }
}

// Any nonzero level drives the input line high; zero drives it low.
extern "C" int quorvane_sim_set_line(uint64_t serial, unsigned int line, int level) {
    try {
        auto sim = World::Get().Find(serial);
        Quorvane::CameraPtr camera = sim ? sim->camera : Quorvane::CameraPtr();
        if (!camera.IsValid()) return Quorvane::QUORVANE_ERR_INVALID_ID;
        Quorvane::device::CameraInputLine(camera.get(), line, level != 0);
        return 0;
    } catch (const Exception& e) {
        return e.GetError();
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return Quorvane::QUORVANE_ERR_ERROR;
    }
}

// The object behind one of the camera's feature members, at the address of its
// most derived class (an IntegerNode, a FloatNode, ...), for tests that need a
// node of a concrete class; 0 when there is no such camera or member.
extern "C" uintptr_t quorvane_sim_feature_object(uint64_t serial, const char* member) {
    // Exceptions are swallowed and also give 0, so a caller can't tell them apart from a missing
    // member.
    if (!member) return 0;
    try {
        auto sim = World::Get().Find(serial);
        Quorvane::CameraPtr camera = sim ? sim->camera : Quorvane::CameraPtr();
        if (!camera.IsValid()) return 0;
        const void* object = Quorvane::device::FeatureObject(*camera, member);
        return reinterpret_cast<uintptr_t>(object);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return 0;
    }
}
