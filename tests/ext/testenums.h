// Typed enumeration nodes for the tests, made the SDK's way (CFeatureEnumerationT
// over a node map's feature). Each notes the operations called on it with the
// arguments they received, and can be told to fail its next operation.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quorvane/CameraDefs.h"
#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/TransportLayerDefs.h"
#include "director.h"

namespace testmod {

struct TypedEnums {
    std::mutex lock;
    std::vector<std::shared_ptr<void>> nodes;
    std::vector<std::string> calls;  // "SetValue(4294967295,1)", ... since the last read
    int fail = 0;                    // how the next operation fails: 0 not at all
};

// Never destroyed: nodes still held at exit are left alone.
inline TypedEnums& typed_enums() {
    static TypedEnums* t = new TypedEnums;
    return *t;
}

// Notes a call; then fails it when the test asked for that: 1 a director
// exception (a Python callback that failed), 2 a std::runtime_error, 3 an int.
// A call made with the interpreter lock held is marked " [lock held]".
inline void note_call(const std::string& call) {
    int fail;
    bool held = rt::lock_held();
    {
        TypedEnums& t = typed_enums();
        std::lock_guard<std::mutex> g(t.lock);
        t.calls.push_back(held ? call + " [lock held]" : call);
        fail = t.fail;
        t.fail = 0;
    }
    if (fail == 1) Swig::DirectorMethodException::raise("callback failed in the node");
    if (fail == 2) throw std::runtime_error("not an SDK exception");
    if (fail == 3) throw 7;
}

inline std::string arg_text(int64_t v) { return std::to_string(v); }

template <typename E>
class RecordingEnum : public Quorvane::GenApi::CFeatureEnumerationT<E> {
    using Base = Quorvane::GenApi::CFeatureEnumerationT<E>;
    using Ref = Quorvane::GenApi::CEnumerationTRef<E>;
    using Entry = Quorvane::GenApi::IEnumEntry;
    static std::string u(E v) { return arg_text(static_cast<int64_t>(static_cast<uint32_t>(v))); }
    static std::string b(bool v) { return v ? "1" : "0"; }

public:
    explicit RecordingEnum(Quorvane::GenApi::INodeMap* map) : Base(map) {}
    // The qualified calls below run the typed node's own code, not these again.
    void SetValue(E Value, bool Verify) override {
        note_call("SetValue(" + u(Value) + "," + b(Verify) + ")");
        Ref::SetValue(Value, Verify);
    }
    E GetValue(bool Verify, bool IgnoreCache) override {
        note_call("GetValue(" + b(Verify) + "," + b(IgnoreCache) + ")");
        return Ref::GetValue(Verify, IgnoreCache);
    }
    E operator()() override {
        note_call("operator()()");
        return Ref::GetValue(false, false);
    }
    Entry* GetEntry(const E Value) override {
        note_call("GetEntry(E " + u(Value) + ")");
        return Ref::GetEntry(Value);
    }
    Entry* GetEntry(const int64_t IntValue) override {
        note_call("GetEntry(int64_t " + arg_text(IntValue) + ")");
        return Quorvane::GenApi::EnumNode::GetEntry(IntValue);
    }
    Entry* GetCurrentEntry(bool Verify, bool IgnoreCache) override {
        note_call("GetCurrentEntry(" + b(Verify) + "," + b(IgnoreCache) + ")");
        return Quorvane::GenApi::EnumNode::GetCurrentEntry(Verify, IgnoreCache);
    }
};

// A typed node of E bound to the feature of E in `map` (none for a null map),
// kept until release_typed_enums(); the address of its IEnumerationT<E>.
template <typename E>
uintptr_t typed_enum(Quorvane::GenApi::INodeMap* map) {
    auto node = std::make_shared<RecordingEnum<E>>(map);
    auto* typed = static_cast<Quorvane::GenApi::IEnumerationT<E>*>(node.get());
    TypedEnums& t = typed_enums();
    std::lock_guard<std::mutex> g(t.lock);
    t.nodes.push_back(std::move(node));
    return reinterpret_cast<uintptr_t>(typed);
}

// The same without noting anything: the SDK's typed node as it is.
template <typename E>
uintptr_t plain_typed_enum(Quorvane::GenApi::INodeMap* map) {
    auto node = std::make_shared<Quorvane::GenApi::CFeatureEnumerationT<E>>(map);
    auto* typed = static_cast<Quorvane::GenApi::IEnumerationT<E>*>(node.get());
    TypedEnums& t = typed_enums();
    std::lock_guard<std::mutex> g(t.lock);
    t.nodes.push_back(std::move(node));
    return reinterpret_cast<uintptr_t>(typed);
}

inline void release_typed_enums() {
    std::vector<std::shared_ptr<void>> gone;
    TypedEnums& t = typed_enums();
    std::lock_guard<std::mutex> g(t.lock);
    gone.swap(t.nodes);
}

// The operations called on the typed nodes since the last time, joined by ";".
inline std::string typed_enum_calls() {
    TypedEnums& t = typed_enums();
    std::lock_guard<std::mutex> g(t.lock);
    std::string out;
    for (const std::string& c : t.calls) out += (out.empty() ? "" : ";") + c;
    t.calls.clear();
    return out;
}

inline void typed_enum_fail(int how) {
    TypedEnums& t = typed_enums();
    std::lock_guard<std::mutex> g(t.lock);
    t.fail = how;
}

}  // namespace testmod
