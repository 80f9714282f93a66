// Borrowed holders that point into an owner holder's object. The owner stays
// alive while they live (they hold a reference to it), but a delete_ destroys
// the object at once: the holders that point into it then die with it (their
// pointer is cleared, so a later call meets the null-self error instead of
// freed memory), and so do the holders that point into theirs.
#include <unordered_map>
#include <unordered_set>

#include "runtime.h"

namespace rt {

namespace {

// owner -> the holders kept with it; touched only with the interpreter lock held.
std::unordered_map<SwigPyObject*, std::unordered_set<SwigPyObject*>>& dependents() {
    static auto* map = new std::unordered_map<SwigPyObject*, std::unordered_set<SwigPyObject*>>;
    return *map;
}

}  // namespace

void note_dependent(SwigPyObject* owner, SwigPyObject* dependent) { dependents()[owner].insert(dependent); }

void forget_dependent(SwigPyObject* owner, SwigPyObject* dependent) {
    auto& map = dependents();
    auto it = map.find(owner);
    if (it == map.end()) return;
    it->second.erase(dependent);
    if (it->second.empty()) map.erase(it);
}

void kill_dependents(SwigPyObject* owner) {
    auto& map = dependents();
    auto it = map.find(owner);
    if (it == map.end()) return;
    // The entries stay until each holder dies (it forgets itself then).
    for (SwigPyObject* d : it->second) {
        if (!d->ptr) continue;
        d->ptr = nullptr;
        d->own = 0;
        kill_dependents(d);
    }
}

}  // namespace rt
