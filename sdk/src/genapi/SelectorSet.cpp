// Selector sets: walk through every value combination of a node's selectors.
#include <algorithm>
#include "Kinds.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

namespace {
// Bounds how many values one integer selector contributes, so a wide range with a small increment
// gives at most 4096 steps for that selector.
constexpr size_t kMaxValuesPerSelector = 4096;

// The values a selector can take, in order.
std::vector<int64_t> SelectorValues(NodeImpl& s) {
    std::vector<int64_t> out;
    // Enumeration entries are kept only while their access mode is available, in entry order;
    // their values, not their positions, are what SetSelector writes back.
    if (s.Offers(intfIEnumeration)) {
        for (EnumEntryImpl* e : static_cast<EnumImpl&>(s).entries)
            if (IsAvailable(e->AccessMode())) out.push_back(e->value);
    } else if (s.Offers(intfIBoolean)) {
        out = {0, 1};
    } else if (s.Offers(intfIInteger)) {
        int64_t lo = s.IntMin(), hi = s.IntMax(), inc = s.IntInc();
        for (int64_t v = lo; v <= hi && out.size() < kMaxValuesPerSelector; v += inc) {
            out.push_back(v);
            // Stops before v + inc could pass hi, so the loop's addition never goes beyond hi: lo
            // 0, hi 10, inc 4 gives 0, 4, 8, and at 8 > 10 - 4 the loop ends.
            if (v > hi - inc) break;
        }
    }
    // A selector of any other kind yields an empty list, which SetFirst refuses.
    return out;
}

// Uses the raw setter matching the interface SelectorValues tested; a selector that is neither
// enumeration nor boolean is written as an integer.
void SetSelector(NodeImpl& s, int64_t v) {
    if (s.Offers(intfIEnumeration)) s.RawSetEnum(v);
    else if (s.Offers(intfIBoolean)) s.RawSetBool(v != 0);
    else s.RawSetInt(v);
}
} // namespace

// The walk's state. The selectors never change after construction; the rest
// is read and changed only under the node map's lock (the walk's write scope
// or a node lock), so two threads may step one set.
struct CSelectorSet::State {
    std::vector<NodeImpl*> selectors;
    // values[i] lists selector i's values as fixed by SetFirst, and position[i] indexes into it.
    std::vector<std::vector<int64_t>> values;
    std::vector<size_t> position;
    // Each selector's value from before SetFirst, kept for Restore.
    std::vector<int64_t> saved;
    // Which selectors the last SetFirst or SetNext moved; GetSelectorList reads it for incremental
    // lists.
    std::vector<bool> changed;
    bool walking = false;
};

CSelectorSet::CSelectorSet(INode* pNode) : m_state(std::make_unique<State>()) {
    core::Born(core::Live::CSelectorSet);
    // The live count is raised first and taken back by Undo if a throw below leaves done false.
    struct Undo {  // a refused construction counts nothing
        bool done = false;
        ~Undo() {
            if (!done) core::Died(core::Live::CSelectorSet);
        }
    } undo;
    if (!pNode) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "A selector set needs a node");
    m_pImpl = NodeAccess::Handle(pNode);
    if (!m_pImpl) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "The node refers to nothing");
    NodeLock lock(*m_pImpl);
    m_state->selectors = m_pImpl->selecting;
    undo.done = true;
}

CSelectorSet::~CSelectorSet() { core::Died(core::Live::CSelectorSet); }

bool CSelectorSet::IsEmpty() { return m_state->selectors.empty(); }

bool CSelectorSet::SetFirst() {
    State& st = *m_state;
    if (st.selectors.empty()) return false;
    // All reads and writes run in one write scope that is committed only at the end; CheckWritable
    // or Fail throwing leaves before Commit.
    WriteScope scope(Impl());
    st.values.clear();
    st.saved.clear();
    for (NodeImpl* s : st.selectors) {
        s->CheckWritable();
        // Saved before any selector is changed, so Restore returns to what was seen here.
        st.saved.push_back(s->ConditionValue());
        st.values.push_back(SelectorValues(*s));
        if (st.values.back().empty()) Fail(GENICAM_ERR_RUN_TIME, s, "selector has no values");
    }
    st.position.assign(st.selectors.size(), 0);
    // After SetFirst every selector counts as changed, so an incremental list names all of them.
    st.changed.assign(st.selectors.size(), true);
    for (size_t i = 0; i < st.selectors.size(); ++i) SetSelector(*st.selectors[i], st.values[i][0]);
    st.walking = true;
    scope.Commit();
    return true;
}

bool CSelectorSet::SetNext(bool Tick) {
    State& st = *m_state;
    WriteScope scope(Impl());
    if (!st.walking) QUOR_THROW(GENICAM_ERR_LOGICAL, "SetFirst must start the walk");
    st.changed.assign(st.selectors.size(), false);
    // Counts like an odometer, the last selector fastest.
    size_t i = st.selectors.size();
    // With two selectors of 2 and 3 values, positions go (0,0), (0,1), (0,2), (1,0); at (0,2) the
    // last wraps and carries into the first, and wrapping the first ends the walk, returning false
    // with all positions back at 0.
    while (i-- > 0) {
        st.changed[i] = true;
        if (++st.position[i] < st.values[i].size()) break;
        st.position[i] = 0;
        if (i == 0) {
            st.walking = false;
            return false;
        }
    }
    // With Tick false the positions move but the selectors keep their previous values.
    if (Tick)
        for (size_t k = 0; k < st.selectors.size(); ++k)
            if (st.changed[k]) SetSelector(*st.selectors[k], st.values[k][st.position[k]]);
    scope.Commit();
    return true;
}

void CSelectorSet::Restore() {
    State& st = *m_state;
    WriteScope scope(Impl());
    // Before any SetFirst nothing is saved and nothing changes, walking included.
    if (st.saved.empty()) return;
    for (size_t i = 0; i < st.selectors.size(); ++i) SetSelector(*st.selectors[i], st.saved[i]);
    st.walking = false;
    scope.Commit();
}

gcstring CSelectorSet::ToString() {
    NodeLock lock(Impl());
    std::string out;
    for (NodeImpl* s : m_state->selectors) {
        if (!out.empty()) out += " ";
        out += s->name + "=" + s->ToText(false, false);
    }
    return out.c_str();
}

void CSelectorSet::GetSelectorList(FeatureList_t& SelectorList, bool Incremental) {
    NodeLock lock(Impl());
    State& st = *m_state;
    SelectorList.clear();
    for (size_t i = 0; i < st.selectors.size(); ++i) {
        // Before any step changed is empty, so every selector is listed; selectors whose public
        // node is no IValue are left out.
        if (Incremental && i < st.changed.size() && !st.changed[i]) continue;
        if (IValue* v = dynamic_cast<IValue*>(st.selectors[i]->publicNode)) SelectorList.push_back(v);
    }
}

} // namespace GenApi
} // namespace Quorvane
