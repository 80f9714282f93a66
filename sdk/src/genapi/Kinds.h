// The kinds of node implementation a description can declare.
#pragma once
#include <limits>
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

class IntegerImpl : public NodeImpl {
public:
    IntegerImpl();
    Store<int64_t> store;
    NodeImpl* pValue = nullptr;
    Limit<int64_t> min{std::numeric_limits<int64_t>::min()};
    Limit<int64_t> max{std::numeric_limits<int64_t>::max()};
    int64_t inc = 1;
    NodeImpl* pInc = nullptr;
    std::vector<int64_t> validSet;
    ERepresentation representation = PureNumber;
    std::string unit;
    std::unique_ptr<Formula> formula;  // IntSwissKnife
    std::vector<std::pair<std::string, NodeImpl*>> variables;

    EAccessMode NaturalAccess() override;
    int64_t RawInt(bool ignoreCache) override;
    void RawSetInt(int64_t v) override;
    int64_t IntMin() override;
    int64_t IntMax() override;
    int64_t IntInc() override;
    EIncMode IntIncMode() override;
    std::vector<int64_t> IntValid() override;
    ERepresentation IntRepresentation() override { return representation; }
    std::string Unit() override { return unit; }
    void ImposeIntMin(int64_t v) override;
    void ImposeIntMax(int64_t v) override;
    bool CacheValid() override;
};

class FloatImpl : public NodeImpl {
public:
    FloatImpl();
    Store<double> store;
    NodeImpl* pValue = nullptr;
    Limit<double> min{-std::numeric_limits<double>::max()};
    Limit<double> max{std::numeric_limits<double>::max()};
    bool hasInc = false;
    double inc = 0;
    NodeImpl* pInc = nullptr;
    std::vector<double> validSet;
    ERepresentation representation = PureNumber;
    std::string unit;
    EDisplayNotation notation = fnAutomatic;
    int64_t precision = 6;
    std::unique_ptr<Formula> formula;  // SwissKnife
    std::vector<std::pair<std::string, NodeImpl*>> variables;

    EAccessMode NaturalAccess() override;
    double RawFloat(bool ignoreCache) override;
    void RawSetFloat(double v) override;
    double FloatMin() override;
    double FloatMax() override;
    bool FloatHasInc() override { return hasInc || pInc != nullptr; }
    double FloatInc() override;
    EIncMode FloatIncMode() override;
    std::vector<double> FloatValid() override;
    ERepresentation FloatRepresentation() override { return representation; }
    std::string Unit() override { return unit; }
    EDisplayNotation DisplayNotation() override { return notation; }
    int64_t DisplayPrecision() override { return precision; }
    void ImposeFloatMin(double v) override;
    void ImposeFloatMax(double v) override;
    bool CacheValid() override;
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
