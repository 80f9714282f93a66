/*
 * Wraps a std::string so that each operation on an existing string takes that string's own mutex,
 * and operations on two strings take both mutexes through Both. Lengths that the code checks are
 * capped at kMaxSize by Fits, which throws GENICAM_ERR_OUT_OF_RANGE. A null char pointer is read
 * as the empty string. Each constructor and the destructor keep the live gcstring count.
 * gcstring_vector is a plain, unlocked vector of these strings whose at() checks bounds.
 */
#include "Quorvane/GenICam/gcstring.h"
#include "Quorvane/Exception.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenICam {

const size_t gcstring::npos = static_cast<size_t>(-1);
size_t gcstring::_npos() { return npos; }

namespace {
// That is 1073741823 characters, the value max_size reports.
constexpr size_t kMaxSize = (size_t(1) << 30) - 1;

// Returns n unchanged so that it can wrap an argument in place, as the constructors and resize do.
size_t Fits(size_t n) {
    if (n > kMaxSize) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "String length beyond max_size");
    return n;
}

using Lock = std::lock_guard<std::mutex>;

// The locks of two strings, taken together so that two threads working on
// the same two strings in the opposite order cannot deadlock; one lock when
// both are the same string.
class Both {
public:
    Both(std::mutex& a, std::mutex& b) : m_a(a, std::defer_lock), m_b(b, std::defer_lock) {
        // A std::mutex may not be locked twice by the thread that holds it, so a self-operation
        // such as s += s takes one lock only.
        if (&a == &b) m_a.lock();
        else std::lock(m_a, m_b);
    }

private:
    // Both unique_locks unlock in their destructors, even when the guarded operation throws.
    std::unique_lock<std::mutex> m_a, m_b;
};
} // namespace

// Each constructor counts the string once its member is made.
gcstring::gcstring() { core::Born(core::Live::gcstring); }
gcstring::gcstring(const char* pc) : m_str(pc ? pc : "") { core::Born(core::Live::gcstring); }
// With a null pointer, n is ignored and the string is empty.
gcstring::gcstring(const char* pc, size_t n) : m_str(pc ? std::string(pc, n) : std::string()) {
    core::Born(core::Live::gcstring);
}
// Fits runs before the std::string is built, so an oversized count throws the SDK error instead of
// a library exception.
gcstring::gcstring(size_t count, char ch) : m_str(Fits(count), ch) { core::Born(core::Live::gcstring); }
gcstring::gcstring(const gcstring& str) {
    {
        // Only the source is locked, because the new object is not yet reachable by another
        // thread.
        Lock lock(str.m_lock);
        m_str = str.m_str;
    }
    core::Born(core::Live::gcstring);
}
gcstring::~gcstring() { core::Died(core::Live::gcstring); }

gcstring& gcstring::operator=(const gcstring& str) {
    // Self-assignment is skipped, so it takes no lock at all.
    if (&str != this) {
        Both locks(m_lock, str.m_lock);
        m_str = str.m_str;
    }
    return *this;
}
gcstring& gcstring::operator=(const char* pc) {
    Lock lock(m_lock);
    m_str = pc ? pc : "";
    return *this;
}
gcstring& gcstring::operator+=(const gcstring& str) {
    // With str being *this, Both takes one lock and the string appends a copy of itself, so abc
    // becomes abcabc.
    Both locks(m_lock, str.m_lock);
    m_str += str.m_str;
    return *this;
}
gcstring& gcstring::operator+=(const char* pc) {
    Lock lock(m_lock);
    if (pc) m_str += pc;
    return *this;
}
gcstring& gcstring::operator+=(char ch) {
    Lock lock(m_lock);
    m_str += ch;
    return *this;
}
// The copy locks only *this, and the += that follows locks r and str, so no more than two locks
// are ever held.
gcstring gcstring::operator+(const gcstring& str) const { gcstring r(*this); r += str; return r; }
gcstring gcstring::operator+(const char* pc) const { gcstring r(*this); r += pc; return r; }
gcstring& gcstring::append(const gcstring& str) {
    Both locks(m_lock, str.m_lock);
    // Both sizes are at most kMaxSize, so their sum cannot overflow size_t before it is checked.
    Fits(m_str.size() + str.m_str.size());
    m_str += str.m_str;
    return *this;
}
gcstring& gcstring::append(size_t count, char ch) {
    Lock lock(m_lock);
    // The subtraction avoids overflowing size plus count. With size 10 and count kMaxSize, count
    // exceeds kMaxSize - 10, so Fits(kMaxSize + 1) throws.
    if (count > kMaxSize - m_str.size()) Fits(kMaxSize + 1);
    m_str.append(count, ch);
    return *this;
}
gcstring& gcstring::assign(const gcstring& str) { return *this = str; }
gcstring& gcstring::assign(size_t count, char ch) {
    Lock lock(m_lock);
    m_str.assign(Fits(count), ch);
    return *this;
}
gcstring& gcstring::assign(const char* pc) { return *this = pc; }
gcstring& gcstring::assign(const char* pc, size_t n) {
    Lock lock(m_lock);
    m_str = pc ? std::string(pc, n) : std::string();
    return *this;
}

bool gcstring::operator==(const gcstring& str) const {
    Both locks(m_lock, str.m_lock);
    return m_str == str.m_str;
}
bool gcstring::operator==(const char* pc) const {
    Lock lock(m_lock);
    // A null pointer compares equal to an empty string.
    return pc ? m_str == pc : m_str.empty();
}
bool gcstring::operator!=(const gcstring& str) const { return !(*this == str); }
bool gcstring::operator!=(const char* pc) const { return !(*this == pc); }
bool gcstring::operator<(const gcstring& str) const {
    Both locks(m_lock, str.m_lock);
    return m_str < str.m_str;
}
bool gcstring::operator>(const gcstring& str) const {
    Both locks(m_lock, str.m_lock);
    return m_str > str.m_str;
}

gcstring::operator const char*() const { return c_str(); }
// The lock covers only this call. The returned pointer stays tied to m_str, so a later change to
// the string can invalidate it.
const char* gcstring::c_str() const {
    Lock lock(m_lock);
    return m_str.c_str();
}
size_t gcstring::size() const {
    Lock lock(m_lock);
    return m_str.size();
}
size_t gcstring::length() const { return size(); }
size_t gcstring::max_size() const { return kMaxSize; }
size_t gcstring::capacity() const {
    Lock lock(m_lock);
    return m_str.capacity();
}
// Goes through size(), so the lock is taken there and only once.
bool gcstring::empty() const { return size() == 0; }
void gcstring::resize(size_t n) {
    Lock lock(m_lock);
    m_str.resize(Fits(n));
}
void gcstring::reserve(size_t n) {
    Lock lock(m_lock);
    m_str.reserve(Fits(n));
}
void gcstring::clear() {
    Lock lock(m_lock);
    m_str.clear();
}
int gcstring::compare(const gcstring& str) const {
    Both locks(m_lock, str.m_lock);
    return m_str.compare(str.m_str);
}

size_t gcstring::find(char ch, size_t offset) const {
    Lock lock(m_lock);
    return m_str.find(ch, offset);
}
size_t gcstring::find(const gcstring& str, size_t offset) const {
    Both locks(m_lock, str.m_lock);
    return m_str.find(str.m_str, offset);
}
// The count is of the searched-for string's characters: it may not run past them.
size_t gcstring::find(const gcstring& str, size_t offset, size_t count) const {
    Both locks(m_lock, str.m_lock);
    // Example: searching with str = abc and count 4 throws; count 2 searches for ab.
    if (count > str.m_str.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "find count beyond the string searched for");
    return m_str.find(str.m_str.c_str(), offset, count);
}
size_t gcstring::find(const char* pc, size_t offset) const {
    Lock lock(m_lock);
    // A null pointer is never found and gives npos.
    return pc ? m_str.find(pc, offset) : npos;
}
size_t gcstring::find(const char* pc, size_t offset, size_t count) const {
    Lock lock(m_lock);
    return pc ? m_str.find(pc, offset, count) : npos;
}
size_t gcstring::find_first_of(const gcstring& str, size_t offset) const {
    Both locks(m_lock, str.m_lock);
    return m_str.find_first_of(str.m_str, offset);
}
size_t gcstring::find_first_not_of(const gcstring& str, size_t offset) const {
    Both locks(m_lock, str.m_lock);
    return m_str.find_first_not_of(str.m_str, offset);
}
size_t gcstring::rfind(const gcstring& str, size_t offset) const {
    Both locks(m_lock, str.m_lock);
    return m_str.rfind(str.m_str, offset);
}
gcstring gcstring::substr(size_t offset, size_t count) const {
    std::string s;
    {
        Lock lock(m_lock);
        // An offset equal to the size is allowed and gives an empty string; a count past the end
        // is clipped by std::string.
        if (offset > m_str.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "substr offset out of range");
        s = m_str.substr(offset, count);
    }
    // The result is built after the lock is released, with an explicit length so that embedded
    // zero bytes are kept.
    return gcstring(s.c_str(), s.size());
}
void gcstring::swap(gcstring& other) {
    Both locks(m_lock, other.m_lock);
    m_str.swap(other.m_str);
}

gcstring_vector::gcstring_vector() = default;
gcstring_vector::gcstring_vector(const gcstring_vector&) = default;
gcstring_vector& gcstring_vector::operator=(const gcstring_vector&) = default;
gcstring_vector::~gcstring_vector() = default;
// Unlike gcstring, the vector takes no lock; callers sharing one across threads must serialize
// access themselves.
size_t gcstring_vector::size() const { return m_items.size(); }
bool gcstring_vector::empty() const { return m_items.empty(); }
void gcstring_vector::clear() { m_items.clear(); }
void gcstring_vector::push_back(const gcstring& s) { m_items.push_back(s); }
// Throws instead of returning an invalid reference; index size() and above are out of range.
const gcstring& gcstring_vector::at(size_t i) const {
    if (i >= m_items.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
    return m_items[i];
}
gcstring& gcstring_vector::at(size_t i) {
    if (i >= m_items.size()) QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Index out of range");
    return m_items[i];
}

} // namespace GenICam
} // namespace Quorvane
