// Feature bags: the streamable feature values of a node map, kept in memory and
// written as text lines "name<TAB>value".
#include <algorithm>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>
#include "Internal.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Two threads may use one bag. Its content is read and replaced under the
// bag's lock, which is never held while a node map is used (node maps run
// callbacks, and take their own locks): storing builds the entries first and
// then puts them in, loading copies them out first.
struct CFeatureBag::Impl {
    struct Content {
        std::string info;
        Entries entries;
    };
    std::mutex lock;
    Content content;

    Content Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return content;
    }
};

CFeatureBag::CFeatureBag() : m_pImpl(std::make_unique<Impl>()) { core::Born(core::Live::CFeatureBag); }
CFeatureBag::CFeatureBag(const CFeatureBag& other) : m_pImpl(std::make_unique<Impl>()) {
    m_pImpl->content = other.m_pImpl->Copy();
    core::Born(core::Live::CFeatureBag);
}
CFeatureBag& CFeatureBag::operator=(const CFeatureBag& other) {
    if (&other != this) {
        Impl::Content copy = other.m_pImpl->Copy();  // two bags' locks are never held together
        std::lock_guard<std::mutex> guard(m_pImpl->lock);
        m_pImpl->content = std::move(copy);
    }
    return *this;
}
CFeatureBag::~CFeatureBag() { core::Died(core::Live::CFeatureBag); }

void CFeatureBag::SetInfo(gcstring& Info) {
    std::string text = gcstring(Info).c_str();  // the string's copy is taken under its own lock
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->content.info = std::move(text);
}

void CFeatureBag::PersistFeature(IValue& item) {
    std::pair<std::string, std::string> entry(item.GetName().c_str(), item.ToString().c_str());
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->content.entries.push_back(std::move(entry));
}

namespace {
bool Persistable(IValue* v) {
    return v && v->IsStreamable() && IsReadable(v) && IsWritable(v) &&
           v->GetPrincipalInterfaceType() != intfICommand && v->GetPrincipalInterfaceType() != intfICategory;
}
} // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* pNodeMap, const int MaxNumPersistSkriptEntries) {
    if (!pNodeMap) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null node map");
    Entries out;
    auto full = [&] { return MaxNumPersistSkriptEntries >= 0 && out.size() >= static_cast<size_t>(MaxNumPersistSkriptEntries); };
    auto add = [&](IValue* v) {
        if (!full()) out.emplace_back(v->GetName().c_str(), v->ToString().c_str());
    };
    NodeList_t nodes;
    pNodeMap->GetNodes(nodes);
    for (size_t i = 0; i < nodes.size() && !full(); ++i) {
        IValue* v = dynamic_cast<IValue*>(nodes[i]);
        if (!Persistable(v)) continue;
        FeatureList_t selectors;
        v->GetSelectingFeatures(selectors);
        if (selectors.empty()) {
            add(v);
            continue;
        }
        // One value per selector setting, each preceded by the selectors' values.
        CSelectorSet set(nodes[i]);
        for (bool more = set.SetFirst(); more && !full(); more = set.SetNext()) {
            if (!IsReadable(v)) continue;
            for (size_t k = 0; k < selectors.size(); ++k) add(selectors[k]);
            add(v);
        }
        set.Restore();
        // The selectors as they were, last: loading the bag leaves them so.
        for (size_t k = 0; k < selectors.size(); ++k) add(selectors[k]);
    }
    const int64_t count = static_cast<int64_t>(out.size());
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->content.entries.swap(out);
    return count;
}

bool CFeatureBag::LoadFromBag(INodeMap* pNodeMap, bool Verify, gcstring_vector* pErrorList) {
    if (!pNodeMap) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null node map");
    // Values can depend on each other (a width limited by an offset stored later):
    // what fails is tried once more after everything else has been written.
    std::vector<std::string> errors;
    std::vector<size_t> failed;
    const Entries entries = m_pImpl->Copy().entries;
    auto apply = [&](size_t i) {
        auto& e = entries[i];
        IValue* v = dynamic_cast<IValue*>(pNodeMap->GetNode(e.first.c_str()));
        if (!v) return "Node '" + e.first + "' not found";
        try {
            v->FromString(e.second.c_str(), true);
            if (Verify && IsReadable(v)) {
                std::string back = v->ToString(true, true).c_str();
                if (back != e.second) return "Node '" + e.first + "' reads back '" + back + "' instead of '" + e.second + "'";
            }
        } catch (const Exception& ex) {
            return std::string(ex.GetErrorMessage());
        }
        return std::string();
    };
    std::vector<bool> selector(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* s = dynamic_cast<ISelector*>(pNodeMap->GetNode(entries[i].first.c_str()));
        selector[i] = s && s->IsSelector();
        if (!apply(i).empty()) failed.push_back(i);
    }
    if (failed.empty()) return true;
    // A value retried goes where it was stored: the selectors are set as they
    // stood before its entry, and end as the bag leaves them.
    auto replaySelectors = [&](size_t end) {
        std::map<std::string, size_t> last;
        for (size_t j = 0; j < end; ++j)
            if (selector[j]) last[entries[j].first] = j;
        std::vector<size_t> order;
        for (auto& kv : last) order.push_back(kv.second);
        std::sort(order.begin(), order.end());
        for (size_t j : order) apply(j);
    };
    for (size_t i : failed) {
        replaySelectors(i);
        std::string msg = apply(i);
        if (!msg.empty()) errors.push_back(msg);
    }
    replaySelectors(entries.size());
    if (pErrorList)
        for (auto& m : errors) pErrorList->push_back(m.c_str());
    return errors.empty();
}

bool CFeatureBag::operator==(const CFeatureBag& FeatureBag) const {
    if (&FeatureBag == this) return true;
    const Entries theirs = FeatureBag.m_pImpl->Copy().entries;
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    return m_pImpl->content.entries == theirs;
}

void* CFeatureBag::GetFeatureBagHandle() { return m_pImpl.get(); }

void CFeatureBag::Write(std::ostream& os) const {
    const Impl::Content c = m_pImpl->Copy();
    if (!c.info.empty()) os << "# " << c.info << '\n';
    for (auto& e : c.entries) os << e.first << '\t' << e.second << '\n';
}

// The bag changes only once the whole text has been read.
void CFeatureBag::Read(std::istream& is) {
    Entries entries;
    std::string line;
    while (EatComments(is) && std::getline(is, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) tab = line.find(' ');
        if (tab == std::string::npos) QUOR_THROW(GENICAM_ERR_RUN_TIME, "Feature bag line without a value");
        entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    std::lock_guard<std::mutex> guard(m_pImpl->lock);
    m_pImpl->content.entries.swap(entries);
}

std::istream& EatComments(std::istream& is) {
    while (is && is.peek() == '#') {
        std::string skipped;
        std::getline(is, skipped);
    }
    return is;
}

std::istream& operator>>(std::istream& is, CFeatureBag& FeatureBag) {
    FeatureBag.Read(is);
    return is;
}

std::ostream& operator<<(std::ostream& os, const CFeatureBag& FeatureBag) {
    FeatureBag.Write(os);
    return os;
}

} // namespace GenApi
} // namespace Quorvane
