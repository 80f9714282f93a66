/*
 * Loads a whole firmware file into memory and checks it before use; on failure the FirmwareFile
 * may already hold model and version. ReadFirmwareFile checks the path and the file system entry
 * and caps the size before reading. It then checks the 128-byte header: magic, format version and
 * header size, a CRC-32 of its first 84 bytes, zero reserved bytes and two text fields. Last come
 * the payload length and its CRC-32. Le16, Le32, TextField and Crc32 decode the header fields, and
 * Fail pairs a result code with its message.
 */
#include "update/FirmwareFile.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace QuorUpdate {

namespace {
uint32_t Le32(const uint8_t* p) {
    // Little-endian: bytes 01 02 00 00 give 0x201 = 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A NUL-padded text field: printable ASCII, at least one character, NUL-terminated.
bool TextField(const uint8_t* p, size_t size, std::string& out) {
    size_t n = 0;
    while (n < size && p[n]) ++n;
    // n == size means the field has no NUL, so a 32-byte field carries at most 31 characters; the
    // bytes after the first NUL must all be zero.
    if (n == 0 || n == size) return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    for (size_t i = n; i < size; ++i)
        if (p[i]) return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    return true;
}

UpdateResult Fail(UpdateResult code, std::string& error, const std::string& text) {
    error = text;
    return code;
}
} // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    static const struct Table {
        uint32_t v[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                // Reflected table of the 0xEDB88320 polynomial, built once on the first call.
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                v[i] = c;
            }
        }
    } table;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

UpdateResult ReadFirmwareFile(const std::string& path, FirmwareFile& file, std::string& error) {
    struct stat st {};
    // An embedded NUL would cut the path at c_str, so the file checked would not be the one named.
    if (path.empty() || path.find('\0') != std::string::npos)
        return Fail(UPDATE_ERR_FILE_MISSING, error, "No firmware file given.");
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(UPDATE_ERR_FILE_MISSING, error, "The firmware file does not exist: " + path);
        return Fail(UPDATE_ERR_FILE_UNREADABLE, error,
                    "The firmware file cannot be examined: " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return Fail(UPDATE_ERR_FILE_UNREADABLE, error, "Not a regular file: " + path);
    // Checked before the read, so an oversized file is never loaded into memory.
    if (static_cast<uint64_t>(st.st_size) > kHeaderSize + kMaxPayloadSize)
        return Fail(UPDATE_ERR_BAD_FORMAT, error, "The file is too large for a firmware file.");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(UPDATE_ERR_FILE_UNREADABLE, error, "The firmware file cannot be opened: " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return Fail(UPDATE_ERR_FILE_UNREADABLE, error, "The firmware file cannot be read: " + path);

    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return Fail(UPDATE_ERR_BAD_FORMAT, error, "Not a firmware file: " + path);
    const uint8_t* h = bytes.data();
    if (Le16(h + 8) != kFormatVersion || Le16(h + 10) != kHeaderSize)
        return Fail(UPDATE_ERR_BAD_FORMAT, error, "Unsupported firmware file version.");
    // The header CRC covers bytes 0..83 and is stored at 84; bytes 88..127 are reserved and must
    // be zero.
    if (Le32(h + 84) != Crc32(h, 84)) return Fail(UPDATE_ERR_BAD_FORMAT, error, "The firmware file header is damaged.");
    for (size_t i = 88; i < kHeaderSize; ++i)
        if (h[i]) return Fail(UPDATE_ERR_BAD_FORMAT, error, "The firmware file header is damaged.");
    if (!TextField(h + 12, 32, file.model) || !TextField(h + 44, 32, file.version))
        return Fail(UPDATE_ERR_BAD_FORMAT, error, "The firmware file header is damaged.");
    const uint32_t payloadSize = Le32(h + 76);
    // The file length must equal header plus payload size exactly, so both a short file and extra
    // bytes fail.
    if (payloadSize > kMaxPayloadSize || bytes.size() != kHeaderSize + payloadSize)
        return Fail(UPDATE_ERR_BAD_FORMAT, error, "The firmware file is truncated or has trailing data.");
    file.payload.assign(bytes.begin() + kHeaderSize, bytes.end());
    if (Crc32(file.payload.data(), file.payload.size()) != Le32(h + 80))
        return Fail(UPDATE_ERR_BAD_CHECKSUM, error, "The firmware payload does not match its checksum.");
    return UPDATE_OK;
}

} // namespace QuorUpdate
