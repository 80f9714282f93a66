// Evaluating the formulas of computed nodes: the names a formula uses are the
// node's variables (with their .Value, .Min, .Max, .Inc and enumeration entry
// suffixes), constants and expressions, and the TO and FROM of converters.
#include <unordered_set>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

namespace {

// Expressions use each other; a chain deeper than this is refused (it can
// only come from a cycle the load did not see, or a hostile description).
constexpr int kMaxExpressionDepth = 64;

struct Split {
    std::string base, suffix;
};

// Cuts at the first dot only, so "Gain.Max" gives base "Gain" and suffix "Max", "A.B.C" gives "A"
// and "B.C", and a name without a dot gets an empty suffix.
Split SplitName(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Any which other than "Min" or "Max" reads the increment. For an integral T, an integer node's
// limit is returned directly rather than through the double. A float limit is clamped near the
// int64 range and then truncated, so 3.7 gives 3.
template <class T>
T LimitNamed(NodeImpl* n, const std::string& which) {
    bool isFloat = n->Offers(intfIFloat);
    if (!isFloat && !n->Offers(intfIInteger)) Fail(GENICAM_ERR_RUN_TIME, n, "the node has no " + which);
    double v = which == "Min"   ? (isFloat ? n->FloatMin() : static_cast<double>(n->IntMin()))
               : which == "Max" ? (isFloat ? n->FloatMax() : static_cast<double>(n->IntMax()))
                                : (isFloat ? n->FloatInc() : static_cast<double>(n->IntInc()));
    if constexpr (std::is_integral_v<T>) {
        if (!isFloat) return which == "Min" ? n->IntMin() : which == "Max" ? n->IntMax() : n->IntInc();
        return v >= 9.2e18 ? INT64_MAX : v <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(v);
    } else {
        return v;
    }
}

} // namespace

// Each name the formula asks for is tried in this order: the extra name, then expressions
// (evaluated recursively with the same extra), then constants, then variables matched on the part
// before the dot.
template <class T>
T FormulaScope::Evaluate(const NodeImpl& owner, const Formula& f, const char* extra, T extraValue) const {
    // Shared by every scope and both instantiations on this thread. The check runs before the
    // guard counts this call, and the guard's destructor lowers the count on every exit, including
    // an exception unwinding through it.
    thread_local int depth = 0;
    if (depth > kMaxExpressionDepth) Fail(GENICAM_ERR_RUN_TIME, &owner, "expressions nested too deeply");
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    std::function<T(const std::string&)> lookup = [&](const std::string& name) -> T {
        if (extra && name == extra) return extraValue;
        for (auto& e : expressions)
            if (e.first == name) return Evaluate<T>(owner, *e.second, extra, extraValue);
        for (auto& c : constants)
            if (c.name == name) {
                if constexpr (std::is_integral_v<T>) return c.integer;
                else return c.value;
            }
        Split s = SplitName(name);
        for (auto& v : variables) {
            if (v.first != s.base) continue;
            NodeImpl* n = v.second;
            if (s.suffix.empty() || s.suffix == "Value") return ReadNode<T>(n, false);
            if (s.suffix == "Min" || s.suffix == "Max" || s.suffix == "Inc") return LimitNamed<T>(n, s.suffix);
            // Only the first variable with a matching base is looked at; a suffix it cannot
            // resolve fails here without trying later variables.
            if (n->Offers(intfIEnumeration))
                if (EnumEntryImpl* e = static_cast<EnumImpl*>(n)->EntryNamed(s.suffix)) return static_cast<T>(e->value);
            Fail(GENICAM_ERR_RUN_TIME, &owner, "formula name '" + name + "' names nothing of '" + n->name + "'");
        }
        Fail(GENICAM_ERR_RUN_TIME, &owner, "formula name '" + name + "' is not defined");
    };
    if constexpr (std::is_integral_v<T>) return f.EvaluateInt(lookup);
    else return f.Evaluate(lookup);
}

// The template is defined only in this file, so other files can use only these two instantiations.
template int64_t FormulaScope::Evaluate<int64_t>(const NodeImpl&, const Formula&, const char*, int64_t) const;
template double FormulaScope::Evaluate<double>(const NodeImpl&, const Formula&, const char*, double) const;

// Returns the first undefined name found in f or in any expression it reaches, or empty if there
// is none. Variables are checked by base only, so their suffixes are not checked. For a cycle
// where A uses B and B uses A, the inner check returns "?". B's loop turns that into "A", A's loop
// passes "A" on, and cycle is set.
std::string FormulaScope::Undefined(const Formula& f, const char* extra, bool& cycle) const {
    cycle = false;
    std::unordered_set<const Formula*> open;  // expressions being looked through
    std::function<std::string(const Formula&)> check = [&](const Formula& g) -> std::string {
        if (!open.insert(&g).second) {
            cycle = true;
            return "?";
        }
        for (const std::string& name : g.Variables()) {
            if (extra && name == extra) continue;
            const Formula* sub = nullptr;
            for (auto& e : expressions)
                if (e.first == name) sub = e.second.get();
            if (sub) {
                std::string bad = check(*sub);
                if (!bad.empty()) return cycle && bad == "?" ? name : bad;
                continue;
            }
            bool known = false;
            for (auto& c : constants) known |= c.name == name;
            Split s = SplitName(name);
            for (auto& v : variables) known |= v.first == s.base;
            if (!known) return name;
        }
        // Closing the expression here keeps one shared by two others from being taken for a cycle.
        open.erase(&g);
        return {};
    };
    return check(f);
}

} // namespace GenApi
} // namespace Quorvane
