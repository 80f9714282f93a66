// Behaviours of the simulated camera that other tests pass over: level
// activations of counters and timers, and the device selector across updates
// of the device list.
#include "device_test_util.h"

#include <string>

using namespace Quorvane;
using quortest::Eventually;
using quortest::Execute;
using quortest::Get;
using quortest::GetInt;
using quortest::Node;
using quortest::Plugged;
using quortest::Set;

namespace {

// Tests on a plugged QV-1300M.
class SimulationTest : public quortest::CameraTest {};

} // namespace

// A level activation reacts to the edge that reaches the level: LevelLow to
// the falling edge, LevelHigh to the rising one.
TEST_F(SimulationTest, LevelActivationsCountAndStartOnTheEdgeThatReachesTheLevel) {
    // Counters: line 0 rises, falls and rises again.
    for (const auto& c : {std::make_pair("LevelHigh", 2), std::make_pair("LevelLow", 1)}) {
        SCOPED_TRACE(c.first);
        Set(*map, "CounterSelector", "Counter0");
        Set(*map, "CounterEventSource", "Off");
        Execute(*map, "CounterReset");
        Set(*map, "CounterEventSource", "Line0");
        Set(*map, "CounterEventActivation", c.first);
        Set(*map, "CounterDuration", "100");
        Line(0, 1);
        Line(0, 0);
        Line(0, 1);
        EXPECT_EQ(GetInt(*map, "CounterValue"), c.second);
        Line(0, 0);
        Set(*map, "CounterEventSource", "Off");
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
        Set(*map, "TimerSelector", c.timer);
        Set(*map, "TimerDelay", "0");
        Set(*map, "TimerDuration", "300000");
        Set(*map, "TimerTriggerActivation", c.activation);
        Set(*map, "TimerTriggerSource", "Line0");
        Line(0, c.wrong);
        const uint64_t mark = CameraTime();
        Line(0, c.right);
        const std::string start = std::string("Event") + c.timer + "Start";
        ASSERT_TRUE(Eventually([&] { return events.Count(start) == 1; }));
        EXPECT_GE(events.Named(start)[0].timestamp, mark) << "started by the wrong edge";
        Set(*map, "TimerTriggerSource", "Off");
        Execute(*map, "TimerReset");
    }
}

// The device selector keeps the entry the user chose when the interface
// publishes its device list again (or the last entry, when the list shrank).
TEST(SimulationLists, TheDeviceSelectorKeepsItsValueAcrossListUpdates) {
    InterfacePtr iface = System::GetInstance()->GetInterfaces()[0];
    Plugged a("QV-250M"), b("QV-500C"), c("QV-890C");
    iface->UpdateCameras();
    GenApi::INodeMap* tlMap = &iface->GetTLNodeMap();
    const int64_t count = GetInt(*tlMap, "DeviceCount");
    ASSERT_GE(count, 3);
    GenApi::IInteger& selector = dynamic_cast<GenApi::IInteger&>(Node(*tlMap, "DeviceSelector"));
    auto idAt = [&](int64_t i) {
        selector.SetValue(i);
        return Get(*tlMap, "DeviceID");
    };
    const std::string middle = idAt(1);
    EXPECT_EQ(selector.GetValue(), 1);
    iface->UpdateCameras();
    EXPECT_EQ(selector.GetValue(), 1) << "an update without change";
    Execute(*tlMap, "DeviceUpdateList");
    EXPECT_EQ(selector.GetValue(), 1) << "the update command";
    {
        Plugged d("QV-1300M");
        iface->UpdateCameras();
        EXPECT_EQ(GetInt(*tlMap, "DeviceCount"), count + 1);
        EXPECT_EQ(selector.GetValue(), 1) << "a camera more";
        EXPECT_EQ(Get(*tlMap, "DeviceID"), middle);
        selector.SetValue(count);  // the last entry
    }
    iface->UpdateCameras();
    EXPECT_EQ(GetInt(*tlMap, "DeviceCount"), count);
    EXPECT_EQ(selector.GetValue(), count - 1) << "past the end of the shorter list: its last entry";
    selector.SetValue(0);
}
