// Reading and checking firmware files (layout: share/firmware/FORMAT.md).
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "Quorvane/QuorUpdate.h"

namespace QuorUpdate {

constexpr size_t kHeaderSize = 128;
constexpr uint16_t kFormatVersion = 1;
constexpr uint32_t kMaxPayloadSize = 64u << 20;
constexpr char kMagic[8] = {'Q', 'V', 'F', 'W', 'I', 'M', 'G', '\0'};

struct FirmwareFile {
    std::string model;
    std::string version;
    std::vector<uint8_t> payload;
};

// CRC-32 (IEEE 802.3, as zlib's crc32) of the bytes.
uint32_t Crc32(const uint8_t* data, size_t size);

// Reads and checks the file at exactly this path. On failure returns the
// result code and puts the reason in `error`.
UpdateResult ReadFirmwareFile(const std::string& path, FirmwareFile& file, std::string& error);

} // namespace QuorUpdate
