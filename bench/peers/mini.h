// A miniature of the SDK's node pointer calls, wrapped by SWIG and by pybind11
// for the node pointer benchmark: an integer node with a virtual getter behind
// a node pointer whose operator-> refuses an empty pointer, and an access-mode
// test with a node overload and an integer overload. The integer node is a
// real node of the SDK (given by address), so every peer does the same SDK
// work per call as the module.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace mini {

enum EAccessMode { NI, NA, WO, RO, RW };

class IBase {
public:
    virtual EAccessMode GetAccessMode() const = 0;
    virtual ~IBase() {}
};

class IInteger : public virtual IBase {
public:
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
};

template <class T>
class CPointer {
public:
    CPointer() : m_pT(nullptr) {}
    explicit CPointer(T* p) : m_pT(p) {}
    virtual ~CPointer() {}
    T* operator->() const {
        if (!m_pT) throw std::logic_error("NULL pointer dereferenced");
        return m_pT;
    }
    bool IsValid() const { return m_pT != nullptr; }

private:
    T* m_pT;
};

typedef CPointer<IInteger> CIntegerPtr;

inline bool IsReadable(EAccessMode AccessMode) { return AccessMode == RO || AccessMode == RW; }
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }

// A pointer to the SDK's integer node at that address (an IInteger *).
CIntegerPtr* NewIntegerPtr(uintptr_t sdkNode);
// The node of such a pointer, for the node overload of IsReadable.
IBase* NodeOf(CIntegerPtr* p);

}  // namespace mini
