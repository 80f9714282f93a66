// Chunk data read from the chunk features of a node map.
#include <cstring>
#include <memory>
#include "genapi/Internal.h"
#include "image_test_util.h"

using namespace Quorvane;
using quortest::ErrorOf;

namespace {

// Register space behind the inference chunk: one box of class 7.
class ChunkPort : public GenApi::IPort {
public:
    // Fills the 24 bytes that the inference register reads: a four-byte header, the box type at
    // offset 4, class 7 at offset 6, the float confidence 0.5 at offset 8 and the radius 30 at
    // offset 16. The test reads the class and the radius back from these bytes.
    ChunkPort() {
        uint8_t header[4] = {1, 20, 1, 0};
        std::memcpy(bytes, header, 4);
        bytes[4] = INFERENCE_BOX_TYPE_CIRCLE;
        bytes[6] = 7;
        float confidence = 0.5f;
        std::memcpy(bytes + 8, &confidence, 4);
        bytes[16] = 30;  // circle radius (third shape value)
    }
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // Serves the reads of the register node. The description gives address 0 and length 24, so one
    // read copies the whole of bytes.
    void Read(void* pBuffer, int64_t Address, int64_t Length) override {
        std::memcpy(pBuffer, bytes + Address, static_cast<size_t>(Length));
    }
    // Writes are dropped: the register is read-only in the description, and the test never writes.
    void Write(const void*, int64_t, int64_t) override {}
    // Public so the test can corrupt the header between two calls of SetChunks.
    uint8_t bytes[24] = {};
};

// The chunk features are fixed values. ChunkHeight is imposed write-only, so it can't be read and
// its getter stays 0. No ChunkBlackLevel node exists. The inference register reads 24 bytes from
// address 0 through the Device port.
const char* kChunkXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="ChunkTest" VendorName="Quorvane" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="6b4a3f3e-0c1d-4b8e-9a51-2f0d3c9e7a11" VersionGuid="1d2e3f40-5a6b-4c7d-8e9f-a0b1c2d3e4f6">
  <Category Name="Root" NameSpace="Standard"><pFeature>ChunkGain</pFeature></Category>
  <Port Name="Device" NameSpace="Custom"></Port>
  <Float Name="ChunkGain" NameSpace="Standard"><Value>2.5</Value></Float>
  <Float Name="ChunkExposureTime" NameSpace="Standard"><Value>1500</Value></Float>
  <Integer Name="ChunkWidth" NameSpace="Standard"><Value>640</Value></Integer>
  <Integer Name="ChunkFrameID" NameSpace="Standard"><Value>-3</Value></Integer>
  <Integer Name="ChunkCRC" NameSpace="Standard"><Value>305419896</Value></Integer>
  <Integer Name="ChunkHeight" NameSpace="Standard"><Value>480</Value><ImposedAccessMode>WO</ImposedAccessMode></Integer>
  <Register Name="ChunkInferenceBoundingBoxResult" NameSpace="Standard"><Address>0</Address><Length>24</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></Register>
</RegisterDescription>
)";

} // namespace

TEST(ImageChunkNodes, SetChunksReadsTheChunkFeatures) {
    ChunkPort port;
    std::unique_ptr<GenApi::NodeMap> map(GenApi::Sdk::LoadNodeMapFromString(kChunkXml, &port));
    ChunkData chunk;
    chunk.SetChunks(*map);
    EXPECT_EQ(chunk.GetGain(), 2.5);
    EXPECT_EQ(chunk.GetExposureTime(), 1500.0);
    EXPECT_EQ(chunk.GetWidth(), 640);
    EXPECT_EQ(chunk.GetFrameID(), -3);
    EXPECT_EQ(chunk.GetCRC(), 305419896);
    EXPECT_EQ(chunk.GetHeight(), 0);        // not readable
    EXPECT_EQ(chunk.GetBlackLevel(), 0.0);  // not in the node map
    InferenceBoundingBoxResult boxes = chunk.GetInferenceBoundingBoxResult();
    ASSERT_EQ(boxes.GetBoxCount(), 1);
    EXPECT_EQ(boxes.GetBoxAt(0).classId, 7);
    EXPECT_EQ(boxes.GetBoxAt(0).circle.radius, 30);

    // Malformed inference bytes leave the old values.
    port.bytes[0] = 99;
    // Setting the first header byte to 99 makes the inference bytes unparsable, so SetChunks
    // reports the parsing error. The checks below require gain and box count to keep their earlier
    // values.
    EXPECT_EQ(ErrorOf([&] { chunk.SetChunks(*map); }), QUORVANE_ERR_PARSING_CHUNK_DATA);
    EXPECT_EQ(chunk.GetGain(), 2.5);
    EXPECT_EQ(chunk.GetInferenceBoundingBoxResult().GetBoxCount(), 1);
}
