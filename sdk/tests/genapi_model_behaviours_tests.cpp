// Behaviours of the node model that other tests pass over: operator precedence
// in formulas, the limits of a formula's variables, invalidation of every
// dependent after a write, converters of decreasing slope, and descriptions
// holding '&' written out and read back.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include "genapi_test_util.h"

using namespace genapi_test;

namespace {

// Shifts bind looser than + and -, tighter than comparisons; in 64-bit
// integer and in double evaluation alike.
TEST(ModelFormulas, ShiftsBindLooserThanAdditionInBothArithmetics) {
    // One formula and the value that both the integer and the float evaluation must give.
    struct Case {
        const char* formula;
        int64_t value;
    };
    // For example, "1 << 2 + 1" is 1 << 3 = 8, "256 >> 2 - 1 >> 1" is (256 >> 1) >> 1 = 64, and "1
    // << 2 < 5" is 4 < 5 = 1.
    const Case cases[] = {
        {"1 << 2 + 1", 8},      {"1 + 2 << 1", 6},   {"64 >> 1 + 1", 16}, {"2 - 1 << 3", 8},
        {"1 << 3 - 1", 4},      {"1 << 2 < 5", 1},   {"2 + 3 * 4", 14},   {"(1 << 2) + 1", 5},
        {"256 >> 2 - 1 >> 1", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        std::string text;  // the formula as XML text
        // '<' and '>' are written as &lt; and &gt; so that the formula survives as XML text.
        for (const char* p = c.formula; *p; ++p) text += *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : std::string(1, *p);
        auto map = Load("<IntSwissKnife Name=\"I\"><Formula>" + text + "</Formula></IntSwissKnife>"
                        "<SwissKnife Name=\"F\"><Formula>" + text + "</Formula></SwissKnife>");
        EXPECT_EQ(As<IInteger>(*map, "I")->GetValue(), c.value);
        EXPECT_DOUBLE_EQ(As<IFloat>(*map, "F")->GetValue(), static_cast<double>(c.value));
    }
}

// A variable's .Min, .Max and .Inc are what the node reports through GetMin,
// GetMax and GetInc, limits taken from other nodes and imposed ones included.
TEST(ModelFormulas, VariableLimitsAreTheLimitsTheNodeReports) {
    auto map = Load(R"(
<Integer Name="Top"><Value>640</Value></Integer>
<Integer Name="W"><Value>320</Value><Min>16</Min><pMax>Top</pMax><Inc>16</Inc></Integer>
<Float Name="G"><Value>1.5</Value><Min>-2.5</Min><Max>7.25</Max><Inc>0.25</Inc></Float>
<IntSwissKnife Name="Room"><pVariable Name="W">W</pVariable><Formula>W.Max - W</Formula></IntSwissKnife>
<IntSwissKnife Name="Floor"><pVariable Name="W">W</pVariable><Formula>W - W.Min</Formula></IntSwissKnife>
<IntSwissKnife Name="Step"><pVariable Name="W">W</pVariable><Formula>W.Inc</Formula></IntSwissKnife>
<IntSwissKnife Name="Value"><pVariable Name="W">W</pVariable><Formula>W.Value</Formula></IntSwissKnife>
<SwissKnife Name="RoomF"><pVariable Name="W">W</pVariable><Formula>W.Max - W</Formula></SwissKnife>
<SwissKnife Name="Span"><pVariable Name="G">G</pVariable><Formula>G.Max - G.Min</Formula></SwissKnife>
<SwissKnife Name="GStep"><pVariable Name="G">G</pVariable><Formula>G.Inc</Formula></SwissKnife>
<SwissKnife Name="GAbove"><pVariable Name="G">G</pVariable><Formula>G - G.Min</Formula></SwissKnife>
)");
    IInteger& w = *As<IInteger>(*map, "W");
    IFloat& g = *As<IFloat>(*map, "G");
    auto value = [&](const char* name) { return As<IInteger>(*map, name)->GetValue(); };
    auto real = [&](const char* name) { return As<IFloat>(*map, name)->GetValue(); };
    // Compares each formula with the node's own limits; it is rerun after every change to Top, the
    // imposed limits or the value.
    auto check = [&] {
        EXPECT_EQ(value("Room"), w.GetMax() - w.GetValue());
        EXPECT_EQ(value("Floor"), w.GetValue() - w.GetMin());
        EXPECT_EQ(value("Step"), w.GetInc());
        EXPECT_EQ(value("Value"), w.GetValue());
        EXPECT_DOUBLE_EQ(real("RoomF"), static_cast<double>(w.GetMax() - w.GetValue()));
    };
    check();
    // With Max 640 from Top, Value 320, Min 16 and Inc 16: Room = 640 - 320 = 320, Floor = 320 -
    // 16 = 304, Step = 16.
    EXPECT_EQ(value("Room"), 320);
    EXPECT_EQ(value("Floor"), 304);
    EXPECT_EQ(value("Step"), 16);
    As<IInteger>(*map, "Top")->SetValue(1024);  // the maximum taken from another node follows it
    check();
    // 1024 - 320 = 704.
    EXPECT_EQ(value("Room"), 704);
    // The imposed maximum of 480 is below Top's 1024, so Room becomes 480 - 320 = 160.
    w.ImposeMax(480);
    check();
    EXPECT_EQ(value("Room"), 160);
    // With the imposed minimum of 64 and the value 128, Floor = 128 - 64 = 64.
    w.ImposeMin(64);
    w.SetValue(128);
    check();
    EXPECT_EQ(value("Floor"), 64);

    // Span = 7.25 - (-2.5) = 9.75, GStep = 0.25, and GAbove = 1.5 - (-2.5) = 4.0.
    EXPECT_DOUBLE_EQ(real("Span"), g.GetMax() - g.GetMin());
    EXPECT_DOUBLE_EQ(real("Span"), 9.75);
    EXPECT_DOUBLE_EQ(real("GStep"), g.GetInc());
    EXPECT_DOUBLE_EQ(real("GStep"), 0.25);
    EXPECT_DOUBLE_EQ(real("GAbove"), 4.0);
}

// A write reaches every node that names the written node as its invalidator
// (and the nodes that depend on those): their next reads go to the device.
TEST(ModelInvalidation, AWriteSendsEveryDependentBackToTheDevice) {
    MemoryPort port;
    auto map = Load(R"(
<Integer Name="Selector"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>
<IntReg Name="First"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort><pInvalidator>Selector</pInvalidator></IntReg>
<IntReg Name="Second"><Address>0x20</Address><Length>4</Length><pPort>Device</pPort><pInvalidator>Selector</pInvalidator></IntReg>
<IntReg Name="Third"><Address>0x30</Address><Length>4</Length><pPort>Device</pPort><pInvalidator>Selector</pInvalidator></IntReg>
<IntReg Name="Later"><Address>0x40</Address><Length>4</Length><pPort>Device</pPort><pInvalidator>Third</pInvalidator></IntReg>
<IntReg Name="Apart"><Address>0x50</Address><Length>4</Length><pPort>Device</pPort></IntReg>
)",
                    &port);
    // Register names paired by index with their addresses; the first four entries are the ones
    // reached by the Selector write.
    const char* const registers[] = {"First", "Second", "Third", "Later", "Apart"};
    const uint8_t addresses[] = {0x10, 0x20, 0x30, 0x40, 0x50};
    // The first pass reads each register from the port. The second pass must not raise port.reads,
    // which shows that the values are cached.
    for (const char* name : registers) EXPECT_EQ(As<IInteger>(*map, name)->GetValue(), 0) << name;
    int reads = port.reads;
    for (const char* name : registers) EXPECT_EQ(As<IInteger>(*map, name)->GetValue(), 0) << name;
    ASSERT_EQ(port.reads, reads) << "the registers are cached";

    // The port's bytes change without the map knowing, so cached reads would still give 0.
    for (uint8_t a : addresses) port.bytes[a] = 7;  // the device changes them all
    // The write invalidates First, Second and Third directly and Later through Third, so all four
    // read the new 7; Apart names no invalidator and keeps its cached 0.
    As<IInteger>(*map, "Selector")->SetValue(1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(As<IInteger>(*map, registers[i])->GetValue(), 7) << registers[i];
    EXPECT_EQ(As<IInteger>(*map, "Apart")->GetValue(), 0) << "no invalidator: still cached";

    // Writing a register invalidates its own dependents, not itself.
    port.bytes[0x40] = 9;
    reads = port.reads;
    // Third keeps the value just written without a read, while Later, whose invalidator is Third,
    // reads the new 9 from the port: one read in all.
    As<IInteger>(*map, "Third")->SetValue(5);
    EXPECT_EQ(As<IInteger>(*map, "Third")->GetValue(), 5);
    EXPECT_EQ(As<IInteger>(*map, "Later")->GetValue(), 9);
    EXPECT_EQ(port.reads, reads + 1) << "only the dependent was read again";
}

// A converter of decreasing slope: its minimum is FROM of the converted
// node's maximum and its maximum FROM of that node's minimum.
TEST(ModelConverters, ADecreasingSlopeSwapsTheConvertedLimits) {
    auto map = Load(R"(
<Float Name="Raw"><Value>20</Value><Min>10</Min><Max>60</Max></Float>
<Integer Name="RawInt"><Value>20</Value><Min>10</Min><Max>60</Max></Integer>
<Converter Name="Down"><FormulaTo>100 - FROM</FormulaTo><FormulaFrom>100 - TO</FormulaFrom><pValue>Raw</pValue><Slope>Decreasing</Slope></Converter>
<IntConverter Name="DownInt"><FormulaTo>100 - FROM</FormulaTo><FormulaFrom>100 - TO</FormulaFrom><pValue>RawInt</pValue><Slope>Decreasing</Slope></IntConverter>
<Converter Name="Up"><FormulaTo>FROM - 100</FormulaTo><FormulaFrom>TO + 100</FormulaFrom><pValue>Raw</pValue><Slope>Increasing</Slope></Converter>
)");
    // FormulaFrom maps Raw onto the converter: value = 100 - 20 = 80. Because the slope decreases,
    // Min = 100 - 60 = 40 and Max = 100 - 10 = 90.
    IFloat& down = *As<IFloat>(*map, "Down");
    EXPECT_DOUBLE_EQ(down.GetMin(), 40.0) << "FROM(60)";
    EXPECT_DOUBLE_EQ(down.GetMax(), 90.0) << "FROM(10)";
    EXPECT_DOUBLE_EQ(down.GetValue(), 80.0);
    // Writing goes through FormulaTo: Raw = 100 - 45 = 55. A write of 95 lies above the maximum of
    // 90 and is refused.
    down.SetValue(45.0);
    EXPECT_DOUBLE_EQ(As<IFloat>(*map, "Raw")->GetValue(), 55.0);
    EXPECT_EQ(ErrorOf([&] { down.SetValue(95.0); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);

    IInteger& downInt = *As<IInteger>(*map, "DownInt");
    EXPECT_EQ(downInt.GetMin(), 40);
    EXPECT_EQ(downInt.GetMax(), 90);
    // 100 - 85 = 15 is written to RawInt.
    downInt.SetValue(85);
    EXPECT_EQ(As<IInteger>(*map, "RawInt")->GetValue(), 15);

    IFloat& up = *As<IFloat>(*map, "Up");
    // With an increasing slope the limits keep their order: 10 + 100 = 110 and 60 + 100 = 160.
    EXPECT_DOUBLE_EQ(up.GetMin(), 110.0);
    EXPECT_DOUBLE_EQ(up.GetMax(), 160.0);

    // The same over a 0 .. 100 range: From(100) = 0 is the minimum.
    auto full = Load(R"(
<Integer Name="Percent"><Value>30</Value><Min>0</Min><Max>100</Max></Integer>
<Converter Name="Left"><FormulaTo>100 - FROM</FormulaTo><FormulaFrom>100 - TO</FormulaFrom><pValue>Percent</pValue><Slope>Decreasing</Slope></Converter>
)");
    // Min = 100 - 100 = 0, Max = 100 - 0 = 100, value = 100 - 30 = 70.
    EXPECT_DOUBLE_EQ(As<IFloat>(*full, "Left")->GetMin(), 0.0);
    EXPECT_DOUBLE_EQ(As<IFloat>(*full, "Left")->GetMax(), 100.0);
    EXPECT_DOUBLE_EQ(As<IFloat>(*full, "Left")->GetValue(), 70.0);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search resumes after the previous match, so matches never overlap: Count("aaa", "aa")
    // is 1.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Merging, extracting and preprocessing write '&' (in texts and attributes)
// as "&amp;" once, and what they write loads back to the same texts.
TEST(ModelDescriptions, AmpersandsAreWrittenEscapedOnceAndReadBackAsWritten) {
    // The source texts hold four escaped '&' (one in the ToolTip, two in the Description, one in
    // the DisplayName), and the header attributes hold two more.
    const std::string nodes = R"(
<Integer Name="Gain"><ToolTip>Gain &amp; offset</ToolTip><Description>Says &quot;a &lt; b &amp;&amp; c&quot;</Description><Value>1</Value></Integer>
<Integer Name="Front"><DisplayName>R&amp;D</DisplayName><pValue>Gain</pValue></Integer>
)";
    const std::string description =
        "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"M&amp;M\" VendorName=\"Tom &amp; Co\">\n"
        "<Port Name=\"Device\"/>\n" + nodes + "</RegisterDescription>\n";
    char dir[] = "/tmp/genapi_amp_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string target = std::string(dir) + "/target.xml", inject = std::string(dir) + "/inject.xml",
                      merged = std::string(dir) + "/merged.xml", checked = std::string(dir) + "/checked.xml";
    std::ofstream(target) << description;
    std::ofstream(inject) << Description("<Integer Name=\"Extra\"><ToolTip>X &amp; Y</ToolTip><Value>2</Value></Integer>");

    // A map loaded from an empty description is used only to reach the dynamic interface that
    // merges, preprocesses and extracts.
    std::unique_ptr<NodeMap> map(Sdk::LoadNodeMapFromString(Description(""), nullptr));
    CNodeMapDynPtr dyn(map.get());
    ASSERT_TRUE(dyn.IsValid());
    // Merges inject into target and writes merged.xml; preprocessing writes checked.xml, and
    // extraction puts the part of the description that Front needs, Gain included, into subtree.
    dyn->MergeXMLFiles(target.c_str(), inject.c_str(), merged.c_str());
    dyn->PreprocessXMLFromFile(target.c_str(), "", checked.c_str());
    Quorvane::GenICam::gcstring subtree;
    dyn->ExtractIndependentSubtree(description.c_str(), "", "Front", subtree);

    struct Written {
        const char* how;
        std::string text;
        size_t ampersands;  // '&' in the texts and attributes written
    };
    // All outputs hold the six ampersands of the source; the merged output also holds the one in
    // Extra's ToolTip, which makes 7.
    const Written outputs[] = {{"merged", FileText(merged), 7}, {"preprocessed", FileText(checked), 6},
                               {"extracted", subtree.c_str(), 6}};
    for (const Written& w : outputs) {
        SCOPED_TRACE(w.how);
        EXPECT_EQ(Count(w.text, "&amp;"), w.ampersands) << w.text;
        // No "&amp;amp;" means no '&' was escaped twice.
        EXPECT_EQ(Count(w.text, "&amp;amp;"), 0u);
        EXPECT_EQ(Count(w.text, "&"), w.ampersands + 3) << "each '&' starts an entity: &amp; or the &quot; &lt; &quot;";
        NodeMap again;
        // Each output is loaded into a fresh map, and its entities must decode to the original
        // texts and header attributes.
        again.LoadXMLFromString(Quorvane::GenICam::gcstring(w.text.c_str(), w.text.size()));
        EXPECT_STREQ(again.GetNode("Gain")->GetToolTip().c_str(), "Gain & offset");
        EXPECT_STREQ(again.GetNode("Gain")->GetDescription().c_str(), "Says \"a < b && c\"");
        EXPECT_STREQ(again.GetNode("Front")->GetDisplayName().c_str(), "R&D");
        EXPECT_STREQ(again.GetModelName().c_str(), "M&M");
        EXPECT_STREQ(again.GetVendorName().c_str(), "Tom & Co");
        // Only the merged output contains Extra.
        if (std::string(w.how) == "merged") EXPECT_STREQ(again.GetNode("Extra")->GetToolTip().c_str(), "X & Y");
    }
    // Removes the four files and then the temporary folder, which must be empty before rmdir
    // succeeds.
    for (auto& f : {target, inject, merged, checked}) unlink(f.c_str());
    rmdir(dir);
}

} // namespace
