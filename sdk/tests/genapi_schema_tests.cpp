// Descriptions as GenICam tools write them: every node element of the schema
// (versions 1.0 and 1.1) with its properties, read and written through a port
// whose memory holds real register contents, chunk ports, formulas, and the
// refusals of descriptions that break the schema's rules.
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include "genapi_test_util.h"

using namespace genapi_test;
using Quorvane::GENICAM_ERR_ACCESS;
using Quorvane::GENICAM_ERR_OUT_OF_RANGE;
using Quorvane::GENICAM_ERR_RUN_TIME;

namespace {

// The test descriptions' folder, an absolute path the build gives (the tests
// run from any folder, and the compiler cache may make __FILE__ relative).
std::string DescriptionFile(const char* name) {
    // QUOR_TEST_DESCRIPTIONS_DIR has to be a string literal, because it is joined to "/" by
    // adjacent-literal concatenation before the name is appended.
    std::string path = std::string(QUOR_TEST_DESCRIPTIONS_DIR "/") + name;
    std::ifstream in(path);
    // A file that cannot be opened throws with its full path. A test then fails naming the file
    // instead of loading an empty description.
    if (!in) throw std::runtime_error("cannot read the test description " + path);
    // Reads the whole file into one string through stream-buffer iterators, which skip no
    // whitespace, so the XML reaches the loader byte for byte.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stores the low `bytes` bytes of v, most significant first, so PutBig(p, 0, 2048, 4) lays down 00
// 00 08 00. Any higher bytes of v are dropped.
void PutBig(MemoryPort& p, int64_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p.bytes[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}
// Least significant byte first: PutLittle(p, 0x124, 1, 4) lays down 01 00 00 00.
void PutLittle(MemoryPort& p, int64_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p.bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Inverse of PutBig. Each step shifts the sum left by a byte and ORs in the next byte, so 00 00 08
// 00 reads back as 2048.
uint64_t GetBig(const MemoryPort& p, int64_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p.bytes[at + i];
    return v;
}
// Walks from the last byte down, so the byte at `at` ends up least significant. This is the
// inverse of PutLittle.
uint64_t GetLittle(const MemoryPort& p, int64_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p.bytes[at + i];
    return v;
}
// Copies the characters without the terminating NUL. A text as long as its register, like the
// 16-byte model description, then fills it exactly.
void PutText(MemoryPort& p, int64_t at, const char* text) { memcpy(p.bytes.data() + at, text, strlen(text)); }

// The control word at 0x200 (little-endian): OffsetX in bits 0-11, OffsetY in
// 12-23, ReverseX in bit 24, a signed 7-bit black level in 25-31.
uint32_t ControlWord(uint32_t offsetX, uint32_t offsetY, uint32_t reverse, int32_t black) {
    // Worked example for ControlWord(32, 16, 1, -3): 32 | 16<<12 is 0x10020, and the bit 24 gives
    // 0x1010020. -3 masked to 7 bits is 0x7D, which shifted by 25 is 0xFA000000, so the word is
    // 0xFB010020. Only the black level is masked, so the other arguments must already fit their
    // fields.
    return offsetX | offsetY << 12 | reverse << 24 | (static_cast<uint32_t>(black) & 0x7F) << 25;
}

// The register contents of the 1.1 description's camera.
void FillCamera11(MemoryPort& p) {
    // Each write puts a value at the address and in the byte order the 1.1 description gives that
    // register. The expected values in the tests below trace back to these bytes.
    PutBig(p, 0x0000, 2048, 4);                   // SensorWidth
    PutBig(p, 0x0004, 1536, 4);                   // SensorHeight
    PutText(p, 0x0048, "SchemaCam 11");           // DeviceModelName
    PutText(p, 0x0020, "Area scan camera");       // DeviceModelDescription: 16 bytes, no NUL
    // 400 / 16 gives the 25.0 that DeviceTemperature reads with the default selector.
    PutBig(p, 0x0060, 400, 4);                    // temperature of the sensor: 400/16 C
    // -16 as uint32_t is 0xFFFFFFF0. Read back as a signed 4-byte value it is -16 again, and -16 /
    // 16 gives -1.
    PutBig(p, 0x0064, static_cast<uint32_t>(-16), 4);  // of the mainboard: -1 C
    PutBig(p, 0x0070, 0xC0A8012A, 4);             // 192.168.1.42
    // Only six of the eight bytes carry the address; the two leading bytes are zero.
    PutBig(p, 0x0078, 0x0030533B73C3, 8);         // 00:30:53:3B:73:C3
    PutBig(p, 0x0100, 640, 4);                    // WidthReg
    PutBig(p, 0x0104, 480, 4);                    // HeightReg
    PutBig(p, 0x0108, 0x01080001, 4);             // PixelFormatReg: Mono8
    // The low nibble, 5, is the pattern. The upper 28 bits, 0xABCDEF0, must survive a write to
    // TestPattern.
    PutBig(p, 0x010C, 0xABCDEF05, 4);             // TestPattern: the low nibble
    PutLittle(p, 0x0124, 1, 4);                   // TriggerMode of FrameStart: On
    // 500 raw steps times 10 gives the 5000.0 that ExposureTime reads.
    PutLittle(p, 0x0130, 500, 4);                 // ExposureTimeRaw: 500 steps of 10 us
    uint64_t gain;
    double g = 6.5;
    // memcpy moves the bit pattern of the double into the integer, so PutBig writes its IEEE
    // encoding. A cast would convert the value 6.5 to 6 instead.
    memcpy(&gain, &g, 8);
    PutBig(p, 0x0140, gain, 8);                   // Gain: a big-endian double
    // Packs OffsetX 32, OffsetY 16, ReverseX set and black level -3 into one little-endian word,
    // 0xFB010020 as traced at ControlWord.
    PutLittle(p, 0x0200, ControlWord(32, 16, 1, -3), 4);
    PutText(p, 0x0400, "camera-one");             // DeviceUserID
    for (int i = 0; i < 4; ++i) {
        // Values 1, 11, 21 and 31 at 0x500, 0x504, 0x508 and 0x50C, one per LUTIndex.
        PutLittle(p, 0x0500 + 4 * i, 10 * i + 1, 4);      // LUTValue[i]: stride 4 from LUTStride
        // Every byte of block i is 0x11 * (i + 1): 0x11, 0x22, 0x33 and 0x44. This is why the
        // indexed test can check any single byte, such as b[7].
        PutLittle(p, 0x0520 + 8 * i, 0x1111111111111111ull * (i + 1), 8);  // LUTBlock[i]: Offset 8
    }
    // Written big-endian, so the bytes in memory are DE AD BE EF, the order the UserData test
    // expects from a raw Get.
    PutBig(p, 0x0610, 0xDEADBEEF, 4);             // UserData at UserDataBase + 0x10
    PutLittle(p, 0x0808, 123456789, 8);           // EventData of ExposureEnd (1)
    PutLittle(p, 0x0810, 987654321, 8);           // EventData of FrameEnd (2)
    PutLittle(p, 0x0908, 1, 4);                   // HDRFeature
}

// Each test gets a fresh MemoryPort filled by FillCamera11 and a node map loaded over it. Writes
// in one test never reach another.
class Schema11 : public ::testing::Test {
protected:
    void SetUp() override {
        FillCamera11(port);
        // The map is handed &port. Because map is declared after port, it is destroyed first and
        // never outlives the memory it reads.
        map.reset(Sdk::LoadNodeMapFromString(DescriptionFile("SchemaCamera_1_1.xml"), &port));
    }
    template <class T>
    T& N(const char* name) {
        // dynamic_cast yields null both for a missing node and for a node without interface T.
        // Throwing turns either into a failure that names the node, instead of a null dereference.
        T* p = dynamic_cast<T*>(map->GetNode(name));
        if (!p) throw std::runtime_error(std::string("no node ") + name + " of that interface");
        return *p;
    }
    // Goes through IValue so any node kind yields its displayed text. c_str() converts the library
    // string to std::string so EXPECT_EQ compares contents.
    std::string Text(const char* name) { return N<IValue>(name).ToString().c_str(); }
    MemoryPort port;
    std::unique_ptr<NodeMap> map;
};

TEST_F(Schema11, TheDescriptionsInformationAndSchemaVersion) {
    EXPECT_STREQ(map->GetModelName().c_str(), "SchemaCam 11");
    EXPECT_STREQ(map->GetVendorName().c_str(), "Schema Vendor");
    EXPECT_STREQ(map->GetToolTip().c_str(), "A camera described in the schema's own style");
    EXPECT_STREQ(map->GetStandardNameSpace().c_str(), "GEV");
    EXPECT_STREQ(map->GetProductGuid().c_str(), "0f3b7a2e-6c1d-4e8f-9a01-23456789abcd");
    Quorvane::GenICam::Version_t v{};
    map->GetSchemaVersion(v);
    // Comparing vectors shows all three version parts in one failure message.
    EXPECT_EQ((std::vector<int>{v.Major, v.Minor, v.SubMinor}), (std::vector<int>{1, 1, 0}));
    map->GetDeviceVersion(v);
    EXPECT_EQ((std::vector<int>{v.Major, v.Minor, v.SubMinor}), (std::vector<int>{3, 4, 5}));
}

// Each element makes a node of its interface, with its access mode.
TEST_F(Schema11, EveryElementBecomesANodeOfItsKind) {
    // Each case pairs a node name with the principal interface and the access mode it must have
    // right after loading.
    const struct {
        const char* name;
        EInterfaceType principal;
        EAccessMode access;
    } cases[] = {
        {"DeviceInformation", intfIBase, RW},        // Node
        {"Root", intfICategory, RO},                 // Category
        {"Width", intfIInteger, RW},                 // Integer
        {"WidthReg", intfIInteger, RW},              // IntReg
        {"TestPattern", intfIInteger, RW},           // MaskedIntReg
        {"OffsetXBits", intfIInteger, RW},           // StructEntry of a StructReg
        {"BlackLevelRaw", intfIInteger, RW},
        {"ExposureTime", intfIFloat, RW},            // Float
        {"Gain", intfIFloat, RW},                    // FloatReg
        {"ExposureTimeConverter", intfIFloat, RW},   // Converter
        {"BlackLevel", intfIInteger, RW},            // IntConverter
        {"ResultingFrameRate", intfIFloat, RO},      // SwissKnife
        {"PayloadSize", intfIInteger, RO},           // IntSwissKnife
        {"ReverseX", intfIBoolean, RW},              // Boolean
        {"AcquisitionStart", intfICommand, WO},      // Command
        {"PixelFormat", intfIEnumeration, RW},       // Enumeration
        {"EnumEntry_PixelFormat_Mono8", intfIEnumEntry, RO},  // EnumEntry
        {"DeviceVendorName", intfIString, RO},       // String
        {"DeviceUserID", intfIString, RW},           // StringReg
        {"LUTBlock", intfIRegister, RW},             // Register
        {"Device", intfIPort, RW},                   // Port
        {"ChunkPort", intfIPort, NA},                // Port with ChunkID, no chunk attached
        {"SensorWidth", intfIInteger, RO},           // ConfRom
        {"DeviceModelDescription", intfIString, RO}, // TextDesc
        {"LicenseKey", intfIInteger, WO},            // IntKey
        {"AdvancedFeatureLock", intfIInteger, WO},   // AdvFeatureLock
        {"HDRFeature", intfIInteger, RO},            // SmartFeature
    };
    for (auto& c : cases) {
        INode* n = map->GetNode(c.name);
        // ASSERT ends the test at the first missing node, since the two EXPECTs after it would
        // dereference null.
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_EQ(n->GetPrincipalInterfaceType(), c.principal) << c.name;
        EXPECT_EQ(n->GetAccessMode(), c.access) << c.name;
    }
    // A StructReg has no node of its own, only its entries.
    EXPECT_EQ(map->GetNode("Image control word"), nullptr);
}

// Every expected value traces back to FillCamera11. For example, 0xC0A8012A splits into C0, A8, 01
// and 2A, which are 192, 168, 1 and 42.
TEST_F(Schema11, RegistersReadTheirBytesInTheirByteOrder) {
    EXPECT_EQ(N<IInteger>("SensorWidth").GetValue(), 2048);
    EXPECT_EQ(N<IInteger>("Width").GetValue(), 640);
    EXPECT_EQ(N<IInteger>("Height").GetValue(), 480);
    EXPECT_EQ(Text("GevCurrentIPAddress"), "192.168.1.42");
    EXPECT_EQ(Text("GevMACAddress"), "00:30:53:3B:73:C3");
    // PixelFormatReg is shown in hex without leading zeros, so 0x01080001 prints as "0x1080001".
    EXPECT_EQ(Text("PixelFormatReg"), "0x1080001");
    EXPECT_EQ(Text("PixelFormat"), "Mono8");
    EXPECT_EQ(N<IString>("DeviceModelName").GetValue(), "SchemaCam 11");
    EXPECT_EQ(N<IString>("DeviceModelDescription").GetValue(), "Area scan camera");
    EXPECT_EQ(N<IInteger>("TestPattern").GetValue(), 5) << "bits 28-31 of a big-endian register are its low nibble";
    EXPECT_DOUBLE_EQ(N<IFloat>("Gain").GetValue(), 6.5);
    EXPECT_EQ(N<IInteger>("HDRFeature").GetValue(), 1);
    uint8_t user[4];
    // Get copies raw register bytes with no byte-order conversion. They come back in memory order,
    // as PutBig laid them at 0x610.
    N<IRegister>("UserData").Get(user, 4);
    EXPECT_EQ((std::vector<int>{user[0], user[1], user[2], user[3]}), (std::vector<int>{0xDE, 0xAD, 0xBE, 0xEF}))
        << "at pAddress's value plus Address";
}

TEST_F(Schema11, StructEntriesAreMaskedRegistersOverOneWord) {
    EXPECT_EQ(N<IInteger>("OffsetX").GetValue(), 32);
    EXPECT_EQ(N<IInteger>("OffsetY").GetValue(), 16);
    EXPECT_TRUE(N<IBoolean>("ReverseX").GetValue());
    // Bits 25-31 hold 0x7D. Taken as signed 7-bit, that is 125 - 128 = -3, and its range is
    // -64..63. The unsigned 12-bit OffsetXBits reaches 4095.
    EXPECT_EQ(N<IInteger>("BlackLevelRaw").GetValue(), -3);
    EXPECT_EQ(N<IInteger>("BlackLevelRaw").GetMin(), -64);
    EXPECT_EQ(N<IInteger>("BlackLevelRaw").GetMax(), 63);
    EXPECT_EQ(N<IInteger>("OffsetXBits").GetMax(), 4095);
    // Writing one entry keeps the other bits of the word.
    N<IInteger>("OffsetY").SetValue(1000);
    N<IBoolean>("ReverseX").SetValue(false);
    N<IInteger>("BlackLevelRaw").SetValue(-64);
    EXPECT_EQ(GetLittle(port, 0x200, 4), ControlWord(32, 1000, 0, -64));
    // The big-endian masked register keeps its other 28 bits.
    N<IInteger>("TestPattern").SetValue(0xA);
    // 0xABCDEF05 with only its low nibble replaced by 0xA.
    EXPECT_EQ(GetBig(port, 0x10C, 4), 0xABCDEF0Au);
    // 16 needs a fifth bit, above the nibble's maximum of 15, so the write is refused.
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("TestPattern").SetValue(16); }), GENICAM_ERR_OUT_OF_RANGE);
}

TEST_F(Schema11, FormulasEvaluateWithVariablesConstantsAndExpressions) {
    // WidthMax = SW - OX (integer knife), the limit of Width.
    EXPECT_EQ(N<IInteger>("WidthMax").GetValue(), 2048 - 32);
    EXPECT_EQ(N<IInteger>("Width").GetMax(), 2016);
    // PayloadSize = W * H * BPP / 8 with BPP an expression over PF and PF.Mono16.
    EXPECT_EQ(N<IInteger>("PayloadSize").GetValue(), 640 * 480);
    // The entry's value is written to PixelFormatReg big-endian, as the next line checks.
    N<IEnumeration>("PixelFormat").FromString("Mono16");
    EXPECT_EQ(GetBig(port, 0x108, 4), 0x01100007u);
    // Bits per pixel go from 8 to 16, doubling the payload.
    EXPECT_EQ(N<IInteger>("PayloadSize").GetValue(), 640 * 480 * 2);
    // Integer division truncates: (640 + 47) / 48 = 14.
    EXPECT_EQ(N<IInteger>("WidthBlocks").GetValue(), 14);
    // (656 + 47) / 48 = 703 / 48 = 14 remainder 31, so the value stays 14. At 688 it is 735 / 48 =
    // 15 remainder 15. The two widths bracket the step.
    N<IInteger>("Width").SetValue(656);
    EXPECT_EQ(N<IInteger>("WidthBlocks").GetValue(), 14);
    N<IInteger>("Width").SetValue(688);
    EXPECT_EQ(N<IInteger>("WidthBlocks").GetValue(), 15);
    // A float knife: 1e6 / (ExposureTime + READOUT).
    EXPECT_DOUBLE_EQ(N<IFloat>("ResultingFrameRate").GetValue(), 1e6 / 6000.0);
    // 166.67 in the node's display format.
    EXPECT_EQ(Text("ResultingFrameRate"), "1.667e+02");
    // A computed knife takes no writes; setting it is an access error.
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("PayloadSize").SetValue(1); }), GENICAM_ERR_ACCESS);
}

TEST_F(Schema11, ConvertersTranslateBothWays) {
    // ExposureTime -> converter: TO * STEP with STEP a variable node.
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTime").GetValue(), 5000.0);
    N<IFloat>("ExposureTime").SetValue(1230.0);
    // 1230 / 10 = 123 raw steps.
    EXPECT_EQ(GetLittle(port, 0x130, 4), 123u) << "FROM / STEP reaches the raw register";
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTimeConverter").GetMin(), 0.0);
    // The raw register holds 4 unsigned bytes, so its maximum, 4294967295, is scaled by the step
    // of 10.
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTimeConverter").GetMax(), 4294967295.0 * 10);
    N<IFloat>("ExposureStep").SetValue(20);
    // The raw register still holds 123; only the step changed, so 123 * 20 = 2460.
    EXPECT_DOUBLE_EQ(N<IFloat>("ExposureTime").GetValue(), 2460.0);
    // BlackLevel (IntConverter): DOUBLED + BIAS from the signed raw bits, (FROM - BIAS) / 2 back.
    EXPECT_EQ(N<IInteger>("BlackLevel").GetValue(), 94);
    N<IInteger>("BlackLevel").SetValue(110);
    EXPECT_EQ(N<IInteger>("BlackLevelRaw").GetValue(), 5);
    EXPECT_EQ(N<IInteger>("BlackLevel").GetMin(), -28);
    EXPECT_EQ(N<IInteger>("BlackLevel").GetMax(), 226);
    // The temperature: a Float over a Converter over an indexed, signed, big-endian register.
    EXPECT_DOUBLE_EQ(N<IFloat>("DeviceTemperature").GetValue(), 25.0);
    EXPECT_EQ(Text("DeviceTemperature"), "25.0");
    // The selector moves the indexed read from 0x60 to 0x64, where -16 / 16 = -1.
    N<IEnumeration>("DeviceTemperatureSelector").FromString("Mainboard");
    EXPECT_DOUBLE_EQ(N<IFloat>("DeviceTemperature").GetValue(), -1.0);
}

TEST_F(Schema11, IndexedValuesAndDefaults) {
    auto& selector = N<IEnumeration>("TriggerSelector");
    auto& mode = N<IEnumeration>("TriggerMode");
    // FrameStart: pValueIndexed, a bit of a register.
    EXPECT_EQ(mode.ToString(), "On");
    mode.FromString("Off");
    EXPECT_EQ(GetLittle(port, 0x124, 4), 0u);
    // AcquisitionStart: ValueIndexed, kept by the node.
    selector.FromString("AcquisitionStart");
    // AcquisitionStart's value lives in the node, not in the register just cleared, so it still
    // reads On.
    EXPECT_EQ(mode.ToString(), "On");
    mode.FromString("Off");
    EXPECT_EQ(mode.ToString(), "Off");
    // LineStart: no value of its own, the pValueDefault node.
    selector.FromString("LineStart");
    EXPECT_EQ(mode.ToString(), "Off");
    mode.FromString("On");
    // With no value of its own, LineStart wrote through to the default node TriggerModeOther.
    EXPECT_EQ(N<IInteger>("TriggerModeOther").GetValue(), 1);
    selector.FromString("AcquisitionStart");
    // AcquisitionStart kept its own Off, so writing under LineStart did not touch it.
    EXPECT_EQ(mode.ToString(), "Off");
    // A Boolean with ValueIndexed and ValueDefault.
    auto& enable = N<IBoolean>("ChunkEnable");
    EXPECT_TRUE(enable.GetValue());
    N<IEnumeration>("ChunkSelector").FromString("ExposureTime");
    EXPECT_FALSE(enable.GetValue());
    // Registers indexed with pOffset, with Offset, and addressed by a formula.
    auto& index = N<IInteger>("LUTIndex");
    // For each index: LUTValue at 0x500 + 4 * i, and LUTBlock at 0x520 + 8 * i from its fixed
    // Offset.
    for (int i = 0; i < 4; ++i) {
        index.SetValue(i);
        EXPECT_EQ(N<IInteger>("LUTValue").GetValue(), 10 * i + 1) << i;
        EXPECT_EQ(N<IRegister>("LUTBlock").GetAddress(), 0x520 + 8 * i);
        uint8_t b[8];
        N<IRegister>("LUTBlock").Get(b, 8);
        EXPECT_EQ(b[7], 0x11 * (i + 1));
    }
    N<IInteger>("LUTStride").SetValue(8);
    index.SetValue(1);
    // Stride 8 with index 1 gives 0x500 + 8 = 0x508.
    EXPECT_EQ(N<IRegister>("LUTValue").GetAddress(), 0x508);
    // The default event selects 0x808, which holds 123456789.
    EXPECT_EQ(N<IInteger>("EventData").GetValue(), 123456789);
    N<IEnumeration>("EventSelector").FromString("FrameEnd");
    EXPECT_EQ(N<IRegister>("EventData").GetAddress(), 0x810);
    EXPECT_EQ(N<IInteger>("EventData").GetValue(), 987654321);
}

TEST_F(Schema11, CommandsWriteTheirValue) {
    // Execute writes 1 to 0x120. IsDone reads the register back and reports done only once it is
    // zero again, which PutLittle does here as the device would.
    N<ICommand>("AcquisitionStart").Execute();
    EXPECT_EQ(GetLittle(port, 0x120, 4), 1u);
    EXPECT_FALSE(N<ICommand>("AcquisitionStart").IsDone()) << "until the device clears the register";
    PutLittle(port, 0x120, 0, 4);
    EXPECT_TRUE(N<ICommand>("AcquisitionStart").IsDone());
    N<ICommand>("TriggerSoftware").Execute();
    // The written 7 comes from the node named by pCommandValue.
    EXPECT_EQ(GetLittle(port, 0x128, 4), 7u) << "pCommandValue";
    N<ICommand>("DeviceReset").Execute();
    EXPECT_EQ(GetLittle(port, 0x80, 4), 0x5Au);
    EXPECT_STREQ(map->GetNode("DeviceReset")->GetEventID().c_str(), "9001");
}

TEST_F(Schema11, AccessConditions) {
    // pIsLocked
    EXPECT_EQ(N<INode>("Width").GetAccessMode(), RW);
    N<IInteger>("TLParamsLocked").SetValue(1);
    // Setting TLParamsLocked to 1 makes Width read-only until the lock is cleared, so the next
    // write is refused.
    EXPECT_EQ(N<INode>("Width").GetAccessMode(), RO);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("Width").SetValue(64); }), GENICAM_ERR_ACCESS);
    // pIsImplemented of an entry
    EXPECT_EQ(N<INode>("EnumEntry_PixelFormat_RGB8").GetAccessMode(), NI);
    EXPECT_EQ(ErrorOf([&] { N<IEnumeration>("PixelFormat").FromString("RGB8"); }), GENICAM_ERR_ACCESS);
    gcstring_vector symbolics;
    N<IEnumeration>("PixelFormat").GetSymbolics(symbolics);
    // RGB8 is unimplemented, so it is left out of the symbolics, leaving two entries.
    EXPECT_EQ(symbolics.size(), 2u);
    // Write-only and read-only register kinds
    N<IInteger>("LicenseKey").SetValue(0x12345678);
    // A write-only key still reaches the port at 0x900, little-endian; only reading it back is
    // refused.
    EXPECT_EQ(GetLittle(port, 0x900, 4), 0x12345678u);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("LicenseKey").GetValue(); }), GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("SensorWidth").SetValue(1); }), GENICAM_ERR_ACCESS);
    EXPECT_EQ(ErrorOf([&] { N<IString>("DeviceModelDescription").SetValue("x"); }), GENICAM_ERR_ACCESS);
}

TEST_F(Schema11, CachingFollowsCachable) {
    // WriteThrough: a written value is read back from the cache.
    N<IInteger>("Width").SetValue(320);
    // port.reads counts read calls on the port. A read served from the cache leaves it unchanged.
    int reads = port.reads;
    EXPECT_EQ(N<IInteger>("Width").GetValue(), 320);
    EXPECT_EQ(port.reads, reads);
    // WriteAround: the next read goes to the device.
    N<IInteger>("Height").SetValue(240);
    reads = port.reads;
    EXPECT_EQ(N<IInteger>("Height").GetValue(), 240);
    // Height's written value was not cached, so reading it costs one port read.
    EXPECT_EQ(port.reads, reads + 1);
    // NoCache: every read goes to the device.
    reads = port.reads;
    N<IInteger>("DeviceTemperatureRaw").GetValue();
    N<IInteger>("DeviceTemperatureRaw").GetValue();
    // Two reads of a NoCache node cost two port reads.
    EXPECT_EQ(port.reads, reads + 2);
    EXPECT_EQ(N<INode>("DeviceTemperatureRaw").GetCachingMode(), NoCache);
    EXPECT_EQ(N<INode>("DeviceTemperatureRaw").GetPollingTime(), 500);
    // pInvalidator: the selector invalidates the raw temperature.
    NodeList_t invalidated;
    // Invalidating children are the nodes whose cached values the selector drops when it changes.
    N<INode>("DeviceTemperatureSelector").GetChildren(invalidated, ctInvalidatingChildren);
    bool found = false;
    // |= keeps found true once any child matches by name.
    for (INode* n : invalidated) found |= std::string(n->GetName().c_str()) == "DeviceTemperatureRaw";
    EXPECT_TRUE(found);
}

TEST_F(Schema11, DescriptivePropertiesAndAliases) {
    INode& width = N<INode>("Width");
    EXPECT_STREQ(width.GetToolTip().c_str(), "Width of the image");
    EXPECT_STREQ(width.GetDescription().c_str(), "Width of the image the device sends, in pixels");
    EXPECT_STREQ(width.GetDisplayName().c_str(), "Image Width");
    EXPECT_TRUE(width.IsStreamable());
    EXPECT_TRUE(width.IsFeature());
    EXPECT_FALSE(N<INode>("DeviceInformation").IsFeature());
    EXPECT_STREQ(N<INode>("DeviceInformation").GetDocuURL().c_str(), "http://example.invalid/docs/DeviceInformation");
    gcstring value, attributes;
    EXPECT_TRUE(N<INode>("DeviceInformation").GetProperty("Extension", value, attributes));
    EXPECT_STREQ(N<IInteger>("Width").GetUnit().c_str(), "px");
    EXPECT_EQ(N<IInteger>("PixelFormatReg").GetRepresentation(), HexNumber);
    EXPECT_EQ(N<IFloat>("Gain").GetDisplayNotation(), fnFixed);
    EXPECT_EQ(N<IFloat>("Gain").GetDisplayPrecision(), 2);
    // Fixed notation with precision 2 turns 6.5 into "6.50".
    EXPECT_EQ(Text("Gain"), "6.50");
    EXPECT_EQ(N<IFloat>("ExposureTimeConverter").GetRepresentation(), Logarithmic);
    EXPECT_EQ(N<INode>("Gain").GetAlias(), map->GetNode("GainAbs"));
    EXPECT_EQ(N<INode>("ExposureTime").GetCastAlias(), map->GetNode("ExposureTimeRaw"));
    // GetIntAlias is called on the concrete FloatNode. A reference dynamic_cast throws
    // std::bad_cast if the node is of another class.
    auto* alias = dynamic_cast<FloatNode&>(N<INode>("ExposureTime")).GetIntAlias();
    EXPECT_EQ(alias, dynamic_cast<IInteger*>(map->GetNode("ExposureTimeRaw")));
    EXPECT_EQ(N<IEnumEntry>("EnumEntry_PixelFormat_Mono16").GetNumericValue(), 16.0);
    EXPECT_TRUE(N<IEnumEntry>("EnumEntry_TriggerSelector_LineStart").IsSelfClearing());
    EXPECT_EQ(N<INode>("TriggerSelector").IsSelector(), true);
    FeatureList_t selected;
    N<INode>("TriggerSelector").GetSelectedFeatures(selected);
    // TriggerSelector must select exactly two features.
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(Schema11, ChunkPortsReadTheAttachedChunk) {
    auto& stamp = N<IInteger>("ChunkTimestamp");
    // No chunk is attached yet, so the chunk port is not available and reads are refused.
    EXPECT_EQ(N<INode>("ChunkTimestamp").GetAccessMode(), NA);
    EXPECT_EQ(ErrorOf([&] { stamp.GetValue(); }), GENICAM_ERR_ACCESS);
    int fired = 0;
    // Counts callbacks, so the attach below must notify exactly once.
    Register(map->GetNode("ChunkTimestamp"), [&](INode*) { ++fired; });
    uint8_t chunk[12];
    uint64_t t = 0x0102030405060708;
    float e = 1234.5f;
    // The chunk is 12 bytes: an 8-byte timestamp at 0 and a 4-byte float at 8, both copied in host
    // byte order.
    memcpy(chunk, &t, 8);
    memcpy(chunk + 8, &e, 4);
    // Attaches to the chunk port whose ChunkID matches the given id.
    Sdk::AttachChunk(*map, 0x4711, chunk, sizeof chunk);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(N<INode>("ChunkTimestamp").GetAccessMode(), RO);
    EXPECT_EQ(stamp.GetValue(), 0x0102030405060708);
    EXPECT_DOUBLE_EQ(N<IFloat>("ChunkExposureTime").GetValue(), 1234.5);
    // A chunk too short for a register is refused, never read past.
    Sdk::AttachChunk(*map, 0x4711, chunk, 10);
    EXPECT_EQ(stamp.GetValue(), 0x0102030405060708);
    EXPECT_EQ(ErrorOf([&] { N<IFloat>("ChunkExposureTime").GetValue(); }), GENICAM_ERR_OUT_OF_RANGE);
    // Another ChunkID is not this port's; detaching makes the port unavailable.
    Sdk::AttachChunk(*map, 0x4712, chunk, sizeof chunk);
    Sdk::DetachChunks(*map);
    EXPECT_EQ(N<INode>("ChunkTimestamp").GetAccessMode(), NA);
    // pIsAvailable on top of it.
    Sdk::AttachChunk(*map, 0x4711, chunk, sizeof chunk);
    // The chunk is attached again, but pIsAvailable evaluates false, so the node still reports NA.
    N<IBoolean>("ChunkModeActive").SetValue(false);
    EXPECT_EQ(N<INode>("ChunkTimestamp").GetAccessMode(), NA);
}

TEST(Schema10, TheOlderSchemaLoadsAndReads) {
    MemoryPort port;
    PutBig(port, 0x0, 2048, 4);
    PutBig(port, 0x100, 640, 4);
    // Mirror's bit 24 and OffsetX 32 share one little-endian word, as in the 1.1 control word.
    PutLittle(port, 0x200, 32 | 1u << 24, 4);
    // Shutter sits in bits 20 and up. The low 20 bits, 0xABCDE, must survive a write to it.
    PutLittle(port, 0x10C, 100u << 20 | 0xABCDE, 4);
    uint32_t half;
    float h = 0.5f;
    memcpy(&half, &h, 4);
    // The 4-byte float's IEEE bits are written big-endian, copied with memcpy as Gain's were.
    PutBig(port, 0x140, half, 4);
    PutBig(port, 0x144, 200, 2);
    PutText(port, 0x48, "SchemaCam 10");
    PutLittle(port, 0x908, 1, 4);
    // The map keeps &port and is declared after it, so it is destroyed first.
    std::unique_ptr<NodeMap> map(Sdk::LoadNodeMapFromString(DescriptionFile("SchemaCamera_1_0.xml"), &port));
    Quorvane::GenICam::Version_t v{};
    map->GetSchemaVersion(v);
    EXPECT_EQ((std::vector<int>{v.Major, v.Minor, v.SubMinor}), (std::vector<int>{1, 0, 1}));
    EXPECT_STREQ(map->GetStandardNameSpace().c_str(), "IIDC");
    auto num = [&](const char* name) { return dynamic_cast<IInteger*>(map->GetNode(name)); };
    auto flt = [&](const char* name) { return dynamic_cast<IFloat*>(map->GetNode(name)); };
    EXPECT_EQ(num("Width")->GetValue(), 640);
    EXPECT_EQ(num("Width")->GetMax(), 2048);
    EXPECT_EQ(num("OffsetX")->GetValue(), 32);
    EXPECT_TRUE(dynamic_cast<IBoolean*>(map->GetNode("Mirror"))->GetValue());
    EXPECT_EQ(num("Shutter")->GetValue(), 100);
    // Raw 100 reads as 50.0, and 10.0 below writes raw 20: a factor of one half each way.
    EXPECT_DOUBLE_EQ(flt("ShutterAbs")->GetValue(), 50.0);
    flt("ShutterAbs")->SetValue(10.0);
    EXPECT_EQ(GetLittle(port, 0x10C, 4), 20u << 20 | 0xABCDE) << "the low 20 bits stay";
    EXPECT_DOUBLE_EQ(flt("FrameRate")->GetValue(), 1 / 10.001);
    EXPECT_EQ(num("Brightness")->GetValue(), 136);
    EXPECT_EQ(num("PayloadSize")->GetValue(), 640);
    EXPECT_STREQ(dynamic_cast<IString*>(map->GetNode("Model"))->GetValue().c_str(), "SchemaCam 10");
    dynamic_cast<ICommand*>(map->GetNode("OneShot"))->Execute();
    // Execute set only the top bit of the big-endian register at 0x120.
    EXPECT_EQ(GetBig(port, 0x120, 4), 0x80000000u);
    EXPECT_EQ(map->GetNode("Unlock")->GetAccessMode(), WO);
    EXPECT_EQ(map->GetNode("AdvancedLock")->GetAccessMode(), WO);
    EXPECT_EQ(num("SmartHDR")->GetValue(), 1);
    EXPECT_EQ(map->GetNode("Notes")->GetPrincipalInterfaceType(), intfIBase);
}

// Descriptions that break the schema's rules are refused, naming what is wrong.
TEST(SchemaRules, BrokenDescriptionsAreRefusedWithTheirReason) {
    const struct {
        const char* xml;
        const char* reason;
    } cases[] = {
        {"<Integer Name=\"A\"><pValue>Missing</pValue></Integer>",
         "node 'A' refers to the unknown node 'Missing' in <pValue>"},
        {"<IntReg Name=\"R\"><pAddress>Base</pAddress><Length>4</Length><pPort>Device</pPort></IntReg>",
         "node 'R' refers to the unknown node 'Base' in <pAddress>"},
        {"<IntReg Name=\"R\"><pIndex pOffset=\"Stride\">I</pIndex><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>"
         "<Integer Name=\"I\"><Value>0</Value></Integer>",
         "node 'R' refers to the unknown node 'Stride' in <pIndex pOffset>"},
        {"<Colour Name=\"C\"/>", "node 'C' is a <Colour>, which is no node element of the schema"},
        {"<StructReg Comment=\"x\"><Address>0</Address><Length>4</Length><pPort>Device</pPort></StructReg>",
         "a <StructReg> has no <StructEntry>"},
        {"<StructReg Comment=\"x\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><StructEntry><Bit>1</Bit></StructEntry></StructReg>",
         "a <StructEntry> of a <StructReg> has no Name"},
        {"<MaskedIntReg Name=\"M\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><LSB>3</LSB></MaskedIntReg>",
         "masked register 'M' needs <LSB> and <MSB>, or <Bit>"},
        {"<MaskedIntReg Name=\"M\"><Address>0</Address><Length>2</Length><pPort>Device</pPort><LSB>3</LSB><MSB>16</MSB></MaskedIntReg>",
         "masked register 'M': its bits lie outside the register"},
        {"<MaskedIntReg Name=\"M\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><LSB>3</LSB><MSB>1</MSB></MaskedIntReg>",
         "masked register 'M': <MSB> lies below <LSB> in its byte order"},
        {"<IntReg Name=\"R\"><LSB>1</LSB><Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>",
         "node 'R' has the unknown or misplaced property <LSB>"},
        {"<Register Name=\"R\"><Length>4</Length><pPort>Device</pPort></Register>",
         "register 'R' has no address (<Address>, <pAddress> or <IntSwissKnife>)"},
        {"<Integer Name=\"A\"><ValueIndexed Index=\"1\">3</ValueIndexed></Integer>",
         "node 'A' has a <ValueIndexed> but no <pIndex>"},
        {"<Converter Name=\"C\"><FormulaFrom>TO</FormulaFrom><pValue>F</pValue></Converter><Float Name=\"F\"/>",
         "converter 'C' needs <FormulaTo>, <FormulaFrom> and <pValue>"},
        {"<Converter Name=\"C\"><FormulaTo>FROM</FormulaTo><FormulaFrom>FROM</FormulaFrom><pValue>F</pValue></Converter><Float Name=\"F\"/>",
         "<FormulaFrom> of 'C' uses the undefined variable 'FROM'"},
        {"<IntSwissKnife Name=\"K\"><Expression Name=\"A\">B + 1</Expression><Formula>A</Formula></IntSwissKnife>",
         "formula of 'K' uses the undefined variable 'B'"},
        {"<IntSwissKnife Name=\"K\"><Expression Name=\"A\">B</Expression><Expression Name=\"B\">A</Expression><Formula>A</Formula></IntSwissKnife>",
         "formula of 'K': expression 'A' uses itself"},
        {"<Integer Name=\"A\"><Formula>1</Formula></Integer>", "node 'A' has a <Formula> but is not a computed node"},
        {"<IntReg Name=\"R\"><IntSwissKnife><Formula>X</Formula></IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>",
         "formula of 'R (address formula)' uses the undefined variable 'X'"},
        {"<Port Name=\"P\"><ChunkID>xyz</ChunkID></Port>", "port 'P': bad <ChunkID>"},
        {"<Converter Name=\"C\"><Slope>Upwards</Slope></Converter>", "unknown slope 'Upwards'"},
    };
    for (auto& c : cases) {
        std::string what;
        try {
            // delete frees a map that loads despite the broken fragment. `what` then stays empty,
            // and the find below fails, printing the fragment.
            delete Sdk::LoadNodeMapFromString(Description(c.xml), nullptr);
        } catch (const Quorvane::Exception& e) {
            EXPECT_EQ(e.GetError(), GENICAM_ERR_RUN_TIME) << c.xml;
            what = e.GetErrorMessage();
        }
        // A substring match lets the message carry context around the reason.
        EXPECT_NE(what.find(c.reason), std::string::npos) << c.xml << "\n  gave: " << what;
    }
}

// The formula language in both arithmetics.
TEST(Formulas, IntegerAndFloatArithmetic) {
    // Any variable lookup throws, so every case must evaluate from literals and built-ins alone;
    // LN(E) must resolve E without asking the resolver.
    auto none = [](const std::string& n) -> double { throw std::runtime_error(n); };
    auto noneInt = [](const std::string& n) -> int64_t { throw std::runtime_error(n); };
    const struct {
        const char* text;
        double asFloat;
        int64_t asInt;
    } cases[] = {
        {"7 / 2", 3.5, 3},
        {"-7 / 2", -3.5, -3},
        {"7 % 3", 1, 1},
        {"2 ** 10", 1024, 1024},
        {"1 << 40", 1099511627776.0, 1099511627776},
        {"-16 >> 2", -4, -4},
        {"0x10 + 1", 17, 17},
        {"(3 > 2) + (3 = 3) + (3 <> 3)", 2, 2},
        {"2 > 1 ? 10 : 20", 10, 10},
        {"5 & 3 | 8 ^ 1", 9, 9},
        {"~0", -1, -1},
        {"!0 && 1 || 0", 1, 1},
        {"ABS(-4) + SGN(-2) + NEG(1)", 2, 2},
        {"ROUND(2.346, 2)", 2.35, 2},
        {"TRUNC(2.7) + FLOOR(-1.5) + CEIL(1.2)", 2, 2},
        {"SQRT(16) + LN(E) + LG(100)", 7, 6},
        {"1.5 * 2", 3, 2},
        {"9223372036854775807 + 1", 9223372036854775808.0, INT64_MIN},
    };
    for (auto& c : cases) {
        Formula f(c.text);
        // The tolerance is 1e-9 relative to the expected value, with at least 1e-9 absolute, so
        // 2^63 and 2.35 are both compared fairly.
        EXPECT_NEAR(f.Evaluate(none), c.asFloat, 1e-9 * std::max(1.0, std::fabs(c.asFloat))) << c.text;
        // In integer arithmetic, 7 / 2 and -7 / 2 truncate toward zero to 3 and -3, 1.5 * 2 gives
        // 2, and INT64_MAX + 1 wraps to INT64_MIN while the float result is 2^63.
        EXPECT_EQ(f.EvaluateInt(noneInt), c.asInt) << c.text;
    }
    // Integer division by zero, a shift of 64 bits and an unknown function name each raise a
    // run-time error rather than returning a value.
    EXPECT_EQ(ErrorOf([&] { Formula("1 / 0").EvaluateInt(noneInt); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([&] { Formula("1 << 64").EvaluateInt(noneInt); }), GENICAM_ERR_RUN_TIME);
    EXPECT_EQ(ErrorOf([&] { Formula("FOO(1)").Evaluate(none); }), GENICAM_ERR_RUN_TIME);
}

} // namespace
