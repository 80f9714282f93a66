// Lists of nodes and features, and the value lists of integer and float nodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>
#include "../Exception.h"
#include "../GenICam/gcstring.h"

namespace Quorvane {
namespace GenApi {

class INode;
class IValue;

namespace detail {
// A fresh stamp for a list's contents: every change of a list takes a new one,
// so iterators made before the change (or of another list) are recognised.
QUORVANE_API uint64_t NextListStamp();
// The most elements a list of this SDK holds; larger sizes throw GENICAM_ERR_OUT_OF_RANGE.
constexpr size_t kMaxListSize = size_t(1) << 26;
} // namespace detail

// A list of node interface pointers. The list never owns the nodes. Two
// threads may use one list: every operation holds the list's lock (both
// lists' locks for a copy). A reference to an element (at, front, back, an
// iterator's element) stays valid until the list changes.
template <class Elem>
class QUORVANE_API pointer_vector_base {
protected:
    using Lock = std::lock_guard<std::mutex>;

public:
    typedef Elem T;

    // An iterator names an element of one list as the list was when it was
    // made; the list refuses it after any change of its contents.
    class iterator {
    public:
        iterator(T* p = nullptr) : _ps(p) {}
        T& operator*() const { return *_ps; }
        T* operator->() const { return _ps; }
        iterator& operator++() { ++_ps; return *this; }
        iterator operator++(int) { iterator r = *this; ++_ps; return r; }
        iterator& operator--() { --_ps; return *this; }
        iterator operator+(ptrdiff_t n) const { return iterator(_ps + n, _owner, _stamp); }
        ptrdiff_t operator-(const iterator& o) const { return _ps - o._ps; }
        bool operator==(const iterator& o) const { return _ps == o._ps; }
        bool operator!=(const iterator& o) const { return _ps != o._ps; }
        T* _ps;

    private:
        friend class pointer_vector_base;
        iterator(T* p, const pointer_vector_base* owner, uint64_t stamp) : _ps(p), _owner(owner), _stamp(stamp) {}
        const pointer_vector_base* _owner = nullptr;
        uint64_t _stamp = 0;
    };
    class const_iterator {
    public:
        const_iterator(const T* p = nullptr) : _ps(p) {}
        const_iterator(const iterator& it) : _ps(it._ps) {}
        const T& operator*() const { return *_ps; }
        const T* operator->() const { return _ps; }
        const_iterator& operator++() { ++_ps; return *this; }
        const_iterator operator++(int) { const_iterator r = *this; ++_ps; return r; }
        ptrdiff_t operator-(const const_iterator& o) const { return _ps - o._ps; }
        bool operator==(const const_iterator& o) const { return _ps == o._ps; }
        bool operator!=(const const_iterator& o) const { return _ps != o._ps; }
        const T* _ps;
    };

    pointer_vector_base() : m_stamp(detail::NextListStamp()) {}
    explicit pointer_vector_base(size_t uiSize) : m_v(Fits(uiSize), nullptr), m_stamp(detail::NextListStamp()) {}
    pointer_vector_base(const pointer_vector_base& o) : m_v(o.Copy()), m_stamp(detail::NextListStamp()) {}
    pointer_vector_base& operator=(const pointer_vector_base& o) {
        if (&o != this) {
            std::vector<T> v = o.Copy();  // two lists' locks are never held together
            Lock lock(m_lock);
            m_v.swap(v);
            Changed();
        }
        return *this;
    }
    virtual ~pointer_vector_base() = default;

    virtual void assign(size_t n, const T& val) {
        Lock lock(m_lock);
        m_v.assign(Fits(n), val);
        Changed();
    }
    virtual void clear() {
        Lock lock(m_lock);
        m_v.clear();
        Changed();
    }
    virtual iterator erase(iterator pos) {
        Lock lock(m_lock);
        size_t i = IndexOf(pos, false);
        m_v.erase(m_v.begin() + static_cast<ptrdiff_t>(i));
        Changed();
        return Iter(i);
    }
    virtual T& at(size_t uiIndex) {
        Lock lock(m_lock);
        return m_v[Checked(uiIndex)];
    }
    virtual const T& at(size_t uiIndex) const {
        Lock lock(m_lock);
        return m_v[Checked(uiIndex)];
    }
    virtual T& back() {
        Lock lock(m_lock);
        return m_v[Checked(m_v.size() - 1)];
    }
    virtual const T& back() const {
        Lock lock(m_lock);
        return m_v[Checked(m_v.size() - 1)];
    }
    virtual iterator begin() {
        Lock lock(m_lock);
        return Iter(0);
    }
    virtual const_iterator begin() const {
        Lock lock(m_lock);
        return const_iterator(m_v.data());
    }
    virtual size_t capacity() const {
        Lock lock(m_lock);
        return m_v.capacity();
    }
    virtual iterator end() {
        Lock lock(m_lock);
        return Iter(m_v.size());
    }
    virtual const_iterator end() const {
        Lock lock(m_lock);
        return const_iterator(m_v.data() + m_v.size());
    }
    virtual T& front() {
        Lock lock(m_lock);
        return m_v[Checked(0)];
    }
    virtual const T& front() const {
        Lock lock(m_lock);
        return m_v[Checked(0)];
    }
    virtual size_t max_size() const { return detail::kMaxListSize; }
    virtual size_t size() const {
        Lock lock(m_lock);
        return m_v.size();
    }
    virtual iterator insert(iterator pos, const T& val) {
        Lock lock(m_lock);
        size_t i = IndexOf(pos, true);
        Fits(m_v.size() + 1);
        m_v.insert(m_v.begin() + static_cast<ptrdiff_t>(i), val);
        Changed();
        return Iter(i);
    }
    virtual bool empty() const { return size() == 0; }
    virtual void pop_back() {
        Lock lock(m_lock);
        if (m_v.empty()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "pop_back on an empty list");
        m_v.pop_back();
        Changed();
    }
    virtual void push_back(const T& val) {
        Lock lock(m_lock);
        Fits(m_v.size() + 1);
        m_v.push_back(val);
        Changed();
    }
    virtual void reserve(size_t uiSize) {
        Lock lock(m_lock);
        m_v.reserve(Fits(uiSize));
        Changed();
    }
    T& operator[](size_t uiIndex) { return at(uiIndex); }
    const T& operator[](size_t uiIndex) const { return at(uiIndex); }
    virtual void erase(size_t uiIndex) {
        Lock lock(m_lock);
        m_v.erase(m_v.begin() + static_cast<ptrdiff_t>(Checked(uiIndex)));
        Changed();
    }
    virtual void insert(size_t uiIndex, const T& val) {
        Lock lock(m_lock);
        if (uiIndex > m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        Fits(m_v.size() + 1);
        m_v.insert(m_v.begin() + static_cast<ptrdiff_t>(uiIndex), val);
        Changed();
    }

protected:
    static size_t Fits(size_t n) {
        if (n > detail::kMaxListSize) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "List size beyond max_size");
        return n;
    }
    size_t Checked(size_t i) const {
        if (i >= m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        return i;
    }
    // The elements, copied under the lock.
    std::vector<T> Copy() const {
        Lock lock(m_lock);
        return m_v;
    }
    // The members below are used with the lock held.
    void Changed() { m_stamp = detail::NextListStamp(); }
    iterator Iter(size_t i) { return iterator(m_v.data() + i, this, m_stamp); }
    // Position of an iterator of this list as it is now; the end is allowed for insertion only.
    size_t IndexOf(const iterator& pos, bool endAllowed) const {
        if (pos._owner != this || pos._stamp != m_stamp)
            QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The iterator is not one of this list as it is now");
        size_t i = static_cast<size_t>(pos._ps - m_v.data());
        if (i > m_v.size() || (!endAllowed && i == m_v.size()))
            QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Iterator out of range");
        return i;
    }
    std::vector<T> m_v;
    uint64_t m_stamp;
    mutable std::mutex m_lock;
};

class QUORVANE_API node_vector : public pointer_vector_base<INode*> {
public:
    node_vector() = default;
    explicit node_vector(size_t uiSize) : pointer_vector_base(uiSize) {}
    node_vector(const node_vector&) = default;
    node_vector& operator=(const node_vector&) = default;
    ~node_vector() override = default;
    virtual void resize(size_t uiSize) {
        Lock lock(m_lock);
        m_v.resize(Fits(uiSize), nullptr);
        Changed();
    }
};

class QUORVANE_API value_vector : public pointer_vector_base<IValue*> {
public:
    value_vector() = default;
    explicit value_vector(size_t uiSize) : pointer_vector_base(uiSize) {}
    value_vector(const value_vector&) = default;
    value_vector& operator=(const value_vector&) = default;
    ~value_vector() override = default;
    virtual void resize(size_t uiSize, const T& val) {
        Lock lock(m_lock);
        m_v.resize(Fits(uiSize), val);
        Changed();
    }
};

typedef node_vector NodeList_t;
typedef value_vector FeatureList_t;
typedef GenICam::gcstring_vector StringList_t;

// The list of valid values of an integer or float node: filled by the SDK
// before it is handed out and only read afterwards (no lock).
template <class V>
class QUORVANE_API autovector_base {
public:
    autovector_base() = default;
    explicit autovector_base(size_t n) {
        if (n > detail::kMaxListSize) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Vector size beyond the largest list");
        m_v.resize(n);
    }
    autovector_base(const autovector_base&) = default;
    autovector_base& operator=(const autovector_base&) = default;
    virtual ~autovector_base() = default;

    static void* operator new(size_t n) { return ::operator new(n); }
    static void operator delete(void* p) { ::operator delete(p); }

    const V& operator[](size_t uiIndex) const {
        if (uiIndex >= m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        return m_v[uiIndex];
    }
    V& operator[](size_t uiIndex) {
        if (uiIndex >= m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        return m_v[uiIndex];
    }
    size_t size() const { return m_v.size(); }
    void push_back(V v) { m_v.push_back(v); }
    const V* data() const { return m_v.data(); }

protected:
    std::vector<V> m_v;
};

#define QUOR_AUTOVECTOR(Name, V)                                  \
    class QUORVANE_API Name : public autovector_base<V> {         \
    public:                                                       \
        using autovector_base::autovector_base;                   \
        Name() = default;                                         \
        Name(const Name&) = default;                              \
        Name& operator=(const Name&) = default;                   \
        ~Name() override = default;                               \
    };
QUOR_AUTOVECTOR(int64_autovector_t, int64_t)
QUOR_AUTOVECTOR(double_autovector_t, double)
#undef QUOR_AUTOVECTOR

} // namespace GenApi
} // namespace Quorvane
