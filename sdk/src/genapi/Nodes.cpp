// The node classes: each operation takes the node map's lock, tests the access
// mode and forwards to the node implementation.
#include <algorithm>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

namespace {

// Value reads: lock, readable.
template <class F>
auto Read(NodeImpl& n, F&& f) {
    return Locked(n, [&](NodeImpl& x) {
        x.CheckReadable();
        return f(x);
    });
}

// Value writes: writable, the write, the SDK's hook, then notification.
template <class F>
void Write(NodeImpl& n, F&& f) {
    Changing(n, [&](NodeImpl& x) {
        x.CheckWritable();
        f(x);
        if (x.writeHook) x.writeHook();
    });
}

// Properties of a node that exists on the device.
template <class F>
auto Query(NodeImpl& n, F&& f) {
    return Locked(n, [&](NodeImpl& x) {
        if (!IsAvailable(x.AccessMode())) Fail(GENICAM_ERR_ACCESS, &x, "node is not available");
        return f(x);
    });
}

// Descriptive properties, available in every state.
template <class F>
auto Describe(NodeImpl& n, F&& f) {
    return Locked(n, std::forward<F>(f));
}

// Changes of limits and modes: notify the node and what depends on it.
template <class F>
void Restrict(NodeImpl& n, F&& f) {
    Changing(n, [&](NodeImpl& x) {
        f(x);
        x.Changed();
    });
}

template <class I>
I* ObjectAs(NodeImpl* n) {
    if (!n) return nullptr;
    if constexpr (std::is_same_v<I, INode>) return n->publicNode;
    else if constexpr (std::is_same_v<I, IValue>) return n->publicValue;
    else if constexpr (std::is_same_v<I, IEnumEntry>) return n->publicEntry;
    else return n->publicNode ? dynamic_cast<I*>(n->publicNode) : nullptr;
}

template <class List, class I>
void FillList(List& list, const std::vector<NodeImpl*>& nodes) {
    list.clear();
    for (NodeImpl* n : nodes)
        if (I* p = ObjectAs<I>(n)) list.push_back(p);
}

void Transitive(std::vector<NodeImpl*>& out, NodeImpl* from, std::vector<NodeImpl*> NodeImpl::*link) {
    for (NodeImpl* n : from->*link)
        if (std::find(out.begin(), out.end(), n) == out.end()) {
            out.push_back(n);
            Transitive(out, n, link);
        }
}

} // namespace

std::shared_ptr<NodeImpl> NodeAccess::Handle(INode* node) {
    if (!node) return nullptr;
    Node* n = dynamic_cast<Node*>(node);
    if (!n) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The node is not a node of this library");
    return n->m_pImpl;
}

// ---------------------------------------------------------------- Node
Node::Node() = default;
Node::Node(std::shared_ptr<NodeImpl> pNodeHandle) : m_pImpl(std::move(pNodeHandle)) {}
Node::~Node() = default;

NodeImpl& Node::Impl() const {
    if (!m_pImpl) QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present (reference not valid)");
    return *m_pImpl;
}

bool Node::Accepts(const NodeImpl&) const { return true; }

EAccessMode Node::GetAccessMode() const {
    if (!m_pImpl || !m_pImpl->map) return NI;
    return Describe(*m_pImpl, [](NodeImpl& n) { return n.AccessMode(); });
}

bool Node::IsSelector() const {
    return Describe(Impl(), [](NodeImpl& n) { return !n.selected.empty(); });
}
void Node::GetSelectedFeatures(FeatureList_t& Features) const {
    Describe(Impl(), [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.selected); });
}
void Node::GetSelectingFeatures(FeatureList_t& Features) const {
    Describe(Impl(), [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.selecting); });
}

gcstring Node::GetName(bool FullQualified) const {
    NodeImpl& n = Impl();
    if (!FullQualified) return gcstring(n.name.c_str(), n.name.size());
    std::string s = (n.nameSpace == Standard ? "Std::" : "Cust::") + n.name;
    return gcstring(s.c_str(), s.size());
}
ENameSpace Node::GetNameSpace() const { return Impl().nameSpace; }
EVisibility Node::GetVisibility() const {
    return Describe(Impl(), [](NodeImpl& n) { return n.Visibility(); });
}
void Node::InvalidateNode() {
    Restrict(Impl(), [](NodeImpl& n) { n.Invalidate(); });
}
bool Node::IsCachable() const { return Impl().caching != NoCache; }
EYesNo Node::IsAccessModeCacheable() const {
    NodeImpl& n = Impl();
    return (n.pIsAvailable || n.pIsLocked || n.pIsImplemented) ? No : Yes;
}
ECachingMode Node::GetCachingMode() const { return Impl().caching; }
int64_t Node::GetPollingTime() const { return Impl().pollingTime; }
gcstring Node::GetToolTip() const { return Impl().toolTip.c_str(); }
gcstring Node::GetDescription() const { return Impl().description.c_str(); }
gcstring Node::GetDisplayName() const {
    NodeImpl& n = Impl();
    return (n.displayName.empty() ? n.name : n.displayName).c_str();
}
gcstring Node::GetDeviceName() const {
    return Describe(Impl(), [](NodeImpl& n) { return gcstring(MapOf(n).deviceName.c_str()); });
}

void Node::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
    Describe(Impl(), [&](NodeImpl& n) {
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
            if (all.empty()) nodes.push_back(&n);
            break;
        }
        default:
            QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Unknown link type");
        }
        FillList<NodeList_t, INode>(Children, nodes);
    });
}

void Node::GetParents(NodeList_t& Parents) const {
    Describe(Impl(), [&](NodeImpl& n) { FillList<NodeList_t, INode>(Parents, n.parents); });
}

CallbackHandleType Node::RegisterCallback(CNodeCallback* pCallback) {
    if (!pCallback) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null callback");
    ECallbackType type = pCallback->GetCallbackType();
    if (type != cbPostInsideLock && type != cbPostOutsideLock) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not a callback type");
    NodeImpl& n = Impl();
    NodeLock lock(n);
    n.callbacks.reserve(n.callbacks.size() + 1);
    CallbackHandleType h = NewCallbackHandle(m_pImpl);
    n.callbacks.push_back({h, std::shared_ptr<CNodeCallback>(pCallback, [](CNodeCallback* c) { c->Destroy(); })});
    return h;
}

bool Node::DeregisterCallback(CallbackHandleType hCallback) {
    NodeImpl& n = Impl();
    std::shared_ptr<CNodeCallback> victim;  // destroyed after the lock is given back
    {
        NodeLock lock(n);
        auto it = std::find_if(n.callbacks.begin(), n.callbacks.end(),
                               [&](const Registration& r) { return r.handle == hCallback; });
        if (it == n.callbacks.end()) return false;
        victim = std::move(it->callback);
        n.callbacks.erase(it);
        ForgetCallbackHandle(hCallback);
    }
    return true;
}

INodeMap* Node::GetNodeMap() const {
    NodeImpl& n = Impl();
    return n.map && n.map->owner ? static_cast<INodeMap*>(n.map->owner) : nullptr;
}
gcstring Node::GetEventID() const { return Impl().eventID.c_str(); }
bool Node::IsStreamable() const { return Impl().streamable; }

void Node::GetPropertyNames(gcstring_vector& PropertyNames) const {
    NodeImpl& n = Impl();
    PropertyNames.clear();
    std::vector<std::string> seen;
    for (auto& p : n.properties)
        if (std::find(seen.begin(), seen.end(), p.name) == seen.end()) {
            seen.push_back(p.name);
            PropertyNames.push_back(p.name.c_str());
        }
}

bool Node::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) {
    NodeImpl& n = Impl();
    std::string value, attributes;
    bool found = false;
    for (auto& p : n.properties) {
        if (p.name != PropertyName.c_str()) continue;
        if (found) value += "\t", attributes += "\t";
        value += p.value;
        attributes += p.attributes;
        found = true;
    }
    ValueStr = value.c_str();
    AttributeStr = attributes.c_str();
    return found;
}

void Node::ImposeAccessMode(EAccessMode ImposedAccessMode) {
    if (ImposedAccessMode < NI || ImposedAccessMode > RW) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not an access mode");
    Restrict(Impl(), [&](NodeImpl& n) { n.imposedAccess = Combine(n.imposedAccess, ImposedAccessMode); });
}
void Node::ImposeVisibility(EVisibility ImposedVisibility) {
    if (ImposedVisibility < Beginner || ImposedVisibility > Invisible) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Not a visibility");
    Restrict(Impl(), [&](NodeImpl& n) { n.visibility = Combine(n.visibility, ImposedVisibility); });
}
// Links lead to other nodes of the map: followed only while the map lives.
INode* Node::GetAlias() const { return Describe(Impl(), [](NodeImpl& n) { return ObjectAs<INode>(n.pAlias); }); }
INode* Node::GetCastAlias() const { return Describe(Impl(), [](NodeImpl& n) { return ObjectAs<INode>(n.pCastAlias); }); }
gcstring Node::GetDocuURL() const { return Impl().docuURL.c_str(); }
bool Node::IsDeprecated() const { return Impl().deprecated; }
EInterfaceType Node::GetPrincipalInterfaceType() const { return Impl().principal; }
bool Node::IsFeature() const { return Impl().isFeature; }

bool Node::operator==(int nullPtr) const {
    if (nullPtr != 0) QUOR_THROW(GENICAM_ERR_LOGICAL, "Argument must be NULL");
    return false;
}
bool Node::operator!=(int nullPtr) const {
    if (nullPtr != 0) QUOR_THROW(GENICAM_ERR_LOGICAL, "Argument must be NULL");
    return true;
}

void Node::SetReference(INode* pBase) {
    if (m_bFixed) QUOR_THROW(GENICAM_ERR_ACCESS, "A node of a node map cannot be made to refer to another node");
    std::shared_ptr<NodeImpl> handle = NodeAccess::Handle(pBase);
    if (handle && Accepts(*handle)) m_pImpl = std::move(handle);
    else m_pImpl.reset();
}
void Node::SetReference(ISelector* pBase) { Node::SetReference(dynamic_cast<INode*>(pBase)); }

void Node::SetNodeHandle(std::shared_ptr<NodeImpl> pNodeHandle) {
    if (m_bFixed) QUOR_THROW(GENICAM_ERR_ACCESS, "A node of a node map cannot take another implementation");
    if (pNodeHandle && !Accepts(*pNodeHandle)) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The handle is of another kind of node");
    m_pImpl = std::move(pNodeHandle);
}
std::shared_ptr<NodeImpl> Node::GetNodeHandle() const { return m_pImpl; }

void Node::SetNodeMap(INodeMap* pNodeMap) {
    if (!pNodeMap) return;
    NodeImpl& n = Impl();
    if (!n.map || static_cast<INodeMap*>(n.map->owner) != pNodeMap)
        QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "A node belongs to the node map that loaded it");
}

// ---------------------------------------------------------------- ValueNode
ValueNode::ValueNode() = default;
ValueNode::~ValueNode() = default;
INode* ValueNode::GetNode() {
    if (m_pImpl && m_pImpl->publicNode) return m_pImpl->publicNode;
    return this;
}
gcstring ValueNode::ToString(bool Verify, bool IgnoreCache) {
    return Read(Impl(), [&](NodeImpl& n) { return gcstring(n.ToText(Verify, IgnoreCache).c_str()); });
}
void ValueNode::FromString(const gcstring& ValueStr, bool Verify) {
    std::string text(ValueStr.c_str(), ValueStr.size());
    Write(Impl(), [&](NodeImpl& n) { n.FromText(text, Verify); });
}
bool ValueNode::IsValueCacheValid() const {
    return Describe(Impl(), [](NodeImpl& n) { return n.CacheValid(); });
}
void ValueNode::SetReference(INode* pBase) { Node::SetReference(pBase); }

// The classes narrow the implementations they accept to their interface.
#define QUOR_NODE_CLASS_BASICS(Class, test)                                        \
    Class::Class() = default;                                                      \
    Class::~Class() = default;                                                     \
    void Class::SetReference(INode* pBase) { Node::SetReference(pBase); }          \
    bool Class::Accepts(const NodeImpl& n) const { return test; }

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
    Write(Impl(), [&](NodeImpl& n) { n.RawSetBool(Value); });
}
IBoolean& BooleanNode::operator=(bool Value) {
    SetValue(Value, true);
    return *this;
}
bool BooleanNode::GetValue(bool, bool IgnoreCache) const {
    return Read(Impl(), [&](NodeImpl& n) { return n.RawBool(IgnoreCache); });
}

// ---------------------------------------------------------------- FloatNode, IntegerNode
namespace {
// The node operations of a number type.
template <class T>
struct Number;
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
void SetNumber(NodeImpl& node, T value, bool verify) {
    Write(node, [&](NodeImpl& n) {
        Number<T>::Check(n, value, verify);
        Number<T>::Set(n, value);
    });
}

template <class T>
T GetNumber(NodeImpl& node, bool verify, bool ignoreCache) {
    return Read(node, [&](NodeImpl& n) {
        T v = Number<T>::Get(n, ignoreCache);
        if (verify) Number<T>::Check(n, v, true);
        return v;
    });
}

template <class T, class List>
List ValidValues(NodeImpl& node, bool bounded) {
    return Query(node, [&](NodeImpl& n) {
        List out;
        T lo = Number<T>::Min(n), hi = Number<T>::Max(n);
        for (T v : Number<T>::Valid(n))
            if (!bounded || (v >= lo && v <= hi)) out.push_back(v);
        return out;
    });
}
} // namespace

void FloatNode::SetValue(double Value, bool Verify) { SetNumber(Impl(), Value, Verify); }
IFloat& FloatNode::operator=(double Value) {
    SetValue(Value, true);
    return *this;
}
double FloatNode::GetValue(bool Verify, bool IgnoreCache) { return GetNumber<double>(Impl(), Verify, IgnoreCache); }
double FloatNode::operator()() { return GetValue(false, false); }
double FloatNode::operator*() { return GetValue(false, false); }
double FloatNode::GetMin() { return Query(Impl(), Number<double>::Min); }
double FloatNode::GetMax() { return Query(Impl(), Number<double>::Max); }
bool FloatNode::HasInc() { return Query(Impl(), [](NodeImpl& n) { return n.FloatHasInc(); }); }
EIncMode FloatNode::GetIncMode() { return Query(Impl(), [](NodeImpl& n) { return n.FloatIncMode(); }); }
double FloatNode::GetInc() {
    return Query(Impl(), [](NodeImpl& n) {
        if (!n.FloatHasInc()) Fail(GENICAM_ERR_ACCESS, &n, "node has no increment");
        return n.FloatInc();
    });
}
double_autovector_t FloatNode::GetListOfValidValues(bool bounded) {
    return ValidValues<double, double_autovector_t>(Impl(), bounded);
}
ERepresentation FloatNode::GetRepresentation() { return Describe(Impl(), [](NodeImpl& n) { return n.FloatRepresentation(); }); }
gcstring FloatNode::GetUnit() const { return Describe(Impl(), [](NodeImpl& n) { return gcstring(n.Unit().c_str()); }); }
EDisplayNotation FloatNode::GetDisplayNotation() const {
    return Describe(Impl(), [](NodeImpl& n) { return n.DisplayNotation(); });
}
int64_t FloatNode::GetDisplayPrecision() const {
    return Describe(Impl(), [](NodeImpl& n) { return n.DisplayPrecision(); });
}
IInteger* FloatNode::GetIntAlias() { return Describe(Impl(), [](NodeImpl& n) { return ObjectAs<IInteger>(n.pCastAlias); }); }
IEnumeration* FloatNode::GetEnumAlias() {
    return Describe(Impl(), [](NodeImpl& n) { return ObjectAs<IEnumeration>(n.pCastAlias); });
}
void FloatNode::ImposeMin(double Value) {
    Restrict(Impl(), [&](NodeImpl& n) { n.ImposeFloatMin(Value); });
}
void FloatNode::ImposeMax(double Value) {
    Restrict(Impl(), [&](NodeImpl& n) { n.ImposeFloatMax(Value); });
}

void IntegerNode::SetValue(int64_t Value, bool Verify) { SetNumber(Impl(), Value, Verify); }
IInteger& IntegerNode::operator=(int64_t Value) {
    SetValue(Value, true);
    return *this;
}
int64_t IntegerNode::GetValue(bool Verify, bool IgnoreCache) { return GetNumber<int64_t>(Impl(), Verify, IgnoreCache); }
int64_t IntegerNode::operator()() { return GetValue(false, false); }
int64_t IntegerNode::operator*() { return GetValue(false, false); }
int64_t IntegerNode::GetMin() { return Query(Impl(), Number<int64_t>::Min); }
int64_t IntegerNode::GetMax() { return Query(Impl(), Number<int64_t>::Max); }
EIncMode IntegerNode::GetIncMode() { return Query(Impl(), [](NodeImpl& n) { return n.IntIncMode(); }); }
int64_t IntegerNode::GetInc() { return Query(Impl(), [](NodeImpl& n) { return n.IntInc(); }); }
int64_autovector_t IntegerNode::GetListOfValidValues(bool bounded) {
    return ValidValues<int64_t, int64_autovector_t>(Impl(), bounded);
}
ERepresentation IntegerNode::GetRepresentation() { return Describe(Impl(), [](NodeImpl& n) { return n.IntRepresentation(); }); }
gcstring IntegerNode::GetUnit() { return Describe(Impl(), [](NodeImpl& n) { return gcstring(n.Unit().c_str()); }); }
IFloat* IntegerNode::GetFloatAlias() { return Describe(Impl(), [](NodeImpl& n) { return ObjectAs<IFloat>(n.pCastAlias); }); }
void IntegerNode::ImposeMin(int64_t Value) {
    Restrict(Impl(), [&](NodeImpl& n) { n.ImposeIntMin(Value); });
}
void IntegerNode::ImposeMax(int64_t Value) {
    Restrict(Impl(), [&](NodeImpl& n) { n.ImposeIntMax(Value); });
}

// ---------------------------------------------------------------- StringNode
void StringNode::SetValue(const gcstring& Value, bool) {
    std::string v(Value.c_str(), Value.size());
    Write(Impl(), [&](NodeImpl& n) {
        CheckString(n, v);
        n.RawSetString(v);
    });
}
IString& StringNode::operator=(const gcstring& Value) {
    SetValue(Value, true);
    return *this;
}
gcstring StringNode::GetValue(bool, bool IgnoreCache) {
    return Read(Impl(), [&](NodeImpl& n) {
        std::string v = n.RawString(IgnoreCache);
        return gcstring(v.c_str(), v.size());
    });
}
gcstring StringNode::operator()() { return GetValue(false, false); }
gcstring StringNode::operator*() { return GetValue(false, false); }
int64_t StringNode::GetMaxLength() { return Query(Impl(), [](NodeImpl& n) { return n.MaxLength(); }); }

// ---------------------------------------------------------------- CommandNode
void CommandNode::Execute(bool) {
    Write(Impl(), [](NodeImpl& n) { n.Execute(); });
}
void CommandNode::operator()() { Execute(true); }
bool CommandNode::IsDone(bool) { return Query(Impl(), [](NodeImpl& n) { return n.IsDone(); }); }

// ---------------------------------------------------------------- CategoryNode
void CategoryNode::GetFeatures(FeatureList_t& Features) const {
    Describe(Impl(), [&](NodeImpl& n) { FillList<FeatureList_t, IValue>(Features, n.Features()); });
}

// ---------------------------------------------------------------- EnumEntryNode
int64_t EnumEntryNode::GetValue() { return Describe(Impl(), [](NodeImpl& n) { return n.EntryValue(); }); }
gcstring EnumEntryNode::GetSymbolic() const {
    NodeImpl& n = Impl();
    if (!n.Offers(intfIEnumEntry)) Fail(GENICAM_ERR_LOGICAL, &n, "the node is no entry");
    return static_cast<EnumEntryImpl&>(n).symbolic.c_str();
}
double EnumEntryNode::GetNumericValue() { return Describe(Impl(), [](NodeImpl& n) { return n.EntryNumeric(); }); }
bool EnumEntryNode::IsSelfClearing() { return Describe(Impl(), [](NodeImpl& n) { return n.EntrySelfClearing(); }); }

// ---------------------------------------------------------------- EnumNode
static EnumImpl& AsEnum(NodeImpl& n) {
    if (!n.Offers(intfIEnumeration)) Fail(GENICAM_ERR_LOGICAL, &n, "the node is no enumeration");
    return static_cast<EnumImpl&>(n);
}

void EnumNode::GetSymbolics(StringList_t& Symbolics) {
    Describe(Impl(), [&](NodeImpl& n) {
        Symbolics.clear();
        for (EnumEntryImpl* e : AsEnum(n).entries)
            if (IsAvailable(e->AccessMode())) Symbolics.push_back(e->symbolic.c_str());
    });
}
void EnumNode::GetEntries(NodeList_t& Entries) {
    Describe(Impl(), [&](NodeImpl& n) { FillList<NodeList_t, INode>(Entries, n.Entries()); });
}
IEnumeration& EnumNode::operator=(const gcstring& ValueStr) {
    FromString(ValueStr, true);
    return *this;
}
void EnumNode::SetIntValue(int64_t Value, bool Verify) {
    Write(Impl(), [&](NodeImpl& n) {
        EnumEntryImpl* e = AsEnum(n).EntryOf(Value);
        if (!e) Fail(GENICAM_ERR_OUT_OF_RANGE, &n, "no entry has the value " + std::to_string(Value));
        if (Verify && !IsAvailable(e->AccessMode())) Fail(GENICAM_ERR_ACCESS, &n, "entry '" + e->symbolic + "' is not available");
        n.RawSetEnum(Value);
    });
}
gcstring EnumNode::operator*() { return ToString(false, false); }
int64_t EnumNode::GetIntValue(bool Verify, bool IgnoreCache) {
    return Read(Impl(), [&](NodeImpl& n) {
        int64_t v = n.RawEnum(IgnoreCache);
        if (Verify && !AsEnum(n).EntryOf(v)) Fail(GENICAM_ERR_OUT_OF_RANGE, &n, "the value matches no entry");
        return v;
    });
}
IEnumEntry* EnumNode::GetEntryByName(const gcstring& Symbolic) {
    std::string name(Symbolic.c_str(), Symbolic.size());
    return Describe(Impl(), [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryNamed(name)); });
}
IEnumEntry* EnumNode::GetEntry(const int64_t IntValue) {
    return Describe(Impl(), [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryOf(IntValue)); });
}
IEnumEntry* EnumNode::GetCurrentEntry(bool, bool IgnoreCache) {
    return Read(Impl(), [&](NodeImpl& n) { return ObjectAs<IEnumEntry>(AsEnum(n).EntryOf(n.RawEnum(IgnoreCache))); });
}

// ---------------------------------------------------------------- RegisterNode
void RegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool) {
    if (!pBuffer) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null buffer");
    Write(Impl(), [&](NodeImpl& n) { n.RawSetBytes(pBuffer, Length); });
}
void RegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) {
    if (!pBuffer) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null buffer");
    Read(Impl(), [&](NodeImpl& n) {
        n.RawGetBytes(pBuffer, Length, IgnoreCache);
        return 0;
    });
}
int64_t RegisterNode::GetLength() { return Describe(Impl(), [](NodeImpl& n) { return n.RegLength(); }); }
int64_t RegisterNode::GetAddress() { return Describe(Impl(), [](NodeImpl& n) { return n.RegAddress(); }); }

// ---------------------------------------------------------------- node objects of a map
std::shared_ptr<INode> MakeNodeObject(const std::shared_ptr<NodeImpl>& impl) {
    std::shared_ptr<INode> obj;
    Node* node = nullptr;
    auto make = [&](auto* p) {
        // Each object is deleted as the exact class it was made as.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
        obj = std::shared_ptr<INode>(p, [p](INode*) { delete p; });
#pragma GCC diagnostic pop
        node = p;
    };
    const NodeImpl& n = *impl;
    bool reg = n.Offers(intfIRegister);
    if (n.Offers(intfIInteger)) reg ? make(new IntRegNode) : make(new IntegerNode);
    else if (n.Offers(intfIFloat)) reg ? make(new FloatRegNode) : make(new FloatNode);
    else if (n.Offers(intfIString)) reg ? make(new StringRegNode) : make(new StringNode);
    else if (reg) make(new RegisterNode);
    else if (n.Offers(intfIBoolean)) make(new BooleanNode);
    else if (n.Offers(intfICommand)) make(new CommandNode);
    else if (n.Offers(intfIEnumeration)) make(new EnumNode);
    else if (n.Offers(intfIEnumEntry)) make(new EnumEntryNode);
    else if (n.Offers(intfICategory)) make(new CategoryNode);
    else make(new Node);
    node->SetNodeHandle(impl);
    NodeAccess::Fix(*node);
    impl->publicNode = obj.get();
    impl->publicValue = dynamic_cast<IValue*>(obj.get());
    impl->publicEntry = dynamic_cast<IEnumEntry*>(obj.get());
    return obj;
}

} // namespace GenApi
} // namespace Quorvane
