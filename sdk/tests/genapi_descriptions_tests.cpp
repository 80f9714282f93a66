// Loading descriptions: the shipped files, malformed and hostile input, zip
// archives, injection and reloading.
#include <cstdio>
#include <fstream>
#include <unistd.h>
#include <zlib.h>
#include <chrono>
#include <functional>
#include <utility>
#include "genapi_test_util.h"

using namespace genapi_test;
using Quorvane::GENICAM_ERR_RUN_TIME;

namespace {

// A deflated archive holding "readme.txt" and "camera.xml" (an Integer Width of 640).
const unsigned char kZip[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0xaf, 0x98, 0x8c, 0x5d, 0x66, 0x5a,
    0xf6, 0xc0, 0x13, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x72, 0x65,
    0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74, 0x78, 0x74, 0xcb, 0xcb, 0x2f, 0x51, 0x48, 0x54, 0x48, 0x49,
    0x2d, 0x4e, 0x2e, 0xca, 0x2c, 0x28, 0xc9, 0xcc, 0xcf, 0x03, 0x00, 0x50, 0x4b, 0x03, 0x04, 0x14,
    0x00, 0x00, 0x00, 0x08, 0x00, 0xaf, 0x98, 0x8c, 0x5d, 0x44, 0x2d, 0x13, 0x74, 0x65, 0x00, 0x00,
    0x00, 0x85, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x63, 0x61, 0x6d, 0x65, 0x72, 0x61, 0x2e,
    0x78, 0x6d, 0x6c, 0xb3, 0xb1, 0xaf, 0xc8, 0xcd, 0x51, 0x28, 0x4b, 0x2d, 0x2a, 0xce, 0xcc, 0xcf,
    0xb3, 0x55, 0x32, 0xd4, 0x33, 0x50, 0xb2, 0xb7, 0xb3, 0x09, 0x4a, 0x4d, 0xcf, 0x2c, 0x2e, 0x49,
    0x2d, 0x72, 0x49, 0x2d, 0x4e, 0x2e, 0xca, 0x2c, 0x28, 0x01, 0xca, 0x29, 0xf8, 0xe6, 0xa7, 0xa4,
    0xe6, 0xf8, 0x25, 0xe6, 0xa6, 0xda, 0x2a, 0x45, 0x65, 0x16, 0x14, 0xa4, 0xa6, 0x28, 0xd9, 0xd9,
    0x78, 0xe6, 0x95, 0xa4, 0xa6, 0xa7, 0x16, 0x29, 0x40, 0x84, 0xc3, 0x33, 0x53, 0x4a, 0x32, 0x80,
    0xa2, 0x61, 0x89, 0x39, 0xa5, 0xa9, 0x76, 0x66, 0x26, 0x06, 0x36, 0xfa, 0x10, 0xa6, 0x8d, 0x3e,
    0x54, 0x21, 0x90, 0x85, 0xc5, 0x68, 0x3b, 0x00, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00,
    0x00, 0x00, 0x08, 0x00, 0xaf, 0x98, 0x8c, 0x5d, 0x66, 0x5a, 0xf6, 0xc0, 0x13, 0x00, 0x00, 0x00,
    0x11, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74, 0x78, 0x74,
    0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0xaf, 0x98, 0x8c, 0x5d,
    0x44, 0x2d, 0x13, 0x74, 0x65, 0x00, 0x00, 0x00, 0x85, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x3b, 0x00, 0x00, 0x00, 0x63, 0x61,
    0x6d, 0x65, 0x72, 0x61, 0x2e, 0x78, 0x6d, 0x6c, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x02, 0x00, 0x70, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Reads the whole file as text; a file that cannot be opened yields an empty string.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads with no port and deletes the map at once. The result is the error code thrown, or 0 when
// loading succeeds, which the tests that compare against 0 rely on.
int LoadError(const std::string& xml) {
    return ErrorOf([&] { delete Sdk::LoadNodeMapFromString(xml, nullptr); });
}

TEST(Descriptions, MalformedOrHostileInputIsARunTimeError) {
    // Each case carries a label that is printed when its check fails. Every case must end in a
    // run-time error, not a crash or a successful load.
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"not XML", "this is not a description"},
        {"unclosed element", Description("<Integer Name=\"A\"><Value>1</Value>")},
        {"wrong root", "<Other/>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<RegisterDescription><String Name=\"S\"><Value>&x;</Value></String></RegisterDescription>"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<RegisterDescription><String Name=\"S\"><Value>&b;</Value></String></RegisterDescription>"},
        {"node without a name", Description("<Integer><Value>1</Value></Integer>")},
        {"two nodes of one name", Description("<Integer Name=\"A\"/><Float Name=\"A\"/>")},
        {"reference to an unknown node", Description("<Integer Name=\"A\"><pMax>Nowhere</pMax></Integer>")},
        {"reference to the wrong kind", Description("<Integer Name=\"A\"><pValue>Device</pValue></Integer>")},
        {"number that is none", Description("<Integer Name=\"A\"><Value>ten</Value></Integer>")},
        {"unknown property", Description("<Integer Name=\"A\"><Colour>red</Colour></Integer>")},
        {"unknown visibility", Description("<Integer Name=\"A\"><Visibility>Everyone</Visibility></Integer>")},
        {"formula that does not parse", Description("<IntSwissKnife Name=\"K\"><Formula>1 +* 2</Formula></IntSwissKnife>")},
        {"formula with an undefined variable", Description("<IntSwissKnife Name=\"K\"><Formula>X + 1</Formula></IntSwissKnife>")},
        {"register without a port", "<RegisterDescription><IntReg Name=\"R\"><Address>0</Address><Length>4</Length></IntReg></RegisterDescription>"},
        {"value depending on itself",
         Description("<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">J</pVariable><Formula>X</Formula></IntSwissKnife>"
                     "<Integer Name=\"J\"><pValue>K</pValue></Integer>")},
        {"chain of values too long to follow", [] {
             // Builds N0 → N1 → … → N300, a chain of 301 Integer nodes linked through pValue,
             // whose end holds the value 1.
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>";
             return Description(s + "<Integer Name=\"N300\"><Value>1</Value></Integer>");
         }()},
        {"integer register too long", Description("<IntReg Name=\"R\"><Address>0</Address><Length>9</Length><pPort>Device</pPort></IntReg>")},
        {"elements nested too deeply", [] {
             // 100 nested Group elements inside the root.
             std::string s = "<RegisterDescription>";
             for (int i = 0; i < 100; ++i) s += "<Group>";
             for (int i = 0; i < 100; ++i) s += "</Group>";
             return s + "</RegisterDescription>";
         }()},
    };
    // The label is printed if the error differs.
    for (auto& c : cases) EXPECT_EQ(LoadError(c.xml), GENICAM_ERR_RUN_TIME) << c.what;
}

template <class F>
double Seconds(F&& f) {
    // The steady clock is unaffected by changes to the system time, so the measured duration
    // cannot go negative or jump.
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hostile archives are refused in bounded time: a description that inflates
// past the size limit (its headers telling the truth or lying), archives cut
// at every length (read in exactly sized buffers, so that a read past the end
// is a fault the sanitizer build reports), and an archive without a description.
TEST(Descriptions, HostileArchivesAreRefusedWithinBounds) {
    std::string small = Description("<Integer Name=\"Width\"><Value>640</Value></Integer>");
    // The third argument is the size the archive declares for its entry; here it is the true size.
    // This well-formed archive is also the source of every truncated copy below.
    std::vector<unsigned char> good = MakeZip("camera.xml", small, small.size());
    NodeMap map;
    map.LoadXMLFromZIPData(good.data(), good.size());
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Width"))->GetValue(), 640);

    // 40u << 20 is 41,943,040 spaces inside the root element. This deflates to far less than the
    // 200000-byte bound checked below.
    std::string bomb = "<RegisterDescription>" + std::string(40u << 20, ' ') + "</RegisterDescription>";
    // The first archive declares the true inflated size; the second claims only 1000 bytes.
    for (uint64_t declared : {static_cast<uint64_t>(bomb.size()), uint64_t{1000}}) {
        std::vector<unsigned char> zip = MakeZip("camera.xml", bomb, declared);
        EXPECT_LT(zip.size(), 200000u);
        // Each archive must be refused with a run-time error and within 5 seconds.
        double t = Seconds([&] { EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(zip.data(), zip.size()); }), GENICAM_ERR_RUN_TIME); });
        EXPECT_LT(t, 5.0) << "declared size " << declared;
    }
    // Tries every prefix from 0 to size − 1 bytes, each held in a vector of exactly that length.
    // Any non-zero error is accepted.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        // For length 0, a non-null pointer to an empty literal is passed. A null pointer would
        // instead give GENICAM_ERR_INVALID_ARGUMENT, as a later test shows.
        const void* data = n ? static_cast<const void*>(cut.data()) : "";
        EXPECT_NE(ErrorOf([&] { map.LoadXMLFromZIPData(data, n); }), 0) << n << " bytes";
    }
    // An archive holding only readme.txt, whose 14 bytes are "no description", contains no
    // description to load.
    std::vector<unsigned char> text = MakeZip("readme.txt", "no description", 14);
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(text.data(), text.size()); }), GENICAM_ERR_RUN_TIME);
    // None of the failed loads replaced the nodes from the first, good archive.
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Width"))->GetValue(), 640) << "the first description stays";
}

// Nothing a description names is ever opened or fetched: document types,
// external and parameter entities and their expansion are refused at once.
TEST(Descriptions, DocumentTypesAndEntitiesAreRefusedAtOnce) {
    // Nine levels of entities, each made of ten references to the level below. Fully expanded,
    // lol9 would be 10^9 copies of "lol".
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Level 1 refers to &lol;, and each higher level refers to the level below it.
        for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><RegisterDescription><String Name=\"S\"><Value>&lol9;</Value></String></RegisterDescription>";
    // The cases are: the nested expansion, an external DTD named by SYSTEM, an external parameter
    // entity, a PUBLIC external identifier, and a reference to an undefined entity. Each must fail
    // within 1 second.
    const std::string cases[] = {
        laughs,
        "<?xml version=\"1.0\"?><!DOCTYPE RegisterDescription SYSTEM \"http://example.invalid/genapi.dtd\">"
        "<RegisterDescription/>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % ext SYSTEM \"file:///etc/passwd\"> %ext;]><RegisterDescription/>",
        "<?xml version=\"1.0\"?><!DOCTYPE r PUBLIC \"-//x//y\" \"file:///etc/hostname\"><RegisterDescription/>",
        "<?xml version=\"1.0\"?><RegisterDescription><String Name=\"S\"><Value>&undefined;</Value></String></RegisterDescription>",
    };
    for (const std::string& xml : cases) {
        double t = Seconds([&] { EXPECT_EQ(LoadError(xml), GENICAM_ERR_RUN_TIME) << xml.substr(0, 80); });
        EXPECT_LT(t, 1.0);
    }
    // An element count beyond the bound is refused while parsing.
    std::string many = "<RegisterDescription>";
    // (1 << 20) + 1 = 1,048,577 empty elements, about 4 MiB of text.
    for (int i = 0; i < (1 << 20) + 1; ++i) many += "<a/>";
    EXPECT_EQ(LoadError(many + "</RegisterDescription>"), GENICAM_ERR_RUN_TIME);
}

TEST(Descriptions, AFailedLoadKeepsTheNodesOfThePreviousOne) {
    NodeMap map;
    map.LoadXMLFromString(Description("<Integer Name=\"A\"><Value>1</Value></Integer>").c_str());
    // The broken text fails to load, and A keeps its value of 1.
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromString("<broken"); }), GENICAM_ERR_RUN_TIME);
    ASSERT_NE(map.GetNode("A"), nullptr);
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("A"))->GetValue(), 1);
}

TEST(Descriptions, ReloadingRetiresTheOldNodesWithoutDanglingThem) {
    // The name given to the constructor is still reported after the reload.
    NodeMap map("Cam");
    map.LoadXMLFromString(Description("<Integer Name=\"A\"><Value>1</Value></Integer>").c_str());
    auto* oldA = dynamic_cast<IInteger*>(map.GetNode("A"));
    map.LoadXMLFromString(Description("<Integer Name=\"A\"><Value>2</Value></Integer>").c_str());
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("A"))->GetValue(), 2);
    // The pointer to the old node stays usable, but the node reports NI and every read throws
    // GENICAM_ERR_ACCESS.
    EXPECT_EQ(oldA->GetAccessMode(), NI);
    EXPECT_EQ(ErrorOf([&] { oldA->GetValue(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_STREQ(map.GetDeviceName().c_str(), "Cam");
    EXPECT_STREQ(map.GetModelName().c_str(), "TestModel");
    // Destroy leaves the map with no nodes.
    map.Destroy();
    EXPECT_EQ(map.GetNumNodes(), 0u);
}

// Pointers to the nodes of a node map that is gone reach objects that refuse
// every use with an SDK error; an implementation another object still shares
// follows no link into the freed map.
TEST(Descriptions, NodesOfADeletedMapRefuseUse) {
    auto map = std::make_unique<NodeMap>("Cam");
    // A names B as its alias, and B reads its value from A.
    map->LoadXMLFromString(Description("<Integer Name=\"A\"><Value>1</Value><pAlias>B</pAlias></Integer>"
                                       "<Integer Name=\"B\"><pValue>A</pValue></Integer>").c_str());
    INode* a = map->GetNode("A");
    auto* aInt = dynamic_cast<IInteger*>(a);
    IntegerNode shared;  // an object of the user's sharing A's implementation
    // Before the map goes away, the user's object reads A's value and alias through the shared
    // handle.
    shared.SetNodeHandle(dynamic_cast<Node*>(a)->GetNodeHandle());
    EXPECT_EQ(shared.GetValue(), 1);
    EXPECT_EQ(shared.GetAlias(), map->GetNode("B"));
    map.reset();
    EXPECT_EQ(a->GetAccessMode(), NI);
    EXPECT_EQ(ErrorOf([&] { aInt->GetValue(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { a->GetName(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { a->GetAlias(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { dynamic_cast<IValue*>(a)->ToString(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { a->GetNodeMap(); }), Quorvane::GENICAM_ERR_ACCESS);
    // The name is kept in the implementation itself. The value and the alias would need links into
    // the freed map, so they are refused.
    EXPECT_STREQ(shared.GetName().c_str(), "A") << "the shared implementation lives on";
    EXPECT_EQ(ErrorOf([&] { shared.GetValue(); }), Quorvane::GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { shared.GetAlias(); }), Quorvane::GENICAM_ERR_ACCESS) << "B is gone with the map";
}

// A map that lets go of its nodes in the middle of a call on one of them
// (the call's own port read deletes or reloads the map, on the thread that
// holds the map's lock) hands out no object for a node it no longer holds:
// the entry the call would return, never handed out before, is refused.
TEST(Descriptions, ObjectsOfNodesTheMapLetGoOfDuringACallAreRefused) {
    // After a normal read, this port runs a one-shot action. std::exchange clears the action
    // before running it, so it runs only once, and an empty action afterwards proves that the port
    // was read.
    struct LettingGo : MemoryPort {
        std::function<void()> then;
        void Read(void* buffer, int64_t address, int64_t length) override {
            MemoryPort::Read(buffer, address, length);
            if (auto f = std::exchange(then, nullptr)) f();
        }
    };
    // With NoCache, every GetCurrentEntry reads the register from the port. Register values 0 and
    // 1 map to Slow and Fast.
    const std::string nodes = Description(
        "<IntReg Name=\"ModeReg\"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort>"
        "<Cachable>NoCache</Cachable></IntReg>"
        "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Slow\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"Fast\"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>");
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "map deleted" : "map reloaded");
        LettingGo port;
        // Sets the register at 0x10 so that Mode reads as Fast, as the next check confirms.
        port.bytes[0x10] = 1;
        std::unique_ptr<NodeMap> map(Sdk::LoadNodeMapFromString(nodes, &port));
        auto* mode = As<IEnumeration>(*map, "Mode");
        EXPECT_STREQ(mode->GetCurrentEntry()->GetSymbolic().c_str(), "Fast") << "the entry as the map holds it";
        // The replacement map has never returned any of its entries, so the entry found during the
        // call below is a fresh one.
        map = std::unique_ptr<NodeMap>(Sdk::LoadNodeMapFromString(nodes, &port));  // its entries never handed out
        mode = As<IEnumeration>(*map, "Mode");
        // During the port read inside GetCurrentEntry, the map is either deleted or reloaded.
        port.then = [&] {
            if (deleted) map.reset();
            else map->LoadXMLFromString(nodes.c_str());
        };
        EXPECT_EQ(ErrorOf([&] { mode->GetCurrentEntry(); }), Quorvane::GENICAM_ERR_ACCESS);
        EXPECT_EQ(port.then, nullptr) << "the port was read";
        // Once the port action has run, a second call on the retired node is refused as well.
        EXPECT_EQ(ErrorOf([&] { mode->GetCurrentEntry(); }), Quorvane::GENICAM_ERR_ACCESS);
        if (deleted) continue;
        // Reloading from a string leaves the nodes without a port. The port must be connected
        // under the name "Device" before the register can be read.
        ASSERT_TRUE(map->Connect(&port, "Device"));
        EXPECT_STREQ(As<IEnumeration>(*map, "Mode")->GetCurrentEntry()->GetSymbolic().c_str(), "Fast")
            << "the reloaded map's own entry";
    }
}

TEST(Descriptions, ZipArchivesFromMemoryAndFile) {
    NodeMap map;
    map.LoadXMLFromZIPData(kZip, sizeof kZip);
    EXPECT_STREQ(map.GetModelName().c_str(), "Zipped");
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Width"))->GetValue(), 640);

    // mkstemp replaces the XXXXXX in place; the file is unlinked once it has been loaded.
    char path[] = "/tmp/genapi_zip_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kZip, sizeof kZip), static_cast<ssize_t>(sizeof kZip));
    close(fd);
    NodeMap fromFile;
    fromFile.LoadXMLFromZIPFile(path);
    EXPECT_NE(fromFile.GetNode("Width"), nullptr);
    unlink(path);

    std::vector<unsigned char> damaged(kZip, kZip + sizeof kZip);
    damaged[200] ^= 0xFF;  // inside the deflated description
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(damaged.data(), damaged.size()); }), GENICAM_ERR_RUN_TIME);
    // The first 40 bytes alone, and text that is not an archive, both give a run-time error. A
    // null pointer gives GENICAM_ERR_INVALID_ARGUMENT instead.
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(kZip, 40); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData("plain text", 10); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromZIPData(nullptr, 10); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { map.LoadXMLFromFile("/nonexistent/description.xml"); }), GENICAM_ERR_RUN_TIME);
}

TEST(Descriptions, InjectionReplacesAndAddsNodes) {
    NodeMap map;
    // The injected description replaces A with 10, keeps B as it was, and adds C.
    map.LoadXMLFromStringInject(Description("<Integer Name=\"A\"><Value>1</Value></Integer><Integer Name=\"B\"><Value>2</Value></Integer>").c_str(),
                                Description("<Integer Name=\"A\"><Value>10</Value></Integer><Integer Name=\"C\"><Value>3</Value></Integer>").c_str());
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("A"))->GetValue(), 10);
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("B"))->GetValue(), 2);
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("C"))->GetValue(), 3);
}

TEST(Descriptions, MergingExtractingAndPreprocessingWriteDescriptionsThatLoad) {
    std::unique_ptr<NodeMap> map(Sdk::LoadNodeMapFromString(Description(""), nullptr));
    // Gives access to the merge, extract and preprocess methods on the loaded map.
    CNodeMapDynPtr dyn(map.get());
    ASSERT_TRUE(dyn.IsValid());
    char dir[] = "/tmp/genapi_merge_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string target = std::string(dir) + "/target.xml", inject = std::string(dir) + "/inject.xml",
                merged = std::string(dir) + "/merged.xml", checked = std::string(dir) + "/checked.xml";
    // Each temporary stream is flushed and closed at the end of its statement, so the file is
    // complete before anything reads it.
    std::ofstream(target) << Description("<Integer Name=\"A\"><Value>1</Value></Integer><Integer Name=\"B\"><pValue>A</pValue></Integer>"
                                         "<Integer Name=\"Other\"><Value>5</Value></Integer>");
    std::ofstream(inject) << Description("<Integer Name=\"A\"><Value>7</Value></Integer>");
    dyn->MergeXMLFiles(target.c_str(), inject.c_str(), merged.c_str());
    dyn->LoadXMLFromFile(merged.c_str());
    // The merged file keeps B reading A, and A now holds the injected 7.
    EXPECT_EQ(dynamic_cast<IInteger*>(map->GetNode("B"))->GetValue(), 7);

    Quorvane::GenICam::gcstring subtree;
    // Extracts the subtree rooted at B from the target's text. The result must contain A, because
    // B reads from it, and must not contain Other.
    dyn->ExtractIndependentSubtree(ReadFileText(target).c_str(), "", "B", subtree);
    NodeMap extracted;
    extracted.LoadXMLFromString(subtree);
    EXPECT_NE(extracted.GetNode("A"), nullptr);
    EXPECT_EQ(extracted.GetNode("Other"), nullptr) << "B does not refer to it";

    dyn->PreprocessXMLFromFile(target.c_str(), "", checked.c_str());
    NodeMap again;
    again.LoadXMLFromFile(checked.c_str());
    // The preprocessed file must load and keep the expected number of nodes.
    EXPECT_EQ(again.GetNumNodes(), 4u);
    // Passing a non-empty stylesheet name gives QUORVANE_ERR_NOT_IMPLEMENTED.
    EXPECT_EQ(ErrorOf([&] { dyn->PreprocessXMLFromFile(target.c_str(), "style.xsl", checked.c_str()); }),
              Quorvane::QUORVANE_ERR_NOT_IMPLEMENTED);
    // The temporary stream truncates inject.xml. The new B refers to a node that exists nowhere,
    // so the merged description cannot load.
    std::ofstream(inject) << "<RegisterDescription><Integer Name=\"B\"><pValue>Missing</pValue></Integer></RegisterDescription>";
    EXPECT_EQ(ErrorOf([&] { dyn->MergeXMLFiles(target.c_str(), inject.c_str(), merged.c_str()); }), GENICAM_ERR_RUN_TIME)
        << "a merge that does not load is not written";
    // rmdir only removes an empty directory, so all four files are unlinked first.
    for (auto& f : {target, inject, merged, checked}) unlink(f.c_str());
    rmdir(dir);
}

// The shipped descriptions load, offer the features the SDK and its users
// rely on, and read every readable value without error.
TEST(Descriptions, ShippedDescriptionsOfferTheirFeatures) {
    // One memory-backed port is shared by all five maps.
    MemoryPort port;
    const struct {
        const char* name;
        std::vector<const char*> features;
    } maps[] = {
        {Sdk::kCameraDescription,
         {"DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceUserID", "Width", "Height", "OffsetX",
          "OffsetY", "BinningHorizontal", "BinningVertical", "PixelFormat", "ExposureTime", "ExposureAuto", "Gain",
          "BlackLevel", "Gamma", "AcquisitionMode", "AcquisitionStart", "AcquisitionStop", "AcquisitionFrameRate",
          "AcquisitionFrameRateEnable", "TriggerSelector", "TriggerMode", "TriggerSource", "TriggerActivation",
          "TriggerSoftware", "UserSetSelector", "UserSetLoad", "UserSetSave", "ChunkModeActive", "ChunkSelector",
          "ChunkEnable", "TestPattern", "CounterSelector", "CounterValue", "TimerSelector", "TimerDuration",
          "EventSelector", "EventNotification", "DeviceUserData", "PayloadSize", "TLParamsLocked"}},
        {Sdk::kSystemDescription, {"TLID", "TLVendorName", "TLType", "InterfaceSelector", "InterfaceID", "GevVersionMajor"}},
        {Sdk::kInterfaceDescription, {"InterfaceID", "InterfaceType", "DeviceSelector", "DeviceID", "DeviceAccessStatus", "POEStatus"}},
        {Sdk::kDeviceDescription, {"DeviceID", "DeviceSerialNumber", "DeviceType", "DeviceAccessStatus", "GevCCP", "DeviceCurrentSpeed"}},
        {Sdk::kStreamDescription, {"StreamID", "StreamType", "StreamBufferCountMode", "StreamBufferHandlingMode",
                                   "StreamDeliveredFrameCount", "StreamLostFrameCount", "StreamIsGrabbing"}},
    };
    // For each shipped map, every listed name must exist and be a feature. Then every readable
    // value that is not a category must convert to text without error.
    for (auto& m : maps) {
        std::unique_ptr<NodeMap> map(Sdk::LoadNodeMap(m.name, &port));
        for (const char* f : m.features) {
            INode* n = map->GetNode(f);
            EXPECT_TRUE(n && n->IsFeature()) << m.name << ": " << f;
        }
        NodeList_t nodes;
        map->GetNodes(nodes);
        for (size_t i = 0; i < nodes.size(); ++i) {
            auto* v = dynamic_cast<IValue*>(nodes[i]);
            if (v && IsReadable(v) && v->GetPrincipalInterfaceType() != intfICategory) {
                EXPECT_EQ(ErrorOf([&] { v->ToString(true); }), 0) << m.name << ": " << nodes[i]->GetName().c_str();
            }
        }
    }
    // A name containing ".." and an unknown name are both refused with a run-time error.
    EXPECT_EQ(ErrorOf([] { delete Sdk::LoadNodeMap("../Camera", nullptr); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([] { delete Sdk::LoadNodeMap("Nope", nullptr); }), GENICAM_ERR_RUN_TIME);
}

TEST(Descriptions, CameraGeometryLimitsFollowEachOther) {
    std::unique_ptr<NodeMap> map(Sdk::LoadNodeMap(Sdk::kCameraDescription, nullptr));
    auto& width = *As<IInteger>(*map, "Width");
    auto& offsetX = *As<IInteger>(*map, "OffsetX");
    // Each limit follows the others. OffsetX may go up to 1280 − 640 = 640. Once the offset is
    // 320, Width may go up to 1280 − 320 = 960.
    EXPECT_EQ(width.GetMax(), 1280);
    width.SetValue(640);
    EXPECT_EQ(offsetX.GetMax(), 640);
    offsetX.SetValue(320);
    EXPECT_EQ(width.GetMax(), 960);
    // Horizontal binning of 2 halves WidthMax from 1280 to 640. PayloadSize is then 640 × 1024 =
    // 655,360, read while the pixel format is still the default.
    As<IInteger>(*map, "BinningHorizontal")->SetValue(2);
    EXPECT_EQ(As<IInteger>(*map, "WidthMax")->GetValue(), 640);
    EXPECT_EQ(As<IInteger>(*map, "PayloadSize")->GetValue(), 640 * 1024);
    // Choosing BayerRG16 sets the derived nodes: PixelSize becomes Bpp16 and PixelColorFilter
    // becomes BayerRG.
    As<IEnumeration>(*map, "PixelFormat")->FromString("BayerRG16");
    EXPECT_STREQ(As<IValue>(*map, "PixelSize")->ToString().c_str(), "Bpp16");
    EXPECT_STREQ(As<IValue>(*map, "PixelColorFilter")->ToString().c_str(), "BayerRG");
    // While the stream runs the geometry is locked.
    Sdk::FindFeature(*map, "TLParamsLocked").SetInt(1);
    EXPECT_EQ(width.GetAccessMode(), RO);
    EXPECT_EQ(offsetX.GetAccessMode(), RW);
}

} // namespace
