// Register nodes backed by a port: byte layouts, caching, polling, lengths and
// the access of an unconnected port.
#include "genapi_test_util.h"

using namespace genapi_test;

namespace {

const char* kNodes = R"(
<IntReg Name="Big"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
<IntReg Name="Little"><Address>0x20</Address><Length>2</Length><pPort>Device</pPort><Sign>Signed</Sign></IntReg>
<FloatReg Name="Real"><Address>0x30</Address><Length>8</Length><pPort>Device</pPort></FloatReg>
<FloatReg Name="Single"><Address>0x38</Address><Length>4</Length><pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
<StringReg Name="Name"><Address>0x40</Address><Length>8</Length><pPort>Device</pPort></StringReg>
<Register Name="Block"><Address>0x50</Address><Length>4</Length><pPort>Device</pPort></Register>
<IntReg Name="Uncached"><Address>0x60</Address><Length>4</Length><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>
<IntReg Name="Status"><Address>0x70</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>100</PollingTime></IntReg>
<Integer Name="Selector"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>
<IntReg Name="PerIndex"><Address>0x80</Address><Length>4</Length><pPort>Device</pPort><pIndex Offset="4">Selector</pIndex></IntReg>
<Integer Name="Front"><pValue>Big</pValue></Integer>
)";

// Each test gets a fresh port and a map loaded against it. The port is declared first because
// members are built in declaration order, and the map's initializer takes its address.
class Registers : public ::testing::Test {
protected:
    MemoryPort port;
    std::unique_ptr<NodeMap> map = Load(kNodes, &port);
    template <class T>
    T& N(const char* name) {
        return *As<T>(*map, name);
    }
};

TEST_F(Registers, ValuesRoundTripThroughThePortInTheirByteLayout) {
    // Big is big-endian, so 0x01020304 lands as bytes 1, 2, 3, 4 from 0x10 on.
    N<IInteger>("Big").SetValue(0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(port.bytes.begin() + 0x10, port.bytes.begin() + 0x14), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Little has no Endianess and is two bytes wide. -2 is 0xFFFE, so its low byte 0xFE comes
    // first at 0x20.
    N<IInteger>("Little").SetValue(-2);
    EXPECT_EQ(port.bytes[0x20], 0xFE);
    EXPECT_EQ(port.bytes[0x21], 0xFF);
    EXPECT_EQ(N<IInteger>("Little").GetValue(false, true), -2);
    // A signed two-byte register spans -32768 to 32767, so 40000 is out of range.
    EXPECT_EQ(N<IInteger>("Little").GetMin(), -32768);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("Little").SetValue(40000); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    N<IFloat>("Real").SetValue(2.5);
    EXPECT_DOUBLE_EQ(N<IFloat>("Real").GetValue(false, true), 2.5);
    // 1.0 as an IEEE single is 0x3F800000, and big-endian order puts 0x3F, then 0x80, first.
    N<IFloat>("Single").SetValue(1.0);
    EXPECT_EQ(port.bytes[0x38], 0x3F);
    EXPECT_EQ(port.bytes[0x39], 0x80);
    N<IString>("Name").SetValue("cam");
    EXPECT_STREQ(N<IString>("Name").GetValue(false, true).c_str(), "cam");
    EXPECT_EQ(N<IString>("Name").GetMaxLength(), 8);
    // "too long!" has 9 characters, one more than the register's 8 bytes.
    EXPECT_EQ(ErrorOf([&] { N<IString>("Name").SetValue("too long!"); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    // A node with pValue reads and writes through the register.
    N<IInteger>("Front").SetValue(7);
    // Front writes through Big, and Big is big-endian, so the low byte 7 lands at the last
    // address, 0x13.
    EXPECT_EQ(port.bytes[0x13], 7);
    // Big has no Sign element, and its reported maximum is the full unsigned four-byte range.
    EXPECT_EQ(N<IInteger>("Front").GetMax(), 0xFFFFFFFFLL);
}

// Blocks are written whole; a read takes the first bytes, up to the whole block,
// and writes no byte past the length asked for.
TEST_F(Registers, RawBlocksAreWrittenWholeAndReadUpToTheirLength) {
    IRegister& block = N<IRegister>("Block");
    EXPECT_EQ(block.GetLength(), 4);
    EXPECT_EQ(block.GetAddress(), 0x50);
    const uint8_t in[4] = {9, 8, 7, 6};
    block.Set(in, 4);
    uint8_t out[4] = {};
    block.Get(out, 4, false, true);
    EXPECT_EQ(memcmp(in, out, 4), 0);
    // ToString prints the block's bytes in address order as one hex number.
    EXPECT_STREQ(N<IValue>("Block").ToString().c_str(), "0x09080706");
    N<IValue>("Block").FromString("0x01020304");
    // FromString writes the bytes in the same order, so the last digit pair 04 lands at 0x53.
    EXPECT_EQ(port.bytes[0x53], 4);
    for (bool ignoreCache : {false, true}) {
        // The 0xEE filler shows whether a read wrote past the length asked for. This is checked
        // both from the cache and from the device.
        uint8_t part[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        block.Get(part, 2, false, ignoreCache);
        EXPECT_EQ(part[0], 1);
        EXPECT_EQ(part[1], 2);
        EXPECT_EQ(part[2], 0xEE);
        // A zero-length read writes nothing, so part[0] still holds the 1 from the read before.
        block.Get(part, 0, false, ignoreCache);
        EXPECT_EQ(part[0], 1);
    }
    // A block is written only whole: 3 of its 4 bytes is refused. Reads are refused above 4 bytes,
    // below zero or into a null buffer.
    EXPECT_EQ(ErrorOf([&] { block.Set(in, 3); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { block.Get(out, 5); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { block.Get(out, -1); }), Quorvane::GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ErrorOf([&] { block.Get(nullptr, 4); }), Quorvane::GENICAM_ERR_INVALID_ARGUMENT);
}

TEST_F(Registers, CachingSavesReadsUntilInvalidated) {
    IInteger& big = N<IInteger>("Big");
    big.SetValue(5);  // write-through fills the cache
    int reads = port.reads;
    EXPECT_EQ(big.GetValue(), 5);
    EXPECT_EQ(port.reads, reads);
    EXPECT_TRUE(big.IsValueCacheValid());
    // 0x13 is Big's least significant byte, so the device's value becomes 6 while the cache still
    // holds 5.
    port.bytes[0x13] = 6;  // the device changes the value behind the cache
    EXPECT_EQ(big.GetValue(), 5);
    EXPECT_EQ(big.GetValue(false, true), 6) << "IgnoreCache reads the device";
    port.bytes[0x13] = 7;
    big.InvalidateNode();
    EXPECT_FALSE(big.IsValueCacheValid());
    EXPECT_EQ(big.GetValue(), 7);
    port.bytes[0x13] = 8;
    // InvalidateNodes drops the cache of every node in the map, not of Big alone.
    map->InvalidateNodes();
    EXPECT_EQ(big.GetValue(), 8);
    reads = port.reads;
    // Uncached is NoCache, so each of these two reads goes to the port, and the count grows by
    // exactly 2.
    N<IInteger>("Uncached").GetValue();
    N<IInteger>("Uncached").GetValue();
    EXPECT_EQ(port.reads, reads + 2);
}

TEST_F(Registers, PollingInvalidatesAndNotifies) {
    IInteger& status = N<IInteger>("Status");
    EXPECT_EQ(status.GetAccessMode(), RO);
    int hits = 0;
    Register(&status, [&](INode*) { ++hits; });
    EXPECT_EQ(status.GetValue(), 0);
    port.bytes[0x70] = 3;  // the device changes the value
    // Poll's argument is elapsed time. 60 is short of Status's PollingTime of 100, so nothing is
    // invalidated and no callback runs.
    map->Poll(60);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(status.GetValue(), 0) << "cached until the polling time has passed";
    // 60 + 60 = 120 passes 100, so the cache is dropped and the callback fires once.
    map->Poll(60);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(status.GetValue(), 3);
}

TEST_F(Registers, IndexedRegistersMoveWithTheirSelector) {
    for (int i = 0; i < 4; ++i) {
        N<IInteger>("Selector").SetValue(i);
        N<IInteger>("PerIndex").SetValue(100 + i);
        // The pIndex offset of 4 moves the address by 4 per selector step, for example 0x80 + 4 ×
        // 3 = 0x8C.
        EXPECT_EQ(N<IRegister>("PerIndex").GetAddress(), 0x80 + 4 * i);
    }
    N<IInteger>("Selector").SetValue(2);
    EXPECT_EQ(N<IInteger>("PerIndex").GetValue(), 102);
    // The last round wrote 103 with Selector at 3, so it sits at 0x8C. Its low byte comes first
    // because PerIndex has the default byte order.
    EXPECT_EQ(port.bytes[0x80 + 12], 103);
}

TEST_F(Registers, PortAccessDecidesTheRegistersAccess) {
    port.mode = RO;
    map->InvalidateNodes();
    EXPECT_EQ(N<INode>("Big").GetAccessMode(), RO);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("Big").SetValue(1); }), Quorvane::GENICAM_ERR_ACCESS);
    // Connecting nothing is accepted, and it leaves the port's registers not available (NA).
    ASSERT_TRUE(map->Connect(nullptr));
    EXPECT_EQ(N<INode>("Big").GetAccessMode(), NA);
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("Big").GetValue(); }), Quorvane::GENICAM_ERR_ACCESS);
    // Connecting to a port name the map lacks fails, while the name Device succeeds.
    EXPECT_FALSE(map->Connect(&port, "NoSuchPort"));
    EXPECT_TRUE(map->Connect(&port, "Device"));
    port.mode = RW;
    EXPECT_EQ(N<INode>("Big").GetAccessMode(), RW);
}

TEST_F(Registers, PortFailuresAreSdkErrors) {
    struct Broken : MemoryPort {
        // The port throws a plain std::runtime_error, which must come back as the SDK's run-time
        // error.
        void Read(void*, int64_t, int64_t) override { throw std::runtime_error("cable pulled"); }
    } broken;
    map->Connect(&broken);
    // Uncached is read because a NoCache register cannot answer from the cache, so the read
    // reaches the broken port.
    EXPECT_EQ(ErrorOf([&] { N<IInteger>("Uncached").GetValue(); }), Quorvane::GENICAM_ERR_RUN_TIME);
}

} // namespace
