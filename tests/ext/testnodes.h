// What the tests of the node classes need from native code: a register space
// in memory that a node map's registers read and write (the tests put the
// register contents in and read back what the nodes wrote).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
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

namespace testmod {

// The stand-in's own C++ cost of what the node class benchmark times through
// the module: seconds per run, the best of `rounds` rounds of `count` runs.
template <class F>
double best_seconds(int rounds, int count, F&& f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
        best = s < best ? s : best;
    }
    return best;
}

// A new node map loaded from description text, then deleted.
inline double floor_load(const std::string& xml, int rounds, int count) {
    Quorvane::GenICam::gcstring text(xml.c_str(), xml.size());
    return best_seconds(rounds, count, [&] {
        Quorvane::GenApi::NodeMap map;
        map.LoadXMLFromString(text);
    });
}

// A feature bag's store of a node map's streamable features, and its load back.
inline double floor_store(Quorvane::GenApi::INodeMap* map, int rounds, int count) {
    Quorvane::GenApi::CFeatureBag bag;
    return best_seconds(rounds, count, [&] { bag.StoreToBag(map); });
}
inline double floor_load_bag(Quorvane::GenApi::INodeMap* map, bool verify, int rounds, int count) {
    Quorvane::GenApi::CFeatureBag bag;
    bag.StoreToBag(map);
    return best_seconds(rounds, count, [&] { bag.LoadFromBag(map, verify); });
}

}  // namespace testmod
