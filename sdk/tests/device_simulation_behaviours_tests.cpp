// Behaviours of the simulated camera that other tests pass over: level
// activations of counters and timers, a file reopened for writing, sequencer
// sets that lead nowhere, and the device selector across list updates.
#include "device_test_util.h"

#include <cstring>
#include <map>
#include <vector>

#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/Image.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::Eventually;
using quortest::Plugged;

namespace {

// A camera's node map by feature name.
struct Features {
    GenApi::INodeMap* map = nullptr;
    GenApi::IValue& At(const char* name) const {
        GenApi::IValue* v = dynamic_cast<GenApi::IValue*>(map->GetNode(name));
        if (!v) throw std::runtime_error(std::string("no value node ") + name);
        return *v;
    }
    std::string operator[](const char* name) const { return At(name).ToString().c_str(); }
    int64_t Int(const char* name) const { return std::stoll((*this)[name], nullptr, 0); }
    void Set(const char* name, const std::string& value) const { At(name).FromString(value.c_str()); }
    void Run(const char* name) const { dynamic_cast<GenApi::ICommand&>(At(name)).Execute(); }
};

// The camera times of the device events, by event name.
class EventTimes : public DeviceEventHandler {
public:
    void OnDeviceEvent(GenICam::gcstring name) override {
        uint64_t timestamp = 0;
        const uint8_t* payload = static_cast<const uint8_t*>(GetEventPayloadData());
        if (payload && GetEventPayloadDataSize() >= 16) std::memcpy(&timestamp, payload + 8, 8);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_times[name.c_str()].push_back(timestamp);
    }
    std::vector<uint64_t> Of(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times[name];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::vector<uint64_t>> m_times;
};

class SimulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera = System::GetInstance()->GetCameras().GetBySerial(std::to_string(plugged.serial));
        ASSERT_TRUE(camera.IsValid());
        camera->Init();
        f.map = &camera->GetNodeMap();
        camera->RegisterEventHandler(events);
    }
    void TearDown() override {
        if (camera.IsValid() && camera->IsValid()) {
            camera->UnregisterEventHandler(events);
            if (camera->IsStreaming()) camera->EndAcquisition();
            camera->DeInit();
        }
    }
    void Line(unsigned line, int level) { ASSERT_EQ(quorvane_sim_set_line(plugged.serial, line, level), 0); }
    uint64_t CameraTime() {
        f.Run("TimestampLatch");
        return static_cast<uint64_t>(f.Int("TimestampLatchValue"));
    }

    Plugged plugged{"QV-1300M"};
    CameraPtr camera;
    Features f;
    EventTimes events;
};

} // namespace

// A level activation reacts to the edge that reaches the level: LevelLow to
// the falling edge, LevelHigh to the rising one.
TEST_F(SimulationTest, LevelActivationsCountAndStartOnTheEdgeThatReachesTheLevel) {
    // Counters: line 0 rises, falls and rises again.
    for (const auto& c : {std::make_pair("LevelHigh", 2), std::make_pair("LevelLow", 1)}) {
        SCOPED_TRACE(c.first);
        f.Set("CounterSelector", "Counter0");
        f.Set("CounterEventSource", "Off");
        f.Run("CounterReset");
        f.Set("CounterEventSource", "Line0");
        f.Set("CounterEventActivation", c.first);
        f.Set("CounterDuration", "100");
        Line(0, 1);
        Line(0, 0);
        Line(0, 1);
        EXPECT_EQ(f.Int("CounterValue"), c.second);
        Line(0, 0);
        f.Set("CounterEventSource", "Off");
    }

    // Timers (each runs 300 ms once started and ignores triggers meanwhile):
    // the wrong edge comes first, the right one after a time mark; a timer
    // that started before the mark started on the wrong edge.
    struct TimerCase {
        const char* timer;
        const char* activation;
        int before, wrong, right;  // line 0's level at the start, then the wrong edge's and the right edge's level
    };
    const TimerCase cases[] = {{"Timer0", "LevelLow", 0, 1, 0}, {"Timer1", "LevelHigh", 1, 0, 1}};
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.activation);
        Line(0, c.before);
        f.Set("TimerSelector", c.timer);
        f.Set("TimerDelay", "0");
        f.Set("TimerDuration", "300000");
        f.Set("TimerTriggerActivation", c.activation);
        f.Set("TimerTriggerSource", "Line0");
        Line(0, c.wrong);
        const uint64_t mark = CameraTime();
        Line(0, c.right);
        const std::string start = std::string("Event") + c.timer + "Start";
        ASSERT_TRUE(Eventually([&] { return events.Of(start).size() == 1; }));
        EXPECT_GE(events.Of(start)[0], mark) << "started by the wrong edge";
        f.Set("TimerTriggerSource", "Off");
        f.Run("TimerReset");
    }
}

// Opening a file for writing empties it: what was there before is gone.
TEST_F(SimulationTest, AFileReopenedForWritingStartsEmpty) {
    GenApi::IRegister& buffer = dynamic_cast<GenApi::IRegister&>(f.At("FileAccessBuffer"));
    auto operate = [&](const char* op, int64_t length = 0) {
        f.Set("FileOperationSelector", op);
        f.Set("FileAccessOffset", "0");
        f.Set("FileAccessLength", std::to_string(length));
        f.Run("FileOperationExecute");
        return f["FileOperationStatus"];
    };
    f.Set("FileSelector", "UserFile1");
    uint8_t text[1024] = {};
    std::memcpy(text, "fifteen bytes!!", 15);
    buffer.Set(text, sizeof text);
    f.Set("FileOpenMode", "Write");
    ASSERT_EQ(operate("Open"), "Success");
    ASSERT_EQ(operate("Write", 15), "Success");
    ASSERT_EQ(operate("Close"), "Success");
    EXPECT_EQ(f.Int("FileSize"), 15);

    std::memcpy(text, "new", 3);
    buffer.Set(text, sizeof text);
    ASSERT_EQ(operate("Open"), "Success");
    EXPECT_EQ(f.Int("FileSize"), 0) << "emptied when opened";
    ASSERT_EQ(operate("Write", 3), "Success");
    ASSERT_EQ(operate("Close"), "Success");
    EXPECT_EQ(f.Int("FileSize"), 3);

    f.Set("FileOpenMode", "Read");
    ASSERT_EQ(operate("Open"), "Success");
    const uint8_t zeros[1024] = {};
    buffer.Set(zeros, sizeof zeros);
    EXPECT_EQ(operate("Read", 100), "Success");
    EXPECT_EQ(f.Int("FileOperationResult"), 3);
    uint8_t back[1024] = {};
    buffer.Get(back, sizeof back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string("new\0", 4));
    EXPECT_EQ(operate("Close"), "Success");
    EXPECT_EQ(operate("Delete"), "Success");
}

// A set whose next set was never saved leads back to the start set (not to
// set 0, nor to the unsaved set), so the exposures cycle through the saved sets.
TEST_F(SimulationTest, ASequencerSetLeadingToAnUnsavedSetLeadsBackToTheStart) {
    struct Saved {
        int set;
        double exposureUs;
        int next;
    };
    const Saved saved[] = {{0, 4000, 1}, {1, 1000, 2}, {2, 2000, 6}};
    f.Set("SequencerConfigurationMode", "On");
    for (const Saved& s : saved) {
        f.Set("SequencerSetSelector", std::to_string(s.set));
        f.Set("ExposureTime", std::to_string(s.exposureUs));
        f.Set("SequencerSetNext", std::to_string(s.next));
        f.Run("SequencerSetSave");
    }
    f.Set("SequencerSetSelector", "6");
    ASSERT_EQ(f["SequencerSetValid"], "No");
    f.Set("ExposureTime", "3000");  // what a frame of an unsaved set would keep
    f.Set("SequencerSetStart", "1");
    f.Set("SequencerConfigurationMode", "Off");
    f.Set("SequencerMode", "On");
    f.Set("ChunkModeActive", "true");
    f.Set("ChunkSelector", "ExposureTime");
    f.Set("ChunkEnable", "true");
    camera->BeginAcquisition();
    for (int i = 0; i < 6; ++i) {
        ImagePtr image = camera->GetNextImage(2000);
        const uint64_t frame = image->GetFrameID();
        EXPECT_DOUBLE_EQ(image->GetChunkData().GetExposureTime(), frame % 2 ? 2000.0 : 1000.0) << frame;
    }
    camera->EndAcquisition();
}

// The device selector keeps the entry the user chose when the interface
// publishes its device list again (or the last entry, when the list shrank).
TEST(SimulationLists, TheDeviceSelectorKeepsItsValueAcrossListUpdates) {
    InterfacePtr iface = System::GetInstance()->GetInterfaces()[0];
    Plugged a("QV-250M"), b("QV-500C"), c("QV-890C");
    iface->UpdateCameras();
    Features tl{&iface->GetTLNodeMap()};
    const int64_t count = tl.Int("DeviceCount");
    ASSERT_GE(count, 3);
    GenApi::IInteger& selector = dynamic_cast<GenApi::IInteger&>(tl.At("DeviceSelector"));
    auto idAt = [&](int64_t i) {
        selector.SetValue(i);
        return tl["DeviceID"];
    };
    const std::string middle = idAt(1);
    EXPECT_EQ(selector.GetValue(), 1);
    iface->UpdateCameras();
    EXPECT_EQ(selector.GetValue(), 1) << "an update without change";
    tl.Run("DeviceUpdateList");
    EXPECT_EQ(selector.GetValue(), 1) << "the update command";
    {
        Plugged d("QV-1300M");
        iface->UpdateCameras();
        EXPECT_EQ(tl.Int("DeviceCount"), count + 1);
        EXPECT_EQ(selector.GetValue(), 1) << "a camera more";
        EXPECT_EQ(tl["DeviceID"], middle);
        selector.SetValue(count);  // the last entry
    }
    iface->UpdateCameras();
    EXPECT_EQ(tl.Int("DeviceCount"), count);
    EXPECT_EQ(selector.GetValue(), count - 1) << "past the end of the shorter list: its last entry";
    selector.SetValue(0);
}
