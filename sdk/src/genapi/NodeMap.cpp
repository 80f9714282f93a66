// The node map, the callback registry and the text classes of the enumerations.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>
#include "Kinds.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

// ---------------------------------------------------------------- retirement
namespace {
// The memory of the maps' own node objects. Programs hold borrowed pointers
// to nodes; such a pointer used after its map was reloaded or deleted
// reaches an object that refuses every use (GENICAM_ERR_ACCESS) instead of
// freed memory. Only nodes that were handed out have objects (PublicNode),
// and an object keeps no node: a few words each, packed in large blocks.
struct Kept {
    // Each fresh block holds at least this many bytes; a request larger than a block gets a block
    // of size + align bytes of its own.
    static constexpr size_t kBlock = 64 * 1024;
    // Guards next and left, because KeptMemory can be called from any thread.
    std::mutex lock;
    // Bump pointer into the current block, and the bytes still free after it; next is null until
    // the first request.
    char* next = nullptr;
    size_t left = 0;
};
// The function-local static is set up once, even when several threads call at the same time.
Kept& TheKept() {
    static Kept* k = new Kept;  // lives as long as the process: holders may die late
    return *k;
}

// The nodes of a load the map let go of, with their dropped callbacks: freed
// once no reader of their descriptions is left (NodePeek holds no lock).
struct Retired {
    // Kept so that the destructor can wait on its peekers counter before anything below is freed.
    std::shared_ptr<NodeLoad> load;
    std::vector<std::shared_ptr<NodeImpl>> nodes;
    std::vector<std::shared_ptr<Registration>> dropped;
    // A package is moved around only through its shared_ptr, so copies are refused.
    Retired() = default;
    Retired(const Retired&) = delete;
    Retired& operator=(const Retired&) = delete;
    // The body spins until no reader counts as a peeker. The members are destroyed after the body
    // in reverse order (dropped, nodes, then load), so no node is freed while a reader still looks
    // at it.
    ~Retired() {
        while (load && load->peekers.load() != 0) std::this_thread::yield();
    }
};
} // namespace

// Bump allocator for objects that are never freed. align must be a power of two, since it is used
// as a mask. With next ending in 0x0A and align 8, pad = -0x0A & 7 = 6, so p lands on 0x10.
void* KeptMemory(size_t size, size_t align) {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> g(k.lock);
    size_t pad = -reinterpret_cast<uintptr_t>(k.next) & (align - 1);
    // A request that does not fit abandons the tail of the old block; with 10 bytes left, size 24
    // and pad 6, a new block is taken.
    if (!k.next || k.left < pad + size) {
        k.left = std::max(Kept::kBlock, size + align);
        k.next = static_cast<char*>(::operator new(k.left));  // never given back
        // The pad is measured again against the new block; the block has align spare bytes, so pad
        // + size always fits.
        pad = -reinterpret_cast<uintptr_t>(k.next) & (align - 1);
    }
    void* p = k.next + pad;
    k.next += pad + size;
    k.left -= pad + size;
    return p;
}

// Leaves nodes and load in place for Retire to take; only the back pointer and the callbacks go
// here.
void MapState::Detach() {
    if (load) load->map.store(nullptr);  // before the callbacks go: see AddCallback
    DropCallbacks(nodes, dropped);
}

// Takes the whole load out of the map: after this, nodes and byName are empty and Find finds
// nothing.
void MapState::Retire() {
    // The package is allocated before anything changes, so if the allocation throws, the map is
    // left as it was.
    auto dead = std::make_shared<Retired>();
    Detach();
    dead->dropped.swap(dropped);
    dead->load = std::move(load);
    dead->nodes.swap(nodes);
    byName.clear();
    // Ownership of the package passes to the map's lock; the package's destructor later waits out
    // the readers.
    lock->Bury(std::move(dead));
}

// ---------------------------------------------------------------- node map
struct NodeMap::Impl : MapState {};

// Born here is paired with Died in the destructor; owner points back to this map until the
// destructor clears it.
NodeMap::NodeMap(const gcstring DeviceName) : _Ptr(this), m_pImpl(std::make_shared<Impl>()) {
    core::Born(core::Live::NodeMap);
    m_pImpl->owner = this;
    m_pImpl->deviceName = DeviceName.c_str();
}

// The map waits for the node calls in flight (they hold its lock); its nodes
// then refuse use. Should that wait close a cycle (a callback of this thread
// deletes the map while its holder waits for this thread), the holder
// retires the map as it gives the lock back; the map lets go of its nodes
// at once all the same, while the holder still waits: from the deletion on
// they refuse every thread, the holder included, and no callback of theirs runs.
NodeMap::~NodeMap() {
    core::Died(core::Live::NodeMap);
    // The lambda holds its own shared_ptr, so the state outlives this object if the lock runs the
    // lambda later.
    std::shared_ptr<Impl> st = m_pImpl;
    st->owner = nullptr;
    // RunLocked returning false is the cycle case described above: the nodes are only detached
    // now, and the retirement happens when the holder gives the lock back.
    if (!st->lock->RunLocked([st] { st->Retire(); })) st->Detach();
}

// Drops every node under the lock; the map itself stays and can be loaded again.
void NodeMap::Destroy() {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    m_pImpl->Retire();
}

namespace {
// Builds the nodes aside, then swaps them in under the map's lock.
void Load(NodeMap::Impl& st, const std::string& xml, const std::string* inject) {
    // Parsing and building happen without the lock, so readers of the current nodes are not held
    // up, and a failure leaves the current nodes untouched.
    MapState fresh;
    try {
        XmlElement root = ParseXml(xml);
        if (inject) {
            XmlElement extra = ParseXml(*inject);
            BuildNodes(fresh, root, &extra);
        } else {
            BuildNodes(fresh, root, nullptr);
        }
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        QUOR_THROW(GENICAM_ERR_BAD_ALLOCATION, "Out of memory while loading a description");
    } catch (const std::exception& e) {
        std::string msg = std::string("Invalid device description: ") + e.what();
        QUOR_THROW(GENICAM_ERR_RUN_TIME, msg.c_str());
    }
    // The new load shares the map's lock, and every new node points at it before any of them
    // becomes visible.
    auto load = std::make_shared<NodeLoad>();
    load->lock = st.lock;
    for (auto& n : fresh.nodes) n->load = load;
    std::lock_guard<MapLock> g(*st.lock);
    // The old nodes are retired under the same lock, so no caller ever sees the old and new nodes
    // mixed.
    st.Retire();
    st.nodes = std::move(fresh.nodes);
    st.byName = std::move(fresh.byName);
    st.modelName = fresh.modelName;
    st.vendorName = fresh.vendorName;
    st.toolTip = fresh.toolTip;
    st.standardNameSpace = fresh.standardNameSpace;
    st.productGuid = fresh.productGuid;
    st.versionGuid = fresh.versionGuid;
    st.schemaVersion = fresh.schemaVersion;
    st.deviceVersion = fresh.deviceVersion;
    st.load = std::move(load);
    // The back pointer is published only after every field of the map is set.
    st.load->map.store(&st);
    // Selector sets read the objects of selectors directly.
    for (auto& n : st.nodes)
        if (!n->selected.empty()) PublicNode(*n);
}

// A file name as the file system sees it: a name holding a NUL character
// would name another file, and is refused.
std::string PathOf(const gcstring& name) {
    // Copied with an explicit length so that an embedded NUL survives and can be detected; the
    // message shows only the text before it.
    std::string path(name.c_str(), name.size());
    if (path.find('\0') != std::string::npos) {
        std::string shown = path.substr(0, path.find('\0'));
        std::string msg = "The file name '" + shown + "' holds a NUL character";
        QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, msg.c_str());
    }
    return path;
}

bool IsZipName(const std::string& name) {
    // Only ".zip" and ".ZIP" count: "a.Zip" is read as plain XML.
    return name.size() >= 4 && (name.compare(name.size() - 4, 4, ".zip") == 0 || name.compare(name.size() - 4, 4, ".ZIP") == 0);
}

// Lets each file-based load accept either a plain description or a zipped one, judged by the name.
std::string DescriptionFromFile(const std::string& path) {
    std::string data = ReadFile(path);
    return IsZipName(path) ? UnzipDescription(data.data(), data.size()) : data;
}
} // namespace

void NodeMap::LoadXMLFromFile(const gcstring FileName) { Load(*m_pImpl, DescriptionFromFile(PathOf(FileName)), nullptr); }
void NodeMap::LoadXMLFromZIPFile(const gcstring ZipFileName) {
    // Unzips whatever the name is, unlike LoadXMLFromFile, which unzips only names ending in .zip.
    std::string data = ReadFile(PathOf(ZipFileName));
    Load(*m_pImpl, UnzipDescription(data.data(), data.size()), nullptr);
}
void NodeMap::LoadXMLFromZIPData(const void* zipData, size_t zipSize) {
    Load(*m_pImpl, UnzipDescription(zipData, zipSize), nullptr);
}
void NodeMap::LoadXMLFromFileInject(const gcstring TargetFileName, const gcstring InjectFileName) {
    // The inject file is read first; either file may be zipped.
    std::string inject = DescriptionFromFile(PathOf(InjectFileName));
    Load(*m_pImpl, DescriptionFromFile(PathOf(TargetFileName)), &inject);
}
void NodeMap::LoadXMLFromString(const gcstring& XMLData) {
    // Copied with its length, so the text is not cut short at an embedded NUL.
    Load(*m_pImpl, std::string(XMLData.c_str(), XMLData.size()), nullptr);
}
void NodeMap::LoadXMLFromStringInject(const gcstring& TargetXMLData, const gcstring& InjectXMLData) {
    std::string inject(InjectXMLData.c_str(), InjectXMLData.size());
    Load(*m_pImpl, std::string(TargetXMLData.c_str(), TargetXMLData.size()), &inject);
}
// A fixed list that does not depend on any loaded description.
void NodeMap::GetSupportedSchemaVersions(gcstring_vector& SchemaVersions) {
    SchemaVersions.clear();
    SchemaVersions.push_back("1.0");
    SchemaVersions.push_back("1.1");
}

gcstring NodeMap::GetDeviceName() {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    return m_pImpl->deviceName.c_str();
}

// Nodes with a polling time of zero or less are skipped. Elapsed time adds up per node; once it
// reaches pollingTime the counter is reset to 0, so any excess is dropped. With pollingTime 100,
// calls of 60 and 60 reach 120, invalidate the node and leave 0. Every node that came due is
// committed in a single scope.
void NodeMap::Poll(int64_t ElapsedTime) {
    WriteScope scope(*m_pImpl);
    for (auto& n : m_pImpl->nodes) {
        if (n->pollingTime <= 0) continue;
        n->pollElapsed += ElapsedTime;
        if (n->pollElapsed < n->pollingTime) continue;
        n->pollElapsed = 0;
        n->Invalidate();
        scope.Add(n.get());
    }
    scope.Commit();
}

// Keeps no cache, so it does nothing and reports success.
bool NodeMap::ClearXMLCache() { return true; }

// Fills the list in the order of the map's nodes, creating public objects as needed.
void NodeMap::GetNodes(NodeList_t& Nodes) const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    Nodes.clear();
    for (auto& n : m_pImpl->nodes) Nodes.push_back(PublicNode(*n));
}

// Returns null for an unknown name.
INode* NodeMap::GetNode(const gcstring& key) const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    NodeImpl* n = m_pImpl->Find(key.c_str());
    return n ? PublicNode(*n) : nullptr;
}

// Connect calls this while it already holds the lock, so the code relies on MapLock letting the
// holding thread lock it again.
void NodeMap::InvalidateNodes() const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    for (auto& n : m_pImpl->nodes) n->Invalidate();
}

bool NodeMap::Connect(IPort* pPort, const gcstring& PortName) const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    NodeImpl* n = m_pImpl->Find(PortName.c_str());
    // Refuses unknown names, nodes that are not ports, and chunk ports; in each of those cases
    // nothing is changed.
    if (!n || !n->Offers(intfIPort) || static_cast<PortImpl*>(n)->chunk) return false;
    static_cast<PortImpl*>(n)->port = pPort;
    // Every node is invalidated, so that values cached through the earlier port are read again
    // through the new one.
    InvalidateNodes();
    return true;
}

// The port named "Device", else the first port that is not a chunk port.
bool NodeMap::Connect(IPort* pPort) const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    // A node named "Device" is used only if it really is a port; otherwise the search goes on
    // through the list.
    if (NodeImpl* device = m_pImpl->Find("Device"); device && device->Offers(intfIPort))
        return Connect(pPort, "Device");
    // Otherwise the first non-chunk port in node order is used. With no such port the result is
    // false.
    for (auto& n : m_pImpl->nodes)
        if (n->Offers(intfIPort) && !static_cast<PortImpl*>(n.get())->chunk) return Connect(pPort, n->name.c_str());
    return false;
}

// The map's own lock, handed out untyped.
void* NodeMap::GetLock() const { return m_pImpl->lock.get(); }

uint64_t NodeMap::GetNumNodes() const {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    return m_pImpl->nodes.size();
}

// The shared state, handed out untyped.
void* NodeMap::GetNodeMapHandle() const { return m_pImpl.get(); }

// Each getter copies its text while holding the lock, so a load running at the same time cannot
// change it halfway.
#define QUOR_DEVICE_TEXT(Getter, field)                              \
    gcstring NodeMap::Getter() {                                     \
        std::lock_guard<MapLock> g(*m_pImpl->lock);      \
        return m_pImpl->field.c_str();                               \
    }
// These six getters report the fields that Load copied from the last description.
QUOR_DEVICE_TEXT(GetModelName, modelName)
QUOR_DEVICE_TEXT(GetVendorName, vendorName)
QUOR_DEVICE_TEXT(GetToolTip, toolTip)
QUOR_DEVICE_TEXT(GetStandardNameSpace, standardNameSpace)
QUOR_DEVICE_TEXT(GetProductGuid, productGuid)
QUOR_DEVICE_TEXT(GetVersionGuid, versionGuid)
#undef QUOR_DEVICE_TEXT

void NodeMap::GetGenApiVersion(GenICam::Version_t& Version, uint16_t& Build) {
    // A fixed version, the same whatever description is loaded.
    Version = GenICam::Version_t{3, 2, 0};
    Build = 0;
}
// Taken from the loaded description; it holds the value BuildNodes gave it.
void NodeMap::GetSchemaVersion(GenICam::Version_t& Version) {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    Version = m_pImpl->schemaVersion;
}
void NodeMap::GetDeviceVersion(GenICam::Version_t& Version) {
    std::lock_guard<MapLock> g(*m_pImpl->lock);
    Version = m_pImpl->deviceVersion;
}

// ---------------------------------------------------------------- dynamic node map
namespace {
// The node maps the SDK makes for devices also offer the dynamic interface.
class DynamicNodeMap final : public NodeMap, public virtual INodeMapDyn, public IDestroy {
public:
    // The name passed in becomes the device name.
    explicit DynamicNodeMap(const gcstring& name) : NodeMap(name) {}
    // IDestroy: drops every node, as ClearAllNodes does; the map itself stays.
    void Destroy() override { NodeMap::Destroy(); }
    // Same as Destroy: every node is dropped, and the map can be loaded again.
    void ClearAllNodes() override { NodeMap::Destroy(); }
    // The overrides below forward to the NodeMap members of the same name, adapting them to the
    // interface's signatures.
    void LoadXMLFromFile(const gcstring& FileName) override { NodeMap::LoadXMLFromFile(FileName); }
    void LoadXMLFromFileInject(const gcstring& TargetFileName, const gcstring& InjectFileName) override {
        NodeMap::LoadXMLFromFileInject(TargetFileName, InjectFileName);
    }
    void LoadXMLFromString(const gcstring& XMLData) override { NodeMap::LoadXMLFromString(XMLData); }
    void LoadXMLFromStringInject(const gcstring& TargetXMLData, const gcstring& InjectXMLData) override {
        NodeMap::LoadXMLFromStringInject(TargetXMLData, InjectXMLData);
    }
    // The last argument is ignored; the description may be zipped, judged by its file name.
    void PreprocessXMLFromFile(const gcstring& XMLFileName, const gcstring& StyleSheetFileName,
                               const gcstring& OutputFileName, const uint32_t) override {
        Preprocess(DescriptionFromFile(PathOf(XMLFileName)), StyleSheetFileName, OutputFileName);
    }
    void MergeXMLFiles(const gcstring& TargetFileName, const gcstring& InjectedFileName,
                       const gcstring& OutputFileName) override {
        // Both files are parsed, merged, checked by building nodes from the result, and only then
        // written out.
        XmlElement target = ParseXml(DescriptionFromFile(PathOf(TargetFileName)));
        XmlElement inject = ParseXml(DescriptionFromFile(PathOf(InjectedFileName)));
        WriteChecked(MergeDescriptions(target, &inject), OutputFileName);
    }
    void ExtractIndependentSubtree(const gcstring& XMLData, const gcstring& InjectXMLData,
                                   const gcstring& SubTreeRootNodeName, gcstring& ExtractedSubtree) override {
        // With an empty inject text, the target alone is used.
        XmlElement target = ParseXml(std::string(XMLData.c_str(), XMLData.size()));
        XmlElement merged = target;
        if (!InjectXMLData.empty()) {
            XmlElement inject = ParseXml(std::string(InjectXMLData.c_str(), InjectXMLData.size()));
            merged = MergeDescriptions(target, &inject);
        }
        // The subtree is rebuilt into nodes before its text is returned, so a subtree that does
        // not build is never handed out.
        std::string text = Checked(ExtractSubtree(merged, SubTreeRootNodeName.c_str()));
        ExtractedSubtree = gcstring(text.c_str(), text.size());
    }
    void GetSupportedSchemaVersions(gcstring_vector& SchemaVersions) override {
        NodeMap::GetSupportedSchemaVersions(SchemaVersions);
    }
    void LoadXMLFromZIPFile(const gcstring& ZipFileName) override { NodeMap::LoadXMLFromZIPFile(ZipFileName); }
    void LoadXMLFromZIPData(const void* zipData, size_t zipSize) override { NodeMap::LoadXMLFromZIPData(zipData, zipSize); }
    void PreprocessXMLFromZIPFile(const gcstring& XMLFileName, const gcstring& StyleSheetFileName,
                                  const gcstring& OutputFileName, const uint32_t) override {
        std::string zip = ReadFile(PathOf(XMLFileName));
        Preprocess(UnzipDescription(zip.data(), zip.size()), StyleSheetFileName, OutputFileName);
    }

private:
    // The text of a description after making sure it builds into nodes.
    static std::string Checked(const XmlElement& description) {
        // The nodes in scratch are thrown away; BuildNodes is run only for the exception it raises
        // on a bad description.
        MapState scratch;
        BuildNodes(scratch, description, nullptr);
        return WriteXml(description);
    }
    static void WriteChecked(const XmlElement& description, const gcstring& OutputFileName) {
        WriteFile(PathOf(OutputFileName), Checked(description));
    }
    // Validates a description and writes it out; style sheets are not applied.
    static void Preprocess(const std::string& xml, const gcstring& StyleSheetFileName, const gcstring& OutputFileName) {
        // A non-empty style sheet name is refused as not implemented; an empty one just validates
        // and writes the description.
        if (!StyleSheetFileName.empty()) QUOR_NOT_IMPLEMENTED();
        WriteChecked(ParseXml(xml), OutputFileName);
    }
};
} // namespace

// ---------------------------------------------------------------- SDK-internal access
namespace {
// The index SDK code chose for this thread (Sdk::AtIndex).
thread_local bool t_hasIndex = false;
// Meaningful only while t_hasIndex is true; both are set and restored by AtIndex.
thread_local int64_t t_index = 0;
} // namespace

// The index an AtIndex scope set on this thread wins over the value of the index node.
int64_t SelectedIndex(NodeImpl* pIndex) { return t_hasIndex ? t_index : pIndex->ConditionValue(); }

namespace Sdk {

namespace {
// The result of Connect is ignored; the caller takes ownership of the map.
NodeMap* Loaded(std::unique_ptr<DynamicNodeMap> map, IPort* pPort) {
    if (pPort) map->Connect(pPort);  // descriptions without registers have no port
    return map.release();
}
} // namespace

// Only names made of ASCII letters, digits and underscores are accepted, so "Cam_01" loads
// ShareDir()/descriptions/Cam_01.xml, while "../x" or an empty name is refused. The cast to
// unsigned char keeps isalnum defined for bytes above 127.
NodeMap* LoadNodeMap(const std::string& description, IPort* pPort, const std::string& deviceName) {
    bool plain = !description.empty() &&
                 std::all_of(description.begin(), description.end(), [](unsigned char c) { return isalnum(c) || c == '_'; });
    if (!plain) QUOR_THROW(GENICAM_ERR_RUN_TIME, "Unknown description name");
    auto map = std::make_unique<DynamicNodeMap>(deviceName.c_str());
    // Called with the NodeMap qualifier to reach the base member, which takes a gcstring by value.
    map->NodeMap::LoadXMLFromFile((Quorvane::core::ShareDir() + "/descriptions/" + description + ".xml").c_str());
    return Loaded(std::move(map), pPort);
}

// The text is copied with its length, so embedded NUL bytes are kept.
NodeMap* LoadNodeMapFromString(const std::string& xml, IPort* pPort, const std::string& deviceName) {
    auto map = std::make_unique<DynamicNodeMap>(deviceName.c_str());
    map->NodeMap::LoadXMLFromString(gcstring(xml.c_str(), xml.size()));
    return Loaded(std::move(map), pPort);
}

// An unknown name gives an empty Feature; each of its getters and setters then throws
// GENICAM_ERR_ACCESS through Valid.
Feature FindFeature(const INodeMap& nodeMap, const std::string& name) {
    INode* n = nodeMap.GetNode(name.c_str());
    return n ? Feature(NodeAccess::Handle(n)) : Feature();
}

namespace {
// Like FindFeature, but an unknown name throws GENICAM_ERR_INVALID_ARGUMENT instead of giving an
// empty result.
std::shared_ptr<NodeImpl> NodeNamed(const INodeMap& nodeMap, const std::string& name) {
    INode* n = nodeMap.GetNode(name.c_str());
    std::shared_ptr<NodeImpl> impl = n ? NodeAccess::Handle(n) : nullptr;
    if (!impl) {
        std::string msg = "No node named '" + name + "'";
        QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, msg.c_str());
    }
    return impl;
}
} // namespace

void SetCommandHandler(const INodeMap& nodeMap, const std::string& name, std::function<void()> handler) {
    std::shared_ptr<NodeImpl> n = NodeNamed(nodeMap, name);
    // Nodes that are not commands are refused before anything changes.
    auto* c = dynamic_cast<CommandImpl*>(n.get());
    if (!c) Fail(GENICAM_ERR_INVALID_ARGUMENT, n.get(), "not a command");
    // The handler is stored while the node's lock is held.
    NodeLock lock(*n);
    c->handler = std::move(handler);
}

namespace {
// Only maps of this library have the state that the chunk calls need; any other INodeMap is
// refused.
MapState& StateOf(const INodeMap& nodeMap) {
    const auto* map = dynamic_cast<const NodeMap*>(&nodeMap);
    if (!map) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not a node map of this library");
    return map->GetImpl();
}

// The registers read through the chunk ports of a ChunkID (all chunk ports
// for none) hold stale values once their chunk changes.
void ChunkChanged(MapState& st, WriteScope& scope, const uint64_t* chunkID) {
    for (auto& n : st.nodes) {
        auto* r = dynamic_cast<RegisterImpl*>(n.get());
        // Nodes are skipped when they are not registers, have no port, use a non-chunk port, or
        // belong to another chunk ID when one is given.
        if (!r || !r->port || !r->port->chunk || (chunkID && r->port->chunkID != *chunkID)) continue;
        r->Invalidate();
        scope.Add(r);
    }
}
} // namespace

void AttachChunk(const INodeMap& nodeMap, uint64_t chunkID, const void* data, size_t size) {
    // A null pointer is accepted only with a size of zero, which stores an empty chunk.
    if (!data && size) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null chunk data");
    MapState& st = StateOf(nodeMap);
    WriteScope scope(st);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied into the map, replacing any chunk with the same ID.
    st.chunks[chunkID].assign(bytes, bytes + size);
    ChunkChanged(st, scope, &chunkID);
    scope.Commit();
}

// Removes every chunk and invalidates the registers of every chunk port.
void DetachChunks(const INodeMap& nodeMap) {
    MapState& st = StateOf(nodeMap);
    WriteScope scope(st);
    st.chunks.clear();
    ChunkChanged(st, scope, nullptr);
    scope.Commit();
}

// Unknown names throw; the hook is stored while the node's lock is held.
void SetWriteHook(const INodeMap& nodeMap, const std::string& name, std::function<void()> hook) {
    std::shared_ptr<NodeImpl> n = NodeNamed(nodeMap, name);
    NodeLock lock(*n);
    n->writeHook = std::move(hook);
}

// Scopes nest: the outer index is saved here and put back by the destructor, so AtIndex(2) inside
// AtIndex(5) gives 2, then 5 again.
AtIndex::AtIndex(int64_t index) : m_hadOuter(t_hasIndex), m_outer(t_index) {
    t_hasIndex = true;
    t_index = index;
}
AtIndex::~AtIndex() {
    t_hasIndex = m_hadOuter;
    t_index = m_outer;
}

namespace {
// Turns an empty Feature into a GENICAM_ERR_ACCESS error.
NodeImpl& Valid(const std::shared_ptr<NodeImpl>& p) {
    if (!p) QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present");
    return *p;
}
} // namespace

int64_t Feature::GetInt() const {
    return Locked(Valid(m_impl), [](NodeImpl& n) {
        // A node that offers only a float value is truncated toward zero: 2.7 gives 2 and -2.7
        // gives -2. All other nodes go through ConditionValue.
        return n.Offers(intfIFloat) && !n.Offers(intfIInteger) ? static_cast<int64_t>(n.RawFloat(false)) : n.ConditionValue();
    });
}
double Feature::GetFloat() const {
    return Locked(Valid(m_impl), [](NodeImpl& n) {
        // Non-float nodes are converted from their integer value.
        return n.Offers(intfIFloat) ? n.RawFloat(false) : static_cast<double>(n.ConditionValue());
    });
}
// Any nonzero integer value reads as true.
bool Feature::GetBool() const { return GetInt() != 0; }
std::string Feature::GetString() const {
    // The node's text form, read under the node's lock.
    return Locked(Valid(m_impl), [](NodeImpl& n) { return n.ToText(false, false); });
}
void Feature::SetInt(int64_t value) const {
    Changing(Valid(m_impl), [&](NodeImpl& n) {
        // The interfaces are tried in this order, so a node that offers both integer and float is
        // set as an integer.
        if (n.Offers(intfIInteger)) {
            CheckInt(n, value, false);
            n.RawSetInt(value);
        } else if (n.Offers(intfIFloat)) {
            CheckFloat(n, static_cast<double>(value), false);
            n.RawSetFloat(static_cast<double>(value));
        } else if (n.Offers(intfIBoolean)) {
            // Any nonzero value sets the boolean to true.
            n.RawSetBool(value != 0);
        } else if (n.Offers(intfIEnumeration)) {
            // The value must equal the value of one of the enumeration's entries.
            if (!static_cast<EnumImpl&>(n).EntryOf(value)) Fail(GENICAM_ERR_OUT_OF_RANGE, &n, "no entry has that value");
            n.RawSetEnum(value);
        } else {
            Fail(GENICAM_ERR_LOGICAL, &n, "the node has no integer value");
        }
    });
}
void Feature::SetFloat(double value) const {
    Changing(Valid(m_impl), [&](NodeImpl& n) {
        // Only nodes offering a float value are accepted; integer nodes are refused.
        if (!n.Offers(intfIFloat)) Fail(GENICAM_ERR_LOGICAL, &n, "the node has no float value");
        CheckFloat(n, value, false);
        n.RawSetFloat(value);
    });
}
// Sent through SetInt as 1 or 0, so it also works on integer, float and enumeration nodes.
void Feature::SetBool(bool value) const { SetInt(value ? 1 : 0); }
void Feature::SetString(const std::string& value) const {
    // The node parses the text in its own way.
    Changing(Valid(m_impl), [&](NodeImpl& n) { n.FromText(value, false); });
}
INode* Feature::GetNode() const {
    // The node's public object is created or fetched while its lock is held.
    NodeLock lock(Valid(m_impl));
    return PublicNode(*lock);
}

} // namespace Sdk

// ---------------------------------------------------------------- enumeration text classes
namespace {
// A table of pairs from enumerators to their names, one table per enumeration type.
template <class E>
struct EnumText {
    static const std::vector<std::pair<E, const char*>>& Table();
};
// Each table is a function-local static, built on first use.
#define QUOR_ENUM_TEXTS(E, ...)                                                     \
    template <>                                                                     \
    const std::vector<std::pair<E, const char*>>& EnumText<E>::Table() {            \
        static const std::vector<std::pair<E, const char*>> t = {__VA_ARGS__};      \
        return t;                                                                   \
    }
// The tables are separate per type, so "Automatic" can name both fnAutomatic and Automatic.
QUOR_ENUM_TEXTS(ESign, {Signed, "Signed"}, {Unsigned, "Unsigned"})
QUOR_ENUM_TEXTS(EEndianess, {BigEndian, "BigEndian"}, {LittleEndian, "LittleEndian"})
QUOR_ENUM_TEXTS(ERepresentation, {Linear, "Linear"}, {Logarithmic, "Logarithmic"}, {Boolean, "Boolean"},
                {PureNumber, "PureNumber"}, {HexNumber, "HexNumber"}, {IPV4Address, "IPV4Address"},
                {MACAddress, "MACAddress"})
QUOR_ENUM_TEXTS(EVisibility, {Beginner, "Beginner"}, {Expert, "Expert"}, {Guru, "Guru"}, {Invisible, "Invisible"})
QUOR_ENUM_TEXTS(EAccessMode, {NI, "NI"}, {NA, "NA"}, {WO, "WO"}, {RO, "RO"}, {RW, "RW"})
QUOR_ENUM_TEXTS(ECachingMode, {NoCache, "NoCache"}, {WriteThrough, "WriteThrough"}, {WriteAround, "WriteAround"})
QUOR_ENUM_TEXTS(ENameSpace, {Custom, "Custom"}, {Standard, "Standard"})
QUOR_ENUM_TEXTS(EYesNo, {Yes, "Yes"}, {No, "No"})
QUOR_ENUM_TEXTS(EStandardNameSpace, {None, "None"}, {GEV, "GEV"}, {IIDC, "IIDC"}, {CL, "CL"}, {USB, "USB"})
QUOR_ENUM_TEXTS(ESlope, {Increasing, "Increasing"}, {Decreasing, "Decreasing"}, {Varying, "Varying"},
                {Automatic, "Automatic"})
QUOR_ENUM_TEXTS(EDisplayNotation, {fnAutomatic, "Automatic"}, {fnFixed, "Fixed"}, {fnScientific, "Scientific"})
QUOR_ENUM_TEXTS(EInputDirection, {idFrom, "From"}, {idTo, "To"}, {idNone, "None"})
QUOR_ENUM_TEXTS(EGenApiSchemaVersion, {v1_0, "v1_0"}, {v1_1, "v1_1"})
#undef QUOR_ENUM_TEXTS

template <class E>
bool FromText(const gcstring& text, E* value) {
    // The search is linear and takes the first matching name; when nothing matches, false is
    // returned and *value is left unchanged.
    if (!value) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null target for the parsed value");
    for (auto& e : EnumText<E>::Table())
        if (text == e.second) {
            *value = e.first;
            return true;
        }
    return false;
}

template <class E>
gcstring ToText(E value) {
    // A value missing from the table gives "_Undefined".
    for (auto& e : EnumText<E>::Table())
        if (e.first == value) return e.second;
    return "_Undefined";
}
} // namespace

// For each enumeration E, this defines E##Class's string parser and both ToString overloads on top
// of the tables above.
#define QUOR_DEFINE_ENUM_CLASS(E)                                                                    \
    bool E##Class::FromString(const gcstring& ValueStr, E* pValue) { return FromText(ValueStr, pValue); } \
    void E##Class::ToString(gcstring& ValueStr, E* pValue) {                                         \
        if (!pValue) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null value to convert");              \
        ValueStr = ToText(*pValue);                                                                  \
    }                                                                                                \
    gcstring E##Class::ToString(E Value) { return ToText(Value); }
// QUOR_GENAPI_ENUM_CLASSES applies the definition macro to each enumeration class.
QUOR_GENAPI_ENUM_CLASSES(QUOR_DEFINE_ENUM_CLASS)
#undef QUOR_DEFINE_ENUM_CLASS

} // namespace GenApi
} // namespace Quorvane
