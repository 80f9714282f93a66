// Values, limits, increments, access modes and text forms of nodes.
#include <cmath>
#include <functional>
#include "genapi_test_util.h"

using namespace genapi_test;
using Quorvane::GENICAM_ERR_ACCESS;
using Quorvane::GENICAM_ERR_INVALID_ARGUMENT;
using Quorvane::GENICAM_ERR_OUT_OF_RANGE;

namespace {

// Nodes with limits and increments, a list of valid values, lock, availability and implementation
// conditions taken from other nodes, a length limit, text representations, a formula and a maximum
// read from another node.
const char* kNodes = R"(
<Integer Name="Width"><Value>64</Value><Min>16</Min><Max>1024</Max><Inc>4</Inc><Unit>px</Unit></Integer>
<Integer Name="Listed"><Value>2</Value><Min>1</Min><Max>8</Max><ValidValueSet>1;2;4;8</ValidValueSet></Integer>
<Float Name="Exposure"><Value>100</Value><Min>10</Min><Max>1000</Max><Unit>us</Unit></Float>
<Float Name="Stepped"><Value>1</Value><Min>0</Min><Max>2</Max><Inc>0.5</Inc></Float>
<Enumeration Name="Auto"><EnumEntry Name="Off"><Value>0</Value></EnumEntry><EnumEntry Name="Continuous"><Value>2</Value></EnumEntry><Value>0</Value></Enumeration>
<Float Name="Locked"><Value>5</Value><pIsLocked>Auto</pIsLocked></Float>
<Boolean Name="Enable"><Value>false</Value></Boolean>
<Float Name="Gamma"><Value>1</Value><pIsAvailable>Enable</pIsAvailable></Float>
<Integer Name="Zero"><Value>0</Value></Integer>
<Integer Name="Gone"><Value>1</Value><pIsImplemented>Zero</pIsImplemented></Integer>
<String Name="Text"><Value>abc</Value><MaxLength>8</MaxLength></String>
<String Name="Fixed"><Value>ro</Value><ImposedAccessMode>RO</ImposedAccessMode></String>
<Command Name="Go"/>
<Integer Name="Address"><Value>3232235777</Value><Representation>IPV4Address</Representation></Integer>
<Integer Name="Mac"><Value>0x0A0B0C0D0E0F</Value><Representation>MACAddress</Representation></Integer>
<Integer Name="Hex"><Value>255</Value><Representation>HexNumber</Representation></Integer>
<IntSwissKnife Name="Area"><pVariable Name="W">Width</pVariable><pVariable Name="X">Zero</pVariable><Formula>W * 2 + (X = 0 ? 1 : 100)</Formula></IntSwissKnife>
<Integer Name="Limited"><Value>10</Value><Min>0</Min><pMax>Width</pMax></Integer>
)";

// Owns a freshly loaded map; it serves as the fixture's base and is also built alone, so each
// write case can start from a new map.
struct Maps {
    std::unique_ptr<NodeMap> map = Load(kNodes);
    template <class T>
    T& N(const char* name) {
        return *As<T>(*map, name);
    }
};

class Values : public ::testing::Test, public Maps {};

// One write case: its name, the action on a map, and the error code expected, 0 when the action
// must succeed.
struct SetCase {
    const char* what;
    std::function<void(Maps&)> action;
    int error;
};

TEST_F(Values, WritesAreCheckedAgainstLimitsIncrementsAndAccess) {
    // Width takes 100, which is 16 plus 21 steps of 4, but not 101; unverified writes skip the
    // increment check but not the maximum 1024; Limited's maximum is Width's 64, so 65 fails;
    // Stepped takes 1.5 but not 1.2 on its 0.5 grid; NaN is out of range.
    const SetCase cases[] = {
        {"integer on the grid", [](Maps& t) { t.N<IInteger>("Width").SetValue(100); }, 0},
        {"integer off the grid", [](Maps& t) { t.N<IInteger>("Width").SetValue(101); }, GENICAM_ERR_OUT_OF_RANGE},
        {"integer off the grid unverified", [](Maps& t) { t.N<IInteger>("Width").SetValue(101, false); }, 0},
        {"integer below the minimum", [](Maps& t) { t.N<IInteger>("Width").SetValue(12); }, GENICAM_ERR_OUT_OF_RANGE},
        {"integer above the maximum even unverified", [](Maps& t) { t.N<IInteger>("Width").SetValue(1028, false); }, GENICAM_ERR_OUT_OF_RANGE},
        {"integer in the list", [](Maps& t) { t.N<IInteger>("Listed").SetValue(4); }, 0},
        {"integer not in the list", [](Maps& t) { t.N<IInteger>("Listed").SetValue(3); }, GENICAM_ERR_OUT_OF_RANGE},
        {"integer limited by another node", [](Maps& t) { t.N<IInteger>("Limited").SetValue(65); }, GENICAM_ERR_OUT_OF_RANGE},
        {"float at the maximum", [](Maps& t) { t.N<IFloat>("Exposure").SetValue(1000); }, 0},
        {"float below the minimum", [](Maps& t) { t.N<IFloat>("Exposure").SetValue(5); }, GENICAM_ERR_OUT_OF_RANGE},
        {"float not a number", [](Maps& t) { t.N<IFloat>("Exposure").SetValue(NAN); }, GENICAM_ERR_OUT_OF_RANGE},
        {"float on its increment", [](Maps& t) { t.N<IFloat>("Stepped").SetValue(1.5); }, 0},
        {"float off its increment", [](Maps& t) { t.N<IFloat>("Stepped").SetValue(1.2); }, GENICAM_ERR_OUT_OF_RANGE},
        {"unlocked float", [](Maps& t) { t.N<IFloat>("Locked").SetValue(6); }, 0},
        {"locked float", [](Maps& t) { t.N<IEnumeration>("Auto").FromString("Continuous"); t.N<IFloat>("Locked").SetValue(6); }, GENICAM_ERR_ACCESS},
        {"locked float still reads", [](Maps& t) { t.N<IEnumeration>("Auto").SetIntValue(2); t.N<IFloat>("Locked").GetValue(); }, 0},
        {"unavailable float read", [](Maps& t) { t.N<IFloat>("Gamma").GetValue(); }, GENICAM_ERR_ACCESS},
        {"available float", [](Maps& t) { t.N<IBoolean>("Enable").SetValue(true); t.N<IFloat>("Gamma").SetValue(2); }, 0},
        {"unimplemented integer", [](Maps& t) { t.N<IInteger>("Gone").GetValue(); }, GENICAM_ERR_ACCESS},
        {"string too long", [](Maps& t) { t.N<IString>("Text").SetValue("abcdefghi"); }, GENICAM_ERR_OUT_OF_RANGE},
        {"string at its length", [](Maps& t) { t.N<IString>("Text").SetValue("abcdefgh"); }, 0},
        {"read-only string", [](Maps& t) { t.N<IString>("Fixed").SetValue("x"); }, GENICAM_ERR_ACCESS},
        {"command read as text", [](Maps& t) { t.N<IValue>("Go").ToString(); }, GENICAM_ERR_ACCESS},
        {"enumeration value without entry", [](Maps& t) { t.N<IEnumeration>("Auto").SetIntValue(7); }, GENICAM_ERR_OUT_OF_RANGE},
        {"enumeration unknown entry name", [](Maps& t) { t.N<IEnumeration>("Auto").FromString("Nope"); }, GENICAM_ERR_INVALID_ARGUMENT},
        {"computed node written", [](Maps& t) { t.N<IValue>("Area").FromString("5"); }, GENICAM_ERR_ACCESS},
        {"integer from text that is no number", [](Maps& t) { t.N<IValue>("Width").FromString("wide"); }, GENICAM_ERR_INVALID_ARGUMENT},
    };
    // Each case gets its own map, so state set by one case, such as an enabled Gamma or a locked
    // Locked, cannot reach the next.
    for (const SetCase& c : cases) {
        Maps fresh;
        EXPECT_EQ(ErrorOf([&] { c.action(fresh); }), c.error) << c.what;
    }
}

TEST_F(Values, AccessModesFollowConditionsAndImpositions) {
    EXPECT_EQ(N<INode>("Width").GetAccessMode(), RW);
    EXPECT_EQ(N<INode>("Fixed").GetAccessMode(), RO);
    EXPECT_EQ(N<INode>("Go").GetAccessMode(), WO);
    // A formula node reports RO.
    EXPECT_EQ(N<INode>("Area").GetAccessMode(), RO);
    // Gone's pIsImplemented is Zero, whose 0 gives NI; Gamma's pIsAvailable is Enable, false at
    // load, which gives NA until it is set.
    EXPECT_EQ(N<INode>("Gone").GetAccessMode(), NI);
    EXPECT_EQ(N<INode>("Gamma").GetAccessMode(), NA);
    N<IBoolean>("Enable").SetValue(true);
    EXPECT_EQ(N<INode>("Gamma").GetAccessMode(), RW);
    N<IEnumeration>("Auto").SetIntValue(2);
    // Auto at 2 is nonzero, which locks Locked to RO.
    EXPECT_EQ(N<INode>("Locked").GetAccessMode(), RO);
    // Imposing only ever restricts.
    N<INode>("Width").ImposeAccessMode(RO);
    EXPECT_EQ(N<INode>("Width").GetAccessMode(), RO);
    N<INode>("Width").ImposeAccessMode(RW);
    // Imposing RW after RO leaves RO, since an imposed mode can only narrow the current one.
    EXPECT_EQ(N<INode>("Width").GetAccessMode(), RO);
    N<INode>("Width").ImposeVisibility(Guru);
    EXPECT_EQ(N<INode>("Width").GetVisibility(), Guru);
    // An access mode value outside the enumeration and the undefined visibility are both refused
    // with an argument error.
    EXPECT_EQ(ErrorOf([&] { N<INode>("Width").ImposeAccessMode(static_cast<EAccessMode>(42)); }), GENICAM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { N<INode>("Width").ImposeVisibility(_UndefinedVisibility); }), GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Values, ReadsLimitsAndComputedValues) {
    IInteger& w = N<IInteger>("Width");
    EXPECT_EQ(w.GetValue(), 64);
    EXPECT_EQ(w.GetMin(), 16);
    EXPECT_EQ(w.GetMax(), 1024);
    EXPECT_EQ(w.GetInc(), 4);
    EXPECT_EQ(w.GetIncMode(), fixedIncrement);
    EXPECT_STREQ(w.GetUnit().c_str(), "px");
    // X reads Zero's 0, so the formula takes the 1 branch: 64 * 2 + 1 = 129.
    EXPECT_EQ(N<IInteger>("Area").GetValue(), 64 * 2 + 1);
    w.SetValue(128);
    EXPECT_EQ(N<IInteger>("Area").GetValue(), 257) << "computed nodes follow their variables";
    // Limited's pMax follows Width, now 128.
    EXPECT_EQ(N<IInteger>("Limited").GetMax(), 128);
    // Imposing a maximum of 512 makes 516 fail, although it lies on Width's grid of 4.
    w.ImposeMax(512);
    EXPECT_EQ(w.GetMax(), 512);
    EXPECT_EQ(ErrorOf([&] { w.SetValue(516); }), GENICAM_ERR_OUT_OF_RANGE);

    IInteger& listed = N<IInteger>("Listed");
    EXPECT_EQ(listed.GetIncMode(), listIncrement);
    // With a maximum of 4 imposed, the bounded list is 1, 2 and 4, while the unbounded list keeps
    // all four values.
    listed.ImposeMax(4);
    int64_autovector_t bounded = listed.GetListOfValidValues(true), all = listed.GetListOfValidValues(false);
    ASSERT_EQ(bounded.size(), 3u);
    EXPECT_EQ(bounded[2], 4);
    EXPECT_EQ(all.size(), 4u);
    // Indexing the autovector past its size throws out of range.
    EXPECT_EQ(ErrorOf([&] { (void)bounded[3]; }), GENICAM_ERR_OUT_OF_RANGE);

    IFloat& e = N<IFloat>("Exposure");
    // A float without Inc reports no increment and noIncrement.
    EXPECT_FALSE(e.HasInc());
    EXPECT_EQ(e.GetIncMode(), noIncrement);
    EXPECT_TRUE(N<IFloat>("Stepped").HasInc());
    EXPECT_DOUBLE_EQ(N<IFloat>("Stepped").GetInc(), 0.5);
}

TEST_F(Values, TextFormsFollowTheRepresentation) {
    struct {
        const char* node;
        const char* text;
    } cases[] = {{"Address", "192.168.1.1"}, {"Mac", "0A:0B:0C:0D:0E:0F"}, {"Hex", "0xFF"}, {"Width", "64"},
                 {"Auto", "Off"},           {"Enable", "0"},              {"Text", "abc"}};
    // Each representation has its own text form: dotted IPv4, colon-separated MAC, 0x hex,
    // decimal, the enumeration's symbolic name and a boolean as 0.
    for (auto& c : cases) EXPECT_STREQ(N<IValue>(c.node).ToString().c_str(), c.text) << c.node;
    // The text forms read back into the same values.
    N<IValue>("Address").FromString("10.0.0.2");
    EXPECT_EQ(N<IInteger>("Address").GetValue(), 0x0A000002);
    N<IValue>("Mac").FromString("00:11:22:33:44:55");
    EXPECT_EQ(N<IInteger>("Mac").GetValue(), 0x001122334455);
    N<IValue>("Hex").FromString("0x10");
    EXPECT_EQ(N<IInteger>("Hex").GetValue(), 16);
    // A boolean also takes the text true.
    N<IValue>("Enable").FromString("true");
    EXPECT_TRUE(N<IBoolean>("Enable").GetValue());
    // An octet above 255 is refused as no IPv4 address, with an argument error.
    EXPECT_EQ(ErrorOf([&] { N<IValue>("Address").FromString("10.0.0.300"); }), GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Values, EnumerationsAndEntries) {
    IEnumeration& e = N<IEnumeration>("Auto");
    NodeList_t entries;
    e.GetEntries(entries);
    ASSERT_EQ(entries.size(), 2u);
    // Entry node names are EnumEntry_, then the enumeration's name, then the symbolic name, joined
    // by underscores.
    EXPECT_STREQ(entries[1]->GetName().c_str(), "EnumEntry_Auto_Continuous");
    IEnumEntry* cont = e.GetEntryByName("Continuous");
    ASSERT_NE(cont, nullptr);
    EXPECT_EQ(cont->GetValue(), 2);
    EXPECT_STREQ(cont->GetSymbolic().c_str(), "Continuous");
    // GetEntry looks an entry up by its value; no entry has the value 1.
    EXPECT_EQ(e.GetEntry(2), cont);
    EXPECT_EQ(e.GetEntry(1), nullptr);
    EXPECT_EQ(e.GetEntryByName("Nope"), nullptr);
    // Assigning a string selects an entry by its symbolic name.
    e = "Continuous";
    EXPECT_EQ(e.GetIntValue(), 2);
    EXPECT_EQ(e.GetCurrentEntry(), cont);
    EXPECT_STREQ((*e).c_str(), "Continuous");
    StringList_t symbolics;
    e.GetSymbolics(symbolics);
    EXPECT_EQ(symbolics.size(), 2u);
}

TEST_F(Values, NodeDescriptionAndLinks) {
    INode& locked = N<INode>("Locked");
    NodeList_t children, parents;
    // Locked's only child is Auto, its pIsLocked node, and Auto lists Locked among its parents.
    locked.GetChildren(children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_STREQ(children[0]->GetName().c_str(), "Auto");
    N<INode>("Auto").GetParents(parents);
    bool found = false;
    for (size_t i = 0; i < parents.size(); ++i) found |= parents[i] == &locked;
    EXPECT_TRUE(found);
    EXPECT_EQ(locked.GetNodeMap(), static_cast<INodeMap*>(map.get()));
    // Comparing a node with 0 tests for null; comparing with any other number is a logical error.
    EXPECT_FALSE(locked == 0);
    EXPECT_TRUE(locked != 0);
    EXPECT_EQ(ErrorOf([&] { (void)(locked == 1); }), Quorvane::GENICAM_ERR_LOGICAL);
    // GetName(true) prefixes the name with the Cust namespace.
    EXPECT_STREQ(N<INode>("Width").GetName(true).c_str(), "Cust::Width");
    Quorvane::GenICam::gcstring_vector names;
    N<INode>("Width").GetPropertyNames(names);
    EXPECT_GE(names.size(), 4u);
    Quorvane::GenICam::gcstring value, attrs;
    // GetProperty returns the text of a description element, such as Inc's 4, and false for a
    // property the node lacks.
    EXPECT_TRUE(N<INode>("Width").GetProperty("Inc", value, attrs));
    EXPECT_STREQ(value.c_str(), "4");
    EXPECT_FALSE(N<INode>("Width").GetProperty("Nope", value, attrs));
    EXPECT_EQ(N<INode>("Width").GetPrincipalInterfaceType(), intfIInteger);
    EXPECT_EQ(N<INode>("Go").GetPrincipalInterfaceType(), intfICommand);
}

TEST_F(Values, CommandsRunTheirHandlerAndComplete) {
    int runs = 0;
    // SetCommandHandler attaches a callable that runs on Execute and on operator(); naming a node
    // that is no command is refused with an argument error.
    Sdk::SetCommandHandler(*map, "Go", [&] { ++runs; });
    ICommand& go = N<ICommand>("Go");
    go.Execute();
    go();
    EXPECT_EQ(runs, 2);
    // After the handler has returned, the command reports done.
    EXPECT_TRUE(go.IsDone());
    EXPECT_EQ(ErrorOf([&] { Sdk::SetCommandHandler(*map, "Width", [] {}); }), GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Values, SdkFeatureAccessSkipsAccessModesButKeepsRanges) {
    // Sdk::Feature reaches a node by name without access checks, so the RO Fixed string can be
    // written.
    Sdk::Feature fixed = Sdk::FindFeature(*map, "Fixed");
    ASSERT_TRUE(fixed);
    fixed.SetString("written by the SDK");
    EXPECT_STREQ(N<IString>("Fixed").GetValue().c_str(), "written by the SDK");
    Sdk::Feature width = Sdk::FindFeature(*map, "Width");
    width.SetInt(256);
    EXPECT_EQ(width.GetInt(), 256);
    // Ranges still hold: 2048 is above Width's maximum of 1024.
    EXPECT_EQ(ErrorOf([&] { width.SetInt(2048); }), GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(Sdk::FindFeature(*map, "Auto").GetString(), "Off");
    EXPECT_DOUBLE_EQ(Sdk::FindFeature(*map, "Exposure").GetFloat(), 100.0);
    // A Feature for a name the map lacks tests false.
    EXPECT_FALSE(Sdk::FindFeature(*map, "Nope"));
    // A feature outliving its map refuses instead of crashing.
    map.reset();
    // Once its map is destroyed, the Feature throws an access error.
    EXPECT_EQ(ErrorOf([&] { width.GetInt(); }), GENICAM_ERR_ACCESS);
}

TEST(GenApiHelpers, CombineVisibilityAndEnumerationTexts) {
    const struct {
        EAccessMode a, b, result;
    } combos[] = {{RO, WO, NA}, {WO, RO, NA}, {RW, RO, RO}, {NI, NA, NI}, {RW, RW, RW}, {RW, _CycleDetectAccesMode, RW}};
    // Combine gives the narrower of two modes: RO with WO is NA, NI with NA is NI, and the
    // cycle-detect mode leaves RW as it is.
    for (auto& c : combos) EXPECT_EQ(Combine(c.a, c.b), c.result) << c.a << "," << c.b;
    // IsVisible is true when the first visibility falls within the level given second: Beginner
    // within Expert, but not Guru.
    EXPECT_TRUE(IsVisible(Beginner, Expert));
    EXPECT_FALSE(IsVisible(Guru, Expert));
    EXPECT_TRUE(IsAvailable(static_cast<EAccessMode>(-1)));
    EXPECT_FALSE(IsReadable(static_cast<EAccessMode>(5)));
    EXPECT_STREQ(EAccessModeClass::ToString(RO).c_str(), "RO");
    EVisibility v = Beginner;
    // FromString sets the output and returns true for a known name, returns false for an unknown
    // one, and throws an argument error for a null output.
    EXPECT_TRUE(EVisibilityClass::FromString("Guru", &v));
    EXPECT_EQ(v, Guru);
    EXPECT_FALSE(EVisibilityClass::FromString("Nobody", &v));
    EXPECT_EQ(ErrorOf([] { EVisibilityClass::FromString("Guru", nullptr); }), GENICAM_ERR_INVALID_ARGUMENT);
    Quorvane::GenICam::gcstring text;
    ECachingMode c = WriteAround;
    // ECachingModeClass::ToString writes the name of the mode pointed to into the given string.
    ECachingModeClass::ToString(text, &c);
    EXPECT_STREQ(text.c_str(), "WriteAround");
}

} // namespace
