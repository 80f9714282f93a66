// Cameras: initialisation, node maps, register port, acquisition, buffers and
// image and device events.
#include "device_test_util.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/Image.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::Plugged;
using quortest::Signal;

namespace {

// Looks the name up and casts the node to a value node. A null node and a node of another kind
// both end in std::runtime_error naming the feature, so a misspelt feature fails the test with its
// name and does not crash it.
GenApi::IValue& Node(GenApi::INodeMap& map, const char* name) {
    GenApi::INode* node = map.GetNode(name);
    GenApi::IValue* value = dynamic_cast<GenApi::IValue*>(node);
    if (!value) throw std::runtime_error(std::string("no value node ") + name);
    return *value;
}
// Copies the text into a std::string so that test expectations can compare it with string literals
// and std::to_string results.
std::string Get(GenApi::INodeMap& map, const char* name) { return Node(map, name).ToString().c_str(); }
// Every feature is written as text and parsed by the node's own FromString, so integers, floats,
// enumerations and booleans are all set the same way ("64", "On", "true").
void Set(GenApi::INodeMap& map, const char* name, const std::string& value) { Node(map, name).FromString(value.c_str()); }
// The reference dynamic_cast throws std::bad_cast when the named node is a value node but not a
// command.
void Execute(GenApi::INodeMap& map, const char* name) {
    dynamic_cast<GenApi::ICommand&>(Node(map, name)).Execute();
}

// A freshly plugged camera per test, initialised and unplugged afterwards.
class DeviceCameraTest : public ::testing::Test {
protected:
    // The plugged member is built with the fixture, before SetUp, so the camera with its serial is
    // already in the system's list when it is looked up here.
    void SetUp() override {
        system = System::GetInstance();
        camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
        ASSERT_TRUE(camera.IsValid());
        camera->Init();
        map = &camera->GetNodeMap();
        // 64 by 48 Mono8 gives frames of 64 * 48 = 3072 bytes, one byte a pixel; the tests below
        // use these numbers for pixel counts, memcmp lengths and user-buffer sizes.
        Set(*map, "Width", "64");
        Set(*map, "Height", "48");
        Set(*map, "PixelFormat", "Mono8");
    }
    void TearDown() override {
        // A test may have unplugged the camera (see UnpluggingAStreamingCameraEndsItsWaits), so
        // the pointer and the camera are both checked before anything is called on it; a running
        // acquisition is ended before DeInit.
        if (camera.IsValid() && camera->IsValid()) {
            if (camera->IsStreaming()) camera->EndAcquisition();
            camera->DeInit();
        }
    }
    // Members are destroyed in reverse order of declaration, so camera lets go of its camera
    // before plugged is destroyed.
    SystemPtr system;
    Plugged plugged{"QV-1300M"};
    CameraPtr camera;
    GenApi::INodeMap* map = nullptr;
};

// Collects images delivered by the SDK on its own thread; the main thread reads the fields only
// under mutex.
class ImageCollector : public ImageEventHandler {
public:
    void OnImageEvent(ImagePtr image) override {
        std::lock_guard<std::mutex> lock(mutex);
        frameIds.push_back(image->GetFrameID());
        threads.insert(std::this_thread::get_id());
        // Set exactly once, on the third image; later images are still recorded.
        if (frameIds.size() == 3) three.Set();
    }
    std::mutex mutex;
    std::vector<uint64_t> frameIds;
    std::set<std::thread::id> threads;
    Signal three;
};

// Records each device event's name, id and payload size, read through the handler's accessors
// during the call.
class DeviceEvents : public DeviceEventHandler {
public:
    void OnDeviceEvent(GenICam::gcstring name) override {
        std::lock_guard<std::mutex> lock(mutex);
        names.emplace_back(name.c_str());
        ids.push_back(GetDeviceEventId());
        // Stays true only while GetDeviceEventName agrees with the name passed in for every event.
        sameName &= GetDeviceEventName() == name;
        payloadSizes.push_back(GetEventPayloadDataSize());
        // Unlike ImageCollector, it is set again for every event after the second, which a Signal
        // presumably tolerates.
        if (names.size() >= 2) two.Set();
    }
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<uint64_t> ids;
    std::vector<size_t> payloadSizes;
    bool sameName = true;
    Signal two;
};

} // namespace

// Uses its own camera without the fixture, because it checks the state before Init.
TEST(DeviceCamera, InitialisationAndAccessMode) {
    Plugged plugged{"QV-500C"};
    CameraPtr camera = System::GetInstance()->GetCameras().GetBySerial(std::to_string(plugged.serial));
    ASSERT_TRUE(camera.IsValid());
    // Before Init the node map and acquisition are refused with QUORVANE_ERR_NOT_INITIALIZED, and
    // the access mode is read-only.
    EXPECT_EQ(ErrorOf([&] { camera->GetNodeMap(); }), QUORVANE_ERR_NOT_INITIALIZED);
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }), QUORVANE_ERR_NOT_INITIALIZED);
    EXPECT_EQ(camera->GetAccessMode(), GenApi::RO);
    // Identity is there before Init, in the transport-layer device node map.
    EXPECT_EQ(Get(camera->GetTLDeviceNodeMap(), "DeviceSerialNumber"), std::to_string(plugged.serial));
    EXPECT_EQ(Get(camera->GetTLDeviceNodeMap(), "DeviceModelName"), "QV-500C");

    camera->Init();
    camera->Init(); // again: harmless
    EXPECT_TRUE(camera->IsInitialized());
    EXPECT_EQ(camera->GetAccessMode(), GenApi::RW);
    EXPECT_EQ(Get(camera->GetNodeMap(), "DeviceModelName"), "QV-500C");
    // An initialised camera keeps the system in use, so ReleaseInstance is refused until DeInit.
    EXPECT_TRUE(System::GetInstance()->IsInUse());
    EXPECT_EQ(ErrorOf([&] { System::GetInstance()->ReleaseInstance(); }), QUORVANE_ERR_RESOURCE_IN_USE);
    EXPECT_FALSE(camera->GetGuiXml().empty());
    camera->DeInit();
    EXPECT_FALSE(camera->IsInitialized());
    EXPECT_FALSE(System::GetInstance()->IsInUse());
}

TEST_F(DeviceCameraTest, RegisterPortRoundTripsAndRefusesBadAccess) {
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    uint8_t back[6] = {};
    // 1 << 20 = 1048576 bytes; the cases below probe the edges of this range.
    const uint64_t top = 1u << 20;
    camera->WritePort(0x1000, data, sizeof data);
    camera->ReadPort(0x1000, back, sizeof back);
    EXPECT_EQ(std::memcmp(data, back, sizeof data), 0);
    // top - 4 with 4 bytes ends exactly at top, so it is accepted, while top - 3 with 4 bytes ends
    // one byte past it and is refused.
    camera->ReadPort(top - 4, back, 4); // the last word
    // The ~0 address with 4 bytes would wrap past 2^64 when the size is added; the null buffer
    // uses a valid range, so only the buffer makes it fail.
    struct Case {
        uint64_t address;
        size_t size;
        bool nullBuffer;
        Error expected;
    } cases[] = {
        {top - 3, 4, false, QUORVANE_ERR_INVALID_ADDRESS},
        {top, 1, false, QUORVANE_ERR_INVALID_ADDRESS},
        {~uint64_t{0}, 4, false, QUORVANE_ERR_INVALID_ADDRESS},
        {0, 4, true, QUORVANE_ERR_INVALID_PARAMETER},
    };
    // Read and write are both checked against each case, with the address streamed into any
    // failure message.
    for (const Case& c : cases) {
        uint8_t buffer[8] = {};
        void* p = c.nullBuffer ? nullptr : buffer;
        EXPECT_EQ(ErrorOf([&] { camera->ReadPort(c.address, p, c.size); }), c.expected) << c.address;
        EXPECT_EQ(ErrorOf([&] { camera->WritePort(c.address, p, c.size); }), c.expected) << c.address;
    }
}

TEST_F(DeviceCameraTest, AcquisitionDeliversPatternImagesWithRisingFrameIds) {
    // Before BeginAcquisition there is nothing to wait on or to end: both calls fail with
    // QUORVANE_ERR_NOT_AVAILABLE.
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(10); }), QUORVANE_ERR_NOT_AVAILABLE);
    EXPECT_EQ(ErrorOf([&] { camera->EndAcquisition(); }), QUORVANE_ERR_NOT_AVAILABLE);
    camera->BeginAcquisition();
    EXPECT_TRUE(camera->IsStreaming());
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }), QUORVANE_ERR_BUSY);
    // A second argument of 1 to GetNextImage is refused as an invalid parameter.
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(1000, 1); }), QUORVANE_ERR_INVALID_PARAMETER);

    ImagePtr first = camera->GetNextImage(5000);
    ImagePtr second = camera->GetNextImage(5000);
    EXPECT_EQ(first->GetWidth(), 64u);
    EXPECT_EQ(first->GetHeight(), 48u);
    EXPECT_EQ(first->GetPixelFormat(), PixelFormat_Mono8);
    EXPECT_LT(first->GetFrameID(), second->GetFrameID());
    EXPECT_LE(first->GetTimeStamp(), second->GetTimeStamp());
    EXPECT_TRUE(first->IsInUse());
    // Both images are still held, so both buffers count as in use.
    EXPECT_EQ(camera->GetNumImagesInUse(), 2u);

    // Real pixels: not flat, and the pattern moves between frames.
    const uint8_t* a = static_cast<const uint8_t*>(first->GetData());
    const uint8_t* b = static_cast<const uint8_t*>(second->GetData());
    // More than 10 distinct values among the 3072 pixels rules out a flat or nearly flat frame.
    std::set<uint8_t> values(a, a + 64 * 48);
    EXPECT_GT(values.size(), 10u);
    EXPECT_NE(std::memcmp(a, b, 64 * 48), 0);

    first->Release();
    EXPECT_FALSE(first->IsInUse());
    EXPECT_EQ(camera->GetNumImagesInUse(), 1u);
    // first was given back with Release; second is given back by dropping its only pointer.
    second = nullptr; // dropping the last pointer gives the buffer back too
    EXPECT_EQ(camera->GetNumImagesInUse(), 0u);
    camera->EndAcquisition();
    EXPECT_FALSE(camera->IsStreaming());
}

TEST_F(DeviceCameraTest, TriggeredCameraTimesOutUntilTriggered) {
    Set(*map, "TriggerMode", "On");
    Set(*map, "TriggerSource", "Software");
    camera->BeginAcquisition();
    // In trigger mode no frame arrives without a trigger, so a 50 ms wait times out.
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(50); }), QUORVANE_ERR_TIMEOUT);
    Execute(*map, "TriggerSoftware");
    ImagePtr image = camera->GetNextImage(5000);
    // One software trigger gives exactly one frame, numbered 0 as the first of this acquisition;
    // the next wait times out again.
    EXPECT_EQ(image->GetFrameID(), 0u);
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(50); }), QUORVANE_ERR_TIMEOUT);
}

TEST_F(DeviceCameraTest, EndAcquisitionWakesAWaitingGetNextImage) {
    Set(*map, "TriggerMode", "On");
    camera->BeginAcquisition();
    std::atomic<int> error{0};
    Signal waiting;
    // The signal is set just before the call, so the 20 ms sleep below gives the waiter time to
    // enter GetNextImage before EndAcquisition runs.
    std::thread waiter([&] {
        waiting.Set();
        error = ErrorOf([&] { camera->GetNextImage(EVENT_TIMEOUT_INFINITE); });
    });
    ASSERT_TRUE(waiting.Wait());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    camera->EndAcquisition();
    waiter.join();
    EXPECT_EQ(error.load(), QUORVANE_ERR_ABORT);
}

// Without a trigger the waiter blocks indefinitely; unplugging must wake it with
// QUORVANE_ERR_NOT_AVAILABLE and leave the camera invalid, which TearDown then skips.
TEST_F(DeviceCameraTest, UnpluggingAStreamingCameraEndsItsWaits) {
    Set(*map, "TriggerMode", "On");
    camera->BeginAcquisition();
    std::atomic<int> error{0};
    std::thread waiter([&] { error = ErrorOf([&] { camera->GetNextImage(EVENT_TIMEOUT_INFINITE); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    plugged.Unplug();
    waiter.join();
    EXPECT_EQ(error.load(), QUORVANE_ERR_NOT_AVAILABLE);
    EXPECT_FALSE(camera->IsValid());
    EXPECT_FALSE(camera->IsStreaming());
    EXPECT_EQ(camera->GetAccessMode(), GenApi::NA);
}

TEST_F(DeviceCameraTest, TheBufferPoolIsBounded) {
    // The pool size is a stream node map feature and must be set before BeginAcquisition.
    Set(camera->GetTLStreamNodeMap(), "StreamBufferCountManual", "3");
    camera->BeginAcquisition();
    std::vector<ImagePtr> held;
    for (int i = 0; i < 3; ++i) held.push_back(camera->GetNextImage(5000));
    EXPECT_EQ(camera->GetNumImagesInUse(), 3u);
    // Every buffer is with the caller: nothing more can arrive.
    EXPECT_EQ(ErrorOf([&] { camera->GetNextImage(100); }), QUORVANE_ERR_TIMEOUT);
    // Releasing one buffer lets the camera fill it again, so a fresh frame arrives with a higher
    // frame ID than the held ones.
    held[0]->Release();
    ImagePtr next = camera->GetNextImage(5000);
    EXPECT_GT(next->GetFrameID(), held[2]->GetFrameID());
    EXPECT_EQ(System::GetInstance()->IsInUse(), true);
    // Acquisition is ended while images are still held; dropping them afterwards still brings the
    // in-use count to 0.
    camera->EndAcquisition();
    held.clear();
    next = nullptr;
    EXPECT_EQ(camera->GetNumImagesInUse(), 0u);
}

// 7 is not a BufferOwnership value and is refused.
TEST_F(DeviceCameraTest, UserBuffersHoldTheImages) {
    EXPECT_EQ(ErrorOf([&] { camera->SetBufferOwnership(static_cast<BufferOwnership>(7)); }),
              QUORVANE_ERR_INVALID_PARAMETER);
    camera->SetBufferOwnership(BUFFER_OWNERSHIP_USER);
    EXPECT_EQ(camera->GetBufferOwnership(), BUFFER_OWNERSHIP_USER);
    // User ownership with no buffers given cannot start.
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }), QUORVANE_ERR_INVALID_BUFFER);

    std::vector<uint8_t> small(100);
    camera->SetUserBuffers(small.data(), small.size());
    // 100 bytes cannot hold a 3072-byte frame.
    EXPECT_EQ(ErrorOf([&] { camera->BeginAcquisition(); }), QUORVANE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ErrorOf([&] { camera->SetUserBuffers(nullptr, 100); }), QUORVANE_ERR_INVALID_PARAMETER);

    std::vector<uint8_t> block(64 * 48 * 4 + 10);
    camera->SetUserBuffers(block.data(), block.size());
    // The block is cut into whole frames: (64 * 48 * 4 + 10) / 3072 = 4, leaving 10 bytes unused,
    // while the total size still reports all 12298 bytes.
    EXPECT_EQ(camera->GetUserBufferCount(), 4u);
    EXPECT_EQ(camera->GetUserBufferSize(), 64u * 48u);
    EXPECT_EQ(camera->GetUserBufferTotalSize(), block.size());
    camera->BeginAcquisition();
    // Buffers and ownership cannot change while the acquisition runs.
    EXPECT_EQ(ErrorOf([&] { camera->SetUserBuffers(block.data(), block.size()); }), QUORVANE_ERR_BUSY);
    EXPECT_EQ(ErrorOf([&] { camera->SetBufferOwnership(BUFFER_OWNERSHIP_SYSTEM); }), QUORVANE_ERR_BUSY);
    // Six frames through four buffers: each is released so that its buffer is used again, and
    // every frame must lie inside the block.
    for (int i = 0; i < 6; ++i) {
        ImagePtr image = camera->GetNextImage(5000);
        const uint8_t* data = static_cast<const uint8_t*>(image->GetData());
        EXPECT_GE(data, block.data());
        EXPECT_LE(data + 64 * 48, block.data() + block.size());
        image->Release();
    }
    camera->EndAcquisition();

    // Separate buffers.
    std::vector<std::vector<uint8_t>> separate(2, std::vector<uint8_t>(64 * 48));
    void* pointers[2] = {separate[0].data(), separate[1].data()};
    // The pointer-array form takes the count and each buffer's size separately; one null pointer
    // in the array makes the whole call fail.
    camera->SetUserBuffers(pointers, 2, 64 * 48);
    EXPECT_EQ(camera->GetUserBufferCount(), 2u);
    void* withNull[2] = {separate[0].data(), nullptr};
    EXPECT_EQ(ErrorOf([&] { camera->SetUserBuffers(withNull, 2, 64 * 48); }), QUORVANE_ERR_INVALID_PARAMETER);
    camera->BeginAcquisition();
    ImagePtr image = camera->GetNextImage(5000);
    void* data = image->GetData();
    EXPECT_TRUE(data == pointers[0] || data == pointers[1]);
    camera->EndAcquisition();
    // Restored so that later steps and TearDown run with SDK-owned buffers.
    camera->SetBufferOwnership(BUFFER_OWNERSHIP_SYSTEM);
}

TEST_F(DeviceCameraTest, ImageAndDeviceEventsArriveOnTheAcquisitionThread) {
    ImageCollector images;
    DeviceEvents exposureEnds, all;
    // images gets every new buffer, exposureEnds only EventExposureEnd, and all every device
    // event.
    camera->RegisterEventHandler(images);
    camera->RegisterEventHandler(exposureEnds, "EventExposureEnd");
    camera->RegisterEventHandler(all);
    EXPECT_EQ(images.GetEventType(), QUORVANE_EVENT_NEW_BUFFER);
    camera->BeginAcquisition();
    ASSERT_TRUE(images.three.Wait());
    ASSERT_TRUE(exposureEnds.two.Wait());
    camera->EndAcquisition();
    // Flushing before unregistering lets deliveries still queued reach the handlers, so the later
    // checks see complete records.
    quorvane_sim_flush_events();
    camera->UnregisterEventHandler(images);
    camera->UnregisterEventHandler(exposureEnds);
    camera->UnregisterEventHandler(all);
    // A handler that is no longer registered is refused on a second unregister.
    EXPECT_EQ(ErrorOf([&] { camera->UnregisterEventHandler(all); }), QUORVANE_ERR_INVALID_PARAMETER);

    {
        std::lock_guard<std::mutex> lock(images.mutex);
        // Every image arrived on one thread, and that thread is not the test's own.
        EXPECT_EQ(images.threads.size(), 1u);
        EXPECT_EQ(images.threads.count(std::this_thread::get_id()), 0u);
        for (size_t i = 1; i < images.frameIds.size(); ++i) EXPECT_LT(images.frameIds[i - 1], images.frameIds[i]);
    }
    std::lock_guard<std::mutex> lock(exposureEnds.mutex);
    for (const auto& name : exposureEnds.names) EXPECT_EQ(name, "EventExposureEnd");
    for (uint64_t id : exposureEnds.ids) EXPECT_EQ(id, exposureEnds.ids[0]);
    // Every exposure-end event has the same id and a 16-byte payload.
    for (size_t size : exposureEnds.payloadSizes) EXPECT_EQ(size, 16u);
    EXPECT_TRUE(exposureEnds.sameName);
    std::lock_guard<std::mutex> lockAll(all.mutex);
    std::set<std::string> kinds(all.names.begin(), all.names.end());
    // Each of the four event kinds must appear at least once among everything all received.
    for (const char* name : {"EventAcquisitionStart", "EventFrameStart", "EventExposureEnd", "EventAcquisitionEnd"})
        EXPECT_EQ(kinds.count(name), 1u) << name;
}

// Passes only if arrival events are delivered while the main thread is blocked in an infinite
// GetNextImage; otherwise the trigger never comes and the test hangs.
TEST_F(DeviceCameraTest, EventsRunWhileTheMainThreadWaitsInGetNextImage) {
    // An arrival handler triggers the camera the main thread is waiting on.
    Set(*map, "TriggerMode", "On");
    Set(*map, "TriggerSource", "Software");
    camera->BeginAcquisition();
    struct Trigger : DeviceArrivalEventHandler {
        GenApi::INodeMap* map;
        void OnDeviceArrival(uint64_t) override { Execute(*map, "TriggerSoftware"); }
    } trigger;
    trigger.map = map;
    system->RegisterEventHandler(trigger);
    // The extra camera is plugged after 20 ms and unplugged when the lambda's scope ends.
    std::thread plugger([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Plugged another;
    });
    ImagePtr image = camera->GetNextImage(EVENT_TIMEOUT_INFINITE);
    EXPECT_TRUE(image.IsValid());
    plugger.join();
    // trigger is a local, so it is unregistered before it goes out of scope.
    system->UnregisterEventHandler(trigger);
}

TEST_F(DeviceCameraTest, AStopFromInsideAnImageHandlerDoesNotDeadlock) {
    struct Stopper : ImageEventHandler {
        CameraPtr camera;
        Signal stopped;
        std::atomic<bool> done{false};
        // Later images delivered before the stop takes effect are ignored.
        void OnImageEvent(ImagePtr) override {
            if (!done.exchange(true)) { // the first run only
                camera->EndAcquisition();
                stopped.Set();
            }
        }
    } stopper;
    stopper.camera = camera;
    camera->RegisterEventHandler(stopper);
    camera->BeginAcquisition();
    ASSERT_TRUE(stopper.stopped.Wait());
    EXPECT_FALSE(camera->IsStreaming());
    camera->BeginAcquisition(); // joins the run that ended itself
    camera->EndAcquisition();
    camera->UnregisterEventHandler(stopper);
}

// Keys must match on the camera and in the command; the group mask is ANDed with the camera's, so
// mask 1 answers to any mask with bit 0 set.
TEST_F(DeviceCameraTest, ActionCommandsReachMatchingCamerasWithinTheResultRoom) {
    // Only cameras whose description offers action control answer.
    if (!map->GetNode("ActionDeviceKey") || !map->GetNode("ActionGroupMask"))
        GTEST_SKIP() << "the camera description has no action control features";
    Set(*map, "ActionDeviceKey", "305419896");
    Set(*map, "ActionGroupKey", "17");
    Set(*map, "ActionGroupMask", "1");
    Set(*map, "TriggerMode", "On");
    Set(*map, "TriggerSource", "Action0");
    camera->BeginAcquisition();

    // Room for one answer: exactly one record is written, the rest untouched.
    ActionCommandResult results[2] = {{0, ACTION_COMMAND_STATUS_ERROR}, {99, ACTION_COMMAND_STATUS_ERROR}};
    // count is in and out: the room in results on the way in, the number of answers written on the
    // way out.
    unsigned int count = 1;
    system->SendActionCommand(305419896, 17, 0xFF, 0, &count, results);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(results[0].Status, ACTION_COMMAND_STATUS_OK);
    EXPECT_NE(results[0].DeviceAddress, 0u);
    // The second record keeps its marker 99, showing that nothing is written past the room given.
    EXPECT_EQ(results[1].DeviceAddress, 99u);
    ImagePtr image = camera->GetNextImage(5000); // the action triggered a frame

    count = 2;
    // 0x2 AND 1 is 0: no camera answers and count becomes 0.
    system->SendActionCommand(305419896, 17, 0x2, 0, &count, results); // mask does not match
    EXPECT_EQ(count, 0u);
    count = 2;
    system->SendActionCommand(305419896, 17, 0x1, 1, &count, results); // a time long past
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(results[0].Status, ACTION_COMMAND_STATUS_ACTION_LATE);
    count = 2;
    InterfacePtr iface = system->GetInterfaces()[0];
    // Sent through the interface instead of the system, with the same keys; the answer triggers
    // another frame.
    iface->SendActionCommand(305419896, 17, 1, 0, &count, results);
    EXPECT_EQ(count, 1u);
    camera->GetNextImage(5000);

    // The interface's node map sends one too.
    GenApi::INodeMap& tl = iface->GetTLNodeMap();
    Set(tl, "GevActionDeviceKey", "305419896");
    Set(tl, "GevActionGroupKey", "17");
    Set(tl, "GevActionGroupMask", "3");
    // Group mask 3 includes bit 0, so the camera answers and a frame arrives.
    Execute(tl, "ActionCommand");
    EXPECT_TRUE(camera->GetNextImage(5000).IsValid());
    Execute(tl, "DeviceUpdateList");
    // After DeviceUpdateList the interface reports at least three devices.
    EXPECT_GE(std::stoll(Get(tl, "DeviceCount")), 3);
}

TEST_F(DeviceCameraTest, ChunksCarryTheFrameSettings) {
    Set(*map, "ChunkModeActive", "true");
    for (const char* chunk : {"FrameID", "ExposureTime", "CRC", "Width"}) {
        Set(*map, "ChunkSelector", chunk);
        Set(*map, "ChunkEnable", "true");
    }
    Set(*map, "ExposureTime", "5000");
    camera->BeginAcquisition();
    ImagePtr image = camera->GetNextImage(5000);
    const ChunkData& chunks = image->GetChunkData();
    EXPECT_EQ(chunks.GetFrameID(), static_cast<int64_t>(image->GetFrameID()));
    EXPECT_DOUBLE_EQ(chunks.GetExposureTime(), 5000.0);
    EXPECT_EQ(chunks.GetWidth(), 64);
    // Gain was not enabled as a chunk, so it reads 0.
    EXPECT_DOUBLE_EQ(chunks.GetGain(), 0.0) << "not enabled";
    EXPECT_TRUE(image->HasCRC());
    EXPECT_TRUE(image->CheckCRC());
    camera->EndAcquisition();

    // With chunk mode off, frames carry no CRC.
    Set(*map, "ChunkModeActive", "false");
    camera->BeginAcquisition();
    EXPECT_FALSE(camera->GetNextImage(5000)->HasCRC());
}

TEST_F(DeviceCameraTest, InferenceChunksComeWithEveryFrameInChunkMode) {
    Set(*map, "ChunkModeActive", "true");
    // One frame per trigger: the node map's chunk features hold the newest
    // frame, which is then the one the loop checks.
    Set(*map, "TriggerMode", "On");
    Set(*map, "TriggerSource", "Software");
    camera->BeginAcquisition();
    for (int i = 0; i < 3; ++i) {
        Execute(*map, "TriggerSoftware");
        ImagePtr image = camera->GetNextImage(5000);
        const ChunkData& chunks = image->GetChunkData();
        const int64_t frame = static_cast<int64_t>(image->GetFrameID());
        EXPECT_EQ(chunks.GetInferenceFrameId(), frame);
        // The simulated inference data follows the frame ID: for frame 4 the result is 1, and the
        // rotated box's angle is 4 * 15 % 360 = 60.
        EXPECT_EQ(chunks.GetInferenceResult(), frame % 3);
        EXPECT_EQ(chunks.GetInferenceConfidence(), 0.875);
        InferenceBoundingBoxResult boxes = chunks.GetInferenceBoundingBoxResult();
        ASSERT_EQ(boxes.GetBoxCount(), 3);
        EXPECT_EQ(boxes.GetBoxAt(0).rect.bottomRightXCoord, 48);  // three quarters of 64
        EXPECT_EQ(boxes.GetBoxAt(1).circle.radius, 6);            // an eighth of 48
        EXPECT_EQ(boxes.GetBoxAt(2).rotatedRect.rotationAngle, frame * 15 % 360);
        // The box whose index equals the result carries the frame's confidence.
        EXPECT_EQ(boxes.GetBoxAt(frame % 3).confidence, 0.875f);
        // The node map's chunk features hold the same.
        EXPECT_EQ(std::stoll(Get(*map, "ChunkInferenceResult")), frame % 3);
        ChunkData fromMap;
        fromMap.SetChunks(*map);
        EXPECT_EQ(fromMap.GetInferenceBoundingBoxResult().GetBoxAt(1).circle.centerXCoord, 32);
    }
    camera->EndAcquisition();
    Set(*map, "ChunkModeActive", "false");
    // Free-running again, so a frame arrives without a trigger; with chunk mode off it has no
    // boxes.
    Set(*map, "TriggerMode", "Off");
    camera->BeginAcquisition();
    EXPECT_EQ(camera->GetNextImage(5000)->GetChunkData().GetInferenceBoundingBoxResult().GetBoxCount(), 0);
}

TEST_F(DeviceCameraTest, FramesWithSimulatedFaults) {
    camera->BeginAcquisition();
    // Asks the simulator for two frames with missing packets; 0 means accepted.
    EXPECT_EQ(quorvane_sim_image_status(plugged.serial, IMAGE_MISSING_PACKETS, 2), 0);
    std::vector<ImageStatus> statuses;
    // Recording starts at the first faulty frame and takes every frame after it; the loop stops
    // once three are recorded and the last is clean, or after 40 frames.
    for (int i = 0; i < 40 && (statuses.size() < 3 || statuses.back() != IMAGE_NO_ERROR); ++i) {
        ImagePtr image = camera->GetNextImage(5000);
        if (image->GetImageStatus() == IMAGE_MISSING_PACKETS) {
            EXPECT_TRUE(image->IsIncomplete());
            // A frame with missing packets carries half its payload: for 3072 bytes, 1536 are
            // valid.
            EXPECT_EQ(image->GetValidPayloadSize(), image->GetImageSize() / 2);
        }
        if (image->GetImageStatus() != IMAGE_NO_ERROR || !statuses.empty()) statuses.push_back(image->GetImageStatus());
    }
    EXPECT_EQ(statuses, (std::vector<ImageStatus>{IMAGE_MISSING_PACKETS, IMAGE_MISSING_PACKETS, IMAGE_NO_ERROR}));
    // 13 is refused as a status, and serial 1 is not a plugged camera.
    EXPECT_EQ(quorvane_sim_image_status(plugged.serial, 13, 1), QUORVANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(quorvane_sim_image_status(1, 0, 1), QUORVANE_ERR_INVALID_ID);
}

TEST_F(DeviceCameraTest, TimestampLatchAndReset) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Execute(*map, "TimestampLatch");
    const int64_t before = std::stoll(Get(*map, "TimestampLatchValue"));
    // 20000000 matches the 20 ms slept counted in nanoseconds; the counter may have started
    // earlier, so only a lower bound is checked.
    EXPECT_GE(before, 20000000);
    Execute(*map, "TimestampReset");
    Execute(*map, "TimestampLatch");
    EXPECT_LT(std::stoll(Get(*map, "TimestampLatchValue")), before);
}

TEST_F(DeviceCameraTest, FramesFollowFormatGeometryAndExposure) {
    struct Case {
        const char* format;
        size_t bitsPerPixel;
        size_t channels;
    } cases[] = {{"Mono8", 8, 1}, {"Mono16", 16, 1}, {"RGB8", 24, 3}, {"BayerRG8", 8, 1}, {"Mono12p", 12, 1}};
    // Each format gets its own acquisition; the image is examined after EndAcquisition, so it must
    // stay readable after the acquisition ends.
    for (const Case& c : cases) {
        Set(*map, "PixelFormat", c.format);
        Set(*map, "Width", "32");
        Set(*map, "Height", "16");
        Set(*map, "OffsetX", "8");
        camera->BeginAcquisition();
        ImagePtr image = camera->GetNextImage(5000);
        camera->EndAcquisition();
        EXPECT_EQ(std::string(image->GetPixelFormatName().c_str()), c.format);
        EXPECT_EQ(image->GetWidth(), 32u) << c.format;
        EXPECT_EQ(image->GetHeight(), 16u) << c.format;
        EXPECT_EQ(image->GetXOffset(), 8u) << c.format;
        EXPECT_EQ(image->GetBitsPerPixel(), c.bitsPerPixel) << c.format;
        EXPECT_EQ(image->GetNumChannels(), c.channels) << c.format;
        const uint8_t* data = static_cast<const uint8_t*>(image->GetData());
        // More than 4 distinct bytes over the whole payload; Mono12p packs pixels, so bytes rather
        // than pixels are counted.
        std::set<uint8_t> bytes(data, data + image->GetImageSize());
        EXPECT_GT(bytes.size(), 4u) << c.format << ": the pattern is not flat";
    }
    // Width and height stay 32 by 16 for meanAt below; only the offset is reset.
    Set(*map, "OffsetX", "0");

    // Longer exposure, brighter picture; the stream statistics count the frames.
    auto meanAt = [&](const char* exposure) {
        // Sets its own format and exposure, so the unspecified order in which the two calls in the
        // comparison below run does not matter.
        Set(*map, "PixelFormat", "Mono8");
        Set(*map, "ExposureTime", exposure);
        camera->BeginAcquisition();
        ImagePtr image = camera->GetNextImage(5000);
        camera->EndAcquisition();
        const uint8_t* data = static_cast<const uint8_t*>(image->GetData());
        double sum = 0;
        for (size_t i = 0; i < image->GetImageSize(); ++i) sum += data[i];
        // Mean byte value of one frame.
        return sum / static_cast<double>(image->GetImageSize());
    };
    // Both statistics counters are read from the stream node map after the acquisitions.
    EXPECT_LT(meanAt("2000"), meanAt("20000"));
    EXPECT_GE(std::stoll(Get(camera->GetTLStreamNodeMap(), "StreamDeliveredFrameCount")), 1);
    EXPECT_GE(std::stoll(Get(camera->GetTLStreamNodeMap(), "StreamStartedFrameCount")), 1);
}

TEST(DeviceCamera, ACameraUnpluggedAndDroppedInsideItsOwnHandlerCleansUp) {
    SystemPtr system = System::GetInstance();
    const int64_t serial = quorvane_sim_add_camera("QV-250M", 0);
    ASSERT_GT(serial, 0);
    Signal done; // outlives the handler, whose members die before its SDK part
    // The handler removes the camera, drops it from the system's list and then drops the last
    // pointer to it, all on the camera's own acquisition thread.
    struct Dropper : ImageEventHandler {
        SystemPtr system;
        CameraPtr camera;
        uint64_t serial = 0;
        Signal* done;
        void OnImageEvent(ImagePtr) override {
            // After the camera has been dropped, any further images are ignored.
            if (!camera) return;
            quorvane_sim_remove_camera(serial); // stops the acquisition from its own thread
            system->UpdateCameras();            // the system's list lets go of it
            camera = nullptr;                   // the last pointer: the camera dies here
            done->Set();
        }
    } dropper;
    dropper.system = system;
    dropper.done = &done;
    dropper.serial = static_cast<uint64_t>(serial);
    {
        // The test's own pointer goes at the end of this scope, leaving dropper.camera and the
        // system's list as the only holders.
        CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(serial));
        ASSERT_TRUE(camera.IsValid());
        camera->Init();
        Set(camera->GetNodeMap(), "Width", "32");
        Set(camera->GetNodeMap(), "Height", "16");
        camera->RegisterEventHandler(dropper);
        dropper.camera = camera;
        camera->BeginAcquisition();
    }
    ASSERT_TRUE(done.Wait());
    quorvane_sim_flush_events();
    // The acquisition thread frees the camera's data once it has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(DeviceCameraTest, UserSetsSaveAndRestoreTheSettings) {
    Set(*map, "Gain", "6");
    Set(*map, "UserSetSelector", "UserSet1");
    Execute(*map, "UserSetSave");
    Set(*map, "Gain", "12");
    Set(*map, "Width", "128");
    // Loading UserSet1 undoes both changes: gain returns to the saved 6 and width to 64 from
    // SetUp.
    Execute(*map, "UserSetLoad");
    EXPECT_DOUBLE_EQ(std::stod(Get(*map, "Gain")), 6.0);
    EXPECT_EQ(Get(*map, "Width"), "64");

    Set(*map, "UserSetSelector", "UserSet0"); // never saved: factory settings
    Execute(*map, "UserSetLoad");
    EXPECT_DOUBLE_EQ(std::stod(Get(*map, "Gain")), 0.0);
    EXPECT_EQ(Get(*map, "Width"), "1280");

    camera->BeginAcquisition();
    // Loading a user set during acquisition fails; only a non-success code is checked.
    EXPECT_NE(ErrorOf([&] { Execute(*map, "UserSetLoad"); }), QUORVANE_ERR_SUCCESS);
}

TEST_F(DeviceCameraTest, ReverseBlackLevelAndGammaShapeThePixels) {
    Set(*map, "TriggerMode", "On");
    Set(*map, "TriggerSource", "Software");
    // Each grab starts a new acquisition and takes one triggered frame, and copies the 3072 bytes
    // out before the image is dropped.
    auto grab = [&]() {
        camera->BeginAcquisition();
        Execute(*map, "TriggerSoftware");
        ImagePtr image = camera->GetNextImage(5000);
        camera->EndAcquisition();
        const uint8_t* d = static_cast<const uint8_t*>(image->GetData());
        return std::vector<uint8_t>(d, d + 64 * 48);
    };
    // With trigger mode on, each grab's frame is the first of its acquisition, so plain and
    // mirrored come from the same point of the moving pattern.
    const std::vector<uint8_t> plain = grab();
    Set(*map, "ReverseX", "true");
    const std::vector<uint8_t> mirrored = grab();
    Set(*map, "ReverseX", "false");
    // Every 7th row and 5th column are sampled: column x of the mirror must equal column 63 - x of
    // the plain frame, so 0 pairs with 63.
    for (size_t y = 0; y < 48; y += 7)
        for (size_t x = 0; x < 64; x += 5) EXPECT_EQ(mirrored[y * 64 + x], plain[y * 64 + 63 - x]) << x << "," << y;

    Set(*map, "BlackLevel", "10");
    const std::vector<uint8_t> lifted = grab();
    // With black level 10, no pixel falls below 25.
    EXPECT_GE(*std::min_element(lifted.begin(), lifted.end()), 25);
    Set(*map, "BlackLevel", "0");
    Set(*map, "GammaEnable", "true");
    Set(*map, "Gamma", "2");
    const std::vector<uint8_t> bent = grab();
    double sumPlain = 0, sumBent = 0;
    // Sums of all pixels compare the overall brightness of the two frames.
    for (size_t i = 0; i < plain.size(); ++i) sumPlain += plain[i], sumBent += bent[i];
    EXPECT_GT(sumBent, sumPlain) << "gamma 2 brightens the mid tones";
}
