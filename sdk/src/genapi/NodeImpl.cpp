// Node implementations: access modes, values, limits, registers and the
// notification of changes.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include "Kinds.h"
#include "core/CoreInternal.h"

namespace Quorvane {
namespace GenApi {

// Every refusal in this file ends here. When a node is given, the message is prefixed with its
// quoted name and the name also travels as its own field of the Exception; with a null node both
// the prefix and that field are empty.
void Fail(Error code, const NodeImpl* node, const std::string& what) {
    std::string msg = node ? "Node '" + node->name + "': " + what : what;
    throw Exception(0, "GenApi/Node", node ? node->name.c_str() : "", msg.c_str(), code);
}

static const char* AccessText(EAccessMode m) {
    // The names are indexed by the enumerator's value, so their order must follow EAccessMode from
    // NI up to _CycleDetectAccesMode; the range test keeps any other value from indexing past the
    // array.
    static const char* const names[] = {"NI", "NA", "WO", "RO", "RW", "undefined", "cycle"};
    return (m >= NI && m <= _CycleDetectAccesMode) ? names[m] : "invalid";
}

// Construction and destruction report to core::Born and core::Died under the NodeImpl kind, so
// each object is counted both ways.
NodeImpl::NodeImpl() { core::Born(core::Live::NodeImpl); }
NodeImpl::~NodeImpl() { core::Died(core::Live::NodeImpl); }

// Shared body of all the refusing defaults below: a node that lacks an interface throws a logical
// error naming what it lacks.
void NodeImpl::WrongInterface(const char* what) const {
    Fail(GENICAM_ERR_LOGICAL, this, std::string("the node has no ") + what);
}

// ---------------------------------------------------------------- access
EAccessMode NodeImpl::AccessMode() {
    // Conditions may refer to each other; a cycle in a description must not hang.
    thread_local int depth = 0;
    // The depth is counted per thread, so 33 nested evaluations are allowed and the next one
    // yields the cycle marker instead of recursing further; the marker then passes up unchanged
    // through every caller.
    if (depth > 32) return _CycleDetectAccesMode;
    // The guard undoes the increment on every return and on exceptions thrown by the condition
    // nodes, so the count never leaks.
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    // IsImplemented is asked first: an unimplemented node is NI without consulting NaturalAccess
    // or the other conditions at all.
    if (pIsImplemented && pIsImplemented->ConditionValue() == 0) return NI;
    EAccessMode m = NaturalAccess();
    // A cycle seen below is reported as is rather than being combined with the availability, lock
    // and imposed modes.
    if (m == _CycleDetectAccesMode) return m;
    if (pIsAvailable && pIsAvailable->ConditionValue() == 0) m = Combine(m, NA);
    if (pIsLocked && pIsLocked->ConditionValue() != 0) m = Combine(m, RO);
    // The imposed access is combined last, after availability and locking have been applied to the
    // natural mode.
    return Combine(m, imposedAccess);
}

// Both checks fetch the mode afresh and put its short name into the message, for example "node is
// not readable (access mode WO)".
void NodeImpl::CheckReadable() {
    EAccessMode m = AccessMode();
    if (!IsReadable(m)) Fail(GENICAM_ERR_ACCESS, this, std::string("node is not readable (access mode ") + AccessText(m) + ")");
}

void NodeImpl::CheckWritable() {
    EAccessMode m = AccessMode();
    if (!IsWritable(m)) Fail(GENICAM_ERR_ACCESS, this, std::string("node is not writable (access mode ") + AccessText(m) + ")");
}

// The value a node gives as a condition. The order decides which interface is used when a node
// offers several, and a float is truncated toward zero, so 0.9 reads as 0 and counts as false.
int64_t NodeImpl::ConditionValue() {
    if (Offers(intfIInteger)) return RawInt(false);
    if (Offers(intfIBoolean)) return RawBool(false) ? 1 : 0;
    if (Offers(intfIEnumeration)) return RawEnum(false);
    if (Offers(intfIFloat)) return static_cast<int64_t>(RawFloat(false));
    WrongInterface("integer value");
}

void NodeImpl::Changed() {
    // Outside a WriteScope a change is recorded nowhere; inside one the node is queued for Commit.
    if (WriteScope* scope = WriteScope::Current()) scope->Add(this);
}

// ---------------------------------------------------------------- text form
static std::string IntText(int64_t v, ERepresentation r) {
    char buf[64];
    uint64_t u = static_cast<uint64_t>(v);
    // Hexadecimal and the address forms print the bits of the unsigned value, so -1 in hex is
    // 0xFFFFFFFFFFFFFFFF; the dotted form uses only the low 32 bits and the colon form the low 48.
    switch (r) {
    case HexNumber:
        snprintf(buf, sizeof buf, "0x%" PRIX64, u);
        break;
    case IPV4Address:
        snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(u >> 24 & 255), unsigned(u >> 16 & 255),
                 unsigned(u >> 8 & 255), unsigned(u & 255));
        break;
    case MACAddress:
        snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(u >> 40 & 255), unsigned(u >> 32 & 255),
                 unsigned(u >> 24 & 255), unsigned(u >> 16 & 255), unsigned(u >> 8 & 255), unsigned(u & 255));
        break;
    default:
        // Every other representation prints as signed decimal.
        snprintf(buf, sizeof buf, "%" PRId64, v);
    }
    return buf;
}

// Dotted and colon forms of addresses, else decimal or 0x hexadecimal.
static bool ParseIntText(const std::string& text, int64_t& v) {
    std::string t = Trim(text);
    // A colon anywhere selects the six-part hexadecimal form and exactly three dots the four-part
    // decimal form; anything else, such as "1.5" with one dot, goes to ParseInt.
    char sep = t.find(':') != std::string::npos ? ':' : (std::count(t.begin(), t.end(), '.') == 3 ? '.' : 0);
    if (!sep) return ParseInt(t, v);
    // Both forms allow at most 255 per part, so each part fills exactly one byte of the result.
    int parts = sep == ':' ? 6 : 4, base = sep == ':' ? 16 : 10, limit = 255;
    uint64_t acc = 0;
    size_t pos = 0;
    for (int i = 0; i < parts; ++i) {
        size_t end = t.find(sep, pos);
        // Only the last part may lack a separator after it; too few separators fail early here,
        // and an extra one makes the last part find a separator and fail.
        if ((end == std::string::npos) != (i == parts - 1)) return false;
        std::string part = t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The size test rejects empty parts, as in "1..2.3", and parts of more than three
        // characters.
        if (part.empty() || part.size() > 3) return false;
        char* stop = nullptr;
        unsigned long n = strtoul(part.c_str(), &stop, base);
        // A nonzero stop character means the part had trailing characters strtoul could not use,
        // such as "1a" in the decimal form.
        if (*stop || n > static_cast<unsigned long>(limit)) return false;
        acc = acc << 8 | n;
        pos = end + 1;
    }
    v = static_cast<int64_t>(acc);
    return true;
}

static std::string FloatText(double v, EDisplayNotation n, int64_t precision) {
    char buf[64];
    // Precision is clamped to 0..17, and the automatic form uses at least one significant digit,
    // since %g treats 0 as 1 anyway.
    int p = static_cast<int>(std::clamp<int64_t>(precision, 0, 17));
    if (n == fnFixed) snprintf(buf, sizeof buf, "%.*f", p, v);
    else if (n == fnScientific) snprintf(buf, sizeof buf, "%.*e", p, v);
    else snprintf(buf, sizeof buf, "%.*g", p > 0 ? p : 1, v);
    return buf;
}

// With verify set, numbers are also checked against their limits and increments before being
// formatted; booleans become "1" or "0" and enumerations their entry's symbolic name.
std::string NodeImpl::ToText(bool verify, bool ignoreCache) {
    if (Offers(intfIInteger)) {
        int64_t v = RawInt(ignoreCache);
        if (verify) CheckInt(*this, v, true);
        return IntText(v, IntRepresentation());
    }
    if (Offers(intfIFloat)) {
        double v = RawFloat(ignoreCache);
        if (verify) CheckFloat(*this, v, true);
        return FloatText(v, DisplayNotation(), DisplayPrecision());
    }
    if (Offers(intfIBoolean)) return RawBool(ignoreCache) ? "1" : "0";
    if (Offers(intfIString)) return RawString(ignoreCache);
    if (Offers(intfIEnumeration)) {
        // The cast relies on a node that offers the enumeration interface being an EnumImpl; a raw
        // value that no entry carries is a runtime error rather than a number.
        auto* e = static_cast<EnumImpl*>(this)->EntryOf(RawEnum(ignoreCache));
        if (!e) Fail(GENICAM_ERR_RUN_TIME, this, "the value matches no entry");
        return e->symbolic;
    }
    if (Offers(intfIEnumEntry)) return static_cast<EnumEntryImpl*>(this)->symbolic;
    Fail(GENICAM_ERR_LOGICAL, this, "the node has no text form");
}

// Numbers are always range-checked; verify adds the increment or valid-list test. An enumeration
// entry must also be available, not merely exist, before its value is written.
void NodeImpl::FromText(const std::string& text, bool verify) {
    if (Offers(intfIInteger)) {
        int64_t v;
        if (!ParseIntText(text, v)) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not an integer");
        CheckInt(*this, v, verify);
        RawSetInt(v);
    } else if (Offers(intfIFloat)) {
        double v;
        if (!ParseFloat(text, v)) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not a number");
        CheckFloat(*this, v, verify);
        RawSetFloat(v);
    } else if (Offers(intfIBoolean)) {
        std::string t = Trim(text);
        // Booleans accept only these spellings after trimming, so "yes" or "tRuE" is refused.
        if (t == "1" || t == "true" || t == "True" || t == "TRUE") RawSetBool(true);
        else if (t == "0" || t == "false" || t == "False" || t == "FALSE") RawSetBool(false);
        else Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not a boolean");
    } else if (Offers(intfIString)) {
        // Strings are checked only for length against MaxLength; the text is stored untrimmed.
        CheckString(*this, text);
        RawSetString(text);
    } else if (Offers(intfIEnumeration)) {
        auto* e = static_cast<EnumImpl*>(this)->EntryNamed(Trim(text));
        if (!e) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "no entry named '" + text + "'");
        if (!IsAvailable(e->AccessMode())) Fail(GENICAM_ERR_ACCESS, this, "entry '" + e->symbolic + "' is not available");
        RawSetEnum(e->value);
    } else {
        Fail(GENICAM_ERR_LOGICAL, this, "the node has no text form");
    }
}

// ---------------------------------------------------------------- refusing defaults
int64_t NodeImpl::RawInt(bool) { WrongInterface("integer value"); }
// The base class refuses every value, limit, register and command operation; each node kind
// overrides only the ones for the interfaces it offers.
void NodeImpl::RawSetInt(int64_t) { WrongInterface("integer value"); }
int64_t NodeImpl::IntMin() { WrongInterface("integer value"); }
int64_t NodeImpl::IntMax() { WrongInterface("integer value"); }
int64_t NodeImpl::IntInc() { WrongInterface("integer value"); }
EIncMode NodeImpl::IntIncMode() { WrongInterface("integer value"); }
std::vector<int64_t> NodeImpl::IntValid() { WrongInterface("integer value"); }
ERepresentation NodeImpl::IntRepresentation() { WrongInterface("integer value"); }
std::string NodeImpl::Unit() { WrongInterface("unit"); }
void NodeImpl::ImposeIntMin(int64_t) { WrongInterface("integer value"); }
void NodeImpl::ImposeIntMax(int64_t) { WrongInterface("integer value"); }
double NodeImpl::RawFloat(bool) { WrongInterface("float value"); }
void NodeImpl::RawSetFloat(double) { WrongInterface("float value"); }
double NodeImpl::FloatMin() { WrongInterface("float value"); }
double NodeImpl::FloatMax() { WrongInterface("float value"); }
bool NodeImpl::FloatHasInc() { WrongInterface("float value"); }
double NodeImpl::FloatInc() { WrongInterface("float value"); }
EIncMode NodeImpl::FloatIncMode() { WrongInterface("float value"); }
std::vector<double> NodeImpl::FloatValid() { WrongInterface("float value"); }
ERepresentation NodeImpl::FloatRepresentation() { WrongInterface("float value"); }
EDisplayNotation NodeImpl::DisplayNotation() { WrongInterface("float value"); }
int64_t NodeImpl::DisplayPrecision() { WrongInterface("float value"); }
void NodeImpl::ImposeFloatMin(double) { WrongInterface("float value"); }
void NodeImpl::ImposeFloatMax(double) { WrongInterface("float value"); }
bool NodeImpl::RawBool(bool) { WrongInterface("boolean value"); }
void NodeImpl::RawSetBool(bool) { WrongInterface("boolean value"); }
std::string NodeImpl::RawString(bool) { WrongInterface("string value"); }
void NodeImpl::RawSetString(const std::string&) { WrongInterface("string value"); }
int64_t NodeImpl::MaxLength() { WrongInterface("string value"); }
void NodeImpl::Execute() { WrongInterface("command"); }
bool NodeImpl::IsDone() { WrongInterface("command"); }
std::vector<NodeImpl*> NodeImpl::Entries() { WrongInterface("entries"); }
int64_t NodeImpl::RawEnum(bool) { WrongInterface("enumeration value"); }
void NodeImpl::RawSetEnum(int64_t) { WrongInterface("enumeration value"); }
int64_t NodeImpl::EntryValue() { WrongInterface("entry value"); }
double NodeImpl::EntryNumeric() { WrongInterface("entry value"); }
bool NodeImpl::EntrySelfClearing() { WrongInterface("entry value"); }
std::vector<NodeImpl*> NodeImpl::Features() { WrongInterface("features"); }
void NodeImpl::RawGetBytes(uint8_t*, int64_t, bool) { WrongInterface("register"); }
void NodeImpl::RawSetBytes(const uint8_t*, int64_t) { WrongInterface("register"); }
int64_t NodeImpl::RegLength() { WrongInterface("register"); }
int64_t NodeImpl::RegAddress() { WrongInterface("register"); }

// ---------------------------------------------------------------- checks
void CheckInt(NodeImpl& node, int64_t v, bool verify) {
    // The range test runs whether or not verify is set; only the increment and list tests depend
    // on it.
    int64_t lo = node.IntMin(), hi = node.IntMax();
    if (v < lo || v > hi)
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "value " + std::to_string(v) + " outside [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
    if (!verify) return;
    switch (node.IntIncMode()) {
    case fixedIncrement: {
        int64_t inc = node.IntInc();
        // With lo = 2 and inc = 4, 10 passes because (10 - 2) % 4 is 0 while 11 fails. An
        // increment of 1 or less skips the test, and the unsigned difference cannot overflow even
        // when lo is far below zero.
        if (inc > 1 && (static_cast<uint64_t>(v) - static_cast<uint64_t>(lo)) % static_cast<uint64_t>(inc) != 0)
            Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
                 "value " + std::to_string(v) + " is not the minimum plus a multiple of the increment " +
                     std::to_string(inc));
        break;
    }
    case listIncrement: {
        // In list mode the value must equal one of the valid values exactly.
        auto list = node.IntValid();
        if (std::find(list.begin(), list.end(), v) == list.end())
            Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value " + std::to_string(v) + " is not in the list of valid values");
        break;
    }
    default:
        break;
    }
}

void CheckFloat(NodeImpl& node, double v, bool verify) {
    // NaN is refused first, because every comparison with NaN is false and it would pass the range
    // test below.
    if (std::isnan(v)) Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not a number");
    double lo = node.FloatMin(), hi = node.FloatMax();
    if (v < lo || v > hi)
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "value " + FloatText(v, fnAutomatic, 10) + " outside [" + FloatText(lo, fnAutomatic, 10) + ", " +
                 FloatText(hi, fnAutomatic, 10) + "]");
    if (!verify) return;
    if (node.FloatIncMode() == listIncrement) {
        auto list = node.FloatValid();
        // The list test compares doubles for exact equality.
        if (std::find(list.begin(), list.end(), v) == list.end())
            Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not in the list of valid values");
    } else if (node.FloatHasInc()) {
        double inc = node.FloatInc();
        if (inc > 0) {
            double steps = (v - lo) / inc;
            // The step count allows a rounding error of 1e-6 steps, so with lo = 0 and inc = 0.1
            // the value 0.3, about 2.9999999999999996 steps, still passes.
            if (std::fabs(steps - std::round(steps)) > 1e-6)
                Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not the minimum plus a multiple of the increment");
        }
    }
}

void CheckString(NodeImpl& node, const std::string& v) {
    // The length is counted in bytes of the std::string, not in characters.
    if (static_cast<int64_t>(v.size()) > node.MaxLength())
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "text of " + std::to_string(v.size()) + " bytes is longer than " + std::to_string(node.MaxLength()));
}

// ---------------------------------------------------------------- values of other nodes
template <>
int64_t ReadNode<int64_t>(NodeImpl* n, bool ignoreCache) {
    // Reads any numeric node as an integer; other types below build on this one.
    if (n->Offers(intfIInteger)) return n->RawInt(ignoreCache);
    if (n->Offers(intfIFloat)) {
        double v = n->RawFloat(ignoreCache);
        // Limits of plus or minus 9.2e18 lie inside int64_t, so the cast is defined; the negated
        // test also refuses NaN.
        if (!(v >= -9.2e18 && v <= 9.2e18)) Fail(GENICAM_ERR_OUT_OF_RANGE, n, "value out of the integer range");
        return static_cast<int64_t>(v);
    }
    if (n->Offers(intfIEnumeration)) return n->RawEnum(ignoreCache);
    if (n->Offers(intfIBoolean)) return n->RawBool(ignoreCache) ? 1 : 0;
    // Nodes with none of these interfaces fall back to ConditionValue, which refuses them with a
    // logical error.
    return n->ConditionValue();
}
template <>
double ReadNode<double>(NodeImpl* n, bool ignoreCache) {
    if (n->Offers(intfIFloat)) return n->RawFloat(ignoreCache);
    // A non-float node reads through the integer path, so a boolean gives 0.0 or 1.0.
    return static_cast<double>(ReadNode<int64_t>(n, ignoreCache));
}
template <>
bool ReadNode<bool>(NodeImpl* n, bool ignoreCache) {
    if (n->Offers(intfIBoolean)) return n->RawBool(ignoreCache);
    return ReadNode<int64_t>(n, ignoreCache) != 0;
}
template <>
std::string ReadNode<std::string>(NodeImpl* n, bool ignoreCache) {
    if (n->Offers(intfIString)) return n->RawString(ignoreCache);
    // Non-string nodes read as their text form, unverified.
    return n->ToText(false, ignoreCache);
}

template <>
void WriteNode<int64_t>(NodeImpl* n, const int64_t& v) {
    // Writes follow the same interface order as ReadNode; a boolean takes any nonzero value as
    // true.
    if (n->Offers(intfIInteger)) n->RawSetInt(v);
    else if (n->Offers(intfIFloat)) n->RawSetFloat(static_cast<double>(v));
    else if (n->Offers(intfIEnumeration)) n->RawSetEnum(v);
    else if (n->Offers(intfIBoolean)) n->RawSetBool(v != 0);
    else n->RawSetInt(v);  // refuses with the node's own error
}
template <>
void WriteNode<double>(NodeImpl* n, const double& v) {
    if (n->Offers(intfIFloat)) return n->RawSetFloat(v);
    // Doubles out of the integer range or NaN are refused before llround, which rounds halves away
    // from zero, so 2.5 writes 3 and -2.5 writes -3.
    if (!(v >= -9.2e18 && v <= 9.2e18)) Fail(GENICAM_ERR_OUT_OF_RANGE, n, "value out of the integer range");
    WriteNode<int64_t>(n, static_cast<int64_t>(std::llround(v)));
}
template <>
void WriteNode<bool>(NodeImpl* n, const bool& v) {
    if (n->Offers(intfIBoolean)) n->RawSetBool(v);
    else WriteNode<int64_t>(n, v ? 1 : 0);
}
template <>
void WriteNode<std::string>(NodeImpl* n, const std::string& v) {
    // A non-string node parses the text without verification, so ranges are still checked but
    // increments are not.
    if (n->Offers(intfIString)) n->RawSetString(v);
    else n->FromText(v, false);
}

// ---------------------------------------------------------------- integer and float
// A computed value can be read while all its variables can.
static EAccessMode FormulaAccess(const FormulaScope& scope) {
    // One unreadable variable makes the whole computed value NA; otherwise it is read-only.
    for (auto& v : scope.variables)
        if (!IsReadable(v.second->AccessMode())) return NA;
    return RO;
}

template <class T>
NumberImpl<T>::NumberImpl() {
    // T decides whether the node offers the integer or the float interface, and that one also
    // becomes its principal interface.
    EInterfaceType t = std::is_integral_v<T> ? intfIInteger : intfIFloat;
    interfaces = Bit(intfIValue) | Bit(t);
    principal = t;
}

template <class T>
EAccessMode NumberImpl<T>::NaturalAccess() {
    // A formula node's access depends only on its variables; a formula takes precedence over a
    // converter and over pValue.
    if (formula) return FormulaAccess(scope);
    if (IsConverter()) {
        // Readable while its variables and the converted node are; writable with the converted node.
        EAccessMode m = pValue->AccessMode();
        // When the converter's variables are unreadable but the converted node is readable, the
        // mode is combined with WO; otherwise the converted node's mode is used unchanged.
        return FormulaAccess(scope) == NA && IsReadable(m) ? Combine(m, WO) : m;
    }
    return pValue ? pValue->AccessMode() : RW;
}

template <class T>
T NumberImpl<T>::From(T to) {
    // Applies the FROM formula with the variable TO bound to a value of the converted node.
    return scope.Evaluate<T>(*this, *formulaFrom, "TO", to);
}

template <class T>
T NumberImpl<T>::Get(bool ignoreCache) {
    // Sources are tried in this order: formula, converter, pValue, then the node's own store.
    if (formula) return scope.Evaluate<T>(*this, *formula);
    if (IsConverter()) return From(ReadNode<T>(pValue, ignoreCache));
    if (pValue) return ReadNode<T>(pValue, ignoreCache);
    return store.Get(ignoreCache);
}

template <class T>
void NumberImpl<T>::Set(T v) {
    if (formula) Fail(GENICAM_ERR_ACCESS, this, "a computed node cannot be written");
    // A converter writes the TO formula's result, with FROM bound to v, into the converted node; a
    // plain pValue receives v unchanged.
    if (IsConverter()) WriteNode<T>(pValue, scope.Evaluate<T>(*this, *formulaTo, "FROM", v));
    else if (pValue) WriteNode<T>(pValue, v);
    else store.Set(v);
    // Every copy receives the original v, not the converted value, and only after the main write
    // has succeeded.
    for (NodeImpl* c : copies) WriteNode<T>(c, v);
    Changed();
}

// The limits of the node a converter converts, as T.
template <class T>
static T LimitOf(NodeImpl* n, bool isMax) {
    if (n->Offers(intfIFloat)) {
        double v = isMax ? n->FloatMax() : n->FloatMin();
        // Float limits are saturated when T is an integer, so a maximum of 1e19 becomes INT64_MAX
        // instead of overflowing the cast.
        if constexpr (std::is_integral_v<T>) return v >= 9.2e18 ? INT64_MAX : v <= -9.2e18 ? INT64_MIN : static_cast<T>(v);
        else return v;
    }
    if (n->Offers(intfIInteger)) return static_cast<T>(isMax ? n->IntMax() : n->IntMin());
    // A node with no numeric interface gives the full range of T.
    return isMax ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
}

// A converter's limit: the converted node's limits converted; which end is the
// minimum follows the Slope (found out when Automatic or Varying).
template <class T>
T NumberImpl<T>::ConverterLimit(bool isMax) {
    // Both ends are converted. With a FROM of -TO and limits 0..10, a is 0 and b is -10, so an
    // unknown slope yields the minimum -10 and the maximum 0.
    T a = From(LimitOf<T>(pValue, false)), b = From(LimitOf<T>(pValue, true));
    if (slope == Increasing) return isMax ? b : a;
    if (slope == Decreasing) return isMax ? a : b;
    return isMax ? std::max(a, b) : std::min(a, b);
}

// A limit: the node's own, else that of the node it takes its value from.
template <class T>
static T LimitValue(const Limit<T>& l, NodeImpl* pValue, bool isMax) {
    // Precedence: a limit node wins over the constant; a constant still at its sentinel, the
    // extreme value of T, borrows the limit of pValue when that node has the same numeric
    // interface.
    T v = l.constant;
    if (l.pNode) {
        v = ReadNode<T>(l.pNode, false);
    } else if (pValue && v == (isMax ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest())) {
        bool same = pValue->Offers(std::is_integral_v<T> ? intfIInteger : intfIFloat);
        if (same) v = LimitOf<T>(pValue, isMax);
    }
    // An imposed value can only narrow the limit, never widen it.
    if (l.imposed) v = isMax ? std::min(v, l.imposedValue) : std::max(v, l.imposedValue);
    return v;
}

template <class T>
T NumberImpl<T>::Min() {
    // Only a converter whose minimum is unset derives it from the converted node; an explicit
    // constant or limit node goes through LimitValue, where pValue is the converted node.
    if (IsConverter() && !min.pNode && min.constant == std::numeric_limits<T>::lowest()) {
        T v = ConverterLimit(false);
        return min.imposed ? std::max(v, min.imposedValue) : v;
    }
    return LimitValue(min, pValue, false);
}

template <class T>
T NumberImpl<T>::Max() {
    if (IsConverter() && !max.pNode && max.constant == std::numeric_limits<T>::max()) {
        T v = ConverterLimit(true);
        return max.imposed ? std::min(v, max.imposedValue) : v;
    }
    return LimitValue(max, pValue, true);
}

template <class T>
T NumberImpl<T>::Inc() {
    // A non-positive integer increment counts as 1; a float increment is returned as found, zero
    // or negative included.
    T v = pInc ? ReadNode<T>(pInc, false) : inc;
    if constexpr (std::is_integral_v<T>) return v > 0 ? v : 1;
    return v;
}

template <class T>
EIncMode NumberImpl<T>::IncMode() {
    // A non-empty list of valid values takes precedence over any increment.
    if (!validSet.empty()) return listIncrement;
    return hasInc || pInc ? fixedIncrement : noIncrement;
}

template <class T>
bool NumberImpl<T>::CacheValid() {
    // The cache counts as valid only while pValue and every formula variable report a valid cache.
    if (pValue && !pValue->CacheValid()) return false;
    for (auto& v : scope.variables)
        if (!v.second->CacheValid()) return false;
    return true;
}

// Explicit instantiations provide the integer and float nodes, since the members are defined only
// in this file.
template class NumberImpl<int64_t>;
template class NumberImpl<double>;

// ---------------------------------------------------------------- boolean, string, command
BooleanImpl::BooleanImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIBoolean);
    principal = intfIBoolean;
}

// Without pValue the boolean keeps its own value and is read-write.
EAccessMode BooleanImpl::NaturalAccess() { return pValue ? pValue->AccessMode() : RW; }

bool BooleanImpl::RawBool(bool ignoreCache) {
    if (!pValue) return store.Get(ignoreCache);
    int64_t v = ReadNode<int64_t>(pValue, ignoreCache);
    // The on value is tested first, so if on and off are equal that value reads as true; any other
    // value is a runtime error.
    if (v == onValue) return true;
    if (v == offValue) return false;
    Fail(GENICAM_ERR_RUN_TIME, this, "the value " + std::to_string(v) + " is neither the on nor the off value");
}

void BooleanImpl::RawSetBool(bool v) {
    // Writes store the on or off value into pValue, then report the change.
    if (pValue) WriteNode<int64_t>(pValue, v ? onValue : offValue);
    else store.Set(v);
    Changed();
}

StringImpl::StringImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIString);
    principal = intfIString;
}

EAccessMode StringImpl::NaturalAccess() { return pValue ? pValue->AccessMode() : RW; }

std::string StringImpl::RawString(bool ignoreCache) {
    // Strings take their text from pValue through ReadNode, so a non-string node contributes its
    // text form.
    return pValue ? ReadNode<std::string>(pValue, ignoreCache) : store.Get(ignoreCache);
}

void StringImpl::RawSetString(const std::string& v) {
    if (pValue) WriteNode<std::string>(pValue, v);
    else store.Set(v);
    Changed();
}

CommandImpl::CommandImpl() {
    interfaces = Bit(intfIValue) | Bit(intfICommand);
    principal = intfICommand;
}

// Commands are at most write-only; with pValue, that node's mode is combined with WO.
EAccessMode CommandImpl::NaturalAccess() { return pValue ? Combine(pValue->AccessMode(), WO) : WO; }

// The value written on execution comes from pCommandValue when set, else from the constant.
int64_t CommandImpl::CommandValue() { return pCommandValue ? ReadNode<int64_t>(pCommandValue, false) : commandValue; }

void CommandImpl::Execute() {
    // The value is written before the handler runs, and the change is reported even when neither
    // exists.
    if (pValue) WriteNode<int64_t>(pValue, CommandValue());
    if (handler) handler();
    Changed();
}

// Without a device register the command completes within Execute; with one it
// is done once the device has cleared the command value.
bool CommandImpl::IsDone() {
    if (!pValue) return true;
    // The read bypasses the cache so it sees the device's current value; any value other than the
    // command value counts as done.
    return ReadNode<int64_t>(pValue, true) != CommandValue();
}

// ---------------------------------------------------------------- enumeration
EnumImpl::EnumImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIEnumeration);
    principal = intfIEnumeration;
}

EAccessMode EnumImpl::NaturalAccess() { return pValue ? pValue->AccessMode() : RW; }

// Returns a copy, so callers cannot change the enumeration's own list.
std::vector<NodeImpl*> EnumImpl::Entries() { return {entries.begin(), entries.end()}; }

int64_t EnumImpl::RawEnum(bool ignoreCache) { return pValue ? ReadNode<int64_t>(pValue, ignoreCache) : store.Get(ignoreCache); }

void EnumImpl::RawSetEnum(int64_t v) {
    if (pValue) WriteNode<int64_t>(pValue, v);
    else store.Set(v);
    Changed();
}

EnumEntryImpl* EnumImpl::EntryOf(int64_t value) const {
    // Both lookups are linear and return the first match, so duplicate values or names resolve to
    // the earliest entry.
    for (auto* e : entries)
        if (e->value == value) return e;
    return nullptr;
}

EnumEntryImpl* EnumImpl::EntryNamed(const std::string& symbolic) const {
    for (auto* e : entries)
        if (e->symbolic == symbolic) return e;
    return nullptr;
}

EnumEntryImpl::EnumEntryImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIEnumEntry);
    principal = intfIEnumEntry;
}

CategoryImpl::CategoryImpl() {
    interfaces = Bit(intfIValue) | Bit(intfICategory);
    principal = intfICategory;
}

// ---------------------------------------------------------------- ports and registers
PortImpl::PortImpl() {
    interfaces = Bit(intfIPort);
    principal = intfIPort;
}

EAccessMode PortImpl::NaturalAccess() {
    if (chunk) {
        // A chunk port is read-write only while its node map exists and has a chunk of this ID
        // attached; a connected ordinary port reports its implementation's mode.
        MapState* st = load ? load->map.load(std::memory_order_relaxed) : nullptr;
        return st && st->chunks.count(chunkID) ? RW : NA;
    }
    return port ? port->GetAccessMode() : NA;
}

// Port implementations may be anyone's; only the SDK's own exception leaves here.
template <class F>
static void PortCall(NodeImpl& r, F&& f) {
    // An Exception passes through unchanged; any other std::exception becomes a runtime error
    // naming the port, and other thrown types are not caught here.
    try {
        f();
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        Fail(GENICAM_ERR_RUN_TIME, &r, std::string("port failure: ") + e.what());
    }
}

static void SwapWords(uint8_t* bytes, int64_t length) {
    // Reverses each 4-byte word in place, so 01 02 03 04 becomes 04 03 02 01; callers refuse
    // lengths that are not whole words.
    for (int64_t i = 0; i + 4 <= length; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

// The chunk's bytes at [address, address + length), refused outside the chunk.
static uint8_t* ChunkBytes(PortImpl& p, int64_t address, int64_t length) {
    // Refuses when no chunk of this port's ChunkID is attached to the map.
    auto it = MapOf(p).chunks.find(p.chunkID);
    if (it == MapOf(p).chunks.end()) Fail(GENICAM_ERR_ACCESS, &p, "no chunk of this port's ChunkID is attached");
    std::vector<uint8_t>& data = it->second;
    // Subtracting from the size instead of adding to the address keeps the test from overflowing:
    // 4 bytes at 8 in a chunk of 12 pass, while 4 bytes at 10 fail.
    if (address < 0 || length < 0 || static_cast<uint64_t>(address) > data.size() ||
        static_cast<uint64_t>(length) > data.size() - static_cast<uint64_t>(address))
        Fail(GENICAM_ERR_OUT_OF_RANGE, &p, "access of " + std::to_string(length) + " bytes at " + std::to_string(address) +
                                               " is outside the chunk of " + std::to_string(data.size()) + " bytes");
    return data.data() + address;
}

void PortImpl::Read(uint8_t* buffer, int64_t address, int64_t length) {
    // The word-size test runs before any access, so a refused read never touches the buffer.
    if (swapEndianess && length % 4) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "a swapped access must be whole 32-bit words");
    if (chunk) {
        memcpy(buffer, ChunkBytes(*this, address, length), static_cast<size_t>(length));
    } else {
        if (!port) Fail(GENICAM_ERR_ACCESS, this, "the port is not connected");
        PortCall(*this, [&] { port->Read(buffer, address, length); });
    }
    // Swapping is applied to whatever was read, chunk or device alike.
    if (swapEndianess) SwapWords(buffer, length);
}

void PortImpl::Write(const uint8_t* buffer, int64_t address, int64_t length) {
    if (swapEndianess && length % 4) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "a swapped access must be whole 32-bit words");
    // The swap works on a copy, so the caller's buffer is never modified.
    std::vector<uint8_t> swapped;
    if (swapEndianess) {
        swapped.assign(buffer, buffer + length);
        SwapWords(swapped.data(), length);
        buffer = swapped.data();
    }
    if (chunk) {
        memcpy(ChunkBytes(*this, address, length), buffer, static_cast<size_t>(length));
    } else {
        if (!port) Fail(GENICAM_ERR_ACCESS, this, "the port is not connected");
        PortCall(*this, [&] { port->Write(buffer, address, length); });
    }
}

RegisterImpl::RegisterImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIRegister);
    principal = intfIRegister;
}

EAccessMode RegisterImpl::NaturalAccess() {
    // A register without a port is NA; otherwise its declared access is combined with the port's.
    if (!port) return NA;
    return Combine(registerAccess, port->AccessMode());
}

int64_t RegisterImpl::Length() {
    if (!pLength) return length;
    int64_t n = ReadNode<int64_t>(pLength, false);
    // A length from pLength must be 1 byte to 64 MiB; a constant length is returned unchecked.
    if (n < 1 || n > (int64_t(64) << 20)) Fail(GENICAM_ERR_OUT_OF_RANGE, this, "length " + std::to_string(n) + " from <pLength>");
    return n;
}

int64_t RegisterImpl::RegAddress() {
    uint64_t a = 0;  // parts add up modulo 2^64, as addresses do
    for (int64_t c : addresses) a += static_cast<uint64_t>(c);
    for (NodeImpl* n : pAddresses) a += static_cast<uint64_t>(ReadNode<int64_t>(n, false));
    for (auto& k : knives) a += static_cast<uint64_t>(k->RawInt(false));
    for (const Index& i : indexes) {
        // The stride of an index is pOffset's value, else a nonzero constant offset, else the
        // register length; base 0x1000 with an index of 2 and a length of 4 gives 0x1008.
        int64_t offset = i.pOffset ? ReadNode<int64_t>(i.pOffset, false) : i.offset ? i.offset : Length();
        a += static_cast<uint64_t>(i.node->ConditionValue()) * static_cast<uint64_t>(offset);
    }
    return static_cast<int64_t>(a);
}

static PortImpl& PortOf(RegisterImpl& r) {
    if (!r.port) Fail(GENICAM_ERR_ACCESS, &r, "the register has no port");
    return *r.port;
}

// Reads the register's first len bytes (all of them, or fewer); the buffer
// receives exactly len bytes, never more.
void RegisterImpl::RawGetBytes(uint8_t* buffer, int64_t len, bool ignoreCache) {
    // The whole register is always read, even when fewer bytes are asked for, so the cache always
    // holds the full register.
    int64_t size = Length();
    if (len < 0 || len > size)
        Fail(GENICAM_ERR_OUT_OF_RANGE, this, "length " + std::to_string(len) + " is beyond the register length " +
                                                 std::to_string(size));
    int64_t addr = RegAddress();
    bool cacheable = caching != NoCache;
    // A cached copy is reused only when the address still matches and the cached size equals the
    // current length, since either can depend on other nodes.
    if (cacheable && !ignoreCache && cacheValid && cachedAddress == addr && cache.size() == static_cast<size_t>(size)) {
        memcpy(buffer, cache.data(), static_cast<size_t>(len));
        return;
    }
    std::vector<uint8_t> all(static_cast<size_t>(size));
    PortOf(*this).Read(all.data(), addr, size);
    memcpy(buffer, all.data(), static_cast<size_t>(len));
    // The fresh bytes replace the cache only for caching registers; a NoCache register keeps
    // nothing.
    if (cacheable) {
        cache.swap(all);
        cachedAddress = addr;
        cacheValid = true;
    }
}

void RegisterImpl::RawSetBytes(const uint8_t* buffer, int64_t len) {
    int64_t size = Length();
    // Writes must cover the whole register.
    if (len != size)
        Fail(GENICAM_ERR_OUT_OF_RANGE, this, "length " + std::to_string(len) + " differs from the register length " +
                                                 std::to_string(size));
    int64_t addr = RegAddress();
    PortOf(*this).Write(buffer, addr, len);
    // Write-through keeps the bytes just written as the cache; any other mode drops the cache so
    // the next read goes to the device.
    if (caching == WriteThrough) {
        cache.assign(buffer, buffer + len);
        cachedAddress = addr;
        cacheValid = true;
    } else {
        cacheValid = false;
    }
    Changed();
}

std::string RegisterImpl::ToText(bool, bool ignoreCache) {
    int64_t size = Length();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // Bytes print in register order, two uppercase digits each, such as "0x0A0B" for a 2-byte
    // register.
    RawGetBytes(bytes.data(), size, ignoreCache);
    std::string s = "0x";
    char buf[3];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

void RegisterImpl::FromText(const std::string& text, bool) {
    int64_t size = Length();
    std::string t = Trim(text);
    // An optional 0x or 0X prefix is dropped; the rest must give exactly two digits per register
    // byte.
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    if (t.size() != static_cast<size_t>(size) * 2)
        Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "expected " + std::to_string(size) + " bytes in hexadecimal");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) {
        char* stop = nullptr;
        std::string pair = t.substr(i * 2, 2);
        bytes[i] = static_cast<uint8_t>(strtoul(pair.c_str(), &stop, 16));
        // strtoul would accept a leading space or sign, so the first digit is checked separately;
        // a stop character catches a bad second digit.
        if (*stop || !isxdigit(static_cast<unsigned char>(pair[0]))) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not hexadecimal");
    }
    RawSetBytes(bytes.data(), size);
}

// Integer registers: 1 to 8 bytes in either byte order.
IntRegImpl::IntRegImpl() {
    // These bits are added to those of RegisterImpl, keeping the register interface alongside the
    // integer one.
    interfaces |= Bit(intfIInteger);
    principal = intfIInteger;
}

uint64_t IntRegImpl::ReadWhole(bool ignoreCache) {
    int64_t size = Length();
    if (size > 8) Fail(GENICAM_ERR_OUT_OF_RANGE, this, "an integer register holds at most 8 bytes");
    uint8_t b[8];
    RawGetBytes(b, size, ignoreCache);
    uint64_t u = 0;
    // Bytes are assembled into the low bytes of u: {0x12, 0x34} gives 0x1234 in big-endian order
    // and 0x3412 in little-endian order.
    for (int64_t i = 0; i < size; ++i) u = u << 8 | b[littleEndian ? size - 1 - i : i];
    return u;
}

void IntRegImpl::WriteWhole(uint64_t u) {
    int64_t size = Length();
    if (size > 8) Fail(GENICAM_ERR_OUT_OF_RANGE, this, "an integer register holds at most 8 bytes");
    uint8_t b[8];
    // Byte i of u goes to position i in little-endian order and to position size-1-i in big-endian
    // order, mirroring ReadWhole.
    for (int64_t i = 0; i < size; ++i) b[littleEndian ? i : size - 1 - i] = static_cast<uint8_t>(u >> (8 * i));
    RawSetBytes(b, size);
}

int64_t IntRegImpl::LowBit() {
    if (lsb < 0) return 0;
    // Without lsb the field starts at bit 0. Big-endian bit numbers count from the top, so in a
    // 4-byte register lsb 31 is bit 0 of the assembled value.
    return littleEndian ? lsb : std::min<int64_t>(Length(), 8) * 8 - 1 - lsb;
}

int64_t IntRegImpl::Width() {
    int64_t bits = std::min<int64_t>(Length(), 8) * 8;
    if (lsb < 0) return bits;
    // With lsb 4 and msb 7 in little-endian order the width is 4 bits; big-endian numbers are
    // mirrored like the low bit.
    int64_t high = littleEndian ? msb : bits - 1 - msb;
    return high - LowBit() + 1;
}

int64_t IntRegImpl::RawInt(bool ignoreCache) {
    int64_t low = LowBit(), width = Width();
    // The field is shifted down and masked to its width.
    uint64_t u = ReadWhole(ignoreCache) >> low;
    if (width < 64) u &= (uint64_t(1) << width) - 1;
    // Signed fields are sign-extended: a 4-bit field holding 0b1010 reads as -6.
    if (isSigned && width < 64 && (u >> (width - 1) & 1)) u |= ~uint64_t(0) << width;
    return static_cast<int64_t>(u);
}

void IntRegImpl::RawSetInt(int64_t v) {
    int64_t low = LowBit(), width = Width();
    // Without a bit field the whole register is written directly; otherwise this is a
    // read-modify-write.
    if (lsb < 0) return WriteWhole(static_cast<uint64_t>(v));
    // The other bits of the register keep what the device holds.
    uint64_t mask = (width < 64 ? (uint64_t(1) << width) - 1 : ~uint64_t(0)) << low;
    // The read takes the cache if it is valid, so the kept bits are the cached ones.
    uint64_t u = ReadWhole(false);
    WriteWhole((u & ~mask) | ((static_cast<uint64_t>(v) << low) & mask));
}

int64_t IntRegImpl::IntMin() {
    int64_t w = Width();
    // Signed widths give -2^(w-1), so a 12-bit field starts at -2048; unsigned fields start at 0.
    // An imposed minimum can only raise it.
    int64_t v = !isSigned ? 0 : (w >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (w - 1)));
    return imposedMin ? std::max(v, imposedMinValue) : v;
}

int64_t IntRegImpl::IntMax() {
    int64_t w = Width();
    // A full 64-bit unsigned register reads as int64_t: its upper half is negative.
    int64_t v = w >= 64 ? std::numeric_limits<int64_t>::max()
                        : (isSigned ? (int64_t(1) << (w - 1)) - 1 : static_cast<int64_t>((uint64_t(1) << w) - 1));
    // An imposed maximum can only lower the derived maximum, such as 2047 for a signed 12-bit
    // field.
    return imposedMax ? std::min(v, imposedMaxValue) : v;
}

FloatRegImpl::FloatRegImpl() {
    interfaces |= Bit(intfIFloat);
    principal = intfIFloat;
}

double FloatRegImpl::RawFloat(bool ignoreCache) {
    int64_t size = Length();
    // Only 4-byte and 8-byte registers are accepted.
    if (size != 4 && size != 8) Fail(GENICAM_ERR_OUT_OF_RANGE, this, "a float register is 4 or 8 bytes long");
    uint8_t b[8];
    RawGetBytes(b, size, ignoreCache);
    // The bytes are reversed into little-endian order before being copied into the float.
    if (!littleEndian) std::reverse(b, b + size);
    if (size == 4) {
        float f;
        memcpy(&f, b, 4);
        return f;
    }
    double d;
    memcpy(&d, b, 8);
    return d;
}

void FloatRegImpl::RawSetFloat(double v) {
    int64_t size = Length();
    if (size != 4 && size != 8) Fail(GENICAM_ERR_OUT_OF_RANGE, this, "a float register is 4 or 8 bytes long");
    uint8_t b[8];
    if (size == 4) {
        // A 4-byte register stores v narrowed to float, so precision beyond float is lost on
        // write.
        float f = static_cast<float>(v);
        memcpy(b, &f, 4);
    } else {
        memcpy(b, &v, 8);
    }
    if (!littleEndian) std::reverse(b, b + size);
    RawSetBytes(b, size);
}

StringRegImpl::StringRegImpl() {
    interfaces |= Bit(intfIString);
    principal = intfIString;
}

std::string StringRegImpl::RawString(bool ignoreCache) {
    int64_t size = Length();
    std::vector<uint8_t> b(static_cast<size_t>(size));
    RawGetBytes(b.data(), size, ignoreCache);
    // The text ends at the first zero byte, or at the register's end when there is none.
    size_t n = 0;
    while (n < b.size() && b[n]) ++n;
    return std::string(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
}

void StringRegImpl::RawSetString(const std::string& v) {
    std::vector<uint8_t> b(static_cast<size_t>(Length()), 0);
    // Shorter text is padded with zero bytes; longer text is cut at the register length without a
    // terminating zero.
    memcpy(b.data(), v.data(), std::min(v.size(), b.size()));
    RawSetBytes(b.data(), static_cast<int64_t>(b.size()));
}

// ---------------------------------------------------------------- locks and notification
MapState& MapOf(const NodeImpl& node) {
    // Refuses when the node has no load or its map has been released.
    MapState* st = node.load ? node.load->map.load(std::memory_order_relaxed) : nullptr;
    if (!st) Fail(GENICAM_ERR_ACCESS, &node, "the node's node map no longer exists");
    return *st;
}

namespace {
// Refusal used for a target marked own whose map is gone; it does not name the node.
[[noreturn]] void Gone() {
    QUOR_THROW(GENICAM_ERR_ACCESS, "Feature not present (the node's node map was reloaded or deleted)");
}

// Takes the lock of the target's map; the node, or null (lock given back)
// when the map let go of it.
NodeImpl* Enter(std::unique_lock<MapLock>& lock, const NodeAccess::Target& t) {
    // A target without node or load yields null without taking any lock.
    if (!t.node || !t.load) return nullptr;
    lock = std::unique_lock<MapLock>(*t.load->lock);
    // The map is checked only after the lock is held, so it cannot be released between the check
    // and the use.
    if (t.load->map.load(std::memory_order_relaxed)) return t.node;
    lock.unlock();
    return nullptr;
}

// The same, refusing where there is nothing.
NodeImpl* EnterOrRefuse(std::unique_lock<MapLock>& lock, const NodeAccess::Target& t) {
    if (NodeImpl* n = Enter(lock, t)) return n;
    // Targets marked own fail with the generic not-present error; others name the node.
    if (t.own) Gone();
    Fail(GENICAM_ERR_ACCESS, t.node, "the node's node map no longer exists");
}

// Builds a target for a node already in hand, with own left as default.
NodeAccess::Target Kept(NodeImpl& node) {
    NodeAccess::Target t;
    t.load = node.load.get();
    t.node = &node;
    return t;
}
} // namespace

// The map lock is held for the NodeLock's lifetime, and the first two constructors refuse a node
// whose map is gone.
NodeLock::NodeLock(NodeImpl& node) : m_node(EnterOrRefuse(m_lock, Kept(node))) {}
NodeLock::NodeLock(const Node& object) : m_node(EnterOrRefuse(m_lock, NodeAccess::Of(object))) {}
// The nothrow form leaves m_node null and the lock released instead of refusing.
NodeLock::NodeLock(const Node& object, std::nothrow_t) : m_node(Enter(m_lock, NodeAccess::Of(object, true))) {}

// Innermost open scope of this thread; scopes nest through m_previous.
static thread_local WriteScope* t_scope = nullptr;

void WriteScope::Open() {
    // Open pushes this scope; the destructor pops it.
    m_previous = t_scope;
    t_scope = this;
}

// Node-based scopes take the map lock before opening, refusing when the map is gone.
WriteScope::WriteScope(NodeImpl& node) : m_node(EnterOrRefuse(m_lock, Kept(node))) { Open(); }

WriteScope::WriteScope(const Node& object) : m_node(EnterOrRefuse(m_lock, NodeAccess::Of(object))) { Open(); }

// Map-based scopes lock the given map directly.
WriteScope::WriteScope(MapState& map) : m_lock(*map.lock) { Open(); }

// Only the previous scope is restored; queued changes lead to invalidation and callbacks only when
// Commit runs.
WriteScope::~WriteScope() { t_scope = m_previous; }

WriteScope* WriteScope::Current() { return t_scope; }

void WriteScope::Add(NodeImpl* node) {
    // A node changed several times is queued once.
    if (std::find(m_changed.begin(), m_changed.end(), node) == m_changed.end()) m_changed.push_back(node);
}

void WriteScope::Commit() {
    // Everything that depends on a changed node changes too.
    std::vector<NodeImpl*> affected = m_changed;
    // Nodes at index changedCount and beyond are dependents found by the walk, not written nodes.
    size_t changedCount = affected.size();
    std::unordered_set<NodeImpl*> seen(affected.begin(), affected.end());
    // The walk grows the list while it iterates, reaching dependents of dependents; the seen set
    // stops cycles and duplicates.
    for (size_t i = 0; i < affected.size(); ++i)
        for (NodeImpl* d : affected[i]->dependents)
            if (seen.insert(d).second) affected.push_back(d);
    m_changed.clear();
    for (size_t i = changedCount; i < affected.size(); ++i) affected[i]->Invalidate();  // the written nodes hold what was just written
    // Callbacks are collected before any is fired.
    std::vector<std::shared_ptr<Registration>> calls = CallbacksOf(affected);
    // Leave this scope before calling out, so writes made by callbacks are their own.
    t_scope = m_previous;
    // Inside-lock callbacks run while the map lock is still held, then the lock is released and
    // outside-lock callbacks run.
    for (auto& c : calls) Fire(*c, cbPostInsideLock);
    m_lock.unlock();
    for (auto& c : calls) Fire(*c, cbPostOutsideLock);
}

} // namespace GenApi
} // namespace Quorvane
