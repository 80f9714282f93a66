// The SDK's string type and its small companions.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "../QuorDefs.h"

namespace Quorvane {
namespace GenICam {

// Two threads may use one string: every operation holds the string's lock
// (both strings' locks for an operation on two). A text or reference handed
// out (c_str(), the conversion to const char*) stays valid until the string
// changes; copy the string to keep its text.
class QUORVANE_API gcstring {
public:
    static const size_t npos;
    static size_t _npos();

    gcstring();
    gcstring(const char* pc);
    gcstring(const char* pc, size_t n);
    gcstring(size_t count, char ch);
    gcstring(const gcstring& str);
    virtual ~gcstring();

    gcstring& operator=(const gcstring& str);
    gcstring& operator=(const char* pc);
    gcstring& operator+=(const gcstring& str);
    gcstring& operator+=(const char* pc);
    gcstring& operator+=(char ch);
    gcstring operator+(const gcstring& str) const;
    gcstring operator+(const char* pc) const;
    gcstring& append(const gcstring& str);
    gcstring& append(size_t count, char ch);
    gcstring& assign(const gcstring& str);
    gcstring& assign(size_t count, char ch);
    gcstring& assign(const char* pc);
    gcstring& assign(const char* pc, size_t n);

    bool operator==(const gcstring& str) const;
    bool operator==(const char* pc) const;
    bool operator!=(const gcstring& str) const;
    bool operator!=(const char* pc) const;
    bool operator<(const gcstring& str) const;
    bool operator>(const gcstring& str) const;

    operator const char*() const;
    const char* c_str() const;
    size_t size() const;
    size_t length() const;
    // The longest string this SDK makes: lengths beyond it throw GENICAM_ERR_OUT_OF_RANGE.
    size_t max_size() const;
    size_t capacity() const;
    bool empty() const;
    void resize(size_t n);
    void reserve(size_t n);
    void clear();
    int compare(const gcstring& str) const;

    size_t find(char ch, size_t offset = 0) const;
    size_t find(const gcstring& str, size_t offset = 0) const;
    size_t find(const gcstring& str, size_t offset, size_t count) const;
    size_t find(const char* pc, size_t offset = 0) const;
    size_t find(const char* pc, size_t offset, size_t count) const;
    size_t find_first_of(const gcstring& str, size_t offset = 0) const;
    size_t find_first_not_of(const gcstring& str, size_t offset = 0) const;
    size_t rfind(const gcstring& str, size_t offset = npos) const;
    gcstring substr(size_t offset = 0, size_t count = npos) const;
    void swap(gcstring& other);

private:
    std::string m_str;
    mutable std::mutex m_lock;
};

class QUORVANE_API gcstring_vector {
public:
    gcstring_vector();
    gcstring_vector(const gcstring_vector&);
    gcstring_vector& operator=(const gcstring_vector&);
    virtual ~gcstring_vector();
    size_t size() const;
    bool empty() const;
    void clear();
    void push_back(const gcstring& s);
    const gcstring& at(size_t i) const;
    gcstring& at(size_t i);
    const gcstring& operator[](size_t i) const { return at(i); }
    gcstring& operator[](size_t i) { return at(i); }

private:
    std::vector<gcstring> m_items;
};

// A GenICam version number.
struct Version_t {
    uint16_t Major;
    uint16_t Minor;
    uint16_t SubMinor;
};

} // namespace GenICam
} // namespace Quorvane
