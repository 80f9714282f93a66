// The simulated world's exact values: the cameras a process starts with and the
// ones plugged in later, with their serial numbers, unique ids, models, sensor
// sizes and addresses, as the device layer's README describes them.
#include "device_test_util.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvane/GenApi/GenApi.h"

using namespace Quorvane;
using quortest::Plugged;

namespace {

// One row per simulated model: its model name and the sensor size that SensorWidth and
// SensorHeight must report. The tests pick a row with k % 4, so they rely on this table having
// four rows in the simulation's order.
struct Model {
    const char* name;
    int64_t width, height;
};
// The simulation's model table, in its order.
const Model kModels[] = {{"QV-1300M", 1280, 1024}, {"QV-500C", 2448, 2048}, {"QV-250M", 640, 480}, {"QV-890C", 4096, 2160}};
// Serial number of the first starting camera. Starting camera k gets kFirstSerial + k, so camera 2
// has serial 21000003.
constexpr uint64_t kFirstSerial = 21000001;

// A size of the world from the environment: a whole number in range, else the default.
unsigned WorldSize(const char* name, unsigned fallback, unsigned lo, unsigned hi) {
    // An unset or empty variable gives the fallback without parsing anything.
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    // Any trailing character leaves *end non-zero and gives the fallback, as does a value outside
    // [lo, hi]. For example, "3x" gives the fallback, and so does "9" for the interface count,
    // whose upper bound is 8.
    const unsigned long value = std::strtoul(text, &end, 10);
    return *end || value < lo || value > hi ? fallback : static_cast<unsigned>(value);
}

// 169.254.INTERFACE.HOST
int64_t Address(unsigned interfaceIndex, unsigned host) {
    return (int64_t(169) << 24) | (int64_t(254) << 16) | (int64_t(interfaceIndex) << 8) | host;
}

// A missing node, or one that is not a value, yields a "<no node NAME>" marker instead of
// throwing. A mismatch then shows in the EXPECT_EQ output rather than aborting the test.
std::string Text(GenApi::INodeMap& map, const char* name) {
    auto* node = dynamic_cast<GenApi::IValue*>(map.GetNode(name));
    return node ? node->ToString().c_str() : std::string("<no node ") + name + ">";
}

// Returns -1 when the node is missing or is not an integer. No expected address or size is -1, so
// the comparison fails visibly.
int64_t Int(GenApi::INodeMap& map, const char* name) {
    auto* node = dynamic_cast<GenApi::IInteger*>(map.GetNode(name));
    return node ? node->GetValue() : -1;
}

// What a camera's transport-layer node map and initialised node map say about it.
struct Identity {
    std::string uniqueId, serial, model, vendor, deviceId;
    int64_t address, sensorWidth, sensorHeight;
    // EXPECT_EQ compares the two identities field by field through this defaulted operator, and
    // prints both sides on failure through the operator<< below.
    bool operator==(const Identity&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Identity& i) {
    // The address is printed in hex so its octets can be read off directly. std::dec then restores
    // decimal for the sensor size.
    return os << i.uniqueId << " serial " << i.serial << " model " << i.model << " vendor " << i.vendor << " id "
              << i.deviceId << " address " << std::hex << i.address << std::dec << " sensor " << i.sensorWidth << "x"
              << i.sensorHeight;
}

// The transport-layer fields are readable without initialising the camera, but the sensor size
// lives in the device node map, which needs Init. The camera's earlier initialisation state is
// restored, so a caller that had already initialised it keeps it initialised.
Identity IdentityOf(const CameraPtr& camera) {
    GenApi::INodeMap& tl = camera->GetTLDeviceNodeMap();
    // The sensor fields stay 0 until they are filled in after Init.
    Identity i{camera->GetUniqueID().c_str(), Text(tl, "DeviceSerialNumber"), Text(tl, "DeviceModelName"),
               Text(tl, "DeviceVendorName"), Text(tl, "DeviceID"), Int(tl, "GevDeviceIPAddress"), 0, 0};
    const bool wasInitialized = camera->IsInitialized();
    camera->Init();
    i.sensorWidth = Int(camera->GetNodeMap(), "SensorWidth");
    i.sensorHeight = Int(camera->GetNodeMap(), "SensorHeight");
    if (!wasInitialized) camera->DeInit();
    return i;
}

// The unique id and DeviceID are both the model name, "_" and the serial, for example
// "QV-500C_21000002". The vendor is always "Quorvane".
Identity Expected(const Model& m, uint64_t serial, int64_t address) {
    const std::string s = std::to_string(serial);
    return {std::string(m.name) + "_" + s, s, m.name, "Quorvane", std::string(m.name) + "_" + s,
            address, m.width, m.height};
}

} // namespace

TEST(DeviceWorld, StartingCamerasTakeModelsSerialsAndAddressesInTurn) {
    // Expects one interface and two cameras unless the environment variables hold a whole number
    // in range.
    const unsigned interfaces = WorldSize("QUORVANE_SIM_INTERFACES", 1, 1, 8);
    const unsigned cameras = WorldSize("QUORVANE_SIM_CAMERAS", 2, 0, 64);
    SystemPtr system = System::GetInstance();
    InterfaceList ifaces = system->GetInterfaces();
    ASSERT_EQ(ifaces.GetSize(), interfaces);
    CameraList list = system->GetCameras();
    ASSERT_EQ(list.GetSize(), cameras);
    std::vector<std::vector<std::string>> perInterface(interfaces);
    for (unsigned k = 0; k < cameras; ++k) {
        SCOPED_TRACE(k);
        const unsigned at = k % interfaces;
        EXPECT_EQ(IdentityOf(list[k]), Expected(kModels[k % 4], kFirstSerial + k, Address(at, 10 + k / interfaces)));
        // Records which cameras each interface should list, in the order of the system's list.
        perInterface[at].push_back(list[k]->GetUniqueID().c_str());
    }
    // Each interface must list exactly its own cameras, in the same order as the system-wide list.
    for (unsigned i = 0; i < interfaces; ++i) {
        CameraList on = ifaces[i]->GetCameras();
        std::vector<std::string> ids;
        for (unsigned k = 0; k < on.GetSize(); ++k) ids.push_back(on[k]->GetUniqueID().c_str());
        EXPECT_EQ(ids, perInterface[i]) << "interface " << i;
    }
}

TEST(DeviceWorld, PluggedCamerasTakeTheNextSerialAndAddress) {
    SystemPtr system = System::GetInstance();
    // Plugged one after another into the first interface: consecutive serial
    // numbers and consecutive host numbers of the address.
    Plugged first(kModels[0].name);
    // Looks up the plugged camera by the decimal text of its serial number.
    const CameraPtr firstCamera = system->GetCameras().GetBySerial(std::to_string(first.serial));
    ASSERT_TRUE(firstCamera.IsValid());
    const int64_t firstAddress = IdentityOf(firstCamera).address;
    // Masking off the host octet checks only that the camera landed on interface 0. Its host
    // number depends on how many cameras the process started with.
    EXPECT_EQ(firstAddress & ~int64_t(0xFF), Address(0, 0)) << std::hex << firstAddress;
    // Each further model must take the next serial and the next host number. If the first camera
    // got host 12, QV-890C (n = 3) gets 169.254.0.15. The & 0xFF keeps only the host octet of the
    // sum.
    for (unsigned n = 1; n < 4; ++n) {
        SCOPED_TRACE(kModels[n].name);
        Plugged next(kModels[n].name);
        EXPECT_EQ(next.serial, first.serial + n);
        CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(next.serial));
        ASSERT_TRUE(camera.IsValid());
        EXPECT_EQ(IdentityOf(camera), Expected(kModels[n], next.serial, Address(0, (firstAddress + n) & 0xFF)));
    }
    // An unknown model name and a null name are both rejected with QUORVANE_ERR_INVALID_PARAMETER.
    EXPECT_EQ(quorvane_sim_add_camera("QV-9999", 0), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(quorvane_sim_add_camera(nullptr, 8), QUORVANE_ERR_INVALID_PARAMETER);
}

TEST(DeviceWorld, ActionCommandAnswersCarryTheCameraAddress) {
    SystemPtr system = System::GetInstance();
    Plugged plugged("QV-250M");
    CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    // IdentityOf leaves the camera uninitialised again, because it was not initialised before the
    // call. That is why Init follows.
    const int64_t address = IdentityOf(camera).address;
    camera->Init();
    GenApi::INodeMap& map = camera->GetNodeMap();
    // Gives the camera the device key, group key and group mask that the command below sends. A
    // missing node would make the reference cast throw std::bad_cast.
    dynamic_cast<GenApi::IInteger&>(*map.GetNode("ActionDeviceKey")).SetValue(0x5EED);
    dynamic_cast<GenApi::IInteger&>(*map.GetNode("ActionGroupKey")).SetValue(3);
    dynamic_cast<GenApi::IInteger&>(*map.GetNode("ActionGroupMask")).SetValue(1);
    // Both slots are preset to an error status, so a slot the call fills can be told apart from
    // one it leaves untouched.
    ActionCommandResult results[2] = {{0, ACTION_COMMAND_STATUS_ERROR}, {0, ACTION_COMMAND_STATUS_ERROR}};
    // On input, count is the capacity of results. On output, it is the number of answers written.
    unsigned int count = 2;
    system->GetInterfaces()[0]->SendActionCommand(0x5EED, 3, 1, 0, &count, results);
    ASSERT_EQ(count, 1u) << "only the camera with these keys answers";
    // DeviceAddress is unsigned, so the address is cast to the same 32-bit value before comparing.
    EXPECT_EQ(results[0].DeviceAddress, static_cast<unsigned>(address));
    EXPECT_EQ(results[0].Status, ACTION_COMMAND_STATUS_OK);
    camera->DeInit();
}
