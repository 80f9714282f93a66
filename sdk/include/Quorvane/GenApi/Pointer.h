// Node pointers: hold one node as a given interface, or nothing when the node
// does not implement it, and refuse every use while they hold nothing.
#pragma once
#include <cstddef>
#include <type_traits>
#include "Interfaces.h"
#include "../Exception.h"

namespace Quorvane {
namespace GenApi {

#define QUOR_POINTER_THROW(line, func, msg) \
    throw ::Quorvane::Exception(line, "../../include/QuorGenApi/Pointer", func, msg, ::Quorvane::GENICAM_ERR_LOGICAL)

template <class T, class B = IBase>
class CPointer {
public:
    CPointer() throw() : m_pT(nullptr) {}
    CPointer(B* pB) : m_pT(Cast(pB)) {}
    virtual ~CPointer(void) {}

    // Assigns a node (null for none); like construction, a node of another kind gives an invalid pointer.
    void operator=(B* pB) { m_pT = Cast(pB); }

    T& operator*(void) const {
        if (!m_pT) QUOR_POINTER_THROW(126, "operator*", "LogicalErrorException NULL pointer dereferenced");
        return *m_pT;
    }
    T& operator()(void) const {
        if (!m_pT) QUOR_POINTER_THROW(143, "operator()", "LogicalErrorException NULL pointer dereferenced");
        return *m_pT;
    }
    T* operator->(void) const {
        if (!m_pT) QUOR_POINTER_THROW(160, "operator->", "LogicalErrorException NULL pointer dereferenced");
        return m_pT;
    }
    bool IsValid() const throw() { return m_pT != nullptr; }
    operator bool(void) const throw() { return m_pT != nullptr; }

    bool operator==(T* pT) const { return m_pT == pT; }
    bool operator==(const CPointer<T, B>& rT) const { return m_pT == rT.m_pT; }
    bool operator==(int nMustBeNull) const {
        if (nMustBeNull != 0) QUOR_POINTER_THROW(209, "operator==", "LogicalErrorException argument must be NULL");
        return m_pT == nullptr;
    }
    bool operator!=(const CPointer<T, B>& rT) const { return m_pT != rT.m_pT; }
    bool operator!=(T* pT) const { return m_pT != pT; }
    bool operator!=(long nMustBeNull) const {
        if (nMustBeNull != 0) QUOR_POINTER_THROW(242, "operator!=", "LogicalErrorException argument must be NULL");
        return m_pT != nullptr;
    }
    bool operator!=(int nMustBeNull) const {
        if (nMustBeNull != 0) QUOR_POINTER_THROW(259, "operator!=", "LogicalErrorException argument must be NULL");
        return m_pT != nullptr;
    }
    bool operator!=(std::nullptr_t) const { return m_pT != nullptr; }

protected:
    static T* Cast(B* pB) {
        if constexpr (std::is_same_v<T, B>) return pB;
        else return pB ? dynamic_cast<T*>(pB) : nullptr;
    }
    T* m_pT;
};

#undef QUOR_POINTER_THROW

typedef CPointer<IBase> CBasePtr;
typedef CPointer<INode> CNodePtr;
typedef CPointer<IValue> CValuePtr;
typedef CPointer<ICategory> CCategoryPtr;
typedef CPointer<IBoolean> CBooleanPtr;
typedef CPointer<IInteger> CIntegerPtr;
typedef CPointer<IString> CStringPtr;
typedef CPointer<IRegister> CRegisterPtr;
typedef CPointer<IEnumeration> CEnumerationPtr;
typedef CPointer<IEnumEntry> CEnumEntryPtr;
typedef CPointer<ISelector> CSelectorPtr;
typedef CPointer<ICommand> CCommandPtr;
typedef CPointer<INodeMap, INodeMap> CNodeMapPtr;
typedef CPointer<INodeMapDyn, INodeMap> CNodeMapDynPtr;
typedef CPointer<IDeviceInfo, INodeMap> CDeviceInfoPtr;

// A float pointer that can also find the integer or enumeration node the float node is cast from.
class CFloatPtr : public CPointer<IFloat, IBase> {
public:
    CFloatPtr() throw() : CPointer<IFloat, IBase>() {}
    CFloatPtr(IBase* pB) : CPointer<IFloat, IBase>(pB) {}
    virtual ~CFloatPtr(void) {}
    void operator=(IBase* pB) { CPointer<IFloat, IBase>::operator=(pB); }

    IInteger* GetIntAlias() { return dynamic_cast<IInteger*>(CastAlias()); }
    IEnumeration* GetEnumAlias() { return dynamic_cast<IEnumeration*>(CastAlias()); }

private:
    INode* CastAlias() {
        INode* node = (*this)->GetNode();
        return node ? node->GetCastAlias() : nullptr;
    }
};

// The name of the interface that describes the node best ("IInteger" for an
// integer node); "IBase" for a principal interface type outside the table.
// Throws the pointer's exception when pBase is no node. Superseded by
// INode::GetPrincipalInterfaceType().
inline gcstring GetInterfaceName(IBase* pBase) {
    static const char* const names[] = {"IValue",  "IBase",     "IInteger",  "IBoolean",     "ICommand",   "IFloat",
                                        "IString", "IRegister", "ICategory", "IEnumeration", "IEnumEntry", "IPort"};
    CNodePtr ptrNode(pBase);
    const uint32_t type = static_cast<uint32_t>(ptrNode->GetPrincipalInterfaceType());
    return gcstring(names[type <= static_cast<uint32_t>(intfIPort) ? type : static_cast<uint32_t>(intfIBase)]);
}

// Node state tests: a null node or an invalid pointer is neither available,
// readable, writable nor implemented.
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }
inline bool IsWritable(const IBase* p) { return p && IsWritable(p->GetAccessMode()); }
inline bool IsImplemented(const IBase* p) { return p && IsImplemented(p->GetAccessMode()); }
inline bool IsAvailable(const IBase* p) { return p && IsAvailable(p->GetAccessMode()); }
inline bool IsReadable(const IBase& r) { return IsReadable(r.GetAccessMode()); }
inline bool IsWritable(const IBase& r) { return IsWritable(r.GetAccessMode()); }
inline bool IsImplemented(const IBase& r) { return IsImplemented(r.GetAccessMode()); }
inline bool IsAvailable(const IBase& r) { return IsAvailable(r.GetAccessMode()); }
template <class T, class B>
inline bool IsReadable(const CPointer<T, B>& ptr) { return ptr.IsValid() && IsReadable(ptr->GetAccessMode()); }
template <class T, class B>
inline bool IsWritable(const CPointer<T, B>& ptr) { return ptr.IsValid() && IsWritable(ptr->GetAccessMode()); }
template <class T, class B>
inline bool IsImplemented(const CPointer<T, B>& ptr) { return ptr.IsValid() && IsImplemented(ptr->GetAccessMode()); }
template <class T, class B>
inline bool IsAvailable(const CPointer<T, B>& ptr) { return ptr.IsValid() && IsAvailable(ptr->GetAccessMode()); }

} // namespace GenApi
} // namespace Quorvane
