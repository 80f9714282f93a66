// The kinds of node implementation a description can declare.
#pragma once
#include <limits>
#include <type_traits>
#include <unordered_map>
#include "Internal.h"

namespace Quorvane {
namespace GenApi {

// A value kept by the node itself; with an index node, one value per index
// (the plain value is the default of indexes never written).
template <class T>
struct Store {
    T value{};
    NodeImpl* pIndex = nullptr;
    std::unordered_map<int64_t, T> indexed;
    const T& Get() const {
        if (!pIndex) return value;
        auto it = indexed.find(pIndex->ConditionValue());
        return it == indexed.end() ? value : it->second;
    }
    void Set(const T& v) {
        if (!pIndex) value = v;
        else indexed[pIndex->ConditionValue()] = v;
    }
};

// A limit given as a constant or by another node, narrowed by an imposed limit.
template <class T>
struct Limit {
    T constant;
    NodeImpl* pNode = nullptr;
    bool imposed = false;
    T imposedValue{};
};

// Integer and float nodes: a value kept by the node, taken from another node
// (pValue) or computed by a formula (SwissKnife), with limits and increments.
template <class T>
class NumberImpl : public NodeImpl {
public:
    NumberImpl();
    Store<T> store;
    NodeImpl* pValue = nullptr;
    Limit<T> min{std::numeric_limits<T>::lowest()};
    Limit<T> max{std::numeric_limits<T>::max()};
    bool hasInc = std::is_integral_v<T>;
    T inc = std::is_integral_v<T> ? 1 : 0;
    NodeImpl* pInc = nullptr;
    std::vector<T> validSet;
    ERepresentation representation = PureNumber;
    std::string unit;
    EDisplayNotation notation = fnAutomatic;
    int64_t precision = 6;
    std::unique_ptr<Formula> formula;  // SwissKnife
    std::vector<std::pair<std::string, NodeImpl*>> variables;

    EAccessMode NaturalAccess() override;
    bool CacheValid() override;
    std::string Unit() override { return unit; }
    T Get(bool ignoreCache);
    void Set(T v);
    T Min();
    T Max();
    T Inc();
    EIncMode IncMode();
    std::vector<T> Valid() { return validSet; }
    void Impose(Limit<T>& l, T v) {
        l.imposed = true;
        l.imposedValue = v;
    }
};

class IntegerImpl : public NumberImpl<int64_t> {
public:
    int64_t RawInt(bool ignoreCache) override { return Get(ignoreCache); }
    void RawSetInt(int64_t v) override { Set(v); }
    int64_t IntMin() override { return Min(); }
    int64_t IntMax() override { return Max(); }
    int64_t IntInc() override { return Inc(); }
    EIncMode IntIncMode() override { return IncMode(); }
    std::vector<int64_t> IntValid() override { return Valid(); }
    ERepresentation IntRepresentation() override { return representation; }
    void ImposeIntMin(int64_t v) override { Impose(min, v); }
    void ImposeIntMax(int64_t v) override { Impose(max, v); }
};

class FloatImpl : public NumberImpl<double> {
public:
    double RawFloat(bool ignoreCache) override { return Get(ignoreCache); }
    void RawSetFloat(double v) override { Set(v); }
    double FloatMin() override { return Min(); }
    double FloatMax() override { return Max(); }
    bool FloatHasInc() override { return hasInc || pInc != nullptr; }
    double FloatInc() override { return Inc(); }
    EIncMode FloatIncMode() override { return IncMode(); }
    std::vector<double> FloatValid() override { return Valid(); }
    ERepresentation FloatRepresentation() override { return representation; }
    EDisplayNotation DisplayNotation() override { return notation; }
    int64_t DisplayPrecision() override { return precision; }
    void ImposeFloatMin(double v) override { Impose(min, v); }
    void ImposeFloatMax(double v) override { Impose(max, v); }
};

class BooleanImpl : public NodeImpl {
public:
    BooleanImpl();
    Store<bool> store;
    NodeImpl* pValue = nullptr;
    int64_t onValue = 1, offValue = 0;
    EAccessMode NaturalAccess() override;
    bool RawBool(bool ignoreCache) override;
    void RawSetBool(bool v) override;
};

class StringImpl : public NodeImpl {
public:
    StringImpl();
    Store<std::string> store;
    int64_t maxLength = 1024;
    std::string RawString(bool ignoreCache) override { (void)ignoreCache; return store.Get(); }
    void RawSetString(const std::string& v) override;
    int64_t MaxLength() override { return maxLength; }
};

class CommandImpl : public NodeImpl {
public:
    CommandImpl();
    NodeImpl* pValue = nullptr;
    int64_t commandValue = 1;
    std::function<void()> handler;
    EAccessMode NaturalAccess() override;
    void Execute() override;
    bool IsDone() override;
};

class EnumEntryImpl;

class EnumImpl : public NodeImpl {
public:
    EnumImpl();
    Store<int64_t> store;
    NodeImpl* pValue = nullptr;
    std::vector<EnumEntryImpl*> entries;
    EAccessMode NaturalAccess() override;
    std::vector<NodeImpl*> Entries() override;
    int64_t RawEnum(bool ignoreCache) override;
    void RawSetEnum(int64_t v) override;
    EnumEntryImpl* EntryOf(int64_t value) const;
    EnumEntryImpl* EntryNamed(const std::string& symbolic) const;
};

class EnumEntryImpl : public NodeImpl {
public:
    EnumEntryImpl();
    std::string symbolic;
    int64_t value = 0;
    double numeric = 0;
    bool numericGiven = false;
    bool selfClearing = false;
    EAccessMode NaturalAccess() override { return RO; }
    int64_t EntryValue() override { return value; }
    double EntryNumeric() override { return numericGiven ? numeric : static_cast<double>(value); }
    bool EntrySelfClearing() override { return selfClearing; }
};

class CategoryImpl : public NodeImpl {
public:
    CategoryImpl();
    std::vector<NodeImpl*> features;
    EAccessMode NaturalAccess() override { return RO; }
    std::vector<NodeImpl*> Features() override { return features; }
};

class PortImpl : public NodeImpl {
public:
    PortImpl();
    IPort* port = nullptr;
    EAccessMode NaturalAccess() override;
};

class RegisterImpl : public NodeImpl {
public:
    RegisterImpl();
    int64_t address = 0;
    int64_t length = 1;
    NodeImpl* pIndex = nullptr;
    int64_t indexOffset = 0;
    PortImpl* port = nullptr;
    EAccessMode registerAccess = RW;
    std::vector<uint8_t> cache;
    bool cacheValid = false;
    int64_t cachedAddress = 0;

    EAccessMode NaturalAccess() override;
    void Invalidate() override { cacheValid = false; }
    bool CacheValid() override { return cacheValid; }
    void RawGetBytes(uint8_t* buffer, int64_t length, bool ignoreCache) override;
    void RawSetBytes(const uint8_t* buffer, int64_t length) override;
    int64_t RegLength() override { return length; }
    int64_t RegAddress() override;
    std::string ToText(bool verify, bool ignoreCache) override;
    void FromText(const std::string& text, bool verify) override;
};

class IntRegImpl : public RegisterImpl {
public:
    IntRegImpl();
    bool isSigned = false;
    bool littleEndian = true;
    std::string unit;
    ERepresentation representation = PureNumber;
    int64_t RawInt(bool ignoreCache) override;
    void RawSetInt(int64_t v) override;
    int64_t IntMin() override;
    int64_t IntMax() override;
    int64_t IntInc() override { return 1; }
    EIncMode IntIncMode() override { return fixedIncrement; }
    std::vector<int64_t> IntValid() override { return {}; }
    ERepresentation IntRepresentation() override { return representation; }
    std::string Unit() override { return unit; }
    void ImposeIntMin(int64_t v) override { imposedMin = true; imposedMinValue = v; }
    void ImposeIntMax(int64_t v) override { imposedMax = true; imposedMaxValue = v; }
    std::string ToText(bool verify, bool ignoreCache) override { return NodeImpl::ToText(verify, ignoreCache); }
    void FromText(const std::string& text, bool verify) override { NodeImpl::FromText(text, verify); }
    bool imposedMin = false, imposedMax = false;
    int64_t imposedMinValue = 0, imposedMaxValue = 0;
};

class FloatRegImpl : public RegisterImpl {
public:
    FloatRegImpl();
    bool littleEndian = true;
    std::string unit;
    double imposedMin = -std::numeric_limits<double>::max();
    double imposedMax = std::numeric_limits<double>::max();
    double RawFloat(bool ignoreCache) override;
    void RawSetFloat(double v) override;
    double FloatMin() override { return imposedMin; }
    double FloatMax() override { return imposedMax; }
    bool FloatHasInc() override { return false; }
    double FloatInc() override { return 0; }
    EIncMode FloatIncMode() override { return noIncrement; }
    std::vector<double> FloatValid() override { return {}; }
    ERepresentation FloatRepresentation() override { return PureNumber; }
    std::string Unit() override { return unit; }
    EDisplayNotation DisplayNotation() override { return fnAutomatic; }
    int64_t DisplayPrecision() override { return 6; }
    void ImposeFloatMin(double v) override { imposedMin = v; }
    void ImposeFloatMax(double v) override { imposedMax = v; }
    std::string ToText(bool verify, bool ignoreCache) override { return NodeImpl::ToText(verify, ignoreCache); }
    void FromText(const std::string& text, bool verify) override { NodeImpl::FromText(text, verify); }
};

class StringRegImpl : public RegisterImpl {
public:
    StringRegImpl();
    std::string RawString(bool ignoreCache) override;
    void RawSetString(const std::string& v) override;
    int64_t MaxLength() override { return length; }
    std::string ToText(bool verify, bool ignoreCache) override { return NodeImpl::ToText(verify, ignoreCache); }
    void FromText(const std::string& text, bool verify) override { NodeImpl::FromText(text, verify); }
};

// Checks of values against a node's limits (the node map's lock is held).
void CheckInt(NodeImpl& node, int64_t v, bool verify);
void CheckFloat(NodeImpl& node, double v, bool verify);
void CheckString(NodeImpl& node, const std::string& v);

} // namespace GenApi
} // namespace Quorvane
