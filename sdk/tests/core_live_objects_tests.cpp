// Live-object counts (quorvane_sim_live_objects): each counted kind goes up by
// exactly the objects made and back down when they are gone.
#include "device_test_util.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Quorvane/Image.h"

using namespace Quorvane;
using quortest::Plugged;

namespace {

const char* const kKinds[] = {"CameraList", "InterfaceList", "CameraPtr", "ImagePtr", "InterfacePtr",
                              "SystemPtr", "LoggingEventDataPtr", "Image", "gcstring"};

using Counts = std::map<std::string, int64_t>;

// The counts of every kind, once the SDK's event thread is idle.
Counts Snapshot() {
    quorvane_sim_flush_events();
    Counts counts;
    for (const char* kind : kKinds) counts[kind] = quorvane_sim_live_objects(kind);
    return counts;
}

// before plus the given changes (every other kind unchanged).
Counts Plus(Counts before, const Counts& changes) {
    for (const auto& change : changes) before.at(change.first) += change.second;
    return before;
}

} // namespace

TEST(LiveObjects, NamesOutsideTheCountedKindsGiveMinusOne) {
    for (const char* kind : kKinds) EXPECT_GE(quorvane_sim_live_objects(kind), 0) << kind;
    for (const char* other : {"LibraryVersion", "Camera", "cameraptr", "CameraPtr ", ""})
        EXPECT_EQ(quorvane_sim_live_objects(other), -1) << other;
    EXPECT_EQ(quorvane_sim_live_objects(nullptr), -1);
}

TEST(LiveObjects, StringsAndImagesCountUpAndBackDownExactly) {
    const Counts before = Snapshot();
    {
        GenICam::gcstring made("abc"), copied(made), filled(3, 'x'), empty, cut("xy", 1);
        std::vector<uint8_t> pixels(8, 7);
        ImagePtr image = Image::Create(4, 2, 0, 0, PixelFormat_Mono8, pixels.data());
        ImagePtr shared = image, none, null = nullptr;
        ImagePtr deep = Image::Create(image);
        EXPECT_EQ(Snapshot(), Plus(before, {{"gcstring", 5}, {"ImagePtr", 5}, {"Image", 2}}));
        {
            const GenICam::gcstring joined = made + copied; // the result only: temporaries are gone
            ImagePtr third = deep;
            none = image; // assignment makes no pointer
            EXPECT_EQ(Snapshot(), Plus(before, {{"gcstring", 6}, {"ImagePtr", 6}, {"Image", 2}}));
        }
        image = nullptr; // the first image lives on in `shared` and `none`
        shared = nullptr;
        none = nullptr;
        EXPECT_EQ(Snapshot(), Plus(before, {{"gcstring", 5}, {"ImagePtr", 5}, {"Image", 1}}));
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST(LiveObjects, DeviceListsAndPointersCountUpAndBackDownExactly) {
    SystemPtr system = System::GetInstance();
    Plugged plugged;
    system->GetCameras(); // brings the system's list of cameras up to date
    const Counts before = Snapshot();
    {
        CameraList cameras = system->GetCameras();
        InterfaceList interfaces = system->GetInterfaces();
        const int64_t numCameras = cameras.GetSize(), numInterfaces = interfaces.GetSize();
        ASSERT_GE(numCameras, 1);
        ASSERT_GE(numInterfaces, 1);
        CameraPtr camera = cameras.GetBySerial(std::to_string(plugged.serial));
        SystemPtr again = System::GetInstance();
        InterfacePtr none;
        EXPECT_EQ(Snapshot(), Plus(before, {{"CameraList", 1}, {"InterfaceList", 1}, {"CameraPtr", numCameras + 1},
                                            {"InterfacePtr", numInterfaces + 1}, {"SystemPtr", 1}}));
        CameraList copy(cameras);
        cameras.Clear();
        EXPECT_EQ(Snapshot(), Plus(before, {{"CameraList", 2}, {"InterfaceList", 1}, {"CameraPtr", numCameras + 1},
                                            {"InterfacePtr", numInterfaces + 1}, {"SystemPtr", 1}}));
    }
    EXPECT_EQ(Snapshot(), before);
}

TEST(LiveObjects, FramesOfAnAcquisitionAreAllFreedAfterIt) {
    SystemPtr system = System::GetInstance();
    Plugged plugged("QV-250M");
    system->GetCameras(); // brings the system's list of cameras up to date
    const Counts before = Snapshot();
    {
        CameraPtr camera = system->GetCameras().GetBySerial(std::to_string(plugged.serial));
        ASSERT_TRUE(camera.IsValid());
        camera->Init();
        camera->BeginAcquisition();
        ImagePtr held = camera->GetNextImage(5000);
        for (int i = 0; i < 3; ++i) camera->GetNextImage(5000)->Release();
        camera->EndAcquisition();
        // The queue is emptied at the end: only the image held here is left.
        const Counts now = Snapshot();
        EXPECT_EQ(now.at("Image"), before.at("Image") + 1);
        EXPECT_EQ(now.at("ImagePtr"), before.at("ImagePtr") + 1);
        camera->DeInit();
    }
    EXPECT_EQ(Snapshot(), before);
}

namespace {
// The scenario of the test below (in a process of its own).
void DeliverOneLogRecord() {
    using quortest::Require;
    using quortest::Returns;
    class Counter : public LoggingEventHandler {
    public:
        void OnLogEvent(LoggingEventDataPtr) override { during = quorvane_sim_live_objects("LoggingEventDataPtr"); }
        std::atomic<int64_t> during{-1};
    };
    auto* counter = new Counter;  // never destroyed: its destruction would wait for a call left in flight
    SystemPtr system = System::GetInstance();
    const QuorvaneLogLevel level = system->GetLoggingEventPriorityLevel();
    Counts before;
    Require(Returns([&] { before = Snapshot(); }), "a flush waits (before the test)");
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_NOTICE);
    system->RegisterLoggingEventHandler(*counter);
    const int64_t serial = quorvane_sim_add_camera("QV-250M", 0);
    Require(serial > 0, "plugging a camera failed");
    Require(quorvane_sim_remove_camera(static_cast<uint64_t>(serial)) == 0, "unplugging failed");  // logged at NOTICE
    Require(Returns([] { quorvane_sim_flush_events(); }), "a flush waits for the log record's delivery");
    Require(Returns([&] { system->UnregisterLoggingEventHandler(*counter); }),
            "unregistering the logging handler waits for a delivery that has ended");
    system->SetLoggingEventPriorityLevel(level);
    Require(counter->during.load() == before.at("LoggingEventDataPtr") + 2,
            "during the call: " + std::to_string(counter->during.load()) +
                " pointers, not the SDK's and the handler's copy on top of " +
                std::to_string(before.at("LoggingEventDataPtr")));
    Counts after;
    Require(Returns([&] { after = Snapshot(); }), "a flush waits (after the test)");
    Require(after.at("LoggingEventDataPtr") == before.at("LoggingEventDataPtr"),
            "the record's pointers left: " + std::to_string(after.at("LoggingEventDataPtr")) + " instead of " +
                std::to_string(before.at("LoggingEventDataPtr")));
}
} // namespace

// A fault of the delivery would leave the handler's call in flight (its
// unregistering waits forever) or a flush waiting: the scenario runs in a
// process of its own, every wait in it bounded.
TEST(LiveObjects, ALogRecordIsFreedOnceDelivered) { EXPECT_ALONE(DeliverOneLogRecord); }
