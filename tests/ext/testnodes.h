// What the tests of the node classes need from native code: a register space
// in memory that a node map's registers read and write (the tests put the
// register contents in and read back what the nodes wrote).
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Quorvane/Exception.h"
#include "Quorvane/GenApi/GenApi.h"

struct TestPort : Quorvane::GenApi::IPort {
    explicit TestPort(int64_t size) : bytes(static_cast<size_t>(size < 0 ? 0 : size)) {}
    virtual ~TestPort() = default;
    Quorvane::GenApi::EAccessMode GetAccessMode() const override { return mode; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> g(lock);
        ++reads;
        memcpy(buffer, At(address, length), static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        std::lock_guard<std::mutex> g(lock);
        ++writes;
        memcpy(At(address, length), buffer, static_cast<size_t>(length));
    }
    // The tests' own access to the memory.
    void Put(int64_t address, const uint8_t* data, int64_t length) {
        std::lock_guard<std::mutex> g(lock);
        memcpy(At(address, length), data, static_cast<size_t>(length));
    }
    void Get(int64_t address, uint8_t* data, int64_t length) {
        std::lock_guard<std::mutex> g(lock);
        memcpy(data, At(address, length), static_cast<size_t>(length));
    }

    std::vector<uint8_t> bytes;
    Quorvane::GenApi::EAccessMode mode = Quorvane::GenApi::RW;
    int64_t reads = 0, writes = 0;

private:
    uint8_t* At(int64_t address, int64_t length) {
        if (address < 0 || length < 0 || static_cast<uint64_t>(address) > bytes.size() ||
            static_cast<uint64_t>(length) > bytes.size() - static_cast<uint64_t>(address))
            QUOR_THROW(Quorvane::GENICAM_ERR_OUT_OF_RANGE, "access outside the test port");
        return bytes.data() + address;
    }
    std::mutex lock;
};
