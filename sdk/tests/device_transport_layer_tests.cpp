// The transport-layer feature sets: binding to a node map, the sets the system,
// interfaces and cameras hold, and the live values behind them.
#include "device_test_util.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace Quorvane;
using quortest::ErrorOf;

namespace {

// Tests compare this count before and after a block to see that constructions, including failed
// ones, leave no object of the kind behind.
int64_t Live(const char* kind) { return quorvane_sim_live_objects(kind); }

std::string Text(GenApi::IString& node) { return node.GetValue().c_str(); }

// Owns the map that LoadNodeMap returns, so the map is deleted with its pointer; one test resets
// it early to see a set outlive its map.
std::unique_ptr<GenApi::NodeMap> Load(const char* description) {
    return std::unique_ptr<GenApi::NodeMap>(GenApi::Sdk::LoadNodeMap(description, nullptr, "Test"));
}

std::string NameOf(GenApi::INode& node) { return node.GetName().c_str(); }

// Each member refers to the implemented feature of its own name.
#define QUOR_EXPECT_BOUND(Interface, Name)                              \
    EXPECT_NE(static_cast<GenApi::INode&>(set.Name).GetAccessMode(), GenApi::NI) << #Name; \
    EXPECT_EQ(NameOf(set.Name), #Name);
// Each member refers to nothing: it is not implemented and refuses its value.
#define QUOR_EXPECT_UNBOUND(Interface, Name)                            \
    EXPECT_EQ(static_cast<GenApi::INode&>(set.Name).GetAccessMode(), GenApi::NI) << #Name; \
    EXPECT_EQ(ErrorOf([&] { set.Name.ToString(); }), GENICAM_ERR_ACCESS) << #Name;

} // namespace

TEST(TransportLayerSets, EveryMemberIsBoundToTheFeatureOfItsName) {
    auto system = Load(GenApi::Sdk::kSystemDescription), iface = Load(GenApi::Sdk::kInterfaceDescription);
    auto device = Load(GenApi::Sdk::kDeviceDescription), stream = Load(GenApi::Sdk::kStreamDescription);
    {
        TransportLayerSystem set(system.get());
        // The member list applies the check to each member of the set by name. Over its own
        // module's map, every member must be implemented (access mode other than NI) and must
        // refer to the node of its own name.
        QUOR_TL_SYSTEM_MEMBERS(QUOR_EXPECT_BOUND)
    }
    {
        TransportLayerInterface set(iface.get());
        QUOR_TL_INTERFACE_MEMBERS(QUOR_EXPECT_BOUND)
    }
    {
        TransportLayerDevice set(device.get());
        QUOR_TL_DEVICE_MEMBERS(QUOR_EXPECT_BOUND)
    }
    {
        TransportLayerStream set(stream.get());
        QUOR_TL_STREAM_MEMBERS(QUOR_EXPECT_BOUND)
    }
}

TEST(TransportLayerSets, FeaturesTheNodeMapLacksAreNotImplemented) {
    // Another module's node map has none of the device's features.
    auto stream = Load(GenApi::Sdk::kStreamDescription);
    // A device set over the stream's map finds none of its features, so every member reports NI
    // and refuses ToString with GENICAM_ERR_ACCESS.
    TransportLayerDevice set(stream.get());
    QUOR_TL_DEVICE_MEMBERS(QUOR_EXPECT_UNBOUND)
    EXPECT_EQ(set.DeviceType.GetEntry(DeviceType_Custom), nullptr);
    // A feature of the same name in another module's map is bound all the same.
    auto device = Load(GenApi::Sdk::kDeviceDescription);
    // Binding goes by feature name only. The interface set over the device map finds DeviceID
    // there, while InterfaceID, which that map lacks, still refuses.
    TransportLayerInterface iface(device.get());
    EXPECT_EQ(Text(iface.DeviceID), "QV00000001");
    EXPECT_EQ(ErrorOf([&] { iface.InterfaceID.GetValue(); }), GENICAM_ERR_ACCESS);
}

TEST(TransportLayerSets, ANullNodeMapIsRefused) {
    const char* kinds[] = {"TransportLayerSystem", "TransportLayerInterface", "TransportLayerDevice",
                           "TransportLayerStream"};
    int64_t before[4];
    // The live counts of all four kinds are taken first, so anything a refused constructor left
    // alive would show as a difference at the end.
    for (int i = 0; i < 4; ++i) before[i] = Live(kinds[i]);
    try {
        // The constructor is expected to throw INVALID_PARAMETER with exactly this message. FAIL
        // runs only if construction returned.
        TransportLayerStream set(nullptr);
        FAIL() << "no exception";
    } catch (const Quorvane::Exception& e) {
        EXPECT_EQ(e.GetError(), QUORVANE_ERR_INVALID_PARAMETER);
        EXPECT_STREQ(e.GetErrorMessage(), "A TransportLayerStream is made over a node map; none was given.");
    }
    EXPECT_EQ(ErrorOf([] { TransportLayerSystem s(nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(ErrorOf([] { TransportLayerInterface s(nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
    // The heap form checks the same refusal through new. Since the constructor throws, delete is
    // never reached.
    EXPECT_EQ(ErrorOf([] { delete new TransportLayerDevice(nullptr); }), QUORVANE_ERR_INVALID_PARAMETER);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Live(kinds[i]), before[i]) << kinds[i];
}

TEST(TransportLayerSets, ValuesAgreeWithTheNodeMapBothWays) {
    auto map = Load(GenApi::Sdk::kDeviceDescription);
    const int64_t before = Live("TransportLayerDevice");
    {
        TransportLayerDevice set(map.get());
        // Constructing the set raises the live count by one, and leaving the block brings it back
        // to before.
        EXPECT_EQ(Live("TransportLayerDevice"), before + 1);
        EXPECT_EQ(Text(set.DeviceSerialNumber), "QV00000001");
        EXPECT_EQ(set.DeviceLinkSpeed.GetValue(), 5000);
        GenApi::CIntegerPtr timeout = map->GetNode("GevDeviceReadAndWriteTimeout");
        // Values flow both ways: a value set through the member is read on the map's node, and a
        // value set on the node is read through the member.
        set.GevDeviceReadAndWriteTimeout.SetValue(3000);
        EXPECT_EQ(timeout->GetValue(), 3000);
        timeout->SetValue(4000);
        EXPECT_EQ(set.GevDeviceReadAndWriteTimeout.GetValue(), 4000);
        // Typed enumeration members map values to the feature's entries.
        EXPECT_EQ(set.DeviceType.GetValue(), DeviceType_Custom);
        EXPECT_EQ(set.DeviceCurrentSpeed(), DeviceCurrentSpeed_SuperSpeed);
        // Setting a typed entry through the member shows in the map as that entry's symbolic name.
        // GetEntry looks up another entry by value without selecting it.
        set.GevCCP.SetValue(GevCCP_EnumEntry_GevCCP_ControlAccess);
        GenApi::CEnumerationPtr ccp = map->GetNode("GevCCP");
        EXPECT_EQ(std::string(ccp->ToString().c_str()), "ControlAccess");
        EXPECT_EQ(std::string(set.GevCCP.GetEntry(GevCCP_EnumEntry_GevCCP_OpenAccess)->GetSymbolic().c_str()),
                  "OpenAccess");
        EXPECT_FALSE(set.DeviceIsUpdater.GetValue());
        // Read-only features stay read-only through the set.
        EXPECT_EQ(ErrorOf([&] { set.DeviceSerialNumber.SetValue("x"); }), GENICAM_ERR_ACCESS);
        EXPECT_EQ(ErrorOf([&] { set.DeviceType.SetValue(DeviceType_GigEVision); }), GENICAM_ERR_ACCESS);
    }
    EXPECT_EQ(Live("TransportLayerDevice"), before);
}

TEST(TransportLayerSets, ASetOutlivingItsNodeMapRefusesInsteadOfFailing) {
    auto map = Load(GenApi::Sdk::kStreamDescription);
    TransportLayerStream set(map.get());
    EXPECT_EQ(set.StreamBufferCountManual.GetValue(), 10);
    // Resetting the pointer deletes the map while the set still exists. After that, every member
    // read is expected to throw GENICAM_ERR_ACCESS.
    map.reset();
    EXPECT_EQ(ErrorOf([&] { set.StreamBufferCountManual.GetValue(); }), GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { set.StreamType.GetValue(); }), GENICAM_ERR_ACCESS);
}

TEST(TransportLayerSets, TheSystemListsItsInterfaces) {
    SystemPtr system = System::GetInstance();
    TransportLayerSystem& set = system->TLSystem;
    // The system's own set is bound to the system's TL node map, as the address comparison shows.
    EXPECT_EQ(static_cast<GenApi::INode&>(set.TLVendorName).GetNodeMap(), &system->GetTLNodeMap());
    EXPECT_EQ(Text(set.TLVendorName), "Quorvane");
    EXPECT_EQ(set.TLType.GetValue(), TLType_Custom);
    InterfaceList interfaces = system->GetInterfaces();
    ASSERT_GE(interfaces.GetSize(), 1u);
    // Running the update command first makes the selector's range follow the current list: with n
    // interfaces it runs from 0 to n-1.
    set.InterfaceUpdateList.Execute();
    EXPECT_EQ(set.InterfaceSelector.GetMax(), static_cast<int64_t>(interfaces.GetSize()) - 1);
    for (unsigned i = 0; i < interfaces.GetSize(); ++i) {
        // Selecting index i makes the system set's interface features mirror interface i's own
        // set, and its ID reads "QVIF" followed by i.
        set.InterfaceSelector.SetValue(i);
        TransportLayerInterface& own = interfaces[i]->TLInterface;
        EXPECT_EQ(Text(set.InterfaceID), Text(own.InterfaceID)) << i;
        EXPECT_EQ(Text(set.InterfaceID), "QVIF" + std::to_string(i));
        EXPECT_EQ(Text(set.InterfaceDisplayName), Text(own.InterfaceDisplayName)) << i;
        EXPECT_EQ(set.GevInterfaceMACAddress.GetValue(), own.GevInterfaceMACAddress.GetValue()) << i;
        // The address packs four bytes, high to low. For i=1 it is 169<<24 | 254<<16 | 1<<8 | 1,
        // that is 169.254.1.1.
        EXPECT_EQ(set.GevInterfaceDefaultIPAddress.GetValue(), (169 << 24) | (254 << 16) | (i << 8) | 1) << i;
        EXPECT_EQ(set.GevInterfaceDefaultSubnetMask.GetValue(), 0xFFFFFF00) << i;
    }
    // One past the last index is refused with GENICAM_ERR_OUT_OF_RANGE, and the selector is put
    // back to 0 for later tests.
    EXPECT_EQ(ErrorOf([&] { set.InterfaceSelector.SetValue(interfaces.GetSize()); }), GENICAM_ERR_OUT_OF_RANGE);
    set.InterfaceSelector.SetValue(0);
}

TEST(TransportLayerSets, AnInterfaceListsTheDevicesItReaches) {
    SystemPtr system = System::GetInstance();
    InterfacePtr iface = system->GetInterfaces()[0];
    // The extra camera on interface 0 guarantees an entry whose serial the loop must find.
    // UpdateCameras brings it into the interface's list before the set is read.
    quortest::Plugged extra("QV-890C", 0);
    iface->UpdateCameras();
    CameraList cameras = iface->GetCameras(false);
    TransportLayerInterface& set = iface->TLInterface;
    EXPECT_EQ(static_cast<GenApi::INode&>(set.DeviceCount).GetNodeMap(), &iface->GetTLNodeMap());
    ASSERT_EQ(set.DeviceCount.GetValue(), static_cast<int64_t>(cameras.GetSize()));
    EXPECT_EQ(set.DeviceSelector.GetMax(), static_cast<int64_t>(cameras.GetSize()) - 1);
    bool found = false;
    for (unsigned i = 0; i < cameras.GetSize(); ++i) {
        // Selecting entry i makes the interface set's device features mirror camera i's own
        // TLDevice set. Access status reads ReadWrite because this test opens none of the cameras.
        set.DeviceSelector.SetValue(i);
        TransportLayerDevice& own = cameras[i]->TLDevice;
        EXPECT_EQ(Text(set.DeviceSerialNumber), quortest::SerialOf(cameras[i])) << i;
        EXPECT_EQ(Text(set.DeviceID), Text(own.DeviceID)) << i;
        EXPECT_EQ(Text(set.DeviceModelName), Text(own.DeviceModelName)) << i;
        EXPECT_EQ(Text(set.DeviceVendorName), Text(own.DeviceVendorName)) << i;
        EXPECT_EQ(set.GevDeviceIPAddress.GetValue(), own.GevDeviceIPAddress.GetValue()) << i;
        EXPECT_EQ(set.GevDeviceMACAddress.GetValue(), own.GevDeviceMACAddress.GetValue()) << i;
        EXPECT_EQ(set.DeviceAccessStatus.GetValue(), DeviceAccessStatus_ReadWrite) << i;
        found |= Text(set.DeviceSerialNumber) == std::to_string(extra.serial);
    }
    EXPECT_TRUE(found);
    // Unplugged, the camera leaves the list at the next update.
    const int64_t before = set.DeviceCount.GetValue();
    // Unplug zeroes the serial, so Plugged's destructor does not remove the camera a second time.
    extra.Unplug();
    set.DeviceUpdateList.Execute();
    // After the update command, the count drops by one and the selector's maximum becomes the new
    // count minus one; 4 entries, for example, become 3 with a maximum of 2.
    EXPECT_EQ(set.DeviceCount.GetValue(), before - 1);
    EXPECT_EQ(set.DeviceSelector.GetMax(), before - 2);
}

TEST(TransportLayerSets, ACameraReportsItsIdentityAccessAndStreamStatistics) {
    quortest::Plugged plugged("QV-250M", 0);
    SystemPtr system = System::GetInstance();
    CameraPtr camera;
    CameraList cameras = system->GetCameras();
    for (unsigned i = 0; i < cameras.GetSize(); ++i)
        if (quortest::SerialOf(cameras[i]) == std::to_string(plugged.serial)) camera = cameras[i];
    ASSERT_TRUE(camera.IsValid());
    TransportLayerDevice& device = camera->TLDevice;
    TransportLayerStream& stream = camera->TLStream;
    EXPECT_EQ(static_cast<GenApi::INode&>(device.DeviceID).GetNodeMap(), &camera->GetTLDeviceNodeMap());
    EXPECT_EQ(static_cast<GenApi::INode&>(stream.StreamID).GetNodeMap(), &camera->GetTLStreamNodeMap());
    EXPECT_EQ(Text(device.DeviceSerialNumber), std::to_string(plugged.serial));
    EXPECT_EQ(Text(device.DeviceID), camera->GetUniqueID().c_str());
    EXPECT_EQ(Text(device.DeviceModelName), "QV-250M");
    EXPECT_EQ(Text(device.DeviceInstanceId), camera->GetUniqueID().c_str());
    // The low 24 bits of the serial are ORed into a fixed prefix. Serial 0x1000005, for example,
    // keeps 0x000005 and gives 0x02005A000005.
    EXPECT_EQ(device.GevDeviceMACAddress.GetValue(), 0x02005A000000 | static_cast<int64_t>(plugged.serial & 0xFFFFFF));
    EXPECT_EQ(device.DeviceLinkSpeed.GetValue(), 5000);
    EXPECT_EQ(device.DeviceAccessStatus.GetValue(), DeviceAccessStatus_ReadWrite);

    camera->Init();
    // Init moves the access status from ReadWrite to OpenReadWrite, and DeInit moves it back.
    EXPECT_EQ(device.DeviceAccessStatus.GetValue(), DeviceAccessStatus_OpenReadWrite);
    GenApi::INodeMap& features = camera->GetNodeMap();
    // MultiFrame with a count of 4 bounds the acquisition, so the four GetNextImage calls take
    // every frame and the statistics read 4 started, 4 delivered and 0 lost.
    GenApi::CEnumerationPtr(features.GetNode("AcquisitionMode"))->FromString("MultiFrame");
    GenApi::CIntegerPtr(features.GetNode("AcquisitionFrameCount"))->SetValue(4);
    stream.StreamBufferHandlingMode.SetValue(StreamBufferHandlingMode_OldestFirst);
    camera->BeginAcquisition();
    EXPECT_TRUE(stream.StreamIsGrabbing.GetValue());
    for (int i = 0; i < 4; ++i) camera->GetNextImage(5000);
    camera->EndAcquisition();
    EXPECT_EQ(stream.StreamStartedFrameCount.GetValue(), 4);
    EXPECT_EQ(stream.StreamDeliveredFrameCount.GetValue(), 4);
    EXPECT_EQ(stream.StreamLostFrameCount.GetValue(), 0);
    EXPECT_FALSE(stream.StreamIsGrabbing.GetValue());
    camera->DeInit();
    EXPECT_EQ(device.DeviceAccessStatus.GetValue(), DeviceAccessStatus_ReadWrite);
}

namespace {

// The scenario of the test below (in a process of its own: a fault ends it).
void EndInsideTheDeviceListsSelectorCallback() {
    using quortest::Require;
    // The scenario runs in a child process of its own, which is why its cameras are plugged
    // without Plugged and never unplugged.
    const int64_t a = quorvane_sim_add_camera("QV-250M", 0), b = quorvane_sim_add_camera("QV-500C", 0);
    Require(a > 0 && b > 0, "plugging the cameras failed");
    InterfacePtr iface = System::GetInstance()->GetInterfaces()[0];
    iface->UpdateCameras();
    GenApi::INodeMap& tl = iface->GetTLNodeMap();
    const int64_t count = quortest::GetInt(tl, "DeviceCount");
    // Selecting the last entry gives the selector a value that the list write must put back
    // afterwards.
    quortest::Set(tl, "DeviceSelector", std::to_string(count - 1));
    // The callback ends the list's writer each time it runs there after the
    // first entry was selected: at the second entry, and at any selection
    // made while it ends (putting the first entry's selection back).
    std::atomic<bool> armed{false};
    std::atomic<int> selections{0}, calls{0};
    std::thread::id writer;
    std::mutex writerMutex;
    // The callback acts only on the writer thread once armed. The first call there only bumps
    // selections, and the next counts a call and ends the thread. A third call would mean the
    // selector was set again while the thread ended.
    const GenApi::CallbackHandleType callback = GenApi::Register(tl.GetNode("DeviceSelector"), [&](GenApi::INode*) {
        std::lock_guard<std::mutex> lock(writerMutex);
        if (!armed || std::this_thread::get_id() != writer || selections++ == 0) return;
        ++calls;
        quortest::EndThisThread();
    });
    bool returned = false;
    // The thread stores its ID and arms the callback under the mutex before writing the list.
    // returned stays false when the thread ends inside UpdateCameras.
    std::thread t([&] {
        {
            std::lock_guard<std::mutex> lock(writerMutex);
            writer = std::this_thread::get_id();
            armed = true;
        }
        iface->UpdateCameras();
        returned = true;
    });
    t.join();
    // Disarming after the join keeps the callback inert for the selections the main thread makes
    // below.
    armed = false;
    // Both conditions must hold: the thread must not have returned, and the callback must have run
    // exactly once on it.
    Require(!returned, "the list was written without the thread's end");
    Require(calls.load() == 1, "the selector's callback ran " + std::to_string(calls.load()) +
                                   " times on the ended thread (the selector was put back while it ended)");
    GenApi::Deregister(callback);
    // The node map's lock was given back, and a full write puts the selector back.
    quortest::Set(tl, "DeviceSelector", std::to_string(count - 1));
    iface->UpdateCameras();
    Require(quortest::GetInt(tl, "DeviceSelector") == count - 1, "the selector is not put back after a full write");
}

} // namespace

// A thread ended inside a node callback on the selector of an interface's
// device list (a runtime the callback calls into may end it) passes the
// writing of the list: the selector is put back after a write that
// succeeded, never by a destructor or catch handler the end passes.
TEST(TransportLayerLists, AThreadEndedInsideTheSelectorsCallbackPassesTheListsWriting) {
    // The scenario runs in a fresh death-test child that must exit with 0. A failed Require exits
    // with 1 and shows its message.
    EXPECT_ALONE(EndInsideTheDeviceListsSelectorCallback);
}
