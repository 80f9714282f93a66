// The SDK's reference-counted smart pointer. Copies share one control record;
// counts are atomic so pointers may be copied and dropped on any thread.
#pragma once
#include <atomic>
#include <cstddef>
#include "Exception.h"

namespace Quorvane {

// Control record behind a BasePtr: the object, its count and how to free it.
struct PointerData {
    void* object;
    // The number of BasePtr objects sharing this record; when it falls to zero, the record is
    // freed.
    std::atomic<long> refs;
    // Called on the object when the last reference drops; a null destroy leaves the object alive.
    void (*destroy)(void*);
};

template <class T, class B = T>
class BasePtr {
public:
    BasePtr() noexcept : m_pT(nullptr) {}
    BasePtr(const BasePtr& other) noexcept : m_pT(other.m_pT) { Retain(); }
    virtual ~BasePtr() { Release(); }

    // Assigning a pointer that already shares this record leaves the count untouched; otherwise
    // the new record gains one and the old loses one, freeing it on reaching zero.
    virtual BasePtr& operator=(const BasePtr& other) {
        if (other.m_pT != m_pT) {
            PointerData* old = m_pT;
            m_pT = other.m_pT;
            Retain();
            Drop(old);
        }
        return *this;
    }
    // Only 0 may be assigned, and it empties the pointer; any other value throws
    // QUORVANE_ERR_INVALID_PARAMETER.
    virtual BasePtr& operator=(const int nMustBeNull) { return AssignNull(nMustBeNull != 0); }
    virtual BasePtr& operator=(const long nMustBeNull) { return AssignNull(nMustBeNull != 0); }
    virtual BasePtr& operator=(std::nullptr_t) { return AssignNull(false); }

    virtual operator T*() const { return get(); }
    // Throws both for an empty pointer and for a record whose object is null, whereas get()
    // returns null in both cases.
    virtual T* operator->() const {
        T* p = m_pT ? static_cast<T*>(m_pT->object) : nullptr;
        if (!p) QUOR_THROW(QUORVANE_ERR_INVALID_HANDLE, "Unable to dereference null pointer.");
        return p;
    }
    virtual bool IsValid() const noexcept { return m_pT != nullptr && m_pT->object != nullptr; }
    virtual operator bool() const noexcept { return IsValid(); }
    virtual bool operator==(const BasePtr& other) const { return get() == other.get(); }
    virtual bool operator==(std::nullptr_t) const { return get() == nullptr; }
    virtual bool operator==(int nMustBeNull) const { return CompareNull(nMustBeNull != 0); }
    virtual bool operator==(long nMustBeNull) const { return CompareNull(nMustBeNull != 0); }
    virtual T* get() const { return m_pT ? static_cast<T*>(m_pT->object) : nullptr; }

    // SDK-internal: adopt a freshly made object (count 1) with its deleter.
    static BasePtr Adopt(T* object, void (*destroy)(void*)) {
        BasePtr p;
        if (object) p.m_pT = new PointerData{object, {1}, destroy};
        return p;
    }

protected:
    PointerData* m_pT;

private:
    void Retain() noexcept {
        // A relaxed increment is enough because the caller already holds a reference that keeps
        // the record alive.
        if (m_pT) m_pT->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void Drop(PointerData* d) {
        // acq_rel ordering makes the thread that sees the count go from 1 to 0 observe all earlier
        // writes before it destroys the object and deletes the record.
        if (d && d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (d->destroy && d->object) d->destroy(d->object);
            delete d;
        }
    }
    void Release() {
        Drop(m_pT);
        // Clearing m_pT keeps a later destructor or assignment from dropping the same record
        // twice.
        m_pT = nullptr;
    }
    BasePtr& AssignNull(bool notNull) {
        if (notNull) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Only null can be assigned to a pointer.");
        Release();
        return *this;
    }
    bool CompareNull(bool notNull) const {
        if (notNull) QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, "Pointers can only be compared with null.");
        return get() == nullptr;
    }
};

} // namespace Quorvane
