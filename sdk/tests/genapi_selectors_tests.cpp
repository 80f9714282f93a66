// Selectors and selected features, selector sets, typed enumerations, node
// references, node pointers and feature bags, on the simulated camera's node map.
#include <sstream>
#include "Quorvane/CameraDefs.h"
#include "genapi_test_util.h"

using namespace genapi_test;
using namespace Quorvane;

namespace {

// Fixture that gives each test a freshly loaded simulated camera node map over its own in-memory
// port, so values written in one test never reach another.
class Camera : public ::testing::Test {
protected:
    MemoryPort port;
    // The map is loaded with the port's address, so the port must be declared before the map:
    // members are built in declaration order.
    std::unique_ptr<NodeMap> map{Sdk::LoadNodeMap(Sdk::kCameraDescription, &port)};
    template <class T>
    T& N(const char* name) {
        // As records a missing node or a wrong interface as a test failure and returns null, so
        // dereferencing it here then crashes the test; call N only with names and interfaces the
        // camera description has.
        return *As<T>(*map, name);
    }
    std::vector<std::string> Names(const FeatureList_t& list) {
        std::vector<std::string> out;
        // Names are copied in list order, so the comparisons below also check the order in which
        // the SDK reports features.
        for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i]->GetName().c_str());
        return out;
    }
};

TEST_F(Camera, SelectorsKnowWhatTheySelectAndSelectedFeaturesKeepOneValuePerSetting) {
    EXPECT_TRUE(N<INode>("TriggerSelector").IsSelector());
    EXPECT_FALSE(N<INode>("TriggerMode").IsSelector());
    FeatureList_t selected, selecting;
    N<INode>("TriggerSelector").GetSelectedFeatures(selected);
    // The selected features come back in the description's order; adding a trigger feature there
    // changes this expectation.
    EXPECT_EQ(Names(selected), (std::vector<std::string>{"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerSoftware", "TriggerDelay",
                                                       "TriggerOverlap", "TriggerDivider", "TriggerMultiplier"}));
    // The link also reads in reverse: a selected feature names the selector it depends on.
    N<INode>("TriggerMode").GetSelectingFeatures(selecting);
    EXPECT_EQ(Names(selecting), (std::vector<std::string>{"TriggerSelector"}));

    IEnumeration& selector = N<IEnumeration>("TriggerSelector");
    IValue& mode = N<IValue>("TriggerMode");
    int modeChanges = 0;
    // Counts every change callback on TriggerMode, whether it comes from a write to TriggerMode or
    // from a change of its selector.
    Register(&mode, [&](INode*) { ++modeChanges; });
    selector.FromString("FrameStart");
    mode.FromString("On");
    // Each selector setting keeps its own TriggerMode value: AcquisitionStart shows its own Off,
    // and switching back to FrameStart brings back the On written under it.
    selector.FromString("AcquisitionStart");
    EXPECT_STREQ(mode.ToString().c_str(), "Off");
    selector.FromString("FrameStart");
    EXPECT_STREQ(mode.ToString().c_str(), "On");
    EXPECT_EQ(modeChanges, 4) << "its own write and three of its selector";

    // Indexed defaults: the image chunk is enabled, the others are not.
    IEnumeration& chunk = N<IEnumeration>("ChunkSelector");
    // ChunkEnable keeps one value per ChunkSelector setting, and its defaults differ by setting.
    chunk.FromString("Image");
    EXPECT_TRUE(N<IBoolean>("ChunkEnable").GetValue());
    chunk.FromString("Gain");
    EXPECT_FALSE(N<IBoolean>("ChunkEnable").GetValue());

    // Availability that depends on the selector: the default set cannot be saved.
    N<IEnumeration>("UserSetSelector").FromString("Default");
    // The access mode is worked out again from the current selector value on each query, so the
    // same node reports NA under Default and WO under UserSet1.
    EXPECT_EQ(N<INode>("UserSetSave").GetAccessMode(), NA);
    N<IEnumeration>("UserSetSelector").FromString("UserSet1");
    EXPECT_EQ(N<INode>("UserSetSave").GetAccessMode(), WO);
}

TEST_F(Camera, SelectorSetsWalkEveryCombinationAndRestore) {
    // Starting on Counter1 lets the check after Restore show that the set returns to where it
    // began, not to its first combination.
    N<IEnumeration>("CounterSelector").FromString("Counter1");
    // The set collects the selectors of CounterValue, which here is CounterSelector alone.
    CSelectorSet set(&N<INode>("CounterValue"));
    EXPECT_FALSE(set.IsEmpty());
    std::vector<std::string> seen;
    // SetFirst moves the selectors to their first combination and SetNext to the next, each
    // returning false once none is left; the loop writes 10 under Counter0 and 20 under Counter1.
    for (bool more = set.SetFirst(); more; more = set.SetNext()) {
        seen.push_back(set.ToString().c_str());
        N<IInteger>("CounterValue").SetValue(static_cast<int64_t>(seen.size()) * 10);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"CounterSelector=Counter0", "CounterSelector=Counter1"}));
    // Restore puts back Counter1, the value current when the set was made, and CounterValue under
    // it reads the 20 written on the second pass.
    set.Restore();
    EXPECT_STREQ(N<IValue>("CounterSelector").ToString().c_str(), "Counter1");
    EXPECT_EQ(N<IInteger>("CounterValue").GetValue(), 20);
    FeatureList_t list;
    set.GetSelectorList(list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"CounterSelector"}));
    // Width has no selector, so its set is empty; a null node is refused with an argument error
    // instead of giving an empty set.
    EXPECT_TRUE(CSelectorSet(&N<INode>("Width")).IsEmpty());
    EXPECT_EQ(ErrorOf([] { CSelectorSet empty(nullptr); }), GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Camera, TypedEnumerationsMapTheirValuesToEntriesByName) {
    using Traits = FeatureEnumTraits<PixelFormatEnums>;
    // The typed reference starts bound to no node: it is given the entry names first and the node
    // later.
    CEnumerationTRef<PixelFormatEnums> pixelFormat;
    // Traits::entries holds one name per enumerator index; once bound, the reference finds the
    // node's entries through these names.
    pixelFormat.SetEnumReferences(Traits::entries, static_cast<int>(Traits::count));
    EXPECT_EQ(pixelFormat.GetAccessMode(), NI) << "no node referred to yet";
    EXPECT_EQ(ErrorOf([&] { pixelFormat.SetValue(PixelFormat_Mono16); }), GENICAM_ERR_ACCESS);
    // Binding to the PixelFormat node makes enumerator writes reach the node map.
    pixelFormat.SetReference(map->GetNode(Traits::feature));
    pixelFormat.SetValue(PixelFormat_Mono16);
    // The node receives the integer value of the entry named Mono16, not the enumerator's index.
    EXPECT_EQ(N<IEnumeration>("PixelFormat").GetIntValue(), 0x01100007);
    EXPECT_EQ(pixelFormat.GetValue(), PixelFormat_Mono16);
    EXPECT_EQ(pixelFormat(), PixelFormat_Mono16);
    ASSERT_NE(pixelFormat.GetEntry(PixelFormat_BayerRG8), nullptr);
    EXPECT_STREQ(pixelFormat.GetEntry(PixelFormat_BayerRG8)->GetSymbolic().c_str(), "BayerRG8");
    EXPECT_EQ(pixelFormat.GetEntry(PixelFormat_YUV422Packed), nullptr) << "the camera does not offer it";
    // An enumerator whose name the camera has no entry for is an access error, while a number
    // outside the enumeration altogether is out of range.
    EXPECT_EQ(ErrorOf([&] { pixelFormat.SetValue(PixelFormat_YUV422Packed); }), GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { pixelFormat.SetValue(static_cast<PixelFormatEnums>(9999)); }), GENICAM_ERR_OUT_OF_RANGE);
    // The typed node serves as the plain interfaces too.
    IEnumeration& plain = pixelFormat;
    // Dereferencing through IEnumeration gives the symbolic name of the current entry.
    EXPECT_STREQ((*plain).c_str(), "Mono16");
    // The untyped GetEntry takes an entry's integer value and returns the same entry object the
    // node map gives for Mono8.
    EXPECT_EQ(plain.GetEntry(0x01080001), N<IEnumeration>("PixelFormat").GetEntryByName("Mono8"));
    int hits = 0;
    // The callback is registered through the typed interface, yet a change made through the node
    // map's own PixelFormat node fires it once.
    Register(static_cast<IEnumerationT<PixelFormatEnums>*>(&pixelFormat), [&](INode*) { ++hits; });
    N<IEnumeration>("PixelFormat").FromString("Mono8");
    EXPECT_EQ(hits, 1) << "callbacks on a reference fire with the node";
}

TEST_F(Camera, ReferenceNodesForwardToTheNodeTheyReferTo) {
    // A reference node made on its own reports NI and throws an access error on reads until
    // SetReference binds it.
    FloatNode exposure;
    EXPECT_EQ(exposure.GetAccessMode(), NI);
    EXPECT_EQ(ErrorOf([&] { exposure.GetValue(); }), GENICAM_ERR_ACCESS);
    exposure.SetReference(map->GetNode("ExposureTime"));
    exposure.SetValue(2000);
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTime").GetValue(), 2000);
    // Properties such as the unit also come from the referred node.
    EXPECT_STREQ(exposure.GetUnit().c_str(), "us");
    IntegerNode wrongKind;
    // A reference refuses a node of another kind: an integer reference bound to the float
    // ExposureTime stays NI.
    wrongKind.SetReference(map->GetNode("ExposureTime"));
    EXPECT_EQ(wrongKind.GetAccessMode(), NI) << "a float node is no integer";
    // The node map's own nodes keep what they are.
    EXPECT_EQ(ErrorOf([&] { dynamic_cast<Node&>(N<INode>("Width")).SetReference(map->GetNode("Height")); }), GENICAM_ERR_ACCESS);
    // Binding null detaches the reference again.
    exposure.SetReference(nullptr);
    EXPECT_EQ(exposure.GetAccessMode(), NI);
}

TEST_F(Camera, NodePointersTestTheirNodeAndThrowWithFixedTexts) {
    CIntegerPtr empty;
    // A default-built pointer holds no node; IsReadable answers false for it instead of throwing.
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(IsReadable(empty));
    // Each case uses the empty pointer in one way and gives the line and function name that the
    // thrown exception must report.
    const struct {
        std::function<void()> use;
        int line;
        const char* function;
    } cases[] = {
        {[&] { empty->GetValue(); }, 160, "operator->"},
        {[&] { (void)*empty; }, 126, "operator*"},
        {[&] { (void)empty(); }, 143, "operator()"},
        {[&] { (void)(empty == 1); }, 209, "operator=="},
        {[&] { (void)(empty != 1); }, 259, "operator!="},
        {[&] { (void)(empty != 1L); }, 242, "operator!="},
    };
    // Every use must throw a logical error whose file, line and function name match the case
    // exactly; a use that returns records a failure.
    for (auto& c : cases) {
        try {
            c.use();
            ADD_FAILURE() << c.function << " did not throw";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetError(), GENICAM_ERR_LOGICAL);
            EXPECT_EQ(e.GetLineNumber(), c.line);
            EXPECT_STREQ(e.GetFunctionName(), c.function);
            EXPECT_STREQ(e.GetFileName(), "../../include/QuorGenApi/Pointer");
        }
    }
    // Comparing with 0 is a null test and does not throw, unlike the comparisons with other
    // numbers above.
    EXPECT_TRUE(empty == 0);
    CIntegerPtr width(map->GetNode("Width"));
    EXPECT_TRUE(IsWritable(width));
    EXPECT_EQ(width->GetValue(), 1280);
    // A typed pointer takes only nodes of its interface: ExposureTime is a float, so the integer
    // pointer stays invalid while the base pointer holds it.
    EXPECT_FALSE(CIntegerPtr(map->GetNode("ExposureTime")).IsValid());
    EXPECT_TRUE(CBasePtr(map->GetNode("ExposureTime")).IsValid());
    EXPECT_TRUE(CNodeMapDynPtr(map.get()).IsValid()) << "the SDK's node maps are dynamic";
    NodeMap plain;
    // A default-built NodeMap is not taken by the dynamic node map pointer, yet the device info
    // pointer does take it.
    EXPECT_FALSE(CNodeMapDynPtr(&plain).IsValid());
    EXPECT_TRUE(CDeviceInfoPtr(&plain).IsValid());
}

TEST_F(Camera, FloatPointersFindTheirCastAlias) {
    // Scaled reads its value from the integer Raw and names Raw as its cast alias; Alone has
    // neither.
    std::unique_ptr<NodeMap> m = Load(R"(
<Integer Name="Raw"><Value>3</Value></Integer>
<Float Name="Scaled"><pValue>Raw</pValue><pCastAlias>Raw</pCastAlias></Float>
<Float Name="Alone"><Value>1</Value></Float>)");
    CFloatPtr scaled(m->GetNode("Scaled"));
    // GetIntAlias resolves pCastAlias to Raw's integer interface; GetEnumAlias is null because Raw
    // is not an enumeration.
    EXPECT_EQ(scaled.GetIntAlias(), dynamic_cast<IInteger*>(m->GetNode("Raw")));
    EXPECT_EQ(scaled.GetEnumAlias(), nullptr);
    EXPECT_EQ(CFloatPtr(m->GetNode("Alone")).GetIntAlias(), nullptr);
    // The float node itself gives the same alias as the pointer.
    EXPECT_EQ(dynamic_cast<FloatNode*>(m->GetNode("Scaled"))->GetIntAlias(), dynamic_cast<IInteger*>(m->GetNode("Raw")));
    // Raw's integer 3 reads through Scaled as the float 3.0.
    EXPECT_DOUBLE_EQ(scaled->GetValue(), 3.0);
}

TEST_F(Camera, FeatureBagsStoreAndRestoreTheStreamableFeatures) {
    N<IInteger>("Width").SetValue(640);
    N<IInteger>("OffsetX").SetValue(64);
    N<IFloat>("ExposureTime").SetValue(1234.5);
    N<IEnumeration>("TriggerSelector").FromString("AcquisitionStart");
    N<IValue>("TriggerMode").FromString("On");
    N<IEnumeration>("TriggerSelector").FromString("FrameStart");
    N<IString>("DeviceUserID").SetValue("left");
    CFeatureBag bag;
    // StoreToBag returns the count of features it wrote; the camera has more than 20 streamable
    // ones.
    int64_t stored = bag.StoreToBag(map.get());
    EXPECT_GT(stored, 20);

    // Change everything, including an order the bag has to cope with.
    N<IInteger>("OffsetX").SetValue(0);
    N<IInteger>("Width").SetValue(1280);
    N<IFloat>("ExposureTime").SetValue(50);
    N<IEnumeration>("TriggerSelector").FromString("AcquisitionStart");
    N<IValue>("TriggerMode").FromString("Off");
    N<IString>("DeviceUserID").SetValue("right");

    gcstring_vector errors;
    // With an error list given, LoadFromBag returns false and records messages on failure; the
    // first message explains a failing expectation.
    EXPECT_TRUE(bag.LoadFromBag(map.get(), true, &errors)) << (errors.size() ? errors[0].c_str() : "");
    EXPECT_EQ(N<IInteger>("Width").GetValue(), 640);
    EXPECT_EQ(N<IInteger>("OffsetX").GetValue(), 64);
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTime").GetValue(), 1234.5);
    EXPECT_STREQ(N<IString>("DeviceUserID").GetValue().c_str(), "left");
    EXPECT_STREQ(N<IValue>("TriggerSelector").ToString().c_str(), "FrameStart");   // where it was when stored
    // Storing the restored map again gives the same count and an equal bag, so every stored value
    // came back, including TriggerMode's On under AcquisitionStart checked below.
    CFeatureBag loaded;
    EXPECT_EQ(loaded.StoreToBag(map.get()), stored);
    EXPECT_TRUE(loaded == bag);
    N<IEnumeration>("TriggerSelector").FromString("AcquisitionStart");
    EXPECT_STREQ(N<IValue>("TriggerMode").ToString().c_str(), "On");

    // The text form reads back into an equal bag.
    std::stringstream text;
    // operator<< writes the text form and operator>> reads it back into a bag equal to the
    // original.
    text << bag;
    CFeatureBag copy;
    text >> copy;
    EXPECT_TRUE(copy == bag);
    CFeatureBag limited;
    // The second argument caps how many features are stored: here 3, which makes the bag unequal
    // to the full one.
    EXPECT_EQ(limited.StoreToBag(map.get(), 3), 3);
    EXPECT_FALSE(limited == bag);
    // A null node map is refused with an argument error.
    EXPECT_EQ(ErrorOf([&] { bag.StoreToBag(nullptr); }), GENICAM_ERR_INVALID_ARGUMENT);

    // The text holds one feature per line, the name and value separated by a tab: one value
    // outside Width's range and one name the map lacks.
    std::stringstream broken("Width\t99999\nNoSuchNode\t1\n");
    CFeatureBag bad;
    broken >> bad;
    errors.clear();
    EXPECT_FALSE(bad.LoadFromBag(map.get(), true, &errors));
    // Each failure gives its own message, so loading goes on past the first one.
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(Camera, FeatureBagsRetryAValueUnderTheSelectorSettingItWasStoredUnder) {
    // Val's limit is written after Val: the first write of A's value fails and
    // is retried at the end, when the bag has left the selector at B.
    std::unique_ptr<NodeMap> m = Load(R"(
<Enumeration Name="Sel"><EnumEntry Name="A"><Value>0</Value></EnumEntry><EnumEntry Name="B"><Value>1</Value></EnumEntry>
<Value>0</Value><pSelected>Val</pSelected></Enumeration>
<Integer Name="Limit"><Value>10</Value><Min>0</Min><Max>1000</Max></Integer>
<Integer Name="Val"><pIndex>Sel</pIndex><Value>0</Value><Min>0</Min><pMax>Limit</pMax></Integer>)");
    // Val 50 under A fails while Limit is still 10; once Limit reads 100, the retry selects A
    // again for the write and then returns the selector to B.
    std::stringstream text("Sel\tA\nVal\t50\nSel\tB\nVal\t5\nLimit\t100\n");
    CFeatureBag bag;
    text >> bag;
    gcstring_vector errors;
    EXPECT_TRUE(bag.LoadFromBag(m.get(), true, &errors)) << (errors.size() ? errors[0].c_str() : "");
    auto sel = dynamic_cast<IValue*>(m->GetNode("Sel"));
    auto val = dynamic_cast<IInteger*>(m->GetNode("Val"));
    // Sel ends at B, the last setting the text gave, with Val at 5 there; under A, Val holds the
    // retried 50.
    EXPECT_STREQ(sel->ToString().c_str(), "B");
    EXPECT_EQ(val->GetValue(), 5);
    sel->FromString("A");
    EXPECT_EQ(val->GetValue(), 50);
}

} // namespace
