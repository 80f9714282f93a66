// Internals of the node layer, shared by its sources; the only header of the
// layer that other parts of the SDK include. Its Sdk part serves the device
// layer: loading the shipped device descriptions and reading and writing
// features by name cheaply (exported only so that the SDK's tests reach it).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>
#include "Quorvane/GenApi/GenApi.h"

namespace Quorvane {
namespace GenApi {

using NodeImpl = Node::NodeImpl;
struct MapState;
struct Registration;

// Interfaces a node implementation offers (bit per interface type).
inline constexpr uint32_t Bit(EInterfaceType t) { return 1u << static_cast<uint32_t>(t); }

// Throws the SDK exception naming the node.
[[noreturn]] void Fail(Error code, const NodeImpl* node, const std::string& what);

// ---------------------------------------------------------------- locks
// The lock of a node map, shared by the map, its loads and what outlives them.
// Recursive. It knows the thread that holds it, and what every waiting thread
// waits for: a thread whose wait would close a cycle of waits (the holder
// waits, directly or through other threads, for this one) is refused with
// GENICAM_ERR_ACCESS instead of waiting forever. Node callbacks run inside it,
// so a callback that reaches another node map meets this refusal where two
// threads would otherwise hang on each other.
class QUORVANE_API MapLock : public std::enable_shared_from_this<MapLock> {  // exported for the SDK's tests
public:
    MapLock() = default;
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    // Runs job under the lock, and is true. When the wait for it would close
    // a cycle, the thread holding the lock runs job instead, as it gives the
    // lock back, and this is false at once (for destructors, which must
    // neither throw nor hang). The holder then waits, through the cycle, for
    // the calling thread: it stays where it is until the caller goes on.
    bool RunLocked(std::function<void()> job);
    // Keeps dead (what the holder let go of: its older frames may still use
    // it) until the holder gives the lock back completely. Holder only.
    void Bury(std::shared_ptr<void> dead) { m_buried.push_back(std::move(dead)); }
    // The thread holding the lock (a ThisThread() value), or 0.
    uintptr_t Holder() const { return m_holder.load(); }

private:
    bool TryTake(uintptr_t me);
    // Waits for the lock; false, without it, when the wait would close a
    // cycle (then a job given is left to the holder).
    bool Wait(uintptr_t me, std::function<void()>* job);

    std::atomic<uintptr_t> m_holder{0};
    unsigned m_depth = 0;                          // the holder's
    std::vector<std::shared_ptr<void>> m_buried;   // the holder's
    std::atomic<int> m_waiters{0};
    std::atomic<bool> m_hasJobs{false};
    std::vector<std::function<void()>> m_jobs;     // guarded by the wait registry
};

// The calling thread, as the locks know it (distinct among running threads).
uintptr_t ThisThread();

// One load of a node map's description, shared by its nodes, the map's own
// node objects for them (which outlive it: holders may still reach them) and
// node handles. Through it a node reaches its map's lock, and learns whether
// the map still holds it.
struct NodeLoad {
    std::shared_ptr<MapLock> lock;
    // The map while this load is its current one; null once the map let go of
    // it. Set under the lock; read without it only where Peek says.
    std::atomic<MapState*> map{nullptr};
    // Readers of the nodes' fixed descriptions that hold no lock (NodePeek):
    // the nodes of a load that the map let go of are freed once none is left.
    std::atomic<int> peekers{0};
};

// Lets the library reach the node object's private parts.
struct NodeAccess {
    // Where a node object leads: the load and node of one of a map's own
    // objects (the node is valid only while the load is current: own), or the
    // implementation it is a handle on.
    struct Target {
        NodeLoad* load = nullptr;
        NodeImpl* node = nullptr;
        bool own = false;
    };
    // GENICAM_ERR_ACCESS for an object that refers to nothing, unless
    // `empty` is set (then node is null).
    static Target Of(const Node& node, bool empty = false);
    // A handle on the node's implementation; null when its map let go of it.
    static std::shared_ptr<NodeImpl> Handle(INode* node);
    // Makes node one of the map's own objects for impl.
    static void Adopt(Node& node, NodeImpl& impl);
};

// One registration of a node callback. Guarded by the callback registry's
// lock (not the node map's: deregistering needs no node map's lock).
struct Registration {
    CallbackHandleType handle = 0;
    std::shared_ptr<CNodeCallback> callback;
    NodeImpl* node = nullptr;        // while registered
    bool registered = true;
    std::vector<uintptr_t> running;  // the threads inside a call of it
};

class Node::NodeImpl : public std::enable_shared_from_this<Node::NodeImpl> {
public:
    NodeImpl();
    NodeImpl(const NodeImpl&) = delete;
    NodeImpl& operator=(const NodeImpl&) = delete;
    virtual ~NodeImpl();

    // ---- description ----
    std::string name;
    ENameSpace nameSpace = Custom;
    EVisibility visibility = Beginner;
    std::string toolTip, description, displayName, docuURL, eventID;
    bool deprecated = false;
    bool streamable = false;
    bool isFeature = false;
    ECachingMode caching = WriteThrough;
    int64_t pollingTime = -1;
    int64_t pollElapsed = 0;
    EAccessMode imposedAccess = RW;
    NodeImpl* pIsImplemented = nullptr;
    NodeImpl* pIsAvailable = nullptr;
    NodeImpl* pIsLocked = nullptr;
    NodeImpl* pAlias = nullptr;
    NodeImpl* pCastAlias = nullptr;
    std::vector<NodeImpl*> selected;      // features this selector selects
    std::vector<NodeImpl*> selecting;     // selectors of this feature
    std::vector<NodeImpl*> reading;       // nodes this node reads
    std::vector<NodeImpl*> writing;       // nodes this node writes
    std::vector<NodeImpl*> invalidators;  // nodes whose change invalidates this one
    std::vector<NodeImpl*> parents;       // nodes that read this one
    std::vector<NodeImpl*> dependents;    // nodes told when this one changes
    struct Property {
        std::string name, value, attributes;
    };
    std::vector<Property> properties;     // as the description gives them
    std::vector<std::shared_ptr<Registration>> callbacks;  // guarded by the callback registry
    std::atomic<uint32_t> callbackCount{0};                 // their number, for a look without that lock
    std::function<void()> writeHook;      // SDK hook after a user write
    uint32_t interfaces = 0;
    EInterfaceType principal = intfIBase;
    // The map's own object for the node, made when the node is first handed
    // out (PublicNode; at once for selectors), with its value and entry
    // interfaces (null where it has none). Set under the lock.
    INode* publicNode = nullptr;
    IValue* publicValue = nullptr;
    IEnumEntry* publicEntry = nullptr;
    std::shared_ptr<NodeLoad> load;       // the load that made the node (null for a scratch build)

    bool Offers(EInterfaceType t) const { return (interfaces & Bit(t)) != 0; }

    // ---- state (callers hold the node map's lock) ----
    EAccessMode AccessMode();
    EVisibility Visibility() const { return visibility; }
    void CheckReadable();
    void CheckWritable();
    // Value of a node used as a condition or an index (integer, boolean, enumeration).
    virtual int64_t ConditionValue();
    virtual void Invalidate() {}
    virtual bool CacheValid() { return true; }
    virtual std::string ToText(bool verify, bool ignoreCache);
    virtual void FromText(const std::string& text, bool verify);

    // ---- kind operations without lock or access test; defaults refuse ----
    virtual EAccessMode NaturalAccess() { return RW; }
    virtual int64_t RawInt(bool ignoreCache);
    virtual void RawSetInt(int64_t v);
    virtual int64_t IntMin();
    virtual int64_t IntMax();
    virtual int64_t IntInc();
    virtual EIncMode IntIncMode();
    virtual std::vector<int64_t> IntValid();
    virtual ERepresentation IntRepresentation();
    virtual std::string Unit();
    virtual void ImposeIntMin(int64_t v);
    virtual void ImposeIntMax(int64_t v);

    virtual double RawFloat(bool ignoreCache);
    virtual void RawSetFloat(double v);
    virtual double FloatMin();
    virtual double FloatMax();
    virtual bool FloatHasInc();
    virtual double FloatInc();
    virtual EIncMode FloatIncMode();
    virtual std::vector<double> FloatValid();
    virtual ERepresentation FloatRepresentation();
    virtual EDisplayNotation DisplayNotation();
    virtual int64_t DisplayPrecision();
    virtual void ImposeFloatMin(double v);
    virtual void ImposeFloatMax(double v);

    virtual bool RawBool(bool ignoreCache);
    virtual void RawSetBool(bool v);

    virtual std::string RawString(bool ignoreCache);
    virtual void RawSetString(const std::string& v);
    virtual int64_t MaxLength();

    virtual void Execute();
    virtual bool IsDone();

    virtual std::vector<NodeImpl*> Entries();
    virtual int64_t RawEnum(bool ignoreCache);
    virtual void RawSetEnum(int64_t v);

    virtual int64_t EntryValue();
    virtual double EntryNumeric();
    virtual bool EntrySelfClearing();

    virtual std::vector<NodeImpl*> Features();

    virtual void RawGetBytes(uint8_t* buffer, int64_t length, bool ignoreCache);
    virtual void RawSetBytes(const uint8_t* buffer, int64_t length);
    virtual int64_t RegLength();
    virtual int64_t RegAddress();

    // Records that this node's value changed in the running write (see WriteScope).
    void Changed();

protected:
    [[noreturn]] void WrongInterface(const char* what) const;
};

// Shared state of a node map: its lock, its nodes, its ports.
struct MapState {
    std::shared_ptr<MapLock> lock = std::make_shared<MapLock>();
    std::atomic<NodeMap*> owner{nullptr};
    std::string deviceName = "Device";
    std::shared_ptr<NodeLoad> load;                // the load the nodes come from (null while empty)
    std::vector<std::shared_ptr<NodeImpl>> nodes;
    std::unordered_map<std::string, NodeImpl*> byName;
    // Device information from the description.
    std::string modelName, vendorName, toolTip, standardNameSpace, productGuid, versionGuid;
    GenICam::Version_t schemaVersion{1, 1, 0};
    // Chunks attached for the chunk ports, by ChunkID.
    std::unordered_map<uint64_t, std::vector<uint8_t>> chunks;
    GenICam::Version_t deviceVersion{1, 0, 0};

    NodeImpl* Find(const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }
    // Lets go of the nodes (under the lock): they refuse use from now on,
    // their callbacks are dropped, the node objects made for them stay for
    // holders that still reach them, and the nodes are freed once this thread
    // gives the lock back and no reader is left.
    void Retire();
    // The first half of that: the nodes refuse use on every thread, the
    // lock's holder included, and their callbacks are dropped (kept in
    // `dropped` until Retire). Under the lock, or where the holder cannot
    // move (it waits, through a cycle of waits, for the calling thread).
    void Detach();
    std::vector<std::shared_ptr<Registration>> dropped;
};

// The node's map; GENICAM_ERR_ACCESS when the map no longer holds the node.
MapState& MapOf(const NodeImpl& node);

// The map's own object for a node (made now if the node has none yet); under the lock.
INode* PublicNode(NodeImpl& node);

// The lock of a node's map for one operation; refuses a node whose map let go
// of it (GENICAM_ERR_ACCESS). From an implementation the caller keeps alive,
// or from a node object.
class NodeLock {
public:
    explicit NodeLock(NodeImpl& node);
    explicit NodeLock(const Node& object);
    // Holds nothing (and is false) where the other form refuses.
    NodeLock(const Node& object, std::nothrow_t);
    NodeLock(const NodeLock&) = delete;
    NodeLock& operator=(const NodeLock&) = delete;
    explicit operator bool() const { return m_node != nullptr; }
    NodeImpl& operator*() const { return *m_node; }
    NodeImpl* operator->() const { return m_node; }

private:
    std::unique_lock<MapLock> m_lock;
    NodeImpl* m_node = nullptr;
};

// One write: holds the map's lock, collects the nodes whose value changed and,
// on Commit, invalidates and notifies every node that depends on them: first the
// callbacks of type cbPostInsideLock under the lock, then after unlocking those of
// type cbPostOutsideLock. Exceptions thrown by callbacks pass through.
class WriteScope {
public:
    explicit WriteScope(NodeImpl& node);
    explicit WriteScope(const Node& object);
    explicit WriteScope(MapState& map);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void Add(NodeImpl* node);
    void Commit();
    // The node the scope was opened for (not for a whole map's scope).
    NodeImpl& Target() const { return *m_node; }
    static WriteScope* Current();

private:
    void Open();
    std::unique_lock<MapLock> m_lock;
    NodeImpl* m_node = nullptr;
    std::vector<NodeImpl*> m_changed;
    WriteScope* m_previous = nullptr;
};

// Runs f on the node (an implementation or a node object's) under its map's lock.
template <class N, class F>
auto Locked(N& node, F&& f) {
    NodeLock lock(node);
    return f(*lock);
}

// Runs f on the node as one write (see WriteScope).
template <class N, class F>
void Changing(N& node, F&& f) {
    WriteScope scope(node);
    f(scope.Target());
    scope.Commit();
}

// Formula of a computed node (SwissKnife, Converter and their integer forms):
// variables are looked up by name when evaluated.
class QUORVANE_API Formula {  // exported for the SDK's tests
public:
    Formula() = default;
    // Throws GENICAM_ERR_RUN_TIME for a formula it cannot read.
    explicit Formula(const std::string& text);
    ~Formula();
    Formula(Formula&&) noexcept;
    Formula& operator=(Formula&&) noexcept;
    double Evaluate(const std::function<double(const std::string&)>& variable) const;
    // In 64-bit integer arithmetic (division truncates, results wrap).
    int64_t EvaluateInt(const std::function<int64_t(const std::string&)>& variable) const;
    // Names of the variables used, in first-use order.
    std::vector<std::string> Variables() const;
    struct Expr;

private:
    std::unique_ptr<Expr> m_root;
};

// The map's own object for a node: one object of the right class.
INode* MakeNodeObject(NodeImpl& impl);
// Memory for the maps' own node objects, kept for the life of the process:
// holders may reach the objects after their map let go of their nodes (they
// then refuse every use). Packed, without a header per object.
void* KeptMemory(size_t size, size_t align);

// Parsed description element.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlElement> children;
    const std::string* Attribute(const std::string& key) const {
        for (auto& a : attributes)
            if (a.first == key) return &a.second;
        return nullptr;
    }
};

// Parses description text; external entities and document types are refused,
// sizes are bounded. Throws GENICAM_ERR_RUN_TIME for malformed input.
XmlElement ParseXml(const std::string& text);
// The first description (*.xml) of a zip archive in memory.
std::string UnzipDescription(const void* data, size_t size);
// Reads a whole file (bounded size); writes one (GENICAM_ERR_RUN_TIME on failure).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// The text of a parsed description.
std::string WriteXml(const XmlElement& root);
// A description with inject's nodes added to target's (inject wins by name).
XmlElement MergeDescriptions(const XmlElement& target, const XmlElement* inject);
// The node of that name with every node it refers to, as a description.
XmlElement ExtractSubtree(const XmlElement& description, const std::string& rootNode);
// Builds the nodes of a map from a parsed description (adds inject's nodes,
// replacing those of the same name).
void BuildNodes(MapState& state, const XmlElement& root, const XmlElement* inject);

// Text helpers.
std::string Trim(const std::string& s);
bool ParseInt(const std::string& text, int64_t& value);
bool ParseFloat(const std::string& text, double& value);

// The callback registry: handles name registrations across all node maps.
// Registers callback (owned from then on) on node, a node of load;
// GENICAM_ERR_ACCESS when the map let go of the load.
CallbackHandleType AddCallback(NodeLoad& load, NodeImpl& node, CNodeCallback* callback);
// Removes the registration of handle (only if it is on node, unless node is
// null) and waits for its calls running on other threads; false when there is
// no such registration. GENICAM_ERR_ACCESS when that wait would close a cycle
// (the registration is removed all the same).
bool RemoveCallback(CallbackHandleType handle, const NodeImpl* node);
// The registrations of the nodes, in order.
std::vector<std::shared_ptr<Registration>> CallbacksOf(const std::vector<NodeImpl*>& nodes);
// Calls the registration with type, unless it was removed meanwhile.
void Fire(Registration& registration, ECallbackType type);
// Drops the registrations of retired nodes (into dropped).
void DropCallbacks(const std::vector<std::shared_ptr<NodeImpl>>& nodes, std::vector<std::shared_ptr<Registration>>& dropped);

// Test hook of the lock-free reads (exported for the SDK's tests): the next
// lock-free read of the fixed description of `node`'s implementation (its
// name, tool tip, ... through one of a map's own node objects) runs pause in
// the middle, past the test that its map still holds the node and before it
// reads the node. An empty pause disarms it.
QUORVANE_API void PauseNextPeek(const INode* node, std::function<void()> pause);
// Whether such a pause is armed (every lock-free read looks), and the pause
// itself, run when `node` is the one it waits for.
extern std::atomic<bool> g_peekPauseArmed;
void PeekPause(const NodeImpl* node);

// ---------------------------------------------------------------- the device layer's access

namespace Sdk {

// Names of the shipped descriptions (files sdk/share/descriptions/<name>.xml).
inline constexpr const char* kCameraDescription = "Camera";
inline constexpr const char* kSystemDescription = "TLSystem";
inline constexpr const char* kInterfaceDescription = "TLInterface";
inline constexpr const char* kDeviceDescription = "TLDevice";
inline constexpr const char* kStreamDescription = "TLStream";

// Loads the named shipped description into a new node map on the heap, owned by
// the caller (delete it when done; nodes handed out die with it). pPort, when
// not null, is connected to the description's port (if it has one) and backs
// its register nodes; it must outlive the node map. The result also implements INodeMapDyn.
// Throws GENICAM_ERR_RUN_TIME for an unknown name or a broken file.
QUORVANE_API NodeMap* LoadNodeMap(const std::string& description, IPort* pPort, const std::string& deviceName = "Device");

// The same from description text (plain XML).
QUORVANE_API NodeMap* LoadNodeMapFromString(const std::string& xml, IPort* pPort, const std::string& deviceName = "Device");

// One feature of a node map, resolved once for cheap repeated use by SDK code.
// Reads and writes take the node map's lock, skip the access-mode test (SDK
// code may write read-only features, such as statistics, and read locked ones)
// but keep range checks, and fire the node callbacks of what they change.
// Selected features read and write the value of the current selector setting.
// A Feature keeps its node alive; it may outlive the node map (then it only
// refuses: GENICAM_ERR_ACCESS).
class QUORVANE_API Feature {
public:
    Feature() = default;
    bool IsValid() const { return m_impl != nullptr; }
    explicit operator bool() const { return IsValid(); }

    // Integer, boolean (0/1), enumeration (entry value) and float (truncated) nodes.
    int64_t GetInt() const;
    // Float and integer nodes.
    double GetFloat() const;
    bool GetBool() const;
    // String nodes; enumerations give the current entry's name; others their text form.
    std::string GetString() const;

    void SetInt(int64_t value) const;
    void SetFloat(double value) const;
    void SetBool(bool value) const;
    // String nodes; enumerations take an entry name; others parse their text form.
    void SetString(const std::string& value) const;

    // The node itself, for everything else.
    INode* GetNode() const;

    explicit Feature(std::shared_ptr<Node::NodeImpl> impl) : m_impl(std::move(impl)) {}

private:
    std::shared_ptr<Node::NodeImpl> m_impl;
};

// While an AtIndex lives, the values of selected features (those with a
// pIndex kept by the node) that this thread reads or writes are those of the
// selector setting `index` instead of the current one; the selector itself
// stays untouched, so SDK code reads other settings without disturbing users.
// Scopes nest; the innermost counts.
class QUORVANE_API AtIndex {
public:
    explicit AtIndex(int64_t index);
    ~AtIndex();
    AtIndex(const AtIndex&) = delete;
    AtIndex& operator=(const AtIndex&) = delete;

private:
    bool m_hadOuter;
    int64_t m_outer;
};

// The feature of that name, or an invalid Feature when the node map has none.
QUORVANE_API Feature FindFeature(const INodeMap& nodeMap, const std::string& name);

// Runs handler each time the named command node is executed (by anyone), under
// the node map's lock, before the node callbacks fire; an exception it throws
// leaves Execute. Replaces an earlier handler; an empty function removes it.
// Throws GENICAM_ERR_INVALID_ARGUMENT when the node is not a command.
QUORVANE_API void SetCommandHandler(const INodeMap& nodeMap, const std::string& name, std::function<void()> handler);

// Attaches a chunk's bytes (copied) for the node map's chunk ports of that
// ChunkID, replacing an earlier chunk of that ID; the registers read through
// those ports are invalidated and their callbacks fire. DetachChunks drops
// every chunk (chunk ports are then not available).
QUORVANE_API void AttachChunk(const INodeMap& nodeMap, uint64_t chunkID, const void* data, size_t size);
QUORVANE_API void DetachChunks(const INodeMap& nodeMap);

// Runs hook after the named value node has been written by a user (not through
// a Feature), under the node map's lock. Same replacement rules.
QUORVANE_API void SetWriteHook(const INodeMap& nodeMap, const std::string& name, std::function<void()> hook);

} // namespace Sdk

} // namespace GenApi
} // namespace Quorvane

// Test hooks of the node layer, callable from C and from Python's ctypes.
// Addresses pass as integers (a proxy's int() is its object's address).
extern "C" {
// The interface `to` ("INode", "IBase", "ISelector", "IReference", "IValue",
// "IInteger", "IFloat", "IBoolean", "ICommand", "IString", "IRegister",
// "ICategory", "IEnumeration", "IEnumEntry", "IEnumReference") of the node at
// `node` (an INode *); 0 when the node has none.
QUORVANE_API uintptr_t quorvane_sim_node_as(uintptr_t node, const char* to);
// The interface `to` ("INodeMap", "INodeMapDyn", "IDeviceInfo", "IDestroy") of
// the node map at `map` (an INodeMap *); 0 when it has none.
QUORVANE_API uintptr_t quorvane_sim_node_map_as(uintptr_t map, const char* to);
// A node map loaded from description text (device name "TestDevice"), as an
// INodeMap *; 0 for a description that does not load.
QUORVANE_API uintptr_t quorvane_sim_node_map(const char* xml);
// A selector set over the node at `node`, as an ISelectorDigit *; 0 on error.
QUORVANE_API uintptr_t quorvane_sim_selector_digit(uintptr_t node);
// A typed enumeration node (values 0, 1, 2) referring to the enumeration node
// at `node`, as an INode *; 0 on error.
QUORVANE_API uintptr_t quorvane_sim_enum_reference(uintptr_t node);
// The current value of such a typed enumeration node (given as its INode *);
// -1 when it has none.
QUORVANE_API int64_t quorvane_sim_typed_enum_value(uintptr_t node);
// Registers a callback that does nothing on the node; returns its handle, or
// a negative SDK error code.
QUORVANE_API int64_t quorvane_sim_register_callback(uintptr_t node);
// Attaches a chunk's bytes to the node map at `map` (an INodeMap *) for its
// chunk ports of that ChunkID; a null `data` detaches every chunk. Returns 0,
// or the negative SDK error code.
QUORVANE_API int64_t quorvane_sim_attach_chunk(uintptr_t map, uint64_t chunkID, const void* data, size_t size);
// Destroys every object the hooks above made (node maps, selector sets, typed
// enumeration nodes); addresses they gave are dead afterwards.
QUORVANE_API void quorvane_sim_release_node_objects(void);
}
