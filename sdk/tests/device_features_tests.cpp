// The features that drive a simulated camera: triggers from software, lines
// and actions with their activation and delay, counters and timers, event data,
// exposure and gain auto, the look-up table, the sequencer, user sets at a
// restart and file access.
#include "device_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/Image.h"

using namespace Quorvane;
using quortest::ErrorOf;
using quortest::Eventually;
using quortest::Execute;
using quortest::Get;
using quortest::GetFloat;
using quortest::GetInt;
using quortest::Node;
using quortest::Set;

namespace {

// Fixture over the camera test base. Every test starts with a 256 by 16 Mono8 image, so a frame is
// 4096 one-byte pixels and the helpers below can read it as a flat byte array.
class DeviceFeaturesTest : public quortest::CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // A fatal failure in the base setup leaves map and camera unusable, so returning here
        // keeps the image settings from being written to them.
        if (HasFatalFailure()) return;
        Set(*map, "Width", "256");
        Set(*map, "Height", "16");
        Set(*map, "PixelFormat", "Mono8");
    }
    // Copies width times height bytes from the image data. That byte count holds only for one byte
    // per pixel, as SetUp chooses: 256 by 16 gives 4096 bytes.
    std::vector<uint8_t> Pixels(const ImagePtr& image) {
        const uint8_t* d = static_cast<const uint8_t*>(image->GetData());
        return std::vector<uint8_t>(d, d + image->GetWidth() * image->GetHeight());
    }
    // Average brightness as a fraction of full scale: the byte sum over the pixel count, divided
    // by 255. For example, a frame of all 128s gives 128 / 255, about 0.502.
    double Mean(const ImagePtr& image) {
        const std::vector<uint8_t> p = Pixels(image);
        return std::accumulate(p.begin(), p.end(), 0.0) / p.size() / 255.0;
    }
    // Sets the selector first, so mode, source, activation and delay all land on the FrameStart
    // trigger. The delay is a microsecond string, so "150000" holds the frame back 150 ms.
    void Trigger(const char* source, const char* activation = "RisingEdge", const char* delayUs = "0") {
        Set(*map, "TriggerSelector", "FrameStart");
        Set(*map, "TriggerMode", "On");
        Set(*map, "TriggerSource", source);
        Set(*map, "TriggerActivation", activation);
        Set(*map, "TriggerDelay", delayUs);
    }
    // True only when the wait of ms milliseconds ends in a timeout. An arriving image, or any
    // other error, gives false, and an image fetched here is thrown away.
    bool NoImageWithin(uint64_t ms) { return ErrorOf([&] { camera->GetNextImage(ms); }) == QUORVANE_ERR_TIMEOUT; }
};

} // namespace

TEST_F(DeviceFeaturesTest, ALineTriggersFramesOnTheEdgeItsActivationNames) {
    Trigger("Line0", "FallingEdge");
    camera->BeginAcquisition();
    Line(0, 1);
    EXPECT_TRUE(NoImageWithin(60)) << "a rising edge does not fire a falling-edge trigger";
    // The falling edge fires exactly one frame, the first of this acquisition with id 0. The wait
    // after it shows that a single edge yields no second frame.
    Line(0, 0);
    EXPECT_EQ(camera->GetNextImage(2000)->GetFrameID(), 0u);
    EXPECT_TRUE(NoImageWithin(60));
    // Acquisition is ended before the inverter changes. The restart numbers frames from 0 again,
    // as the later check expects.
    camera->EndAcquisition();

    // The line inverter turns the level the trigger sees.
    Set(*map, "LineSelector", "Line0");
    Set(*map, "LineInverter", "true");
    // The line was left low, so the inverted status the trigger sees reads 1.
    EXPECT_EQ(Get(*map, "LineStatus"), "1");
    Trigger("Line0", "RisingEdge");
    camera->BeginAcquisition();
    Line(0, 1); // status falls
    EXPECT_TRUE(NoImageWithin(60));
    Line(0, 0); // status rises
    EXPECT_EQ(camera->GetNextImage(2000)->GetFrameID(), 0u);
    EXPECT_EQ(quorvane_sim_set_line(plugged.serial, 4, 1), QUORVANE_ERR_INVALID_PARAMETER);
}

TEST_F(DeviceFeaturesTest, ALevelTriggerRunsFramesWhileTheLevelHolds) {
    // A fixed 100 Hz rate gives one frame every 10 ms. That lets a held level produce a steady
    // stream rather than a single frame.
    Set(*map, "AcquisitionFrameRateEnable", "true");
    Set(*map, "AcquisitionFrameRate", "100");
    Trigger("Line0", "LevelHigh");
    camera->BeginAcquisition();
    // The level is low at the start, so no frame may come within 80 ms, about eight frame periods.
    EXPECT_TRUE(NoImageWithin(80));
    Line(0, 1);
    // Frames come in order 0, 1, 2 while the line stays high.
    for (uint64_t id = 0; id < 3; ++id) EXPECT_EQ(camera->GetNextImage(2000)->GetFrameID(), id);
    Line(0, 0);
    // At most the frame under way when the level fell comes after it.
    while (ErrorOf([&] { camera->GetNextImage(100); }) == QUORVANE_ERR_SUCCESS) {
    }
    // After the drain, a further 100 ms (ten frame periods at 100 Hz) without a frame shows that
    // the low level stopped the stream.
    EXPECT_TRUE(NoImageWithin(100));
}

TEST_F(DeviceFeaturesTest, TheTriggerDelayPostponesTheFrame) {
    Trigger("Software", "RisingEdge", "150000");
    camera->BeginAcquisition();
    // Camera time is read before the trigger. The 150000000 comparison treats it and the image
    // timestamp as nanoseconds: 150 ms is 150,000,000 ns.
    uint64_t triggered = CameraTime();
    Execute(*map, "TriggerSoftware");
    ImagePtr image = camera->GetNextImage(2000);
    EXPECT_EQ(image->GetFrameID(), 0u);
    EXPECT_GE(image->GetTimeStamp() - triggered, 150000000u) << "the frame starts 150 ms after the trigger";
    // The trigger's settings are those of the frame start trigger, whatever the selector shows.
    Set(*map, "TriggerSelector", "AcquisitionStart");
    EXPECT_EQ(Get(*map, "TriggerMode"), "Off");
    Set(*map, "TriggerDelay", "0"); // the acquisition start trigger's
    triggered = CameraTime();
    Execute(*map, "TriggerSoftware");
    image = camera->GetNextImage(2000);
    // Frame 1 follows frame 0 in the same acquisition. The check after it shows the 150 ms
    // FrameStart delay still applies, since only the acquisition start delay was zeroed.
    EXPECT_EQ(image->GetFrameID(), 1u);
    EXPECT_GE(image->GetTimeStamp() - triggered, 150000000u);
}

TEST_F(DeviceFeaturesTest, UserOutputsDriveOutputLinesAndTriggers) {
    Set(*map, "LineSelector", "Line1"); // an output, sourced by UserOutput... after this
    EXPECT_EQ(Get(*map, "LineMode"), "Output");
    // UserOutput2 drives Line1 and is also the trigger source, so one write both raises the line
    // and fires a frame.
    Set(*map, "LineSource", "UserOutput2");
    Trigger("UserOutput2");
    camera->BeginAcquisition();
    Set(*map, "UserOutputSelector", "UserOutput2");
    // Setting the selected output to true is a rising edge at the trigger, which gives frame 0.
    Set(*map, "UserOutputValue", "true");
    EXPECT_EQ(camera->GetNextImage(2000)->GetFrameID(), 0u);
    EXPECT_EQ(Get(*map, "LineStatus"), "1");
    // LineStatusAll has bit n for line n, so Line1 high alone reads 0x2. UserOutputValueAll
    // likewise has bit 2 for UserOutput2, reading 0x4.
    EXPECT_EQ(GetInt(*map, "LineStatusAll"), 0x2);
    EXPECT_EQ(GetInt(*map, "UserOutputValueAll"), 0x4);
    ASSERT_TRUE(Eventually([&] { return events.Count("EventLine1RisingEdge") == 1; }));
    // Writing all outputs under the mask changes only the masked bits.
    Set(*map, "UserOutputValueAllMask", "3");
    // Mask 3 covers bits 0 and 1 only, so writing 0 leaves bit 2 set and the value stays 0x4.
    Set(*map, "UserOutputValueAll", "0");
    EXPECT_EQ(GetInt(*map, "UserOutputValueAll"), 0x4);
    Set(*map, "UserOutputValueAllMask", "15");
    // Mask 15 covers bits 0 to 3. Writing 1 sets bit 0 and clears bit 2, which drops UserOutput2,
    // Line1 with it, and raises the falling-edge event.
    Set(*map, "UserOutputValueAll", "1");
    EXPECT_EQ(Get(*map, "UserOutputValue"), "0");
    EXPECT_EQ(Get(*map, "LineStatus"), "0");
    ASSERT_TRUE(Eventually([&] { return events.Count("EventLine1FallingEdge") == 1; }));
    // The any-edge event of the second edge is sent after its falling-edge
    // event: it may not have arrived yet.
    ASSERT_TRUE(Eventually([&] { return events.Count("EventLine1AnyEdge") >= 2; }))
        << "the second edge's EventLine1AnyEdge did not arrive within 10 s";
    // Totals after both edges: two any-edge events and one of each direction.
    EXPECT_EQ(events.Count("EventLine1AnyEdge"), 2u);
    EXPECT_EQ(events.Count("EventLine1RisingEdge"), 1u);
    EXPECT_EQ(events.Count("EventLine1FallingEdge"), 1u);
}

TEST_F(DeviceFeaturesTest, CountersCountRealEventsAndFireTheirOwn) {
    // Counter 0 counts exposure ends from the start; counter 1 counts line 0's
    // rising edges once counter 0 has ended, and is reset by line 2.
    Set(*map, "CounterSelector", "Counter0");
    Set(*map, "CounterEventSource", "ExposureEnd");
    // Counter0 counts ExposureEnd events and completes after 3 of them.
    Set(*map, "CounterDuration", "3");
    Set(*map, "CounterSelector", "Counter1");
    Set(*map, "CounterEventSource", "Line0");
    Set(*map, "CounterTriggerSource", "Counter0End");
    Set(*map, "CounterResetSource", "Line2");
    Set(*map, "CounterDuration", "100");
    EXPECT_EQ(Get(*map, "CounterStatus"), "CounterTriggerWait");
    Line(0, 1);
    Line(0, 0);
    EXPECT_EQ(GetInt(*map, "CounterValue"), 0) << "not started yet";

    Trigger("Software");
    camera->BeginAcquisition();
    // Four triggered frames give four exposure ends. The counter completes at the third and stays
    // at 3.
    for (int i = 0; i < 4; ++i) {
        Execute(*map, "TriggerSoftware");
        camera->GetNextImage(2000);
    }
    Set(*map, "CounterSelector", "Counter0");
    EXPECT_EQ(GetInt(*map, "CounterValue"), 3);
    EXPECT_EQ(Get(*map, "CounterStatus"), "CounterCompleted");
    ASSERT_TRUE(Eventually([&] { return events.Count("EventCounter0End") == 1; }));
    EXPECT_EQ(events.Count("EventCounter0Start"), 1u);
    const auto end = events.Named("EventCounter0End");
    // Frames are numbered from 0, so the third exposure end belongs to frame 2.
    EXPECT_EQ(end[0].frame, 2u) << "the third exposure end completes the counter";
    EXPECT_EQ(GetInt(*map, "EventCounter0EndFrameID"), 2);
    // The event data feature is read as a signed integer. The cast lets it be compared with the
    // unsigned timestamp of the delivered event.
    EXPECT_EQ(static_cast<uint64_t>(GetInt(*map, "EventCounter0EndTimestamp")), end[0].timestamp);

    Set(*map, "CounterSelector", "Counter1");
    EXPECT_EQ(Get(*map, "CounterStatus"), "CounterActive");
    for (int i = 0; i < 5; ++i) Line(0, 1), Line(0, 0);
    EXPECT_EQ(GetInt(*map, "CounterValue"), 5);
    Line(2, 1);
    EXPECT_EQ(GetInt(*map, "CounterValue"), 0);
    EXPECT_EQ(GetInt(*map, "CounterValueAtReset"), 5);
    EXPECT_EQ(Get(*map, "CounterStatus"), "CounterTriggerWait");
    Line(0, 1);
    EXPECT_EQ(GetInt(*map, "CounterValue"), 0) << "waits for its trigger again";

    Set(*map, "CounterSelector", "Counter0");
    // A manual reset of Counter0 keeps its value of 3 as the value at reset before clearing it.
    Execute(*map, "CounterReset");
    EXPECT_EQ(GetInt(*map, "CounterValue"), 0);
    EXPECT_EQ(GetInt(*map, "CounterValueAtReset"), 3);
}

TEST_F(DeviceFeaturesTest, TimersRunForTheirDurationAfterTheirDelay) {
    Set(*map, "TimerSelector", "Timer1");
    Set(*map, "TimerTriggerSource", "Line2");
    // A 50000 us delay is 50 ms. Added to the 1000000 us duration, it puts the end at least 1050
    // ms after the edge.
    Set(*map, "TimerDelay", "50000");
    // A second long: on a busy machine the start event may be seen a good
    // while after the timer started, and it is still running then.
    Set(*map, "TimerDuration", "1000000");
    EXPECT_EQ(Get(*map, "TimerStatus"), "TimerTriggerWait");
    // The clock is read before the trigger (the timer counts from the edge,
    // inside the call): its end comes at least delay + duration later, less
    // one tick of the clock; a loaded machine may deliver the end late, never early.
    const auto triggered = std::chrono::steady_clock::now();
    Line(2, 1);
    ASSERT_TRUE(Eventually([&] { return events.Count("EventTimer1Start") == 1; }));
    EXPECT_EQ(Get(*map, "TimerStatus"), "TimerActive");
    ASSERT_TRUE(Eventually([&] { return events.Count("EventTimer1End") == 1; }));
    const auto elapsed = std::chrono::steady_clock::now() - triggered;
    // The lower bound is 1050 ms less one clock tick. The upper bound allows 5 s of scheduling
    // slack on a loaded machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1050) - std::chrono::steady_clock::duration(1));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1050) + std::chrono::seconds(5));
    EXPECT_EQ(Get(*map, "TimerStatus"), "TimerCompleted");
    // After completion, TimerValue holds the whole duration in microseconds.
    EXPECT_DOUBLE_EQ(GetFloat(*map, "TimerValue"), 1000000.0);
    const auto start = events.Named("EventTimer1Start"), stop = events.Named("EventTimer1End");
    // The gap from start to end is the duration alone in nanoseconds: 1000000 us is 1,000,000,000
    // ns. The delay lies before the start event.
    EXPECT_EQ(stop[0].timestamp - start[0].timestamp, 1000000000u) << "the duration in camera time";
    Execute(*map, "TimerReset");
    EXPECT_EQ(Get(*map, "TimerStatus"), "TimerTriggerWait");
    // A reset returns the timer to waiting for its trigger and clears the value to 0.
    EXPECT_DOUBLE_EQ(GetFloat(*map, "TimerValue"), 0.0);

    // Acquisition signals start timers too: timer 0 with every exposure start.
    Set(*map, "TimerSelector", "Timer0");
    // Each exposure start triggers Timer0 with no delay and a 1 ms duration, so its start event
    // carries frame 0.
    Set(*map, "TimerTriggerSource", "ExposureStart");
    Set(*map, "TimerDelay", "0");
    Set(*map, "TimerDuration", "1000");
    Trigger("Software");
    camera->BeginAcquisition();
    Execute(*map, "TriggerSoftware");
    camera->GetNextImage(2000);
    ASSERT_TRUE(Eventually([&] { return events.Count("EventTimer0End") == 1; }));
    EXPECT_EQ(events.Named("EventTimer0Start")[0].frame, 0u);
}

TEST_F(DeviceFeaturesTest, EventDataFeaturesCarryTheFrameIdAndTimestamp) {
    Trigger("Software");
    camera->BeginAcquisition();
    for (int i = 0; i < 3; ++i) {
        Execute(*map, "TriggerSoftware");
        camera->GetNextImage(2000);
    }
    // The test waits for the third EventFrameEnd, then expects three of each listed kind to have
    // arrived.
    ASSERT_TRUE(Eventually([&] { return events.Count("EventFrameEnd") == 3; }));
    for (const char* name : {"EventExposureEnd", "EventExposureStart", "EventFrameStart", "EventFrameEnd", "EventFrameTrigger"}) {
        const auto got = events.Named(name);
        ASSERT_EQ(got.size(), 3u) << name;
        // The <name>FrameID and <name>Timestamp features hold the most recent event of that kind.
        // That is frame 2, and its timestamp matches the delivered one.
        EXPECT_EQ(GetInt(*map, (std::string(name) + "FrameID").c_str()), 2) << name;
        EXPECT_EQ(static_cast<uint64_t>(GetInt(*map, (std::string(name) + "Timestamp").c_str())), got[2].timestamp)
            << name;
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].frame, i) << name;
    }
    const auto start = events.Named("EventExposureStart"), end = events.Named("EventExposureEnd");
    // For the same frame, the exposure start is not later than the exposure end.
    EXPECT_LE(start[1].timestamp, end[1].timestamp);
}

TEST_F(DeviceFeaturesTest, ExposureAutoConvergesOnTheTargetBrightness) {
    Set(*map, "ExposureTime", "1000");
    // The target grey of 40 is read as 40 percent of full scale, a Mean of 0.40.
    Set(*map, "AutoExposureTargetGreyValue", "40");
    Set(*map, "ExposureAuto", "Continuous");
    EXPECT_NE(ErrorOf([&] { Set(*map, "ExposureTime", "2000"); }), QUORVANE_ERR_SUCCESS) << "auto owns the exposure";
    Set(*map, "AcquisitionFrameRateEnable", "true");
    Set(*map, "AcquisitionFrameRate", "100");
    camera->BeginAcquisition();
    const double first = Mean(camera->GetNextImage(2000));
    // Here and in the sequencer test, the expectations put Mean at exposure in us / 20000. So 1000
    // us gives 0.05, and 0.40 needs 8000 us.
    EXPECT_NEAR(first, 0.05, 0.01);
    double last = first;
    // 25 more frames at 100 Hz, about 250 ms, give the auto loop time to settle.
    for (int i = 0; i < 25; ++i) last = Mean(camera->GetNextImage(2000));
    camera->EndAcquisition();
    EXPECT_NEAR(last, 0.40, 0.01);
    EXPECT_NEAR(GetFloat(*map, "ExposureTime"), 8000.0, 200.0);
    EXPECT_EQ(Get(*map, "ExposureAuto"), "Continuous");

    // Once: converges, then turns itself off. Exposure capped by its upper
    // limit leaves the rest to gain auto.
    Set(*map, "ExposureAuto", "Off");
    Set(*map, "ExposureTime", "1000");
    // Capping exposure at 2500 us leaves it short of the 8000 us the target needs.
    Set(*map, "AutoExposureExposureTimeUpperLimit", "2500");
    Set(*map, "ExposureAuto", "Once");
    Set(*map, "GainAuto", "Once");
    camera->BeginAcquisition();
    // Once modes switch themselves to Off when they are done. Up to 5 s is allowed for that.
    ASSERT_TRUE(Eventually([&] { return Get(*map, "ExposureAuto") == "Off"; }, std::chrono::seconds(5)));
    camera->EndAcquisition();
    EXPECT_DOUBLE_EQ(GetFloat(*map, "ExposureTime"), 2500.0);
    // Gain makes up the missing factor 8000 / 2500 = 3.2, that is 20 * log10(3.2), about 10.1 dB.
    EXPECT_NEAR(GetFloat(*map, "Gain"), 20 * std::log10(8000.0 / 2500.0), 0.3);
    EXPECT_EQ(Get(*map, "GainAuto"), "Off");
}

TEST_F(DeviceFeaturesTest, TheLookUpTableMapsThePixelsWhenEnabled) {
    Trigger("Software");
    // Each grab runs a whole acquisition for one software-triggered frame and then ends it. A
    // table change made between grabs is therefore seen by a fresh acquisition.
    auto grab = [&] {
        camera->BeginAcquisition();
        Execute(*map, "TriggerSoftware");
        ImagePtr image = camera->GetNextImage(2000);
        camera->EndAcquisition();
        return Pixels(image);
    };
    const std::vector<uint8_t> plain = grab();
    uint8_t inverted[256];
    for (int i = 0; i < 256; ++i) inverted[i] = static_cast<uint8_t>(255 - i);
    // The table maps entry i to 255 - i. All 256 entries are written at once as 256 bytes through
    // the register node.
    dynamic_cast<GenApi::IRegister&>(Node(*map, "LUTValueAll")).Set(inverted, 256);
    EXPECT_EQ(grab(), plain) << "a table does nothing until enabled";
    Set(*map, "LUTEnable", "true");
    const std::vector<uint8_t> mapped = grab();
    // Once enabled, every pixel p becomes 255 - p; for example, 10 becomes 245.
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(mapped[i], 255 - plain[i]) << i;
    Set(*map, "LUTIndex", "0");
    Set(*map, "LUTValue", "7"); // one entry through the indexed feature
    const std::vector<uint8_t> patched = grab();
    // Entry 0 now holds 7, so pixels that were 0 read 7 and all others keep their inverted value.
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(patched[i], plain[i] == 0 ? 7 : 255 - plain[i]) << i;
}

// Each frame takes the exposure of the active set, starting with the start
// set; the next frame's set is the one the active set names, or the start set
// when that set was never saved.
TEST_F(DeviceFeaturesTest, TheSequencerCyclesExposureOverFrames) {
    // One saved set: its index, the exposure it stores in us, and the set that follows it.
    struct Saved {
        int set;
        double exposureUs;
        int next;
    };
    // In the second case the frames run set 1 (1000), set 2 (2000), then set 6. Set 6 was never
    // saved, so the cycle goes back to start set 1, giving {1000, 2000}.
    struct Case {
        const char* what;
        std::vector<Saved> saved;
        int start;
        std::vector<double> cycle; // the exposures of the frames 0, 1, ... repeating
    } cases[] = {
        {"three sets in a ring", {{0, 1000, 1}, {1, 2000, 2}, {2, 4000, 0}}, 0, {1000, 2000, 4000}},
        {"a set leading to one never saved", {{0, 4000, 1}, {1, 1000, 2}, {2, 2000, 6}}, 1, {1000, 2000}},
    };
    Set(*map, "ChunkModeActive", "true");
    Set(*map, "ChunkSelector", "ExposureTime");
    // Chunk data carries the exposure each frame actually used, independent of the current feature
    // value.
    Set(*map, "ChunkEnable", "true");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(*map, "SequencerMode", "Off");
        // Sets are saved with the sequencer off and configuration mode on.
        Set(*map, "SequencerConfigurationMode", "On");
        for (const Saved& set : c.saved) {
            Set(*map, "SequencerSetSelector", std::to_string(set.set));
            Set(*map, "ExposureTime", std::to_string(set.exposureUs));
            Set(*map, "SequencerSetNext", std::to_string(set.next));
            Execute(*map, "SequencerSetSave");
            EXPECT_EQ(Get(*map, "SequencerSetValid"), "Yes");
        }
        Set(*map, "SequencerSetSelector", "1");
        Execute(*map, "SequencerSetLoad");
        // Loading set 1 restores its exposure: 2000 in the first case and 1000 in the second.
        EXPECT_DOUBLE_EQ(GetFloat(*map, "ExposureTime"), c.saved[1].exposureUs);
        for (const char* unsaved : {"5", "6"}) {
            Set(*map, "SequencerSetSelector", unsaved);
            // Sets 5 and 6 were never saved, so they report invalid.
            EXPECT_EQ(Get(*map, "SequencerSetValid"), "No");
        }
        Set(*map, "ExposureTime", "3000"); // what a frame of an unsaved set would keep
        Set(*map, "SequencerSetStart", std::to_string(c.start));
        // Configuration mode is left before the sequencer is turned on.
        Set(*map, "SequencerConfigurationMode", "Off");
        Set(*map, "SequencerMode", "On");
        // The count is taken before acquisition, so only this case's set changes are compared.
        const size_t changes = events.Count("EventSequencerSetChange");
        camera->BeginAcquisition();
        for (int i = 0; i < 7; ++i) {
            ImagePtr image = camera->GetNextImage(2000);
            const uint64_t frame = image->GetFrameID();
            // frame % cycle size picks the expected exposure. In the ring, frame 4 gives 4 % 3 =
            // 1, so 2000 us; in the second case, frame 5 gives 5 % 2 = 1, so 2000 us.
            const double exposure = c.cycle[frame % c.cycle.size()];
            EXPECT_DOUBLE_EQ(image->GetChunkData().GetExposureTime(), exposure) << frame;
            // Expected Mean is exposure / 20000; for example, 4000 us gives 0.2.
            EXPECT_NEAR(Mean(image), exposure / 10000.0 / 2, 0.01) << frame;
        }
        camera->EndAcquisition();
        // Seven frames involve at least six set changes, one between each pair.
        ASSERT_TRUE(Eventually([&] { return events.Count("EventSequencerSetChange") >= changes + 6; }));
    }
}

TEST_F(DeviceFeaturesTest, DeviceResetStartsWithTheDefaultUserSet) {
    Set(*map, "Gain", "6");
    Set(*map, "UserSetSelector", "UserSet1");
    Execute(*map, "UserSetSave");
    // UserSet1 now holds gain 6 and is the set a reset starts from.
    Set(*map, "UserSetDefault", "UserSet1");
    Set(*map, "Gain", "12");
    Set(*map, "ReverseX", "true");
    Execute(*map, "DeviceReset");
    // DeviceReset loaded the default set, bringing gain back to 6.
    EXPECT_DOUBLE_EQ(GetFloat(*map, "Gain"), 6.0);
    EXPECT_EQ(Get(*map, "ReverseX"), "0") << "settings the set has not changed start afresh";

    camera->BeginAcquisition();
    // A reset is refused as busy while acquisition runs.
    EXPECT_EQ(ErrorOf([&] { Execute(*map, "DeviceReset"); }), QUORVANE_ERR_BUSY);
    camera->EndAcquisition();

    Execute(*map, "FactoryReset");
    // FactoryReset makes Default the default set again and gain returns to 0.
    EXPECT_EQ(Get(*map, "UserSetDefault"), "Default");
    EXPECT_DOUBLE_EQ(GetFloat(*map, "Gain"), 0.0);
    Set(*map, "UserSetSelector", "UserSet1");
    Execute(*map, "UserSetLoad"); // forgotten: the factory settings
    // The factory reset also cleared UserSet1's saved contents, so loading it gives gain 0, not 6.
    EXPECT_DOUBLE_EQ(GetFloat(*map, "Gain"), 0.0);
}

TEST_F(DeviceFeaturesTest, FilesAreWrittenAndReadBackThroughTheBuffer) {
    // This register is the data path for both file writes and file reads.
    GenApi::IRegister& buffer = dynamic_cast<GenApi::IRegister&>(Node(*map, "FileAccessBuffer"));
    // Each operation sets selector, offset and length, executes, and returns the status string.
    // FileOperationResult then holds the byte count moved.
    auto operate = [&](const char* op, int64_t offset = 0, int64_t length = 0) {
        Set(*map, "FileOperationSelector", op);
        Set(*map, "FileAccessOffset", std::to_string(offset));
        Set(*map, "FileAccessLength", std::to_string(length));
        Execute(*map, "FileOperationExecute");
        return Get(*map, "FileOperationStatus");
    };
    Set(*map, "FileSelector", "UserFile1");
    Set(*map, "FileOpenMode", "Write");
    EXPECT_EQ(operate("Write", 0, 4), "Failure") << "not open";
    ASSERT_EQ(operate("Open"), "Success");
    // A second open fails while the file is already open.
    EXPECT_EQ(operate("Open"), "Failure");
    uint8_t text[1024] = {};
    std::memcpy(text, "calibration v2", 14);
    // The 1024-byte buffer holds the 14 text bytes followed by zeros, and all of it is written to
    // the register.
    buffer.Set(text, sizeof text);
    EXPECT_EQ(operate("Write", 0, 14), "Success");
    EXPECT_EQ(GetInt(*map, "FileOperationResult"), 14);
    // Writing 1 byte at offset 14 takes the buffer's first byte, 'c'. The file becomes 15 bytes:
    // the text followed by 'c'.
    EXPECT_EQ(operate("Write", 14, 1), "Success");
    // An offset of 65536 is reported as Overflow.
    EXPECT_EQ(operate("Write", 65536, 1), "Overflow");
    EXPECT_EQ(operate("Read", 0, 4), "Failure") << "opened for writing";
    EXPECT_EQ(operate("Close"), "Success");
    EXPECT_EQ(GetInt(*map, "FileSize"), 15);

    Set(*map, "FileOpenMode", "Read");
    ASSERT_EQ(operate("Open"), "Success");
    const uint8_t zeros[1024] = {};
    // The buffer is zeroed so that whatever reads back must come from the file.
    buffer.Set(zeros, sizeof zeros);
    // Reading 100 bytes from offset 12 finds only 15 - 12 = 3 bytes, "v2c". The buffer's fourth
    // byte stays 0 from the zeroing.
    EXPECT_EQ(operate("Read", 12, 100), "Success");
    EXPECT_EQ(GetInt(*map, "FileOperationResult"), 3) << "what is left of the file";
    uint8_t back[1024] = {};
    buffer.Get(back, sizeof back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4), std::string("v2c\0", 4)) << "byte 14 came from the buffer's start";
    EXPECT_EQ(operate("Delete"), "Failure") << "still open";
    EXPECT_EQ(operate("Close"), "Success");

    // Opened for writing again, the file starts empty: 3 bytes written make a file of 3.
    Set(*map, "FileOpenMode", "Write");
    ASSERT_EQ(operate("Open"), "Success");
    // Right after opening for writing, the size already reads 0.
    EXPECT_EQ(GetInt(*map, "FileSize"), 0);
    EXPECT_EQ(operate("Write", 0, 3), "Success");
    EXPECT_EQ(operate("Close"), "Success");
    EXPECT_EQ(GetInt(*map, "FileSize"), 3);
    Set(*map, "FileOpenMode", "Read");
    ASSERT_EQ(operate("Open"), "Success");
    EXPECT_EQ(operate("Read", 0, 100), "Success");
    EXPECT_EQ(GetInt(*map, "FileOperationResult"), 3);
    EXPECT_EQ(operate("Close"), "Success");
    // Once the file is closed, deleting it succeeds and its size reads 0.
    EXPECT_EQ(operate("Delete"), "Success");
    EXPECT_EQ(GetInt(*map, "FileSize"), 0);
    Set(*map, "FileSelector", "UserSet0");
    // Opening fails with UserSet0 selected as the file.
    EXPECT_EQ(operate("Open"), "Failure");
}

TEST_F(DeviceFeaturesTest, ActionCommandsTriggerAfterTheDelayAndReportLateOnes) {
    Set(*map, "ActionDeviceKey", "4660");
    Set(*map, "ActionGroupKey", "1");
    // The command's device key, group key and group mask must match these values for the camera to
    // act.
    Set(*map, "ActionGroupMask", "1");
    Trigger("Action0", "RisingEdge", "100000");
    camera->BeginAcquisition();
    // size passes the capacity of results in and comes back as the number of answers, so it is
    // reset to 4 before each send.
    unsigned int size = 4;
    ActionCommandResult results[4];
    const uint64_t sent = CameraTime();
    System::GetInstance()->SendActionCommand(4660, 1, 1, 0, &size, results);
    ASSERT_GE(size, 1u);
    ImagePtr image = camera->GetNextImage(2000);
    EXPECT_EQ(image->GetFrameID(), 0u);
    EXPECT_GE(image->GetTimeStamp() - sent, 100000000u) << "the trigger delay holds the frame back";
    size = 4;
    // Group mask 2 shares no bit with the camera's mask 1, so no frame comes within 200 ms.
    System::GetInstance()->SendActionCommand(4660, 1, 2, 0, &size, results); // other group
    EXPECT_TRUE(NoImageWithin(200));
    size = 4;
    System::GetInstance()->SendActionCommand(4660, 1, 1, 1, &size, results); // long past
    bool late = false;
    // Only the first size entries are answers. If any of them reports late, the flag is set.
    for (unsigned i = 0; i < size; ++i) late |= results[i].Status == ACTION_COMMAND_STATUS_ACTION_LATE;
    EXPECT_TRUE(late);
    ASSERT_TRUE(Eventually([&] { return events.Count("EventActionLate") == 1; }));
}
