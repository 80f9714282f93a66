// Node and feature lists (iterators that only name the list as it is, sizes
// within max_size), valid-value vectors, SDK strings' counted operations, the
// interfaces the node map and selector sets also offer, callback handles, and
// the GenICam utilities with real folders and environment variables.
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "genapi_test_util.h"

namespace {

using namespace genapi_test;
using Quorvane::GenICam::gcstring;
using Quorvane::GenICam::gcstring_vector;

INode* Fake(uintptr_t k) { return reinterpret_cast<INode*>(k * 8); }

// Each iterator is tied to one list in one state: after the list changes in any way, iterators
// made before the change are refused, even where an element still sits at the same position.
TEST(Lists, IteratorsNameOneListAsItIsAndTheListRefusesOthers) {
    node_vector v, other;
    v.push_back(Fake(1));
    v.push_back(Fake(2));
    other.push_back(Fake(3));
    node_vector::iterator first = v.begin();
    // An iterator of another list, and one made before a change, are refused.
    EXPECT_EQ(ErrorOf([&] { v.erase(other.begin()); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // A default-constructed iterator names no list at all, so insert refuses it with the same
    // error as a foreign iterator.
    EXPECT_EQ(ErrorOf([&] { v.insert(node_vector::iterator(), Fake(9)); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // erase returns an iterator to the element that followed the erased one: v goes from {Fake(1),
    // Fake(2)} to {Fake(2)}, and next points at Fake(2).
    node_vector::iterator next = v.erase(first);
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(*next, Fake(2));
    // first still points at index 0, where Fake(2) now sits, but it was made before the erase, so
    // it is refused.
    EXPECT_EQ(ErrorOf([&] { v.erase(first); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // end is taken while v is {Fake(2)}; the push_back below makes v {Fake(2), Fake(4)} and leaves
    // end stale.
    node_vector::iterator end = v.end();
    v.push_back(Fake(4));  // any change, even one that keeps the elements in place
    EXPECT_EQ(ErrorOf([&] { v.insert(end, Fake(5)); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // A fresh end iterator inserts; erasing at the end is refused.
    v.insert(v.end(), Fake(5));
    // v is now {Fake(2), Fake(4), Fake(5)}, so the inserted element is at index 2.
    EXPECT_EQ(v.at(2), Fake(5));
    // A current end iterator belongs to v, so the error is out of range rather than invalid
    // argument: it names no element to erase.
    EXPECT_EQ(ErrorOf([&] { v.erase(v.end()); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    // A copy is a list of its own: iterators of the original do not name it.
    node_vector copy(v);
    EXPECT_EQ(ErrorOf([&] { copy.erase(v.begin()); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
    // Assignment replaces the copy's three elements with other's single element.
    copy = other;
    EXPECT_EQ(copy.size(), 1u);
}

// Oversized requests fail with out of range, whether they come through construction, resize,
// reserve or assign, and none of them leaves elements behind.
TEST(Lists, SizesBeyondMaxSizeAreRefusedBeforeAnyMemoryIsTaken) {
    node_vector v;
    // One past the largest count the list reports.
    size_t too_many = v.max_size() + 1;
    EXPECT_EQ(ErrorOf([&] { node_vector big(too_many); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { v.resize(too_many); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { v.reserve(too_many); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { v.assign(too_many, nullptr); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    value_vector f;
    // SIZE_MAX is the largest size_t, so it is at or beyond any max_size the value list can
    // report.
    EXPECT_EQ(ErrorOf([&] { f.resize(SIZE_MAX, nullptr); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { int64_autovector_t big(too_many); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(v.empty());
    // resize fills the new slots with nullptr, so indexes 0 to 2 are valid and at(3) is one past
    // the end.
    v.resize(3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.at(2), nullptr);
    EXPECT_EQ(ErrorOf([&] { v.at(3); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
}

TEST(Strings, CountedOperationsStayInsideTheirStrings) {
    gcstring s("abc");
    // The counted append adds two copies of the character: "abc" becomes "abcxx". The counted
    // assign then replaces the whole content, giving "yyy".
    s.append(2, 'x');
    EXPECT_STREQ(s.c_str(), "abcxx");
    s.assign(3, 'y');
    EXPECT_STREQ(s.c_str(), "yyy");
    gcstring needle("yy");
    // The count limits how much of the needle is used: the first 2 characters "yy", searched from
    // position 1 in "yyy", match at 1.
    EXPECT_EQ(s.find(needle, 1, 2), 1u);
    // A count of 3 is longer than the 2-character needle, so it is refused rather than reading
    // past the needle.
    EXPECT_EQ(ErrorOf([&] { s.find(needle, 0, 3); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { s.resize(s.max_size() + 1); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    // s already holds 3 characters, so adding max_size more exceeds the limit even though the
    // count alone does not.
    EXPECT_EQ(ErrorOf([&] { s.append(s.max_size(), 'z'); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { gcstring big(s.max_size() + 1, 'z'); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    // None of the refused calls changed s.
    EXPECT_STREQ(s.c_str(), "yyy");
}

// A node map with a selector and selected features, and registers.
const char* kNodes =
    "<Enumeration Name=\"Sel\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
    "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry><Value>0</Value><pSelected>Gain</pSelected></Enumeration>"
    "<Integer Name=\"Gain\"><pIndex>Sel</pIndex><Value>5</Value></Integer>"
    "<Float Name=\"Rate\"><Value>2</Value><Min>1</Min><Max>4</Max><ValidValueSet>1;2;4;8</ValidValueSet></Float>";

TEST(NodeMaps, DynamicMapsOfferDestroyAndSelectorSetsAreSelectorDigits) {
    auto map = Load(kNodes);
    IDestroy* destroy = dynamic_cast<IDestroy*>(map.get());
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(dynamic_cast<INodeMapDyn*>(map.get()), nullptr);
    // The set is built from Gain, which Sel names through pSelected, so Sel is the only selector.
    CSelectorSet set(map->GetNode("Gain"));
    ISelectorDigit& digit = set;
    // Sel has the two entries A and B: SetFirst picks A, SetNext picks B, and a further SetNext
    // has nothing left and returns false.
    EXPECT_TRUE(digit.SetFirst());
    EXPECT_STREQ(digit.ToString().c_str(), "Sel=A");
    EXPECT_TRUE(digit.SetNext());
    EXPECT_STREQ(digit.ToString().c_str(), "Sel=B");
    EXPECT_FALSE(digit.SetNext());
    digit.Restore();
    value_vector list;
    digit.GetSelectorList(list);
    EXPECT_EQ(list.size(), 1u);
    // Valid values of a float node: bounded to [Min, Max] or all of them.
    IFloat* rate = As<IFloat>(*map, "Rate");
    // The default call bounds the set 1;2;4;8 to Min 1 and Max 4, leaving {1, 2, 4}; passing false
    // keeps all four values.
    double_autovector_t bounded = rate->GetListOfValidValues();
    ASSERT_EQ(bounded.size(), 3u);
    EXPECT_EQ(bounded[2], 4.0);
    EXPECT_EQ(rate->GetListOfValidValues(false).size(), 4u);
    // Indexing the returned vector past its size is refused with out of range.
    EXPECT_EQ(ErrorOf([&] { bounded[3]; }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    destroy->Destroy();
    EXPECT_EQ(map->GetNumNodes(), 0u);
}

TEST(NodeMaps, CallbackHandlesAreSmallIntsAndNullCallbacksAreRefused) {
    auto map = Load(kNodes);
    INode* gain = map->GetNode("Gain");
    std::set<CallbackHandleType> handles;
    for (int i = 0; i < 100; ++i) {
        // A hundred registrations on one node must give a hundred distinct handles, each in 1 ..
        // 0x7fffffff; insert's second is false on a duplicate.
        CallbackHandleType h = Register(gain, [](INode*) {});
        EXPECT_GT(h, 0);
        EXPECT_LE(h, 0x7fffffff);
        EXPECT_TRUE(handles.insert(h).second);
    }
    // Each handle deregisters once and reports success.
    for (CallbackHandleType h : handles) EXPECT_TRUE(gain->DeregisterCallback(h));
    EXPECT_EQ(ErrorOf([&] { gain->RegisterCallback(nullptr); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
}

// Sets an environment variable for one test and restores it after.
struct Env {
    std::string name;
    // Tells an unset variable from one set to an empty string, so that the destructor can unset it
    // again rather than leave it empty.
    bool had;
    std::string old;
    // The value getenv returns is copied into a string before setenv runs, because a later setenv
    // may overwrite the memory that the returned pointer names.
    Env(const char* n, const char* value) : name(n), had(getenv(n) != nullptr), old(had ? getenv(n) : "") {
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~Env() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(Utilities, FoldersComeFromTheStoredPathThenTheEnvironment) {
    using namespace Quorvane::GenICam;
    // The cache variable starts unset; Env restores it at the end, even though the setenv below
    // changes it directly.
    Env cache("GENICAM_CACHE_V3_2", nullptr);
    // With no stored folder and no variable, the getter throws a run-time error.
    SetGenICamCacheFolder("");
    EXPECT_EQ(ErrorOf([] { GetGenICamCacheFolder(); }), Quorvane::GENICAM_ERR_RUN_TIME);
    setenv("GENICAM_CACHE_V3_2", "/from/env", 1);
    EXPECT_STREQ(GetGenICamCacheFolder().c_str(), "/from/env");
    // A stored folder takes precedence over the environment variable.
    SetGenICamCacheFolder("/stored");
    EXPECT_STREQ(GetGenICamCacheFolder().c_str(), "/stored");
    // Clearing the stored folder keeps it from carrying over into later tests; the same holds for
    // the CL protocol folder at the end.
    SetGenICamCacheFolder("");
    Env log("GENICAM_LOG_CONFIG_V3_2", "/log.properties");
    EXPECT_STREQ(GetGenICamLogConfig().c_str(), "/log.properties");
    Env cl("GENICAM_CLPROTOCOL", nullptr);
    EXPECT_EQ(ErrorOf([] { GetGenICamCLProtocolFolder(); }), Quorvane::GENICAM_ERR_RUN_TIME);
    SetGenICamCLProtocolFolder("/cl");
    EXPECT_STREQ(GetGenICamCLProtocolFolder().c_str(), "/cl");
    SetGenICamCLProtocolFolder("");
}

TEST(Utilities, EnvironmentVariablesAndTheirReplacement) {
    using namespace Quorvane::GenICam;
    Env a("QUOR_TEST_A", "alpha beta");
    Env missing("QUOR_TEST_MISSING", nullptr);
    EXPECT_TRUE(DoesEnvironmentVariableExist("QUOR_TEST_A"));
    EXPECT_FALSE(DoesEnvironmentVariableExist("QUOR_TEST_MISSING"));
    EXPECT_STREQ(GetValueOfEnvironmentVariable("QUOR_TEST_A").c_str(), "alpha beta");
    EXPECT_EQ(ErrorOf([] { GetValueOfEnvironmentVariable("QUOR_TEST_MISSING"); }), Quorvane::GENICAM_ERR_RUN_TIME);
    gcstring content("kept");
    // The two-argument form reports a missing variable by returning false and leaves content as it
    // was.
    EXPECT_FALSE(GetValueOfEnvironmentVariable("QUOR_TEST_MISSING", content));
    EXPECT_STREQ(content.c_str(), "kept");
    EXPECT_TRUE(GetValueOfEnvironmentVariable("QUOR_TEST_A", content));
    EXPECT_STREQ(content.c_str(), "alpha beta");
    // Only a closed $(NAME) naming a set variable is replaced; the missing variable and the
    // unclosed reference stay as written.
    gcstring text("x $(QUOR_TEST_A) $(QUOR_TEST_MISSING) $(unclosed");
    ReplaceEnvironmentVariables(text);
    EXPECT_STREQ(text.c_str(), "x alpha beta $(QUOR_TEST_MISSING) $(unclosed");
    gcstring spaced("$(QUOR_TEST_A) x");
    // With the flag set, every space becomes %20, both those from the value and the one in the
    // surrounding text.
    ReplaceEnvironmentVariables(spaced, true);
    EXPECT_STREQ(spaced.c_str(), "alpha%20beta%20x");
}

TEST(Utilities, UrlCodingTokensFilesAndModules) {
    using namespace Quorvane::GenICam;
    // Backslashes become '/', and space, '?' and each non-ASCII byte become %XX in uppercase hex,
    // so bytes 0xC3 0xBC become %C3%BC.
    EXPECT_STREQ(UrlEncode("C:\\dir name\\f\xc3\xbc.xml?").c_str(), "C:/dir%20name/f%C3%BC.xml%3F");
    // Lowercase hex digits decode too, and the truncated "%2" at the end is kept as it is.
    EXPECT_STREQ(UrlDecode("C:/dir%20name/f%C3%bc.xml%3F%2").c_str(), "C:/dir name/f\xc3\xbc.xml?%2");
    gcstring_vector tokens;
    // By default only spaces split, and empty pieces are dropped: "  a b,,c " gives "a" and
    // "b,,c". The second call appends "x" and "y", so tokens holds four entries.
    EXPECT_EQ(Tokenize("  a b,,c ", tokens), 2u);
    EXPECT_EQ(Tokenize("x;;y", tokens, ";"), 2u);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_STREQ(tokens[1].c_str(), "b,,c");
    EXPECT_STREQ(tokens[3].c_str(), "y");

    char folder[] = "/tmp/quor_getfiles_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string base = folder;
    // The hidden file and c.txt must not match "*.xml"; the directory named sub.xml below must
    // match.
    for (const char* f : {"b.xml", "a.xml", "c.txt", ".hidden.xml"}) std::ofstream(base + "/" + f) << "x";
    mkdir((base + "/sub.xml").c_str(), 0700);
    gcstring_vector files, dirs, none;
    // Names come back without the folder and sorted: a.xml, b.xml, sub.xml. With true, only
    // directories are listed, and a missing folder gives an empty list without an error.
    GetFiles((base + "/*.xml").c_str(), files);
    GetFiles((base + "/*").c_str(), dirs, true);
    GetFiles((base + "/missing/*").c_str(), none);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_STREQ(files[0].c_str(), "a.xml");
    EXPECT_STREQ(files[1].c_str(), "b.xml");
    EXPECT_STREQ(files[2].c_str(), "sub.xml");
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_STREQ(dirs[0].c_str(), "sub.xml");
    EXPECT_EQ(none.size(), 0u);
    for (const char* f : {"b.xml", "a.xml", "c.txt", ".hidden.xml"}) unlink((base + "/" + f).c_str());
    rmdir((base + "/sub.xml").c_str());
    rmdir(folder);

    // The address of a library function resolves to the path of the shared library that holds it.
    std::string lib = GetModulePathFromFunction(reinterpret_cast<void*>(&UrlEncode)).c_str();
    EXPECT_NE(lib.find("libQuorvane.so"), std::string::npos) << lib;
    // A null pointer and a stack address belong to no module, so both give an empty string.
    EXPECT_STREQ(GetModulePathFromFunction(nullptr).c_str(), "");
    int local = 0;
    EXPECT_STREQ(GetModulePathFromFunction(&local).c_str(), "");
    EXPECT_EQ(ErrorOf([] { ThrowBadAlloc(); }), Quorvane::GENICAM_ERR_BAD_ALLOCATION);
}

} // namespace
