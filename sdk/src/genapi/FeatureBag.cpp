// Feature bags: the streamable feature values of a node map, kept in memory and
// written as text lines "name<TAB>value".
#include <algorithm>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>
#include "Internal.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

struct CFeatureBag::Impl {
    std::string info;
    std::vector<std::pair<std::string, std::string>> entries;
};

CFeatureBag::CFeatureBag() : m_pImpl(std::make_unique<Impl>()) { core::Born(core::Live::CFeatureBag); }
CFeatureBag::CFeatureBag(const CFeatureBag& other) : m_pImpl(std::make_unique<Impl>(*other.m_pImpl)) {
    core::Born(core::Live::CFeatureBag);
}
CFeatureBag& CFeatureBag::operator=(const CFeatureBag& other) {
    *m_pImpl = *other.m_pImpl;
    return *this;
}
CFeatureBag::~CFeatureBag() { core::Died(core::Live::CFeatureBag); }

void CFeatureBag::SetInfo(gcstring& Info) { m_pImpl->info = Info.c_str(); }

void CFeatureBag::PersistFeature(IValue& item) {
    m_pImpl->entries.emplace_back(item.GetName().c_str(), item.ToString().c_str());
}

namespace {
bool Persistable(IValue* v) {
    return v && v->IsStreamable() && IsReadable(v) && IsWritable(v) &&
           v->GetPrincipalInterfaceType() != intfICommand && v->GetPrincipalInterfaceType() != intfICategory;
}
} // namespace

int64_t CFeatureBag::StoreToBag(INodeMap* pNodeMap, const int MaxNumPersistSkriptEntries) {
    if (!pNodeMap) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null node map");
    auto& out = m_pImpl->entries;
    out.clear();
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
    return static_cast<int64_t>(out.size());
}

bool CFeatureBag::LoadFromBag(INodeMap* pNodeMap, bool Verify, gcstring_vector* pErrorList) {
    if (!pNodeMap) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null node map");
    // Values can depend on each other (a width limited by an offset stored later):
    // what fails is tried once more after everything else has been written.
    std::vector<std::string> errors;
    std::vector<size_t> failed;
    auto apply = [&](size_t i) {
        auto& e = m_pImpl->entries[i];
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
    auto& entries = m_pImpl->entries;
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

bool CFeatureBag::operator==(const CFeatureBag& FeatureBag) const { return m_pImpl->entries == FeatureBag.m_pImpl->entries; }

void* CFeatureBag::GetFeatureBagHandle() { return m_pImpl.get(); }

void CFeatureBag::Write(std::ostream& os) const {
    if (!m_pImpl->info.empty()) os << "# " << m_pImpl->info << '\n';
    for (auto& e : m_pImpl->entries) os << e.first << '\t' << e.second << '\n';
}

void CFeatureBag::Read(std::istream& is) {
    m_pImpl->entries.clear();
    std::string line;
    while (EatComments(is) && std::getline(is, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) tab = line.find(' ');
        if (tab == std::string::npos) QUOR_THROW(GENICAM_ERR_RUN_TIME, "Feature bag line without a value");
        m_pImpl->entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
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
