// Helpers of the node layer tests: a memory port and node maps from small descriptions.
#pragma once
#include <gtest/gtest.h>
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

} // namespace genapi_test
