// The GenICam node interfaces. Every base is virtual; no interface has a virtual
// destructor (nodes belong to their node map and are never deleted through one).
#pragma once
#include <cstdint>
#include "Types.h"
#include "Container.h"

namespace Quorvane {
namespace GenApi {

class INode;
class INodeMap;
class IEnumEntry;
class CNodeCallback;

// Common root of the node and port interfaces; ISelector and IPort derive from it virtually, so an
// object implementing several interfaces holds a single IBase and a single GetAccessMode.
class QUORVANE_API IBase {
public:
    virtual EAccessMode GetAccessMode() const = 0;
protected:
    // A protected non-virtual destructor makes deleting through an IBase pointer fail to compile
    // outside derived classes, so no partial destruction through this type can happen; every
    // interface below repeats this pattern.
    ~IBase() = default;
};

class QUORVANE_API ISelector : public virtual IBase {
public:
    virtual bool IsSelector() const = 0;
    // Both fill a caller-supplied FeatureList_t, whose operations each take that list's own lock.
    virtual void GetSelectedFeatures(FeatureList_t&) const = 0;
    virtual void GetSelectingFeatures(FeatureList_t&) const = 0;
protected:
    ~ISelector() = default;
};

// Lets a node stand in for another node.
class QUORVANE_API IReference {
public:
    virtual void SetReference(INode* pBase) = 0;
protected:
    ~IReference() = default;
};

// Maps the values of a typed enumeration to the entries of an enumeration node.
class QUORVANE_API IEnumReference {
public:
    // In CEnumerationTRef an Index outside 0 to count-1 throws GENICAM_ERR_OUT_OF_RANGE, so
    // SetNumEnums must come first; a name with no matching entry leaves that value absent.
    virtual void SetEnumReference(int Index, gcstring Name) = 0;
    // CEnumerationTRef throws GENICAM_ERR_INVALID_ARGUMENT for a negative count and otherwise
    // resets all names, values and present flags, forgetting earlier mappings.
    virtual void SetNumEnums(int NumEnums) = 0;
protected:
    ~IEnumReference() = default;
};

class QUORVANE_API IDestroy {
public:
    virtual void Destroy() = 0;
protected:
    ~IDestroy() = default;
};

// Walks through the value combinations of a set of selectors.
class QUORVANE_API ISelectorDigit {
public:
    virtual bool SetFirst() = 0;
    virtual bool SetNext(bool Tick = true) = 0;
    virtual void Restore() = 0;
    virtual gcstring ToString() = 0;
    virtual void GetSelectorList(FeatureList_t&, bool Incremental = false) = 0;
protected:
    ~ISelectorDigit() = default;
};

// Both bases are virtual, so IValue and the typed interfaces deriving from INode share one INode,
// ISelector and IBase subobject.
class QUORVANE_API INode : public virtual ISelector, public virtual IReference {
public:
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual EYesNo IsAccessModeCacheable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    // Default arguments of virtual functions come from the static type of the call, so a call
    // through INode& uses ctReadingChildren whatever default an override declares; the same holds
    // for every Verify and IgnoreCache default here.
    virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual void GetParents(NodeList_t& Parents) const = 0;
    // Takes ownership of the callback object; the handle identifies the registration.
    virtual CallbackHandleType RegisterCallback(CNodeCallback* pCallback) = 0;
    virtual bool DeregisterCallback(CallbackHandleType hCallback) = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
    virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) = 0;
    virtual void ImposeAccessMode(EAccessMode ImposedAccessMode) = 0;
    virtual void ImposeVisibility(EVisibility ImposedVisibility) = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
    virtual gcstring GetDocuURL() const = 0;
    virtual bool IsDeprecated() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    virtual bool IsFeature() const = 0;
    // Comparison with a null pointer constant (the node itself is never null).
    virtual bool operator==(int nullPtr) const = 0;
    virtual bool operator!=(int nullPtr) const = 0;
protected:
    ~INode() = default;
};

class QUORVANE_API IValue : public virtual INode {
public:
    virtual INode* GetNode() = 0;
    // Reading defaults to no verification while FromString defaults to Verify true, so a write is
    // checked unless the caller passes false.
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
protected:
    ~IValue() = default;
};

class QUORVANE_API IBoolean : public virtual IValue {
public:
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    virtual IBoolean& operator=(bool Value) = 0;
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;
    // The one member in this file with a body: it is const and reads through GetValue with both
    // flags false, and a derived class may still override it.
    virtual bool operator()() const { return GetValue(false, false); }
protected:
    ~IBoolean() = default;
};

class QUORVANE_API ICategory : public virtual IValue {
public:
    virtual void GetFeatures(FeatureList_t& Features) const = 0;
protected:
    ~ICategory() = default;
};

class QUORVANE_API ICommand : public virtual IValue {
public:
    virtual void Execute(bool Verify = true) = 0;
    virtual void operator()() = 0;
    virtual bool IsDone(bool Verify = true) = 0;
protected:
    ~ICommand() = default;
};

class QUORVANE_API IEnumEntry : public virtual IValue {
public:
    // CEnumerationTRef stores this integer for each typed value when it resolves an entry name,
    // and later matches GetIntValue results against it.
    virtual int64_t GetValue() = 0;
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
protected:
    ~IEnumEntry() = default;
};

class QUORVANE_API IEnumeration : public virtual IValue {
public:
    virtual void GetSymbolics(StringList_t& Symbolics) = 0;
    virtual void GetEntries(NodeList_t& Entries) = 0;
    virtual IEnumeration& operator=(const gcstring& ValueStr) = 0;
    // The typed SetValue passes here the integer stored for the value, together with its Verify
    // flag, after refusing values whose entry is absent.
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual gcstring operator*() = 0;
    // The typed GetValue scans the present entries for this result; with no match it throws
    // GENICAM_ERR_RUN_TIME.
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    // CEnumerationTRef resolves names through this; a null result marks the value absent, so the
    // typed SetValue throws GENICAM_ERR_ACCESS and the typed GetEntry returns null.
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    // IEnumerationT brings this overload in with a using-declaration, since its GetEntry(EnumT)
    // would otherwise hide it.
    virtual IEnumEntry* GetEntry(const int64_t IntValue) = 0;
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;
protected:
    ~IEnumeration() = default;
};

class QUORVANE_API IFloat : public virtual IValue {
public:
    virtual void SetValue(double Value, bool Verify = true) = 0;
    virtual IFloat& operator=(double Value) = 0;
    virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual double operator()() = 0;
    virtual double operator*() = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual double GetInc() = 0;
    // Returned by value; indexing the result with operator[] beyond size() throws
    // GENICAM_ERR_OUT_OF_RANGE.
    virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;
    virtual void ImposeMin(double Value) = 0;
    virtual void ImposeMax(double Value) = 0;
protected:
    ~IFloat() = default;
};

class QUORVANE_API IInteger : public virtual IValue {
public:
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual IInteger& operator=(int64_t Value) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t operator()() = 0;
    virtual int64_t operator*() = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    virtual EIncMode GetIncMode() = 0;
    virtual int64_t GetInc() = 0;
    virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
    virtual ERepresentation GetRepresentation() = 0;
    // Unlike IFloat::GetUnit this is not const, so it cannot be called through a const IInteger
    // reference.
    virtual gcstring GetUnit() = 0;
    virtual void ImposeMin(int64_t Value) = 0;
    virtual void ImposeMax(int64_t Value) = 0;
protected:
    ~IInteger() = default;
};

class QUORVANE_API IRegister : public virtual IValue {
public:
    virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
    virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
protected:
    ~IRegister() = default;
};

class QUORVANE_API IString : public virtual IValue {
public:
    virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
    virtual IString& operator=(const gcstring& Value) = 0;
    virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual gcstring operator()() = 0;
    virtual gcstring operator*() = 0;
    virtual int64_t GetMaxLength() = 0;
protected:
    ~IString() = default;
};

// A block of device memory that register nodes read and write.
class QUORVANE_API IPort : public virtual IBase {
public:
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
protected:
    ~IPort() = default;
};

class QUORVANE_API INodeMap {
public:
    virtual void GetNodes(NodeList_t& Nodes) const = 0;
    // CFeatureEnumerationT::Bind passes this result straight to SetReference, with the feature
    // name taken from FeatureEnumTraits.
    virtual INode* GetNode(const gcstring& Name) const = 0;
    virtual void InvalidateNodes() const = 0;
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() = 0;
    virtual void Poll(int64_t ElapsedTime) = 0;
    // Lock of the node map, taken by every node operation; recursive.
    virtual void* GetLock() const = 0;
    virtual uint64_t GetNumNodes() const = 0;
protected:
    ~INodeMap() = default;
};

// Derives virtually from INodeMap, so an object implementing both interfaces has one INodeMap
// subobject and one set of its members.
class QUORVANE_API INodeMapDyn : public virtual INodeMap {
public:
    virtual void ClearAllNodes() = 0;
    virtual void LoadXMLFromFile(const gcstring& FileName) = 0;
    virtual void LoadXMLFromFileInject(const gcstring& TargetFileName, const gcstring& InjectFileName) = 0;
    virtual void LoadXMLFromString(const gcstring& XMLData) = 0;
    virtual void LoadXMLFromStringInject(const gcstring& TargetXMLData, const gcstring& InjectXMLData) = 0;
    virtual void PreprocessXMLFromFile(const gcstring& XMLFileName, const gcstring& StyleSheetFileName,
                                       const gcstring& OutputFileName, const uint32_t XMLValidation = xvDefault) = 0;
    virtual void MergeXMLFiles(const gcstring& TargetFileName, const gcstring& InjectedFileName,
                               const gcstring& OutputFileName) = 0;
    virtual void ExtractIndependentSubtree(const gcstring& XMLData, const gcstring& InjectXMLData,
                                           const gcstring& SubTreeRootNodeName, gcstring& ExtractedSubtree) = 0;
    virtual void GetSupportedSchemaVersions(gcstring_vector& SchemaVersions) = 0;
    virtual void LoadXMLFromZIPFile(const gcstring& ZipFileName) = 0;
    // Takes the archive as a raw pointer and a byte count rather than a file name, unlike
    // LoadXMLFromZIPFile.
    virtual void LoadXMLFromZIPData(const void* zipData, size_t zipSize) = 0;
    virtual void PreprocessXMLFromZIPFile(const gcstring& XMLFileName, const gcstring& StyleSheetFileName,
                                          const gcstring& OutputFileName, const uint32_t XMLValidation = xvDefault) = 0;
protected:
    ~INodeMapDyn() = default;
};

// What the device description says about itself.
class QUORVANE_API IDeviceInfo {
public:
    virtual gcstring GetModelName() = 0;
    virtual gcstring GetVendorName() = 0;
    virtual gcstring GetToolTip() = 0;
    virtual gcstring GetStandardNameSpace() = 0;
    // Results come back through the reference parameters, not a return value.
    virtual void GetGenApiVersion(GenICam::Version_t& Version, uint16_t& Build) = 0;
    virtual void GetSchemaVersion(GenICam::Version_t& Version) = 0;
    virtual void GetDeviceVersion(GenICam::Version_t& Version) = 0;
    virtual gcstring GetProductGuid() = 0;
    virtual gcstring GetVersionGuid() = 0;
protected:
    ~IDeviceInfo() = default;
};

// A sink of persisted feature values.
class QUORVANE_API IPersistScript {
public:
    // The parameter is a non-const reference, so callers must pass a named gcstring; a literal or
    // temporary does not bind.
    virtual void SetInfo(gcstring& Info) = 0;
    // CFeatureBag implements this interface and overrides both members.
    virtual void PersistFeature(IValue& item) = 0;
protected:
    ~IPersistScript() = default;
};

} // namespace GenApi
} // namespace Quorvane
