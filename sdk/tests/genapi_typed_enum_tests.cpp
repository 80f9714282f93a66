// Typed enumeration nodes of the feature enumerations: a node map's enumeration
// feature seen through IEnumerationT<E>, its values mapped to entries by
// FeatureEnumTraits<E>, against node maps of small descriptions.
#include <functional>
#include "Quorvane/CameraDefs.h"
#include "Quorvane/TransportLayerDefs.h"
#include "genapi_test_util.h"

using namespace genapi_test;
using namespace Quorvane;

namespace {

// Entry values that are not the enumerators' values, an entry E does not know
// (Pulsed), and no entry for MultiFrame.
const char* kNodes = R"(
<Enumeration Name="AcquisitionMode">
  <EnumEntry Name="Continuous"><Value>16</Value></EnumEntry>
  <EnumEntry Name="SingleFrame"><Value>7</Value></EnumEntry>
  <EnumEntry Name="Pulsed"><Value>3</Value></EnumEntry>
  <Value>16</Value>
</Enumeration>
<Enumeration Name="TriggerMode">
  <EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="On"><Value>1</Value></EnumEntry>
  <Value>0</Value><ImposedAccessMode>RO</ImposedAccessMode>
</Enumeration>
<Integer Name="ExposureMode"><Value>1</Value></Integer>
<Enumeration Name="DeviceType">
  <EnumEntry Name="Transmitter"><Value>10</Value></EnumEntry><EnumEntry Name="Receiver"><Value>11</Value></EnumEntry>
  <EnumEntry Name="Transceiver"><Value>12</Value></EnumEntry><EnumEntry Name="Peripheral"><Value>13</Value></EnumEntry>
  <EnumEntry Name="GigEVision"><Value>20</Value></EnumEntry><EnumEntry Name="USB3Vision"><Value>24</Value></EnumEntry>
  <Value>10</Value>
</Enumeration>
)";

// Fixture that loads kNodes afresh for each test; Plain gives a feature's untyped view and Current
// the symbolic name of its current entry.
class TypedEnumerations : public ::testing::Test {
protected:
    std::unique_ptr<NodeMap> map = Load(kNodes);
    IEnumeration& Plain(const char* name) { return *As<IEnumeration>(*map, name); }
    // Relies on the current value naming an entry: each default in kNodes does, and a value
    // without an entry would make GetCurrentEntry null here.
    std::string Current(const char* name) { return Plain(name).GetCurrentEntry()->GetSymbolic().c_str(); }
};

TEST_F(TypedEnumerations, ValuesSetThroughTheTypedNodeAndThroughTheNodeMapAgree) {
    // Built with a map, the typed node binds to the feature whose name Feature() gives for its
    // enumeration type.
    CFeatureEnumerationT<AcquisitionModeEnums> mode(map.get());
    IEnumerationT<AcquisitionModeEnums>& typed = mode;
    EXPECT_STREQ(CFeatureEnumerationT<AcquisitionModeEnums>::Feature(), "AcquisitionMode");
    // The default 16 is Continuous's entry value, which maps back to the Continuous enumerator
    // through the entry's name.
    EXPECT_EQ(typed.GetValue(), AcquisitionMode_Continuous);
    // SetValue looks up the entry by the enumerator's name, SingleFrame, and writes that entry's
    // value 7.
    typed.SetValue(AcquisitionMode_SingleFrame);
    EXPECT_EQ(Plain("AcquisitionMode").GetIntValue(), 7) << "the entry's own value reaches the node";
    EXPECT_EQ(Current("AcquisitionMode"), "SingleFrame");
    EXPECT_EQ(typed(), AcquisitionMode_SingleFrame);
    EXPECT_EQ(typed.GetValue(true, true), AcquisitionMode_SingleFrame);
    // A change made through the plain interface is seen by the typed node, since it reads the node
    // on each call.
    Plain("AcquisitionMode").FromString("Continuous");
    EXPECT_EQ(typed.GetValue(), AcquisitionMode_Continuous);
    // Assigning an enumerator sets the value as SetValue does.
    typed = AcquisitionMode_SingleFrame;
    EXPECT_EQ(Current("AcquisitionMode"), "SingleFrame");
    EXPECT_STREQ(typed.GetCurrentEntry()->GetSymbolic().c_str(), "SingleFrame");
    ASSERT_NE(typed.GetEntry(AcquisitionMode_Continuous), nullptr);
    EXPECT_EQ(typed.GetEntry(AcquisitionMode_Continuous), Plain("AcquisitionMode").GetEntryByName("Continuous"));
    EXPECT_EQ(typed.GetEntry(int64_t{7}), Plain("AcquisitionMode").GetEntryByName("SingleFrame"))
        << "the untyped GetEntry takes the entry's own value";
}

TEST_F(TypedEnumerations, ValuesOutsideTheEnumerationOrWithoutAnEntryAreRefused) {
    CFeatureEnumerationT<AcquisitionModeEnums> mode(map.get());
    // Each case is tried with verified and unverified SetValue and by assignment; all three must
    // fail alike and leave the node at 16.
    const struct {
        const char* what;
        uint32_t value;
        int error;
    } cases[] = {
        {"an enumerator the feature offers no entry for", AcquisitionMode_MultiFrame, GENICAM_ERR_ACCESS},
        {"the count", NUM_ACQUISITIONMODE, GENICAM_ERR_OUT_OF_RANGE},
        {"a larger value", 9999, GENICAM_ERR_OUT_OF_RANGE},
        {"all bits set (a negative 32-bit value)", 0xFFFFFFFFu, GENICAM_ERR_OUT_OF_RANGE},
        {"the top bit alone", 0x80000000u, GENICAM_ERR_OUT_OF_RANGE},
    };
    // Values at or above the count are out of range, including those with the top bit set, so no
    // bit pattern passes as an enumerator; MultiFrame is in range but has no entry, which is an
    // access error.
    for (const auto& c : cases) {
        auto value = static_cast<AcquisitionModeEnums>(c.value);
        EXPECT_EQ(ErrorOf([&] { mode.SetValue(value); }), c.error) << c.what;
        EXPECT_EQ(ErrorOf([&] { mode.SetValue(value, false); }), c.error) << c.what << ", unverified";
        EXPECT_EQ(ErrorOf([&] { mode = value; }), c.error) << c.what << ", assigned";
        // GetEntry answers null for all of these instead of throwing.
        EXPECT_EQ(mode.GetEntry(value), nullptr) << c.what;
        EXPECT_EQ(Plain("AcquisitionMode").GetIntValue(), 16) << c.what << ": the node keeps its value";
    }
    try {
        mode.SetValue(static_cast<AcquisitionModeEnums>(9999));
        FAIL() << "no exception";
    } catch (const Quorvane::Exception& e) {
        // The message names the value refused and the range of enumerator indices.
        EXPECT_NE(std::string(e.GetErrorMessage()).find("Enumeration value 9999 out of range (0 to 2)"),
                  std::string::npos)
            << e.GetErrorMessage();
    }
    // The node's value names an entry that E does not know.
    Plain("AcquisitionMode").FromString("Pulsed");
    // The node's current entry is Pulsed, a name E lacks, so converting the value to E is a
    // run-time error while the entry itself still reads.
    EXPECT_EQ(ErrorOf([&] { mode.GetValue(); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([&] { mode(); }), GENICAM_ERR_RUN_TIME);
    EXPECT_STREQ(mode.GetCurrentEntry()->GetSymbolic().c_str(), "Pulsed");
}

TEST_F(TypedEnumerations, AccessFollowsTheFeatureTheNodeIsBoundTo) {
    // TriggerMode's imposed RO carries over: reads work, a write is an access error and the node
    // keeps Off.
    CFeatureEnumerationT<TriggerModeEnums> readOnly(map.get());
    EXPECT_EQ(readOnly.GetAccessMode(), RO);
    EXPECT_EQ(readOnly.GetValue(), TriggerMode_Off);
    EXPECT_EQ(ErrorOf([&] { readOnly.SetValue(TriggerMode_On); }), GENICAM_ERR_ACCESS);
    EXPECT_EQ(Current("TriggerMode"), "Off");

    // Three ways of ending up with no enumeration node bound, each checked in the same way;
    // ExposureMode in kNodes is an Integer, so binding to it fails.
    const struct {
        const char* what;
        std::function<void(CFeatureEnumerationT<ExposureModeEnums>&)> bind;
    } unbound[] = {
        {"made without a node map", [](CFeatureEnumerationT<ExposureModeEnums>&) {}},
        {"bound to a map whose feature is no enumeration",
         [this](CFeatureEnumerationT<ExposureModeEnums>& n) { n.Bind(map.get()); }},
        {"let go of its map", [this](CFeatureEnumerationT<ExposureModeEnums>& n) {
             n.Bind(map.get());
             n.Bind(nullptr);
         }},
    };
    for (const auto& c : unbound) {
        // Made without a map, the node starts unbound.
        CFeatureEnumerationT<ExposureModeEnums> node;
        c.bind(node);
        // An unbound node reports NI, throws access errors on value and entry reads, and gives
        // null from GetEntry.
        EXPECT_EQ(node.GetAccessMode(), NI) << c.what;
        EXPECT_EQ(ErrorOf([&] { node.SetValue(ExposureMode_Timed); }), GENICAM_ERR_ACCESS) << c.what;
        EXPECT_EQ(ErrorOf([&] { node.GetValue(); }), GENICAM_ERR_ACCESS) << c.what;
        EXPECT_EQ(ErrorOf([&] { node.GetCurrentEntry(); }), GENICAM_ERR_ACCESS) << c.what;
        EXPECT_EQ(node.GetEntry(ExposureMode_Timed), nullptr) << c.what;
        // The range check comes before the binding check: the count is out of range even with no
        // node bound.
        EXPECT_EQ(ErrorOf([&] { node.SetValue(NUM_EXPOSUREMODE); }), GENICAM_ERR_OUT_OF_RANGE) << c.what;
    }
    // Binding later, and again to another map.
    CFeatureEnumerationT<AcquisitionModeEnums> later;
    // Bind may be called after construction and again later to move the node to another map.
    later.Bind(map.get());
    later.SetValue(AcquisitionMode_SingleFrame);
    auto other = Load(kNodes);
    later.Bind(other.get());
    // After rebinding, reads come from the second map, still at its default Continuous.
    EXPECT_EQ(later.GetValue(), AcquisitionMode_Continuous);
    EXPECT_EQ(Current("AcquisitionMode"), "SingleFrame") << "the first map keeps its value";
}

TEST_F(TypedEnumerations, EachEnumerationMapsItsOwnEntriesOfASharedFeature) {
    // The camera's and the transport layer's device type name the same feature
    // with different lists of entries.
    CFeatureEnumerationT<DeviceTypeEnums> camera(map.get());
    // Two enumeration types bound to one DeviceType node; each converts only the entry names it
    // knows.
    CFeatureEnumerationT<DeviceTypeEnum> transport(map.get());
    camera.SetValue(DeviceType_Peripheral);
    // Peripheral's entry value 13 reaches the node, and the transport enumeration, which lacks
    // that name, fails to read it below.
    EXPECT_EQ(Plain("DeviceType").GetIntValue(), 13);
    EXPECT_EQ(ErrorOf([&] { transport.GetValue(); }), GENICAM_ERR_RUN_TIME) << "Peripheral is no value of it";
    transport.SetValue(DeviceType_USB3Vision);
    EXPECT_EQ(Plain("DeviceType").GetIntValue(), 24);
    EXPECT_EQ(transport.GetValue(), DeviceType_USB3Vision);
    // CoaXPress is an enumerator of the transport type, but the description has no entry with that
    // name.
    EXPECT_EQ(ErrorOf([&] { transport.SetValue(DeviceType_CoaXPress); }), GENICAM_ERR_ACCESS);
    // The node now holds USB3Vision, a name the camera type lacks.
    EXPECT_EQ(ErrorOf([&] { camera.GetValue(); }), GENICAM_ERR_RUN_TIME);
    camera.SetValue(DeviceType_Transmitter);
    EXPECT_EQ(camera.GetValue(), DeviceType_Transmitter);
}

// Every value of an enumeration round-trips through a feature that offers all
// its entries, for enumerations of several sizes and both headers.
template <typename E>
void RoundTripEveryValue() {
    using Traits = FeatureEnumTraits<E>;
    // Builds a feature with one entry per named enumerator, entry i getting the value 1000 + 3 *
    // i, so values and indices differ: index 2 gets 1006.
    std::string nodes = std::string("<Enumeration Name=\"") + Traits::feature + "\">";
    // Enumerators whose name is empty get no entry, and the checks below skip them too.
    for (uint32_t i = 0; i < Traits::count; ++i)
        if (*Traits::entries[i])
            nodes += std::string("<EnumEntry Name=\"") + Traits::entries[i] + "\"><Value>" +
                     std::to_string(1000 + 3 * i) + "</Value></EnumEntry>";
    nodes += "<Value>1000</Value></Enumeration>";
    auto map = Load(nodes);
    CFeatureEnumerationT<E> node(map.get());
    auto& plain = *As<IEnumeration>(*map, Traits::feature);
    for (uint32_t i = 0; i < Traits::count; ++i) {
        if (!*Traits::entries[i]) continue;
        // Each enumerator is written and then checked through the plain node's value and symbolic
        // name, the typed read and GetEntry.
        node.SetValue(static_cast<E>(i));
        EXPECT_EQ(plain.GetIntValue(), 1000 + 3 * int64_t{i}) << Traits::feature << " " << i;
        EXPECT_STREQ(plain.GetCurrentEntry()->GetSymbolic().c_str(), Traits::entries[i]);
        EXPECT_EQ(static_cast<uint32_t>(node.GetValue()), i);
        EXPECT_EQ(node.GetEntry(static_cast<E>(i)), plain.GetEntryByName(Traits::entries[i]));
    }
    // The count, one past the last index, is refused as out of range.
    EXPECT_EQ(ErrorOf([&] { node.SetValue(static_cast<E>(Traits::count)); }), GENICAM_ERR_OUT_OF_RANGE);
}

// Enumerations of several sizes, from both the camera and the transport layer headers.
TEST(TypedEnumerationValues, EveryValueRoundTrips) {
    RoundTripEveryValue<LUTSelectorEnums>();
    RoundTripEveryValue<PixelFormatEnums>();
    RoundTripEveryValue<DeviceTapGeometryEnums>();
    RoundTripEveryValue<GevIEEE1588StatusEnums>();
    RoundTripEveryValue<CxpPoCxpStatusEnums>();
    RoundTripEveryValue<UserSetDefaultEnums>();
    RoundTripEveryValue<TLTypeEnum>();
    RoundTripEveryValue<GevCCPEnum>();
}

} // namespace
