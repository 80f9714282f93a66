// Test hooks of the node layer (declared in Internal.h): the other interfaces
// of a node or node map, and objects the tests need that no SDK call hands
// out on its own (a loaded node map, a selector set, a typed enumeration node),
// and a pause inside a lock-free read of a node.
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Kinds.h"
#include "core/CoreInternal.h"

using namespace Quorvane::GenApi;

// ---------------------------------------------------------------- the pause of a lock-free read
namespace Quorvane {
namespace GenApi {

// Mirrors whether a pause is pending; it is set and cleared only under the pause state's mutex.
std::atomic<bool> g_peekPauseArmed{false};

namespace {
// At most one pending pause: the node it waits for and the function to run once.
struct PeekPauseState {
    std::mutex lock;
    const NodeImpl* node = nullptr;
    std::function<void()> pause;
};
PeekPauseState& ThePeekPause() {
    // Never freed, so it stays reachable even after static objects are destroyed.
    static PeekPauseState* p = new PeekPauseState;  // outlives every reader
    return *p;
}
} // namespace

// Arms a one-shot pause for the next PeekPause on this node, replacing any earlier one; a null
// node, or one that is no Node, disarms it instead.
void PauseNextPeek(const INode* node, std::function<void()> pause) {
    const Node* n = dynamic_cast<const Node*>(node);
    PeekPauseState& p = ThePeekPause();
    std::lock_guard<std::mutex> g(p.lock);
    p.node = n ? NodeAccess::Of(*n).node : nullptr;
    // The pause is kept only when a node was found, so the flag is true only with both.
    p.pause = p.node ? std::move(pause) : nullptr;
    g_peekPauseArmed = p.pause != nullptr;
}

void PeekPause(const NodeImpl* node) {
    std::function<void()> pause;
    PeekPauseState& p = ThePeekPause();
    {
        std::lock_guard<std::mutex> g(p.lock);
        // Only a reader of the armed node takes the pause, and taking it under the mutex means
        // exactly one reader runs it.
        if (node != p.node || !p.pause) return;
        pause.swap(p.pause);
        g_peekPauseArmed = false;
    }
    // Runs after the mutex is released, so the pause may block or call PauseNextPeek without
    // waiting on this mutex.
    pause();
}

} // namespace GenApi
} // namespace Quorvane

namespace {

enum TestEnum { TestEnumFirst, TestEnumSecond, TestEnumThird };

// Owns objects handed to tests by address until quorvane_sim_release_node_objects.
struct Made {
    std::mutex lock;
    std::vector<std::unique_ptr<CSelectorSet>> selectorSets;
    std::vector<std::unique_ptr<CEnumerationTRef<TestEnum>>> typedEnums;
    std::vector<std::unique_ptr<NodeMap>> nodeMaps;
};

Made& TheMade() {
    static Made* m = new Made;  // outlives every caller
    return *m;
}

// The dynamic_cast of p to To as an integer, 0 when p is not a To.
template <class To, class From>
uintptr_t As(From* p) {
    return reinterpret_cast<uintptr_t>(dynamic_cast<To*>(p));
}

} // namespace

// Gives the node's address as the named interface, or 0 for a null node or name, an unknown name,
// or a node without that interface; the address can differ from the one passed in, since a
// cross-cast adjusts the pointer.
extern "C" uintptr_t quorvane_sim_node_as(uintptr_t node, const char* to) {
    auto* n = reinterpret_cast<INode*>(node);
    if (!n || !to) return 0;
    struct Cast {
        const char* name;
        uintptr_t (*cast)(INode*);
    };
    // Names are compared exactly; "INode" hands back the given address unchanged.
    static const Cast casts[] = {
        {"INode", [](INode* p) { return reinterpret_cast<uintptr_t>(p); }},
        {"IBase", As<IBase, INode>}, {"ISelector", As<ISelector, INode>}, {"IReference", As<IReference, INode>},
        {"IValue", As<IValue, INode>}, {"IInteger", As<IInteger, INode>}, {"IFloat", As<IFloat, INode>},
        {"IBoolean", As<IBoolean, INode>}, {"ICommand", As<ICommand, INode>}, {"IString", As<IString, INode>},
        {"IRegister", As<IRegister, INode>}, {"ICategory", As<ICategory, INode>},
        {"IEnumeration", As<IEnumeration, INode>}, {"IEnumEntry", As<IEnumEntry, INode>},
        {"IEnumReference", As<IEnumReference, INode>},
    };
    for (const Cast& c : casts)
        if (strcmp(c.name, to) == 0) return c.cast(n);
    return 0;
}

extern "C" uintptr_t quorvane_sim_node_map_as(uintptr_t map, const char* to) {
    auto* m = reinterpret_cast<INodeMap*>(map);
    if (!m || !to) return 0;
    // Only "INodeMap" returns the given address unchanged; the other names go through
    // dynamic_cast.
    if (strcmp(to, "INodeMap") == 0) return map;
    if (strcmp(to, "INodeMapDyn") == 0) return As<INodeMapDyn>(m);
    if (strcmp(to, "IDeviceInfo") == 0) return As<IDeviceInfo>(m);
    if (strcmp(to, "IDestroy") == 0) return As<IDestroy>(m);
    return 0;
}

namespace {
// Keeps what `make` built until quorvane_sim_release_node_objects; gives the
// address of its `Interface`, or 0 when it could not be built.
template <class Interface, class T, class Make>
uintptr_t Keep(std::vector<std::unique_ptr<T>> Made::*list, Make make) {
    // Any exception from make or from storing the object becomes 0.
    try {
        std::unique_ptr<T> obj = make();
        // Taken before the move, which leaves obj empty; the T pointer converts implicitly to
        // Interface.
        Interface* result = obj.get();
        Made& m = TheMade();
        std::lock_guard<std::mutex> g(m.lock);
        (m.*list).push_back(std::move(obj));
        return reinterpret_cast<uintptr_t>(result);
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return 0;
    }
}
} // namespace

// A null text gives 0, and so does a description that fails to load.
extern "C" uintptr_t quorvane_sim_node_map(const char* xml) {
    if (!xml) return 0;
    return Keep<INodeMap>(&Made::nodeMaps, [&] {
        return std::unique_ptr<NodeMap>(Sdk::LoadNodeMapFromString(xml, nullptr, "TestDevice"));
    });
}

extern "C" uintptr_t quorvane_sim_selector_digit(uintptr_t node) {
    // A null or unusable node makes the constructor throw, so the caller gets 0.
    return Keep<ISelectorDigit>(&Made::selectorSets,
                                [&] { return std::make_unique<CSelectorSet>(reinterpret_cast<INode*>(node)); });
}

extern "C" uintptr_t quorvane_sim_enum_reference(uintptr_t node) {
    return Keep<INode>(&Made::typedEnums, [&] {
        auto e = std::make_unique<CEnumerationTRef<TestEnum>>();
        e->SetReference(reinterpret_cast<INode*>(node));
        return e;
    });
}

// Gives -1 when the address is no typed enumeration of TestEnum or reading its value throws.
extern "C" int64_t quorvane_sim_typed_enum_value(uintptr_t node) {
    auto* e = dynamic_cast<CEnumerationTRef<TestEnum>*>(reinterpret_cast<INode*>(node));
    if (!e) return -1;
    try {
        return static_cast<int64_t>(e->GetValue());
    } catch (...) {
        QUOR_PASS_FORCED_UNWIND;
        return -1;
    }
}

// Registers a callback that does nothing; returns the handle, or the error code of a Quorvane
// exception.
extern "C" int64_t quorvane_sim_register_callback(uintptr_t node) {
    try {
        return Register(reinterpret_cast<INode*>(node), [](INode*) {});
    } catch (const Quorvane::Exception& e) {
        return e.GetError();
    }
}

extern "C" int64_t quorvane_sim_attach_chunk(uintptr_t map, uint64_t chunkID, const void* data, size_t size) {
    auto* m = reinterpret_cast<INodeMap*>(map);
    if (!m) return Quorvane::GENICAM_ERR_INVALID_ARGUMENT;
    try {
        // Non-null data attaches one chunk; null data detaches all of the map's chunks, and size
        // is then ignored.
        if (data) Sdk::AttachChunk(*m, chunkID, data, size);
        else Sdk::DetachChunks(*m);
        return 0;
    } catch (const Quorvane::Exception& e) {
        return e.GetError();
    }
}

// The objects are swapped out under the mutex and destroyed when the locals go out of scope, after
// the mutex is released.
extern "C" void quorvane_sim_release_node_objects(void) {
    Made& m = TheMade();
    std::vector<std::unique_ptr<CSelectorSet>> sets;
    std::vector<std::unique_ptr<CEnumerationTRef<TestEnum>>> enums;
    std::vector<std::unique_ptr<NodeMap>> maps;
    {
        std::lock_guard<std::mutex> g(m.lock);
        sets.swap(m.selectorSets);
        enums.swap(m.typedEnums);
        maps.swap(m.nodeMaps);
    }
}
