// The concrete node classes. A node object is either one of a node map's own
// objects (what the map hands out for its nodes) or a handle on a node
// implementation; a node made empty can be pointed at another node with
// SetReference (the Ref aliases below name that use).
#pragma once
#include <memory>
#include "Interfaces.h"

namespace Quorvane {
namespace GenApi {

struct NodeLoad;

class QUORVANE_API Node : public virtual INode {
public:
    class NodeImpl;

    Node();
    explicit Node(std::shared_ptr<NodeImpl> pNodeHandle);
    ~Node();

    // IBase, ISelector
    EAccessMode GetAccessMode() const override;
    bool IsSelector() const override;
    void GetSelectedFeatures(FeatureList_t& Features) const override;
    void GetSelectingFeatures(FeatureList_t& Features) const override;
    // INode
    gcstring GetName(bool FullQualified = false) const override;
    ENameSpace GetNameSpace() const override;
    EVisibility GetVisibility() const override;
    void InvalidateNode() override;
    bool IsCachable() const override;
    EYesNo IsAccessModeCacheable() const override;
    ECachingMode GetCachingMode() const override;
    int64_t GetPollingTime() const override;
    gcstring GetToolTip() const override;
    gcstring GetDescription() const override;
    gcstring GetDisplayName() const override;
    gcstring GetDeviceName() const override;
    void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
    void GetParents(NodeList_t& Parents) const override;
    CallbackHandleType RegisterCallback(CNodeCallback* pCallback) override;
    bool DeregisterCallback(CallbackHandleType hCallback) override;
    INodeMap* GetNodeMap() const override;
    gcstring GetEventID() const override;
    bool IsStreamable() const override;
    void GetPropertyNames(gcstring_vector& PropertyNames) const override;
    bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) override;
    void ImposeAccessMode(EAccessMode ImposedAccessMode) override;
    void ImposeVisibility(EVisibility ImposedVisibility) override;
    INode* GetAlias() const override;
    INode* GetCastAlias() const override;
    gcstring GetDocuURL() const override;
    bool IsDeprecated() const override;
    EInterfaceType GetPrincipalInterfaceType() const override;
    bool IsFeature() const override;
    bool operator==(int nullPtr) const override;
    bool operator!=(int nullPtr) const override;
    // IReference: this object becomes a handle on the given node's implementation.
    void SetReference(INode* pBase) override;
    virtual void SetReference(ISelector* pBase);
    // Shares an implementation between node objects.
    void SetNodeHandle(std::shared_ptr<NodeImpl> pNodeHandle);
    std::shared_ptr<NodeImpl> GetNodeHandle() const;
    // Only the node map the implementation belongs to may be given (or null, which keeps it).
    void SetNodeMap(INodeMap* pNodeMap);

protected:
    // The implementation this object is a handle on, or a GENICAM_ERR_ACCESS
    // exception when there is none (a node map's own objects hold no handle).
    NodeImpl& Impl() const;
    // Accepts an implementation for this class's interface; subclasses narrow it.
    virtual bool Accepts(const NodeImpl& impl) const;
    // The implementation this object is a handle on. For a node map's own
    // objects (m_load set), their node, which it does not keep alive (it is
    // valid only while that load is the map's current one): it keeps the load.
    std::shared_ptr<NodeImpl> m_pImpl;

private:
    friend struct NodeAccess;
    // A node map's own objects: the load of the description they were made
    // for (kept as long as the object, which may outlive the load, by
    // m_pImpl); null for every other object. An own object stays the object
    // of its node for life. Own objects are never deleted, so they are kept
    // small: once its map let go of its node, one only refuses use.
    NodeLoad* m_load = nullptr;
};

class QUORVANE_API ValueNode : public virtual Node, public virtual IValue {
public:
    ValueNode();
    ~ValueNode();
    INode* GetNode() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
    bool IsValueCacheValid() const override;
    void SetReference(INode* pBase) override;
};

class QUORVANE_API BooleanNode : public virtual ValueNode, public virtual IBoolean {
public:
    BooleanNode();
    virtual ~BooleanNode();
    void SetValue(bool Value, bool Verify = true) override;
    IBoolean& operator=(bool Value) override;
    bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API FloatNode : public virtual ValueNode, public virtual IFloat {
public:
    FloatNode();
    virtual ~FloatNode();
    void SetValue(double Value, bool Verify = true) override;
    IFloat& operator=(double Value) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double operator()() override;
    double operator*() override;
    double GetMin() override;
    double GetMax() override;
    bool HasInc() override;
    EIncMode GetIncMode() override;
    double GetInc() override;
    double_autovector_t GetListOfValidValues(bool bounded = true) override;
    ERepresentation GetRepresentation() override;
    gcstring GetUnit() const override;
    EDisplayNotation GetDisplayNotation() const override;
    int64_t GetDisplayPrecision() const override;
    // The integer or enumeration node this float node is an alias of, or null.
    IInteger* GetIntAlias();
    IEnumeration* GetEnumAlias();
    void ImposeMin(double Value) override;
    void ImposeMax(double Value) override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API IntegerNode : public virtual ValueNode, public virtual IInteger {
public:
    IntegerNode();
    virtual ~IntegerNode();
    void SetValue(int64_t Value, bool Verify = true) override;
    IInteger& operator=(int64_t Value) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t operator()() override;
    int64_t operator*() override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    EIncMode GetIncMode() override;
    int64_t GetInc() override;
    int64_autovector_t GetListOfValidValues(bool bounded = true) override;
    ERepresentation GetRepresentation() override;
    gcstring GetUnit() override;
    // The float node this integer node is an alias of, or null.
    virtual IFloat* GetFloatAlias();
    void ImposeMin(int64_t Value) override;
    void ImposeMax(int64_t Value) override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API StringNode : public virtual ValueNode, public virtual IString {
public:
    StringNode();
    virtual ~StringNode();
    void SetValue(const gcstring& Value, bool Verify = true) override;
    IString& operator=(const gcstring& Value) override;
    gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
    gcstring operator()() override;
    gcstring operator*() override;
    int64_t GetMaxLength() override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API CommandNode : public virtual ValueNode, public virtual ICommand {
public:
    CommandNode();
    virtual ~CommandNode();
    void Execute(bool Verify = true) override;
    void operator()() override;
    bool IsDone(bool Verify = true) override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API CategoryNode : public virtual ValueNode, public virtual ICategory {
public:
    CategoryNode();
    virtual ~CategoryNode();
    void GetFeatures(FeatureList_t& Features) const override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API EnumEntryNode : public virtual ValueNode, public virtual IEnumEntry {
public:
    EnumEntryNode();
    virtual ~EnumEntryNode();
    int64_t GetValue() override;
    gcstring GetSymbolic() const override;
    double GetNumericValue() override;
    bool IsSelfClearing() override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API EnumNode : public virtual ValueNode, public virtual IEnumeration {
public:
    EnumNode();
    virtual ~EnumNode();
    void GetSymbolics(StringList_t& Symbolics) override;
    void GetEntries(NodeList_t& Entries) override;
    IEnumeration& operator=(const gcstring& ValueStr) override;
    void SetIntValue(int64_t Value, bool Verify = true) override;
    gcstring operator*() override;
    int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
    IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
    IEnumEntry* GetEntry(const int64_t IntValue) override;
    IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

class QUORVANE_API RegisterNode : public virtual ValueNode, public virtual IRegister {
public:
    RegisterNode();
    virtual ~RegisterNode();
    void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
    void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetLength() override;
    int64_t GetAddress() override;
    void SetReference(INode* pBase) override;
protected:
    bool Accepts(const NodeImpl& impl) const override;
};

// Nodes that are at once a register and a typed value kept in it.
#define QUOR_TYPED_REGISTER_NODE(Class, ValueClass)                            \
    class QUORVANE_API Class : public virtual ValueClass, public virtual RegisterNode { \
    public:                                                                    \
        Class();                                                               \
        virtual ~Class();                                                      \
        void SetReference(INode* pBase) override;                              \
    protected:                                                                 \
        bool Accepts(const NodeImpl& impl) const override;                     \
    };
QUOR_TYPED_REGISTER_NODE(IntRegNode, IntegerNode)
QUOR_TYPED_REGISTER_NODE(FloatRegNode, FloatNode)
QUOR_TYPED_REGISTER_NODE(StringRegNode, StringNode)
#undef QUOR_TYPED_REGISTER_NODE

// The selectors that govern a node, walked through every combination of values.
class QUORVANE_API CSelectorSet : public virtual Node, public ISelectorDigit {
public:
    explicit CSelectorSet(INode* pNode);
    ~CSelectorSet();
    // True when no selectors are present.
    bool IsEmpty();
    bool SetFirst() override;
    bool SetNext(bool Tick = true) override;
    void Restore() override;
    gcstring ToString() override;
    void GetSelectorList(FeatureList_t& SelectorList, bool Incremental = false) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The names under which the node classes also serve as references.
typedef Node CNodeRef;
typedef Node CSelectorRef;
typedef ValueNode CValueRef;
typedef BooleanNode CBooleanRef;
typedef FloatNode CFloatRef;
typedef IntegerNode CIntegerRef;
typedef StringNode CStringRef;
typedef CommandNode CCommandRef;
typedef CategoryNode CCategoryRef;
typedef EnumEntryNode CEnumEntryRef;
typedef EnumNode CEnumerationRef;
typedef RegisterNode CRegisterRef;

} // namespace GenApi
} // namespace Quorvane
