// The node classes: each operation takes the node map's lock, tests the access
// mode and forwards to the node implementation; the fixed description of a
// node (its name, texts and properties) is read without the lock.
#include <algorithm>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

namespace {

// Value reads: lock, readable.
template <class F>
auto Read(const Node& o, F&& f) {
    // The readability test runs inside the same Locked call as f, so it judges the node in the
    // state f then reads. If it throws, f never runs. Whatever f returns passes unchanged through
    // Locked to the caller.
    return Locked(o, [&](NodeImpl& x) {
        x.CheckReadable();
        return f(x);
    });
}

// Value writes: writable, the write, the SDK's hook, then notification.
template <class F>
void Write(const Node& o, F&& f) {
    // Order inside Changing: CheckWritable, then f, then the write hook. If the check or f throws,
    // the hook does not run.
    Changing(o, [&](NodeImpl& x) {
        x.CheckWritable();
        f(x);
        if (x.writeHook) x.writeHook();
    });
}

// Properties of a node that exists on the device.
template <class F>
auto Query(const Node& o, F&& f) {
    return Locked(o, [&](NodeImpl& x) {
        // Only availability is tested here; CheckReadable is not called. A node that is not
        // available fails with GENICAM_ERR_ACCESS before f runs.
        if (!IsAvailable(x.AccessMode())) Fail(GENICAM_ERR_ACCESS, &x, "node is not available");
        return f(x);
    });
}

// Descriptive properties, available in every state.
template <class F>
auto Describe(const Node& o, F&& f) {
    // No access test at all. These properties answer whatever the access mode, as long as Locked
    // can run.
    return Locked(o, std::forward<F>(f));
}

// Changes of limits and modes: notify the node and what depends on it.
template <class F>
void Restrict(const Node& o, F&& f) {
    // x.Changed() runs after every f that returns, even when f leaves the limit or mode as it was.
    // No access test is made, so imposing works on read-only and unavailable nodes.
    Changing(o, [&](NodeImpl& x) {
        f(x);
        x.Changed();
    });
}

// Always throws. It is used where a map's own object finds that its map is gone, as opposed to an
// empty reference.
[[noreturn]] void Gone() {
    QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present (the node's node map was reloaded or deleted)");
}

// The fixed description of the node (set when the description was loaded),
// read without the map's lock: f runs while the node cannot be freed. A
// handle keeps its node; a map's own object reaches its node only while the
// map holds it (GENICAM_ERR_ACCESS after).
template <class F>
auto Peek(const Node& o, F&& f) {
    // A handle (t.own false) holds its node through a shared pointer, so f runs directly with no
    // pin. Only a map's own object goes through the peekers count.
    NodeAccess::Target t = NodeAccess::Of(o);
    if (!t.own) return f(*t.node);
    // The guard decrements peekers on every way out of Peek, including the throw from Gone and any
    // exception from f.
    struct Pin {
        NodeLoad& load;
        ~Pin() { load.peekers.fetch_sub(1); }
    } pin{*t.load};
    t.load->peekers.fetch_add(1);  // before the test: the retirement frees the nodes once it sees none
    // A null map means the map was retired. Gone throws, and the Pin destructor still undoes the
    // increment.
    if (!t.load->map.load()) Gone();
    // The flag is read with a relaxed load on every Peek. Only when it is set does PeekPause get
    // the node before f runs.
    if (g_peekPauseArmed.load(std::memory_order_relaxed)) PeekPause(t.node);
    return f(*t.node);
}

// A null node gives null. INode, IValue and IEnumEntry come from pointers that MakeNodeObject
// caches on the node. Any other interface comes from a dynamic_cast, which is null when the
// object's class lacks it.
template <class I>
I* ObjectAs(NodeImpl* n) {
    if (!n) return nullptr;
    // Called for every interface, so the public object is created on first use even when only
    // IValue or IEnumEntry is asked for.
    INode* o = PublicNode(*n);
    if constexpr (std::is_same_v<I, INode>) return o;
    else if constexpr (std::is_same_v<I, IValue>) return n->publicValue;
    else if constexpr (std::is_same_v<I, IEnumEntry>) return n->publicEntry;
    else return dynamic_cast<I*>(o);
}

template <class List, class I>
void FillList(List& list, const std::vector<NodeImpl*>& nodes) {
    list.clear();
    for (NodeImpl* n : nodes)
        if (I* p = ObjectAs<I>(n)) list.push_back(p);
}

// Depth-first walk that appends each node reached through link exactly once. The search in out
// stops cycles. For example, with A→B, B→C and C→A, starting at A gives [B, C, A]. from is
// included only when a link leads back to it. The linear search makes the walk quadratic in the
// number of nodes reached.
void Transitive(std::vector<NodeImpl*>& out, NodeImpl* from, std::vector<NodeImpl*> NodeImpl::*link) {
    for (NodeImpl* n : from->*link)
        if (std::find(out.begin(), out.end(), n) == out.end()) {
            out.push_back(n);
            Transitive(out, n, link);
        }
}

} // namespace

// Three cases. A map's own object (m_load set) gives own true and its load. A handle takes the
// load from its implementation and leaves own false. An empty object throws unless empty is true,
// in which case the Target is returned as constructed.
NodeAccess::Target NodeAccess::Of(const Node& node, bool empty) {
    Target t;
    if (node.m_load) {
        t.load = node.m_load;
        t.node = node.m_pImpl.get();
        t.own = true;
    } else if (node.m_pImpl) {
        t.load = node.m_pImpl->load.get();
        t.node = node.m_pImpl.get();
    } else if (!empty) {
        QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present (reference not valid)");
    }
    return t;
}

// Null gives null, and an INode from another implementation throws. A handle object returns its
// shared pointer as is. A map's own object gets a new owning handle from shared_from_this under a
// nothrow lock, or null when that lock cannot be taken.
std::shared_ptr<NodeImpl> NodeAccess::Handle(INode* node) {
    if (!node) return nullptr;
    Node* n = dynamic_cast<Node*>(node);
    if (!n) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The node is not a node of this library");
    if (!n->m_load) return n->m_pImpl;
    NodeLock lock(*n, std::nothrow);
    return lock ? lock->shared_from_this() : nullptr;
}

void NodeAccess::Adopt(Node& node, NodeImpl& impl) {
    // Aliasing constructor: the pointer shares ownership of impl.load but get() returns &impl.
    // Setting m_load marks the object as a map's own, which Of, Impl and the SetReference family
    // all test.
    node.m_pImpl = std::shared_ptr<NodeImpl>(impl.load, &impl);  // keeps the load, points at the node
    node.m_load = impl.load.get();
}

// The object is created lazily and cached in publicNode. Later calls return the cached object
// without the MapOf test.
INode* PublicNode(NodeImpl& node) {
    if (!node.publicNode) {
        MapOf(node);  // refuses a node the map let go of
        MakeNodeObject(node);
    }
    return node.publicNode;
}

// ---------------------------------------------------------------- Node
Node::Node() = default;
// An object made from a handle leaves m_load null, so Of treats it as a handle and not as a map's
// own object.
Node::Node(std::shared_ptr<NodeImpl> pNodeHandle) : m_pImpl(std::move(pNodeHandle)) {}
Node::~Node() = default;

NodeImpl& Node::Impl() const {
    // Throws for empty objects and also for a map's own objects, so only handle objects reach
    // their implementation directly.
    if (!m_pImpl || m_load) QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present (reference not valid)");
    return *m_pImpl;
}

// The base class accepts any implementation; the class macro below narrows it per interface.
bool Node::Accepts(const NodeImpl&) const { return true; }

EAccessMode Node::GetAccessMode() const {
    // Never throws for a node whose map is gone: a failed lock yields NI.
    NodeLock lock(*this, std::nothrow);
    return lock ? lock->AccessMode() : NI;
}

bool Node::IsSelector() const {
    // A node counts as a selector exactly when its selected list is not empty.
    return Describe(*this, [](NodeImpl& n) { return !n.selected.empty(); });
}
void Node::GetSelectedFeatures(FeatureList_t& Features) const {
    Describe(*this, [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.selected); });
}
void Node::GetSelectingFeatures(FeatureList_t& Features) const {
    Describe(*this, [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.selecting); });
}

gcstring Node::GetName(bool FullQualified) const {
    return Peek(*this, [&](NodeImpl& n) {
        // The size is passed along with the text, so the whole std::string is copied.
        if (!FullQualified) return gcstring(n.name.c_str(), n.name.size());
        // Standard names get "Std::" and every other namespace gets "Cust::". For example, a
        // standard node "Gain" gives "Std::Gain".
        std::string s = (n.nameSpace == Standard ? "Std::" : "Cust::") + n.name;
        return gcstring(s.c_str(), s.size());
    });
}
ENameSpace Node::GetNameSpace() const {
    return Peek(*this, [](NodeImpl& n) { return n.nameSpace; });
}
EVisibility Node::GetVisibility() const {
    return Describe(*this, [](NodeImpl& n) { return n.Visibility(); });
}
void Node::InvalidateNode() {
    // Goes through Restrict, so Changed notifies dependents after the cache is invalidated.
    Restrict(*this, [](NodeImpl& n) { n.Invalidate(); });
}
bool Node::IsCachable() const {
    return Peek(*this, [](NodeImpl& n) { return n.caching != NoCache; });
}
EYesNo Node::IsAccessModeCacheable() const {
    // Returns No as soon as any of pIsAvailable, pIsLocked or pIsImplemented is set, and Yes
    // otherwise.
    return Peek(*this, [](NodeImpl& n) { return (n.pIsAvailable || n.pIsLocked || n.pIsImplemented) ? No : Yes; });
}
ECachingMode Node::GetCachingMode() const {
    return Peek(*this, [](NodeImpl& n) { return n.caching; });
}
int64_t Node::GetPollingTime() const {
    return Peek(*this, [](NodeImpl& n) { return n.pollingTime; });
}
gcstring Node::GetToolTip() const {
    return Peek(*this, [](NodeImpl& n) { return gcstring(n.toolTip.c_str()); });
}
gcstring Node::GetDescription() const {
    return Peek(*this, [](NodeImpl& n) { return gcstring(n.description.c_str()); });
}
gcstring Node::GetDisplayName() const {
    // Falls back to the node's name when no display name was given.
    return Peek(*this, [](NodeImpl& n) { return gcstring((n.displayName.empty() ? n.name : n.displayName).c_str()); });
}
gcstring Node::GetDeviceName() const {
    // Uses Describe, under the lock, not Peek, because it goes through MapOf to reach the map.
    return Describe(*this, [](NodeImpl& n) { return gcstring(MapOf(n).deviceName.c_str()); });
}

// The first four link types copy one direct link list. ctDependingNodes follows dependents
// transitively. ctTerminalNodes keeps the nodes in the writing closure that write nothing further.
// For example, if A writes B, and B writes C and D, the result is [C, D].
void Node::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
    Describe(*this, [&](NodeImpl& n) {
        std::vector<NodeImpl*> nodes;
        switch (LinkType) {
        case ctParentNodes: nodes = n.parents; break;
        case ctReadingChildren: nodes = n.reading; break;
        case ctWritingChildren: nodes = n.writing; break;
        case ctInvalidatingChildren: nodes = n.dependents; break;
        case ctDependingNodes: Transitive(nodes, &n, &NodeImpl::dependents); break;
        case ctTerminalNodes: {
            std::vector<NodeImpl*> all;
            Transitive(all, &n, &NodeImpl::writing);
            for (NodeImpl* x : all)
                if (x->writing.empty()) nodes.push_back(x);
            // The closure is empty only when n writes nothing, and then n itself is its own
            // terminal node.
            if (all.empty()) nodes.push_back(&n);
            break;
        }
        // Throws inside the lock before FillList runs, so Children keeps its earlier contents.
        default:
            QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Unknown link type");
        }
        FillList<NodeList_t, INode>(Children, nodes);
    });
}

void Node::GetParents(NodeList_t& Parents) const {
    Describe(*this, [&](NodeImpl& n) { FillList<NodeList_t, INode>(Parents, n.parents); });
}

// Registrations live in the callback registry, under a lock of its own: a
// callback may register and deregister on any node map without its lock.
CallbackHandleType Node::RegisterCallback(CNodeCallback* pCallback) {
    // Only the two post-change callback types are accepted; anything else throws
    // GENICAM_ERR_INVALID_ARGUMENT.
    if (!pCallback) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null callback");
    ECallbackType type = pCallback->GetCallbackType();
    if (type != cbPostInsideLock && type != cbPostOutsideLock) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not a callback type");
    NodeAccess::Target t = NodeAccess::Of(*this);
    // A handle whose implementation has no load cannot register and fails with GENICAM_ERR_ACCESS.
    if (!t.load) Fail(GENICAM_ERR_ACCESS, t.node, "the node belongs to no node map");
    return AddCallback(*t.load, *t.node, pCallback);
}

bool Node::DeregisterCallback(CallbackHandleType hCallback) {
    NodeAccess::Target t = NodeAccess::Of(*this);
    // Both branches end in GENICAM_ERR_ACCESS. A map's own object fails through Gone, and a handle
    // fails through Fail with its node.
    if (!t.load || !t.load->map.load()) {
        if (t.own) Gone();
        Fail(GENICAM_ERR_ACCESS, t.node, "the node's node map no longer exists");
    }
    return RemoveCallback(hCallback, t.node);
}

INodeMap* Node::GetNodeMap() const {
    // If the lock fails, a map's own object throws, but a handle just gets null.
    NodeLock lock(*this, std::nothrow);
    if (!lock) {
        if (NodeAccess::Of(*this).own) Gone();
        return nullptr;
    }
    NodeMap* owner = MapOf(*lock).owner;
    return owner ? static_cast<INodeMap*>(owner) : nullptr;
}
gcstring Node::GetEventID() const {
    return Peek(*this, [](NodeImpl& n) { return gcstring(n.eventID.c_str()); });
}
bool Node::IsStreamable() const {
    return Peek(*this, [](NodeImpl& n) { return n.streamable; });
}

void Node::GetPropertyNames(gcstring_vector& PropertyNames) const {
    // A name with several property entries is listed once, in the order it first appears. The 0
    // exists only so the lambda returns a value to Peek, and it is discarded.
    Peek(*this, [&](NodeImpl& n) {
        PropertyNames.clear();
        std::vector<std::string> seen;
        for (auto& p : n.properties)
            if (std::find(seen.begin(), seen.end(), p.name) == seen.end()) {
                seen.push_back(p.name);
                PropertyNames.push_back(p.name.c_str());
            }
        return 0;
    });
}

// Every entry of that name is joined with a tab, and values and attributes are joined in parallel.
// For example, entries ("a","x") and ("b","") give value "a\tb" and attributes "x\t". Both outputs
// are assigned even when nothing is found, and then they are empty.
bool Node::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) {
    std::string value, attributes;
    bool found = Peek(*this, [&](NodeImpl& n) {
        bool any = false;
        for (auto& p : n.properties) {
            if (p.name != PropertyName.c_str()) continue;
            if (any) value += "\t", attributes += "\t";
            value += p.value;
            attributes += p.attributes;
            any = true;
        }
        return any;
    });
    ValueStr = value.c_str();
    AttributeStr = attributes.c_str();
    return found;
}

void Node::ImposeAccessMode(EAccessMode ImposedAccessMode) {
    // The range test relies on the enumeration order from NI to RW. Combine merges the new mode
    // with the one imposed earlier, and Restrict then fires Changed.
    if (ImposedAccessMode < NI || ImposedAccessMode > RW) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not an access mode");
    Restrict(*this, [&](NodeImpl& n) { n.imposedAccess = Combine(n.imposedAccess, ImposedAccessMode); });
}
void Node::ImposeVisibility(EVisibility ImposedVisibility) {
    // Same pattern for visibility, over the enumeration range from Beginner to Invisible.
    if (ImposedVisibility < Beginner || ImposedVisibility > Invisible) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not a visibility");
    Restrict(*this, [&](NodeImpl& n) { n.visibility = Combine(n.visibility, ImposedVisibility); });
}
// Links lead to other nodes of the map: followed only while the map lives.
INode* Node::GetAlias() const { return Describe(*this, [](NodeImpl& n) { return ObjectAs<INode>(n.pAlias); }); }
// Describe holds the lock, so the alias is resolved under it; a null alias gives null.
INode* Node::GetCastAlias() const { return Describe(*this, [](NodeImpl& n) { return ObjectAs<INode>(n.pCastAlias); }); }
gcstring Node::GetDocuURL() const {
    return Peek(*this, [](NodeImpl& n) { return gcstring(n.docuURL.c_str()); });
}
bool Node::IsDeprecated() const {
    return Peek(*this, [](NodeImpl& n) { return n.deprecated; });
}
EInterfaceType Node::GetPrincipalInterfaceType() const {
    return Peek(*this, [](NodeImpl& n) { return n.principal; });
}
bool Node::IsFeature() const {
    return Peek(*this, [](NodeImpl& n) { return n.isFeature; });
}

bool Node::operator==(int nullPtr) const {
    // A node object never compares equal to null. Any argument other than 0 throws
    // GENICAM_ERR_LOGICAL.
    if (nullPtr != 0) QUOR_THROW(GENICAM_ERR_LOGICAL, "Argument must be NULL");
    return false;
}
bool Node::operator!=(int nullPtr) const {
    if (nullPtr != 0) QUOR_THROW(GENICAM_ERR_LOGICAL, "Argument must be NULL");
    return true;
}

void Node::SetReference(INode* pBase) {
    // A map's own object refuses this. For a handle object, a node of the wrong kind clears the
    // reference instead of throwing, unlike SetNodeHandle.
    if (m_load) QUOR_THROW(GENICAM_ERR_ACCESS, "A node of a node map cannot be made to refer to another node");
    std::shared_ptr<NodeImpl> handle = NodeAccess::Handle(pBase);
    if (handle && Accepts(*handle)) m_pImpl = std::move(handle);
    else m_pImpl.reset();
}
// A null selector, or one that is not an INode, becomes null and so clears the reference.
void Node::SetReference(ISelector* pBase) { Node::SetReference(dynamic_cast<INode*>(pBase)); }

void Node::SetNodeHandle(std::shared_ptr<NodeImpl> pNodeHandle) {
    if (m_load) QUOR_THROW(GENICAM_ERR_ACCESS, "A node of a node map cannot take another implementation");
    // A null handle is allowed and empties the object. Only a non-null handle of the wrong kind
    // throws.
    if (pNodeHandle && !Accepts(*pNodeHandle)) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The handle is of another kind of node");
    m_pImpl = std::move(pNodeHandle);
}
std::shared_ptr<NodeImpl> Node::GetNodeHandle() const {
    // The const_cast is there because Handle takes a non-const INode*. A map's own object gets an
    // owning handle, and a handle object gets its stored pointer.
    return m_load ? NodeAccess::Handle(const_cast<Node*>(this)) : m_pImpl;
}

void Node::SetNodeMap(INodeMap* pNodeMap) {
    // Null is ignored. Otherwise this only confirms the node's own map: any other map throws, and
    // the node is never reassigned.
    if (!pNodeMap) return;
    NodeLock lock(*this, std::nothrow);
    if (!lock && NodeAccess::Of(*this).own) Gone();
    if (!lock || static_cast<INodeMap*>(MapOf(*lock).owner.load()) != pNodeMap)
        QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "A node belongs to the node map that loaded it");
}

// ---------------------------------------------------------------- ValueNode
ValueNode::ValueNode() = default;
ValueNode::~ValueNode() = default;
// The map's own object for the node (this object when it is one, or when
// the map let go of the node before it was handed out).
INode* ValueNode::GetNode() {
    // Passing empty=true lets an empty object return itself instead of throwing.
    NodeAccess::Target t = NodeAccess::Of(*this, true);
    if (t.own || !t.node) return this;
    NodeLock lock(*this, std::nothrow);
    // A handle resolves to the map's own object when the lock works. Otherwise it falls back to a
    // cached object, and finally to itself.
    return lock ? PublicNode(*lock) : (t.node->publicNode ? t.node->publicNode : this);
}
gcstring ValueNode::ToString(bool Verify, bool IgnoreCache) {
    // Goes through Read, so the node must be readable.
    return Read(*this, [&](NodeImpl& n) { return gcstring(n.ToText(Verify, IgnoreCache).c_str()); });
}
void ValueNode::FromString(const gcstring& ValueStr, bool Verify) {
    // The text is copied with its size before locking, and Write runs the write hook after
    // FromText.
    std::string text(ValueStr.c_str(), ValueStr.size());
    Write(*this, [&](NodeImpl& n) { n.FromText(text, Verify); });
}
bool ValueNode::IsValueCacheValid() const {
    // No access test, so the cache state can be queried in any access mode.
    return Describe(*this, [](NodeImpl& n) { return n.CacheValid(); });
}
void ValueNode::SetReference(INode* pBase) { Node::SetReference(pBase); }

// The classes narrow the implementations they accept to their interface.
#define QUOR_NODE_CLASS_BASICS(Class, test)                                        \
    Class::Class() = default;                                                      \
    Class::~Class() = default;                                                     \
    void Class::SetReference(INode* pBase) { Node::SetReference(pBase); }          \
    bool Class::Accepts(const NodeImpl& n) const { return test; }

// Each generated Accepts tests the interface of its class. The register variants need both the
// value interface and intfIRegister.
QUOR_NODE_CLASS_BASICS(BooleanNode, n.Offers(intfIBoolean))
QUOR_NODE_CLASS_BASICS(FloatNode, n.Offers(intfIFloat))
QUOR_NODE_CLASS_BASICS(IntegerNode, n.Offers(intfIInteger))
QUOR_NODE_CLASS_BASICS(StringNode, n.Offers(intfIString))
QUOR_NODE_CLASS_BASICS(CommandNode, n.Offers(intfICommand))
QUOR_NODE_CLASS_BASICS(CategoryNode, n.Offers(intfICategory))
QUOR_NODE_CLASS_BASICS(EnumEntryNode, n.Offers(intfIEnumEntry))
QUOR_NODE_CLASS_BASICS(EnumNode, n.Offers(intfIEnumeration))
QUOR_NODE_CLASS_BASICS(RegisterNode, n.Offers(intfIRegister))
QUOR_NODE_CLASS_BASICS(IntRegNode, n.Offers(intfIInteger) && n.Offers(intfIRegister))
QUOR_NODE_CLASS_BASICS(FloatRegNode, n.Offers(intfIFloat) && n.Offers(intfIRegister))
QUOR_NODE_CLASS_BASICS(StringRegNode, n.Offers(intfIString) && n.Offers(intfIRegister))
#undef QUOR_NODE_CLASS_BASICS

// ---------------------------------------------------------------- BooleanNode
void BooleanNode::SetValue(bool Value, bool) {
    // The Verify flag is ignored. No range check appears here, only the writability test inside
    // Write.
    Write(*this, [&](NodeImpl& n) { n.RawSetBool(Value); });
}
IBoolean& BooleanNode::operator=(bool Value) {
    // Assignment always writes with Verify true.
    SetValue(Value, true);
    return *this;
}
bool BooleanNode::GetValue(bool, bool IgnoreCache) const {
    return Read(*this, [&](NodeImpl& n) { return n.RawBool(IgnoreCache); });
}

// ---------------------------------------------------------------- FloatNode, IntegerNode
namespace {
// The node operations of a number type.
template <class T>
struct Number;
// Maps the generic operations onto the integer methods, so SetNumber, GetNumber and ValidValues
// serve both number types.
template <>
struct Number<int64_t> {
    static int64_t Get(NodeImpl& n, bool ic) { return n.RawInt(ic); }
    static void Set(NodeImpl& n, int64_t v) { n.RawSetInt(v); }
    static void Check(NodeImpl& n, int64_t v, bool verify) { CheckInt(n, v, verify); }
    static int64_t Min(NodeImpl& n) { return n.IntMin(); }
    static int64_t Max(NodeImpl& n) { return n.IntMax(); }
    static std::vector<int64_t> Valid(NodeImpl& n) { return n.IntValid(); }
};
template <>
struct Number<double> {
    static double Get(NodeImpl& n, bool ic) { return n.RawFloat(ic); }
    static void Set(NodeImpl& n, double v) { n.RawSetFloat(v); }
    static void Check(NodeImpl& n, double v, bool verify) { CheckFloat(n, v, verify); }
    static double Min(NodeImpl& n) { return n.FloatMin(); }
    static double Max(NodeImpl& n) { return n.FloatMax(); }
    static std::vector<double> Valid(NodeImpl& n) { return n.FloatValid(); }
};

template <class T>
void SetNumber(const Node& node, T value, bool verify) {
    // Check runs before Set inside Write. A rejected value throws before anything is stored, so
    // neither the write hook nor the notification runs.
    Write(node, [&](NodeImpl& n) {
        Number<T>::Check(n, value, verify);
        Number<T>::Set(n, value);
    });
}

template <class T>
T GetNumber(const Node& node, bool verify, bool ignoreCache) {
    return Read(node, [&](NodeImpl& n) {
        // The value is checked only when verify is set. The returned value is exactly the one that
        // was read.
        T v = Number<T>::Get(n, ignoreCache);
        if (verify) Number<T>::Check(n, v, true);
        return v;
    });
}

template <class T, class List>
List ValidValues(const Node& node, bool bounded) {
    // With bounded set, only values in [Min, Max] inclusive are kept. For example, valid values
    // {1, 2, 4, 8} with min 2 and max 6 give {2, 4}. The order from Valid is kept.
    return Query(node, [&](NodeImpl& n) {
        List out;
        T lo = Number<T>::Min(n), hi = Number<T>::Max(n);
        for (T v : Number<T>::Valid(n))
            if (!bounded || (v >= lo && v <= hi)) out.push_back(v);
        return out;
    });
}
} // namespace

void FloatNode::SetValue(double Value, bool Verify) { SetNumber(*this, Value, Verify); }
IFloat& FloatNode::operator=(double Value) {
    SetValue(Value, true);
    return *this;
}
double FloatNode::GetValue(bool Verify, bool IgnoreCache) { return GetNumber<double>(*this, Verify, IgnoreCache); }
// Both operators read without verification and allow the cache.
double FloatNode::operator()() { return GetValue(false, false); }
double FloatNode::operator*() { return GetValue(false, false); }
// The Number functions are passed straight to Query as f.
double FloatNode::GetMin() { return Query(*this, Number<double>::Min); }
double FloatNode::GetMax() { return Query(*this, Number<double>::Max); }
bool FloatNode::HasInc() { return Query(*this, [](NodeImpl& n) { return n.FloatHasInc(); }); }
EIncMode FloatNode::GetIncMode() { return Query(*this, [](NodeImpl& n) { return n.FloatIncMode(); }); }
double FloatNode::GetInc() {
    return Query(*this, [](NodeImpl& n) {
        // A float without an increment fails with GENICAM_ERR_ACCESS. The integer GetInc below
        // makes no such test.
        if (!n.FloatHasInc()) Fail(GENICAM_ERR_ACCESS, &n, "node has no increment");
        return n.FloatInc();
    });
}
double_autovector_t FloatNode::GetListOfValidValues(bool bounded) {
    return ValidValues<double, double_autovector_t>(*this, bounded);
}
ERepresentation FloatNode::GetRepresentation() { return Describe(*this, [](NodeImpl& n) { return n.FloatRepresentation(); }); }
gcstring FloatNode::GetUnit() const { return Describe(*this, [](NodeImpl& n) { return gcstring(n.Unit().c_str()); }); }
EDisplayNotation FloatNode::GetDisplayNotation() const {
    return Describe(*this, [](NodeImpl& n) { return n.DisplayNotation(); });
}
int64_t FloatNode::GetDisplayPrecision() const {
    return Describe(*this, [](NodeImpl& n) { return n.DisplayPrecision(); });
}
IInteger* FloatNode::GetIntAlias() { return Describe(*this, [](NodeImpl& n) { return ObjectAs<IInteger>(n.pCastAlias); }); }
IEnumeration* FloatNode::GetEnumAlias() {
    return Describe(*this, [](NodeImpl& n) { return ObjectAs<IEnumeration>(n.pCastAlias); });
}
void FloatNode::ImposeMin(double Value) {
    Restrict(*this, [&](NodeImpl& n) { n.ImposeFloatMin(Value); });
}
void FloatNode::ImposeMax(double Value) {
    Restrict(*this, [&](NodeImpl& n) { n.ImposeFloatMax(Value); });
}

void IntegerNode::SetValue(int64_t Value, bool Verify) { SetNumber(*this, Value, Verify); }
IInteger& IntegerNode::operator=(int64_t Value) {
    SetValue(Value, true);
    return *this;
}
int64_t IntegerNode::GetValue(bool Verify, bool IgnoreCache) { return GetNumber<int64_t>(*this, Verify, IgnoreCache); }
int64_t IntegerNode::operator()() { return GetValue(false, false); }
int64_t IntegerNode::operator*() { return GetValue(false, false); }
// Only availability is needed, not readability, because Query is used.
int64_t IntegerNode::GetMin() { return Query(*this, Number<int64_t>::Min); }
int64_t IntegerNode::GetMax() { return Query(*this, Number<int64_t>::Max); }
EIncMode IntegerNode::GetIncMode() { return Query(*this, [](NodeImpl& n) { return n.IntIncMode(); }); }
int64_t IntegerNode::GetInc() { return Query(*this, [](NodeImpl& n) { return n.IntInc(); }); }
int64_autovector_t IntegerNode::GetListOfValidValues(bool bounded) {
    return ValidValues<int64_t, int64_autovector_t>(*this, bounded);
}
ERepresentation IntegerNode::GetRepresentation() { return Describe(*this, [](NodeImpl& n) { return n.IntRepresentation(); }); }
gcstring IntegerNode::GetUnit() { return Describe(*this, [](NodeImpl& n) { return gcstring(n.Unit().c_str()); }); }
IFloat* IntegerNode::GetFloatAlias() { return Describe(*this, [](NodeImpl& n) { return ObjectAs<IFloat>(n.pCastAlias); }); }
void IntegerNode::ImposeMin(int64_t Value) {
    Restrict(*this, [&](NodeImpl& n) { n.ImposeIntMin(Value); });
}
void IntegerNode::ImposeMax(int64_t Value) {
    Restrict(*this, [&](NodeImpl& n) { n.ImposeIntMax(Value); });
}

// ---------------------------------------------------------------- StringNode
void StringNode::SetValue(const gcstring& Value, bool) {
    // The value is copied with its size before the lock. CheckString runs before RawSetString, so
    // a rejected string stores nothing.
    std::string v(Value.c_str(), Value.size());
    Write(*this, [&](NodeImpl& n) {
        CheckString(n, v);
        n.RawSetString(v);
    });
}
IString& StringNode::operator=(const gcstring& Value) {
    SetValue(Value, true);
    return *this;
}
gcstring StringNode::GetValue(bool, bool IgnoreCache) {
    // The Verify argument is ignored; only IgnoreCache reaches RawString.
    return Read(*this, [&](NodeImpl& n) {
        std::string v = n.RawString(IgnoreCache);
        return gcstring(v.c_str(), v.size());
    });
}
gcstring StringNode::operator()() { return GetValue(false, false); }
gcstring StringNode::operator*() { return GetValue(false, false); }
int64_t StringNode::GetMaxLength() { return Query(*this, [](NodeImpl& n) { return n.MaxLength(); }); }

// ---------------------------------------------------------------- CommandNode
void CommandNode::Execute(bool) {
    // Execute goes through Write, so the node must be writable, and the write hook runs after
    // n.Execute returns.
    Write(*this, [](NodeImpl& n) { n.Execute(); });
}
void CommandNode::operator()() { Execute(true); }
// Needs availability only, and the ignored flag has no effect.
bool CommandNode::IsDone(bool) { return Query(*this, [](NodeImpl& n) { return n.IsDone(); }); }

// ---------------------------------------------------------------- CategoryNode
void CategoryNode::GetFeatures(FeatureList_t& Features) const {
    // Features that are not IValue objects are dropped by FillList.
    Describe(*this, [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.Features()); });
}

// ---------------------------------------------------------------- EnumEntryNode
int64_t EnumEntryNode::GetValue() { return Describe(*this, [](NodeImpl& n) { return n.EntryValue(); }); }
gcstring EnumEntryNode::GetSymbolic() const {
    return Peek(*this, [](NodeImpl& n) {
        // The static_cast below is sound only because of this interface test, which fails with
        // GENICAM_ERR_LOGICAL.
        if (!n.Offers(intfIEnumEntry)) Fail(GENICAM_ERR_LOGICAL, &n, "the node is no entry");
        return gcstring(static_cast<EnumEntryImpl&>(n).symbolic.c_str());
    });
}
double EnumEntryNode::GetNumericValue() { return Describe(*this, [](NodeImpl& n) { return n.EntryNumeric(); }); }
bool EnumEntryNode::IsSelfClearing() { return Describe(*this, [](NodeImpl& n) { return n.EntrySelfClearing(); }); }

// ---------------------------------------------------------------- EnumNode
static EnumImpl& AsEnum(NodeImpl& n) {
    // The static_cast is sound only because of this test. Every EnumNode method below goes through
    // it.
    if (!n.Offers(intfIEnumeration)) Fail(GENICAM_ERR_LOGICAL, &n, "the node is no enumeration");
    return static_cast<EnumImpl&>(n);
}

void EnumNode::GetSymbolics(StringList_t& Symbolics) {
    Describe(*this, [&](NodeImpl& n) {
        Symbolics.clear();
        for (EnumEntryImpl* e : AsEnum(n).entries)
            if (IsAvailable(e->AccessMode())) Symbolics.push_back(e->symbolic.c_str());
    });
}
void EnumNode::GetEntries(NodeList_t& Entries) {
    Describe(*this, [&](NodeImpl& n) { FillList<NodeList_t, INode>(Entries, n.Entries()); });
}
IEnumeration& EnumNode::operator=(const gcstring& ValueStr) {
    FromString(ValueStr, true);
    return *this;
}
void EnumNode::SetIntValue(int64_t Value, bool Verify) {
    Write(*this, [&](NodeImpl& n) {
        // A value that matches no entry fails whatever Verify says. An unavailable entry is
        // refused only when Verify is set.
        EnumEntryImpl* e = AsEnum(n).EntryOf(Value);
        if (!e) Fail(GENICAM_ERR_OUT_OF_RANGE, &n, "no entry has the value " + std::to_string(Value));
        if (Verify && !IsAvailable(e->AccessMode())) Fail(GENICAM_ERR_ACCESS, &n, "entry '" + e->symbolic + "' is not available");
        n.RawSetEnum(Value);
    });
}
gcstring EnumNode::operator*() { return ToString(false, false); }
int64_t EnumNode::GetIntValue(bool Verify, bool IgnoreCache) {
    return Read(*this, [&](NodeImpl& n) {
        // With Verify set, a device value that matches no entry fails with
        // GENICAM_ERR_OUT_OF_RANGE. Without it, the raw value is returned.
        int64_t v = n.RawEnum(IgnoreCache);
        if (Verify && !AsEnum(n).EntryOf(v)) Fail(GENICAM_ERR_OUT_OF_RANGE, &n, "the value matches no entry");
        return v;
    });
}
IEnumEntry* EnumNode::GetEntryByName(const gcstring& Symbolic) {
    std::string name(Symbolic.c_str(), Symbolic.size());
    // Gives null when no entry has that name.
    return Describe(*this, [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryNamed(name)); });
}
IEnumEntry* EnumNode::GetEntry(const int64_t IntValue) {
    return Describe(*this, [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryOf(IntValue)); });
}
IEnumEntry* EnumNode::GetCurrentEntry(bool, bool IgnoreCache) {
    // Gives null when the current raw value matches no entry.
    return Read(*this, [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryOf(n.RawEnum(IgnoreCache))); });
}

// ---------------------------------------------------------------- RegisterNode
void RegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool) {
    // The null test happens before the lock. Length is not checked in this method.
    if (!pBuffer) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null buffer");
    Write(*this, [&](NodeImpl& n) { n.RawSetBytes(pBuffer, Length); });
}
void RegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) {
    if (!pBuffer) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null buffer");
    Read(*this, [&](NodeImpl& n) {
        n.RawGetBytes(pBuffer, Length, IgnoreCache);
        return 0;
    });
}
int64_t RegisterNode::GetLength() { return Describe(*this, [](NodeImpl& n) { return n.RegLength(); }); }
int64_t RegisterNode::GetAddress() { return Describe(*this, [](NodeImpl& n) { return n.RegAddress(); }); }

// ---------------------------------------------------------------- node objects of a map
// The objects are never deleted (holders may reach them for the life of the
// process), so each is made as its class in memory kept for good (KeptMemory).
namespace {
template <class T>
T* NewKept() {
    // Placement new builds the object in KeptMemory, and no matching delete exists for it.
    return new (KeptMemory(sizeof(T), alignof(T))) T;
}
} // namespace

INode* MakeNodeObject(NodeImpl& impl) {
    INode* obj = nullptr;
    Node* node = nullptr;
    // make stores two views of the same object: obj for publishing and node for Adopt.
    auto make = [&](auto* p) {
        obj = p;
        node = p;
    };
    // The order decides the class. Integer comes before float, and float before string, each with
    // its register variant. A plain register comes before the remaining kinds, and plain Node is
    // the fallback. For example, integer plus register gives IntRegNode, and register alone gives
    // RegisterNode.
    bool reg = impl.Offers(intfIRegister);
    if (impl.Offers(intfIInteger)) reg ? make(NewKept<IntRegNode>()) : make(NewKept<IntegerNode>());
    else if (impl.Offers(intfIFloat)) reg ? make(NewKept<FloatRegNode>()) : make(NewKept<FloatNode>());
    else if (impl.Offers(intfIString)) reg ? make(NewKept<StringRegNode>()) : make(NewKept<StringNode>());
    else if (reg) make(NewKept<RegisterNode>());
    else if (impl.Offers(intfIBoolean)) make(NewKept<BooleanNode>());
    else if (impl.Offers(intfICommand)) make(NewKept<CommandNode>());
    else if (impl.Offers(intfIEnumeration)) make(NewKept<EnumNode>());
    else if (impl.Offers(intfIEnumEntry)) make(NewKept<EnumEntryNode>());
    else if (impl.Offers(intfICategory)) make(NewKept<CategoryNode>());
    else make(NewKept<Node>());
    // Adopt runs before the pointers are published, so the object is bound to its node before
    // anyone can reach it.
    NodeAccess::Adopt(*node, impl);
    impl.publicNode = obj;
    // Each of these is null when the chosen class does not implement the interface. ObjectAs then
    // returns that null.
    impl.publicValue = dynamic_cast<IValue*>(obj);
    impl.publicEntry = dynamic_cast<IEnumEntry*>(obj);
    return obj;
}

} // namespace GenApi
} // namespace Quorvane
