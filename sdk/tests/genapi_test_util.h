// Helpers of the node layer tests: a memory port and node maps from small descriptions.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "genapi/Internal.h"

namespace genapi_test {

using namespace Quorvane::GenApi;

// A register space in memory that counts its accesses.
struct MemoryPort : IPort {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x2000, 0);
    EAccessMode mode = RW;
    int reads = 0, writes = 0;
    EAccessMode GetAccessMode() const override { return mode; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        ++reads;
        if (address < 0 || address + length > static_cast<int64_t>(bytes.size()))
            QUOR_THROW(Quorvane::GENICAM_ERR_OUT_OF_RANGE, "address outside the port");
        memcpy(buffer, bytes.data() + address, static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        ++writes;
        if (address < 0 || address + length > static_cast<int64_t>(bytes.size()))
            QUOR_THROW(Quorvane::GENICAM_ERR_OUT_OF_RANGE, "address outside the port");
        memcpy(bytes.data() + address, buffer, static_cast<size_t>(length));
    }
};

// A description from node elements.
inline std::string Description(const std::string& nodes) {
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"TestModel\" VendorName=\"TestVendor\">\n"
           "<Port Name=\"Device\"/>\n" + nodes + "\n</RegisterDescription>\n";
}

inline std::unique_ptr<NodeMap> Load(const std::string& nodes, IPort* port = nullptr) {
    return std::unique_ptr<NodeMap>(Sdk::LoadNodeMapFromString(Description(nodes), port));
}

// The SDK error code of what a call throws, or 0.
template <class F>
int ErrorOf(F&& f) {
    try {
        f();
    } catch (const Quorvane::Exception& e) {
        return e.GetError();
    }
    return 0;
}

template <class T>
T* As(NodeMap& map, const char* name) {
    T* p = dynamic_cast<T*>(map.GetNode(name));
    EXPECT_NE(p, nullptr) << name;
    return p;
}

// A zip archive of one deflated file, built here; `declared` is the size its
// headers claim for the inflated file (the true size unless a test lies). The
// name's length is written in the format's 16 bits, as they take it.
inline std::vector<unsigned char> MakeZip(const std::string& name, const std::string& content, uint64_t declared) {
    std::vector<unsigned char> deflated(compressBound(content.size()) + 64);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = deflated.data();
    z.avail_out = static_cast<uInt>(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    std::vector<unsigned char> out;
    auto u16 = [&](uint32_t v) { out.push_back(v & 0xFF), out.push_back(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto header = [&](bool central) {
        u32(central ? 0x02014b50 : 0x04034b50);
        if (central) u16(20);
        u16(20), u16(0), u16(8), u16(0), u16(0);
        u32(crc), u32(static_cast<uint32_t>(deflated.size())), u32(static_cast<uint32_t>(declared));
        u16(static_cast<uint32_t>(name.size())), u16(0);
        if (central) u16(0), u16(0), u16(0), u32(0), u32(0);
        out.insert(out.end(), name.begin(), name.end());
    };
    header(false);
    out.insert(out.end(), deflated.begin(), deflated.end());
    uint32_t directory = static_cast<uint32_t>(out.size());
    header(true);
    uint32_t directorySize = static_cast<uint32_t>(out.size()) - directory;
    u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
    return out;
}

} // namespace genapi_test
