// Lists of nodes and features, and the value lists of integer and float nodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>
#include "../Exception.h"
#include "../GenICam/gcstring.h"

namespace Quorvane {
namespace GenApi {

class INode;
class IValue;

// A list of node interface pointers. The list never owns the nodes.
template <class Elem>
class QUORVANE_API pointer_vector_base {
public:
    typedef Elem T;

    class iterator {
    public:
        iterator(T* p = nullptr) : _ps(p) {}
        T& operator*() const { return *_ps; }
        T* operator->() const { return _ps; }
        iterator& operator++() { ++_ps; return *this; }
        iterator operator++(int) { iterator r = *this; ++_ps; return r; }
        iterator& operator--() { --_ps; return *this; }
        iterator operator+(ptrdiff_t n) const { return iterator(_ps + n); }
        ptrdiff_t operator-(const iterator& o) const { return _ps - o._ps; }
        bool operator==(const iterator& o) const { return _ps == o._ps; }
        bool operator!=(const iterator& o) const { return _ps != o._ps; }
        T* _ps;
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

    pointer_vector_base() = default;
    explicit pointer_vector_base(size_t uiSize) : m_v(uiSize, nullptr) {}
    pointer_vector_base(const pointer_vector_base&) = default;
    pointer_vector_base& operator=(const pointer_vector_base&) = default;
    virtual ~pointer_vector_base() = default;

    virtual void assign(size_t n, const T& val) { m_v.assign(n, val); }
    virtual void clear() { m_v.clear(); }
    virtual iterator erase(iterator pos) {
        size_t i = IndexOf(pos, false);
        m_v.erase(m_v.begin() + static_cast<ptrdiff_t>(i));
        return iterator(m_v.data() + i);
    }
    virtual T& at(size_t uiIndex) { return m_v[Checked(uiIndex)]; }
    virtual const T& at(size_t uiIndex) const { return m_v[Checked(uiIndex)]; }
    virtual T& back() { return m_v[Checked(m_v.size() - 1)]; }
    virtual const T& back() const { return m_v[Checked(m_v.size() - 1)]; }
    virtual iterator begin() { return iterator(m_v.data()); }
    virtual const_iterator begin() const { return const_iterator(m_v.data()); }
    virtual size_t capacity() const { return m_v.capacity(); }
    virtual iterator end() { return iterator(m_v.data() + m_v.size()); }
    virtual const_iterator end() const { return const_iterator(m_v.data() + m_v.size()); }
    virtual T& front() { return m_v[Checked(0)]; }
    virtual const T& front() const { return m_v[Checked(0)]; }
    virtual size_t max_size() const { return m_v.max_size(); }
    virtual size_t size() const { return m_v.size(); }
    virtual iterator insert(iterator pos, const T& val) {
        size_t i = IndexOf(pos, true);
        m_v.insert(m_v.begin() + static_cast<ptrdiff_t>(i), val);
        return iterator(m_v.data() + i);
    }
    virtual bool empty() const { return m_v.empty(); }
    virtual void pop_back() {
        if (m_v.empty()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "pop_back on an empty list");
        m_v.pop_back();
    }
    virtual void push_back(const T& val) { m_v.push_back(val); }
    virtual void reserve(size_t uiSize) {
        if (uiSize > m_v.max_size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Requested capacity too large");
        m_v.reserve(uiSize);
    }
    T& operator[](size_t uiIndex) { return at(uiIndex); }
    const T& operator[](size_t uiIndex) const { return at(uiIndex); }
    virtual void erase(size_t uiIndex) { m_v.erase(m_v.begin() + static_cast<ptrdiff_t>(Checked(uiIndex))); }
    virtual void insert(size_t uiIndex, const T& val) {
        if (uiIndex > m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        m_v.insert(m_v.begin() + static_cast<ptrdiff_t>(uiIndex), val);
    }

protected:
    size_t Checked(size_t i) const {
        if (i >= m_v.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
        return i;
    }
    // Position of an iterator of this list; the end is allowed for insertion only.
    size_t IndexOf(const iterator& pos, bool endAllowed) const {
        const T* first = m_v.data();
        if (pos._ps < first || pos._ps > first + m_v.size() || (!endAllowed && pos._ps == first + m_v.size()))
            QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Iterator out of range");
        return static_cast<size_t>(pos._ps - first);
    }
    std::vector<T> m_v;
};

class QUORVANE_API node_vector : public pointer_vector_base<INode*> {
public:
    node_vector() = default;
    explicit node_vector(size_t uiSize) : pointer_vector_base(uiSize) {}
    node_vector(const node_vector&) = default;
    node_vector& operator=(const node_vector&) = default;
    ~node_vector() override = default;
    virtual void resize(size_t uiSize) { m_v.resize(uiSize, nullptr); }
};

class QUORVANE_API value_vector : public pointer_vector_base<IValue*> {
public:
    value_vector() = default;
    explicit value_vector(size_t uiSize) : pointer_vector_base(uiSize) {}
    value_vector(const value_vector&) = default;
    value_vector& operator=(const value_vector&) = default;
    ~value_vector() override = default;
    virtual void resize(size_t uiSize, const T& val) { m_v.resize(uiSize, val); }
};

typedef node_vector NodeList_t;
typedef value_vector FeatureList_t;
typedef GenICam::gcstring_vector StringList_t;

// The list of valid values of an integer or float node.
template <class V>
class QUORVANE_API autovector_base {
public:
    autovector_base() = default;
    explicit autovector_base(size_t n) : m_v(n) {}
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
