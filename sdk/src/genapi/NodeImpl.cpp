// Node implementations: access modes, values, limits, registers and the
// notification of changes.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include "Kinds.h"

namespace Quorvane {
namespace GenApi {

void Fail(Error code, const NodeImpl* node, const std::string& what) {
    std::string msg = node ? "Node '" + node->name + "': " + what : what;
    throw Exception(0, "GenApi/Node", node ? node->name.c_str() : "", msg.c_str(), code);
}

static const char* AccessText(EAccessMode m) {
    static const char* const names[] = {"NI", "NA", "WO", "RO", "RW", "undefined", "cycle"};
    return (m >= NI && m <= _CycleDetectAccesMode) ? names[m] : "invalid";
}

NodeImpl::~NodeImpl() = default;

void NodeImpl::WrongInterface(const char* what) const {
    Fail(GENICAM_ERR_LOGICAL, this, std::string("the node has no ") + what);
}

// ---------------------------------------------------------------- access
EAccessMode NodeImpl::AccessMode() {
    // Conditions may refer to each other; a cycle in a description must not hang.
    thread_local int depth = 0;
    if (depth > 32) return _CycleDetectAccesMode;
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    if (pIsImplemented && pIsImplemented->ConditionValue() == 0) return NI;
    EAccessMode m = NaturalAccess();
    if (m == _CycleDetectAccesMode) return m;
    if (pIsAvailable && pIsAvailable->ConditionValue() == 0) m = Combine(m, NA);
    if (pIsLocked && pIsLocked->ConditionValue() != 0) m = Combine(m, RO);
    return Combine(m, imposedAccess);
}

void NodeImpl::CheckReadable() {
    EAccessMode m = AccessMode();
    if (!IsReadable(m)) Fail(GENICAM_ERR_ACCESS, this, std::string("node is not readable (access mode ") + AccessText(m) + ")");
}

void NodeImpl::CheckWritable() {
    EAccessMode m = AccessMode();
    if (!IsWritable(m)) Fail(GENICAM_ERR_ACCESS, this, std::string("node is not writable (access mode ") + AccessText(m) + ")");
}

int64_t NodeImpl::ConditionValue() {
    if (Offers(intfIInteger)) return RawInt(false);
    if (Offers(intfIBoolean)) return RawBool(false) ? 1 : 0;
    if (Offers(intfIEnumeration)) return RawEnum(false);
    if (Offers(intfIFloat)) return static_cast<int64_t>(RawFloat(false));
    WrongInterface("integer value");
}

void NodeImpl::Changed() {
    if (WriteScope* scope = WriteScope::Current()) scope->Add(this);
}

// ---------------------------------------------------------------- text form
static std::string IntText(int64_t v, ERepresentation r) {
    char buf[64];
    uint64_t u = static_cast<uint64_t>(v);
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
        snprintf(buf, sizeof buf, "%" PRId64, v);
    }
    return buf;
}

// Dotted and colon forms of addresses, else decimal or 0x hexadecimal.
static bool ParseIntText(const std::string& text, int64_t& v) {
    std::string t = Trim(text);
    char sep = t.find(':') != std::string::npos ? ':' : (std::count(t.begin(), t.end(), '.') == 3 ? '.' : 0);
    if (!sep) return ParseInt(t, v);
    int parts = sep == ':' ? 6 : 4, base = sep == ':' ? 16 : 10, limit = 255;
    uint64_t acc = 0;
    size_t pos = 0;
    for (int i = 0; i < parts; ++i) {
        size_t end = t.find(sep, pos);
        if ((end == std::string::npos) != (i == parts - 1)) return false;
        std::string part = t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty() || part.size() > 3) return false;
        char* stop = nullptr;
        unsigned long n = strtoul(part.c_str(), &stop, base);
        if (*stop || n > static_cast<unsigned long>(limit)) return false;
        acc = acc << 8 | n;
        pos = end + 1;
    }
    v = static_cast<int64_t>(acc);
    return true;
}

static std::string FloatText(double v, EDisplayNotation n, int64_t precision) {
    char buf[64];
    int p = static_cast<int>(std::clamp<int64_t>(precision, 0, 17));
    if (n == fnFixed) snprintf(buf, sizeof buf, "%.*f", p, v);
    else if (n == fnScientific) snprintf(buf, sizeof buf, "%.*e", p, v);
    else snprintf(buf, sizeof buf, "%.*g", p > 0 ? p : 1, v);
    return buf;
}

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
        auto* e = static_cast<EnumImpl*>(this)->EntryOf(RawEnum(ignoreCache));
        if (!e) Fail(GENICAM_ERR_RUN_TIME, this, "the value matches no entry");
        return e->symbolic;
    }
    if (Offers(intfIEnumEntry)) return static_cast<EnumEntryImpl*>(this)->symbolic;
    Fail(GENICAM_ERR_LOGICAL, this, "the node has no text form");
}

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
        if (t == "1" || t == "true" || t == "True" || t == "TRUE") RawSetBool(true);
        else if (t == "0" || t == "false" || t == "False" || t == "FALSE") RawSetBool(false);
        else Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not a boolean");
    } else if (Offers(intfIString)) {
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
    int64_t lo = node.IntMin(), hi = node.IntMax();
    if (v < lo || v > hi)
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "value " + std::to_string(v) + " outside [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
    if (!verify) return;
    switch (node.IntIncMode()) {
    case fixedIncrement: {
        int64_t inc = node.IntInc();
        if (inc > 1 && (static_cast<uint64_t>(v) - static_cast<uint64_t>(lo)) % static_cast<uint64_t>(inc) != 0)
            Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
                 "value " + std::to_string(v) + " is not the minimum plus a multiple of the increment " +
                     std::to_string(inc));
        break;
    }
    case listIncrement: {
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
    if (std::isnan(v)) Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not a number");
    double lo = node.FloatMin(), hi = node.FloatMax();
    if (v < lo || v > hi)
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "value " + FloatText(v, fnAutomatic, 10) + " outside [" + FloatText(lo, fnAutomatic, 10) + ", " +
                 FloatText(hi, fnAutomatic, 10) + "]");
    if (!verify) return;
    if (node.FloatIncMode() == listIncrement) {
        auto list = node.FloatValid();
        if (std::find(list.begin(), list.end(), v) == list.end())
            Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not in the list of valid values");
    } else if (node.FloatHasInc()) {
        double inc = node.FloatInc();
        if (inc > 0) {
            double steps = (v - lo) / inc;
            if (std::fabs(steps - std::round(steps)) > 1e-6)
                Fail(GENICAM_ERR_OUT_OF_RANGE, &node, "value is not the minimum plus a multiple of the increment");
        }
    }
}

void CheckString(NodeImpl& node, const std::string& v) {
    if (static_cast<int64_t>(v.size()) > node.MaxLength())
        Fail(GENICAM_ERR_OUT_OF_RANGE, &node,
             "text of " + std::to_string(v.size()) + " bytes is longer than " + std::to_string(node.MaxLength()));
}

// ---------------------------------------------------------------- integer and float
// A computed value can be read while all its variables can.
static EAccessMode FormulaAccess(const std::vector<std::pair<std::string, NodeImpl*>>& vars) {
    for (auto& v : vars)
        if (!IsReadable(v.second->AccessMode())) return NA;
    return RO;
}

// The value of another node as a number of type T.
template <class T>
static T ReadAs(NodeImpl* n, bool ignoreCache = false) {
    if (n->Offers(intfIFloat)) return static_cast<T>(n->RawFloat(ignoreCache));
    if (n->Offers(intfIInteger)) return static_cast<T>(n->RawInt(ignoreCache));
    return static_cast<T>(n->ConditionValue());
}

template <class T>
static void WriteTo(NodeImpl* n, T v) {
    if (n->Offers(intfIFloat)) n->RawSetFloat(static_cast<double>(v));
    else if (n->Offers(intfIEnumeration)) n->RawSetEnum(static_cast<int64_t>(std::llround(static_cast<double>(v))));
    else if (n->Offers(intfIBoolean)) n->RawSetBool(v != 0);
    else n->RawSetInt(static_cast<int64_t>(std::llround(static_cast<double>(v))));
}

template <class T>
NumberImpl<T>::NumberImpl() {
    EInterfaceType t = std::is_integral_v<T> ? intfIInteger : intfIFloat;
    interfaces = Bit(intfIValue) | Bit(t);
    principal = t;
}

template <class T>
EAccessMode NumberImpl<T>::NaturalAccess() {
    if (formula) return FormulaAccess(variables);
    return pValue ? pValue->AccessMode() : RW;
}

template <class T>
T NumberImpl<T>::Get(bool ignoreCache) {
    if (formula) {
        double r = formula->Evaluate([this](const std::string& name) {
            for (auto& v : variables)
                if (v.first == name) return ReadAs<double>(v.second);
            Fail(GENICAM_ERR_RUN_TIME, this, "formula variable '" + name + "' is not defined");
        });
        if constexpr (std::is_integral_v<T>)
            if (!(r >= -9.2e18 && r <= 9.2e18)) Fail(GENICAM_ERR_RUN_TIME, this, "formula result out of range");
        return static_cast<T>(r);
    }
    if (pValue) return ReadAs<T>(pValue, ignoreCache);
    return store.Get();
}

template <class T>
void NumberImpl<T>::Set(T v) {
    if (formula) Fail(GENICAM_ERR_ACCESS, this, "a computed node cannot be written");
    if (pValue) WriteTo(pValue, v);
    else store.Set(v);
    Changed();
}

// A limit: the node's own, else that of the node it takes its value from.
template <class T>
static T LimitValue(const Limit<T>& l, NodeImpl* pValue, bool isMax) {
    T v = l.constant;
    if (l.pNode) {
        v = ReadAs<T>(l.pNode);
    } else if (pValue && v == (isMax ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest())) {
        bool same = pValue->Offers(std::is_integral_v<T> ? intfIInteger : intfIFloat);
        if (same) v = static_cast<T>(std::is_integral_v<T> ? (isMax ? pValue->IntMax() : pValue->IntMin())
                                                           : (isMax ? pValue->FloatMax() : pValue->FloatMin()));
    }
    if (l.imposed) v = isMax ? std::min(v, l.imposedValue) : std::max(v, l.imposedValue);
    return v;
}

template <class T>
T NumberImpl<T>::Min() {
    return LimitValue(min, pValue, false);
}

template <class T>
T NumberImpl<T>::Max() {
    return LimitValue(max, pValue, true);
}

template <class T>
T NumberImpl<T>::Inc() {
    T v = pInc ? ReadAs<T>(pInc) : inc;
    if constexpr (std::is_integral_v<T>) return v > 0 ? v : 1;
    return v;
}

template <class T>
EIncMode NumberImpl<T>::IncMode() {
    if (!validSet.empty()) return listIncrement;
    return hasInc || pInc ? fixedIncrement : noIncrement;
}

template <class T>
bool NumberImpl<T>::CacheValid() {
    if (pValue) return pValue->CacheValid();
    for (auto& v : variables)
        if (!v.second->CacheValid()) return false;
    return true;
}

template class NumberImpl<int64_t>;
template class NumberImpl<double>;

// ---------------------------------------------------------------- boolean, string, command
BooleanImpl::BooleanImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIBoolean);
    principal = intfIBoolean;
}

EAccessMode BooleanImpl::NaturalAccess() { return pValue ? pValue->AccessMode() : RW; }

bool BooleanImpl::RawBool(bool ignoreCache) {
    if (!pValue) return store.Get();
    int64_t v = pValue->Offers(intfIInteger) ? pValue->RawInt(ignoreCache) : pValue->ConditionValue();
    if (v == onValue) return true;
    if (v == offValue) return false;
    Fail(GENICAM_ERR_RUN_TIME, this, "the value " + std::to_string(v) + " is neither the on nor the off value");
}

void BooleanImpl::RawSetBool(bool v) {
    if (pValue) pValue->RawSetInt(v ? onValue : offValue);
    else store.Set(v);
    Changed();
}

StringImpl::StringImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIString);
    principal = intfIString;
}

void StringImpl::RawSetString(const std::string& v) {
    store.Set(v);
    Changed();
}

CommandImpl::CommandImpl() {
    interfaces = Bit(intfIValue) | Bit(intfICommand);
    principal = intfICommand;
}

EAccessMode CommandImpl::NaturalAccess() { return pValue ? Combine(pValue->AccessMode(), WO) : WO; }

void CommandImpl::Execute() {
    if (pValue) pValue->RawSetInt(commandValue);
    if (handler) handler();
    Changed();
}

// Without a device register the command completes within Execute; with one it
// is done once the device has cleared the command value.
bool CommandImpl::IsDone() {
    if (!pValue) return true;
    return pValue->RawInt(true) != commandValue;
}

// ---------------------------------------------------------------- enumeration
EnumImpl::EnumImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIEnumeration);
    principal = intfIEnumeration;
}

EAccessMode EnumImpl::NaturalAccess() { return pValue ? pValue->AccessMode() : RW; }

std::vector<NodeImpl*> EnumImpl::Entries() { return {entries.begin(), entries.end()}; }

int64_t EnumImpl::RawEnum(bool ignoreCache) { return pValue ? pValue->RawInt(ignoreCache) : store.Get(); }

void EnumImpl::RawSetEnum(int64_t v) {
    if (pValue) pValue->RawSetInt(v);
    else store.Set(v);
    Changed();
}

EnumEntryImpl* EnumImpl::EntryOf(int64_t value) const {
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

EAccessMode PortImpl::NaturalAccess() { return port ? port->GetAccessMode() : NA; }

RegisterImpl::RegisterImpl() {
    interfaces = Bit(intfIValue) | Bit(intfIRegister);
    principal = intfIRegister;
}

EAccessMode RegisterImpl::NaturalAccess() {
    if (!port) return NA;
    return Combine(registerAccess, port->AccessMode());
}

int64_t RegisterImpl::RegAddress() { return address + (pIndex ? pIndex->ConditionValue() * indexOffset : 0); }

static IPort& PortOf(RegisterImpl& r) {
    if (!r.port || !r.port->port) Fail(GENICAM_ERR_ACCESS, &r, "the register's port is not connected");
    return *r.port->port;
}

// Port implementations may be anyone's; only the SDK's own exception leaves here.
template <class F>
static void PortCall(RegisterImpl& r, F&& f) {
    try {
        f(PortOf(r));
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        Fail(GENICAM_ERR_RUN_TIME, &r, std::string("port failure: ") + e.what());
    }
}

// Reads the register's first len bytes (all of them, or fewer); the buffer
// receives exactly len bytes, never more.
void RegisterImpl::RawGetBytes(uint8_t* buffer, int64_t len, bool ignoreCache) {
    if (len < 0 || len > length)
        Fail(GENICAM_ERR_OUT_OF_RANGE, this, "length " + std::to_string(len) + " is beyond the register length " +
                                                 std::to_string(length));
    int64_t addr = RegAddress();
    bool cacheable = caching != NoCache;
    if (cacheable && !ignoreCache && cacheValid && cachedAddress == addr) {
        memcpy(buffer, cache.data(), static_cast<size_t>(len));
        return;
    }
    std::vector<uint8_t> all(static_cast<size_t>(length));
    PortCall(*this, [&](IPort& p) { p.Read(all.data(), addr, length); });
    memcpy(buffer, all.data(), static_cast<size_t>(len));
    if (cacheable) {
        cache.swap(all);
        cachedAddress = addr;
        cacheValid = true;
    }
}

void RegisterImpl::RawSetBytes(const uint8_t* buffer, int64_t len) {
    if (len != length)
        Fail(GENICAM_ERR_OUT_OF_RANGE, this, "length " + std::to_string(len) + " differs from the register length " +
                                                 std::to_string(length));
    int64_t addr = RegAddress();
    PortCall(*this, [&](IPort& p) { p.Write(buffer, addr, len); });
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
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    RawGetBytes(bytes.data(), length, ignoreCache);
    std::string s = "0x";
    char buf[3];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
    }
    return s;
}

void RegisterImpl::FromText(const std::string& text, bool) {
    std::string t = Trim(text);
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) t = t.substr(2);
    if (t.size() != static_cast<size_t>(length) * 2)
        Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "expected " + std::to_string(length) + " bytes in hexadecimal");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (size_t i = 0; i < bytes.size(); ++i) {
        char* stop = nullptr;
        std::string pair = t.substr(i * 2, 2);
        bytes[i] = static_cast<uint8_t>(strtoul(pair.c_str(), &stop, 16));
        if (*stop) Fail(GENICAM_ERR_INVALID_ARGUMENT, this, "'" + text + "' is not hexadecimal");
    }
    RawSetBytes(bytes.data(), length);
}

// Integer registers: 1 to 8 bytes in either byte order.
IntRegImpl::IntRegImpl() {
    interfaces |= Bit(intfIInteger);
    principal = intfIInteger;
}

int64_t IntRegImpl::RawInt(bool ignoreCache) {
    uint8_t b[8];
    RawGetBytes(b, length, ignoreCache);
    uint64_t u = 0;
    for (int64_t i = 0; i < length; ++i) {
        int64_t k = littleEndian ? length - 1 - i : i;
        u = u << 8 | b[k];
    }
    if (isSigned && length < 8 && (u >> (length * 8 - 1) & 1)) u |= ~uint64_t(0) << (length * 8);
    return static_cast<int64_t>(u);
}

void IntRegImpl::RawSetInt(int64_t v) {
    uint8_t b[8];
    uint64_t u = static_cast<uint64_t>(v);
    for (int64_t i = 0; i < length; ++i) {
        int64_t k = littleEndian ? i : length - 1 - i;
        b[k] = static_cast<uint8_t>(u >> (8 * i));
    }
    RawSetBytes(b, length);
}

int64_t IntRegImpl::IntMin() {
    int64_t v = !isSigned ? 0 : (length >= 8 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (length * 8 - 1)));
    return imposedMin ? std::max(v, imposedMinValue) : v;
}

int64_t IntRegImpl::IntMax() {
    int64_t v = length >= 8 ? std::numeric_limits<int64_t>::max()
                            : (isSigned ? (int64_t(1) << (length * 8 - 1)) - 1 : (int64_t(1) << (length * 8)) - 1);
    return imposedMax ? std::min(v, imposedMaxValue) : v;
}

FloatRegImpl::FloatRegImpl() {
    interfaces |= Bit(intfIFloat);
    principal = intfIFloat;
}

double FloatRegImpl::RawFloat(bool ignoreCache) {
    uint8_t b[8];
    RawGetBytes(b, length, ignoreCache);
    if (!littleEndian) std::reverse(b, b + length);
    if (length == 4) {
        float f;
        memcpy(&f, b, 4);
        return f;
    }
    double d;
    memcpy(&d, b, 8);
    return d;
}

void FloatRegImpl::RawSetFloat(double v) {
    uint8_t b[8];
    if (length == 4) {
        float f = static_cast<float>(v);
        memcpy(b, &f, 4);
    } else {
        memcpy(b, &v, 8);
    }
    if (!littleEndian) std::reverse(b, b + length);
    RawSetBytes(b, length);
}

StringRegImpl::StringRegImpl() {
    interfaces |= Bit(intfIString);
    principal = intfIString;
}

std::string StringRegImpl::RawString(bool ignoreCache) {
    std::vector<uint8_t> b(static_cast<size_t>(length));
    RawGetBytes(b.data(), length, ignoreCache);
    size_t n = 0;
    while (n < b.size() && b[n]) ++n;
    return std::string(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
}

void StringRegImpl::RawSetString(const std::string& v) {
    std::vector<uint8_t> b(static_cast<size_t>(length), 0);
    memcpy(b.data(), v.data(), std::min(v.size(), b.size()));
    RawSetBytes(b.data(), length);
}

// ---------------------------------------------------------------- locks and notification
MapState& MapOf(const NodeImpl& node) {
    if (!node.map) Fail(GENICAM_ERR_ACCESS, &node, "the node's node map no longer exists");
    return *node.map;
}

NodeLock::NodeLock(NodeImpl& node) : m_lock(MapOf(node).lock) { m_lock.lock(); }

static thread_local WriteScope* t_scope = nullptr;

WriteScope::WriteScope(NodeImpl& node) : WriteScope(MapOf(node)) {}

WriteScope::WriteScope(MapState& map) : m_lock(map.lock), m_previous(t_scope) { t_scope = this; }

WriteScope::~WriteScope() { t_scope = m_previous; }

WriteScope* WriteScope::Current() { return t_scope; }

void WriteScope::Add(NodeImpl* node) {
    if (std::find(m_changed.begin(), m_changed.end(), node) == m_changed.end()) m_changed.push_back(node);
}

static bool StillRegistered(NodeImpl* node, CallbackHandleType h) {
    for (auto& r : node->callbacks)
        if (r.handle == h) return true;
    return false;
}

void WriteScope::Commit() {
    // Everything that depends on a changed node changes too.
    std::vector<NodeImpl*> affected = m_changed;
    size_t changedCount = affected.size();
    std::unordered_set<NodeImpl*> seen(affected.begin(), affected.end());
    for (size_t i = 0; i < affected.size(); ++i)
        for (NodeImpl* d : affected[i]->dependents)
            if (seen.insert(d).second) affected.push_back(d);
    m_changed.clear();
    std::vector<std::pair<NodeImpl*, Registration>> calls;
    for (size_t i = 0; i < affected.size(); ++i) {
        NodeImpl* n = affected[i];
        if (i >= changedCount) n->Invalidate();  // the written nodes hold what was just written
        for (auto& r : n->callbacks) calls.emplace_back(n, r);
    }
    // Leave this scope before calling out, so writes made by callbacks are their own.
    t_scope = m_previous;
    for (auto& c : calls)
        if (StillRegistered(c.first, c.second.handle)) (*c.second.callback)(cbPostInsideLock);
    m_lock.unlock();
    for (auto& c : calls) (*c.second.callback)(cbPostOutsideLock);
}

} // namespace GenApi
} // namespace Quorvane
