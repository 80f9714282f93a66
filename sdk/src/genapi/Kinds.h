// The kinds of node implementation a description can declare.
#pragma once
#include <limits>
#include <type_traits>
#include <unordered_map>
#include "Internal.h"

namespace Quorvane {
namespace GenApi {

// The value of another node as T, and a value of T written to another node,
// for T int64_t, double, bool and std::string (the node map's lock is held):
// numbers convert, a string node takes and gives the text form.
template <class T>
T ReadNode(NodeImpl* node, bool ignoreCache);
template <class T>
void WriteNode(NodeImpl* node, const T& value);
template <> int64_t ReadNode<int64_t>(NodeImpl*, bool);
template <> double ReadNode<double>(NodeImpl*, bool);
template <> bool ReadNode<bool>(NodeImpl*, bool);
template <> std::string ReadNode<std::string>(NodeImpl*, bool);
template <> void WriteNode<int64_t>(NodeImpl*, const int64_t&);
template <> void WriteNode<double>(NodeImpl*, const double&);
template <> void WriteNode<bool>(NodeImpl*, const bool&);
template <> void WriteNode<std::string>(NodeImpl*, const std::string&);

// The index a selected value is read or written at: the index node's value,
// unless SDK code on this thread chose another (Sdk::AtIndex).
int64_t SelectedIndex(NodeImpl* pIndex);

// A value kept by the node itself (Value). With an index node (pIndex), one
// value per index: a constant (ValueIndexed) or another node's value
// (pValueIndexed); indexes without one take the default (ValueDefault, or the
// value of pValueDefault's node).
template <class T>
struct Store {
    T value{};
    NodeImpl* pIndex = nullptr;
    NodeImpl* pDefault = nullptr;
    std::unordered_map<int64_t, T> indexed;
    std::unordered_map<int64_t, NodeImpl*> indexedNodes;
    T Get(bool ignoreCache = false) const {
        if (!pIndex) return value;
        int64_t i = SelectedIndex(pIndex);
        if (auto n = indexedNodes.find(i); n != indexedNodes.end()) return ReadNode<T>(n->second, ignoreCache);
        if (auto it = indexed.find(i); it != indexed.end()) return it->second;
        return pDefault ? ReadNode<T>(pDefault, ignoreCache) : value;
    }
    void Set(const T& v) {
        if (!pIndex) {
            value = v;
            return;
        }
        int64_t i = SelectedIndex(pIndex);
        if (auto n = indexedNodes.find(i); n != indexedNodes.end()) return WriteNode<T>(n->second, v);
        if (pDefault && !indexed.count(i)) return WriteNode<T>(pDefault, v);
        indexed[i] = v;
    }
};

// What the formulas of a computed node may name besides PI and E: its
// variables (nodes, also as NAME.Value, NAME.Min, NAME.Max, NAME.Inc and, for
// an enumeration, NAME.<entry> for the entry's value), its constants and its
// expressions (named formulas of their own).
struct FormulaScope {
    struct Constant {
        std::string name;
        double value;
        int64_t integer;
    };
    std::vector<std::pair<std::string, NodeImpl*>> variables;
    std::vector<Constant> constants;
    std::vector<std::pair<std::string, std::unique_ptr<Formula>>> expressions;

    // f evaluated in T's arithmetic (double, or int64_t for the integer nodes);
    // `extra` names one more value (TO of FormulaFrom, FROM of FormulaTo).
    template <class T>
    T Evaluate(const NodeImpl& owner, const Formula& f, const char* extra = nullptr, T extraValue = T{}) const;
    // The first name f uses that the scope does not define (empty when none),
    // looking through the expressions it uses; an expression that uses itself
    // is named with `cycle` set.
    std::string Undefined(const Formula& f, const char* extra, bool& cycle) const;
    bool Empty() const { return variables.empty() && constants.empty() && expressions.empty(); }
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
// (pValue) or computed: by a formula (SwissKnife, IntSwissKnife) or by a pair
// of formulas over another node (Converter, IntConverter: FormulaFrom gives
// the value from the converted node's value TO, FormulaTo the converted node's
// value for a written value FROM). Limits and increments as described.
template <class T>
class NumberImpl : public NodeImpl {
public:
    NumberImpl();
    Store<T> store;
    NodeImpl* pValue = nullptr;
    std::vector<NodeImpl*> copies;  // pValueCopy: written along with the value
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
    FormulaScope scope;
    std::unique_ptr<Formula> formula;      // SwissKnife
    std::unique_ptr<Formula> formulaFrom;  // Converter
    std::unique_ptr<Formula> formulaTo;    // Converter
    ESlope slope = Automatic;

    bool IsConverter() const { return formulaFrom || formulaTo; }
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

private:
    // A converter's value for a value of the converted node.
    T From(T to);
    T ConverterLimit(bool isMax);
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
    NodeImpl* pValue = nullptr;
    int64_t maxLength = 1024;
    EAccessMode NaturalAccess() override;
    std::string RawString(bool ignoreCache) override;
    void RawSetString(const std::string& v) override;
    int64_t MaxLength() override { return maxLength; }
};

class CommandImpl : public NodeImpl {
public:
    CommandImpl();
    NodeImpl* pValue = nullptr;
    int64_t commandValue = 1;
    NodeImpl* pCommandValue = nullptr;  // the value to write, from a node
    int64_t CommandValue();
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

// A port: the device's register space (an IPort connected to the node map),
// or a chunk port (ChunkID): the chunk of that ID that the node map holds.
class PortImpl : public NodeImpl {
public:
    PortImpl();
    IPort* port = nullptr;
    bool chunk = false;
    uint64_t chunkID = 0;
    bool swapEndianess = false;  // each 32-bit word of an access is byte-swapped
    EAccessMode NaturalAccess() override;
    void Read(uint8_t* buffer, int64_t address, int64_t length);
    void Write(const uint8_t* buffer, int64_t address, int64_t length);
};

// Registers: a run of bytes at an address of a port. The address is the sum of
// its parts: constants (Address), other nodes' values (pAddress), computed
// parts (inline IntSwissKnife) and, per index node (pIndex), the index's value
// times its Offset (or its pOffset node's value, or the register's length).
class RegisterImpl : public NodeImpl {
public:
    RegisterImpl();
    struct Index {
        NodeImpl* node;
        int64_t offset;
        NodeImpl* pOffset;
    };
    std::vector<int64_t> addresses;
    std::vector<NodeImpl*> pAddresses;
    std::vector<std::shared_ptr<NodeImpl>> knives;
    std::vector<Index> indexes;
    int64_t length = 1;
    NodeImpl* pLength = nullptr;
    PortImpl* port = nullptr;
    EAccessMode registerAccess = RW;
    bool littleEndian = true;
    std::vector<uint8_t> cache;
    bool cacheValid = false;
    int64_t cachedAddress = 0;

    EAccessMode NaturalAccess() override;
    void Invalidate() override { cacheValid = false; }
    bool CacheValid() override { return cacheValid; }
    // The length in bytes: Length, or pLength's value (refused unless 1 to 64 MiB).
    int64_t Length();
    void RawGetBytes(uint8_t* buffer, int64_t length, bool ignoreCache) override;
    void RawSetBytes(const uint8_t* buffer, int64_t length) override;
    int64_t RegLength() override { return Length(); }
    int64_t RegAddress() override;
    std::string ToText(bool verify, bool ignoreCache) override;
    void FromText(const std::string& text, bool verify) override;
};

// Integer registers: 1 to 8 bytes in either byte order; masked ones hold the
// bits LSB to MSB (or the one Bit) of the register, numbered from the least
// significant bit in a little-endian register and from the most significant
// one in a big-endian register.
class IntRegImpl : public RegisterImpl {
public:
    IntRegImpl();
    bool isSigned = false;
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
    // Masked registers: the bit numbers as described (-1: the whole register).
    int64_t lsb = -1, msb = -1;

protected:
    // The register's bytes as an unsigned number, and that number written back.
    uint64_t ReadWhole(bool ignoreCache);
    void WriteWhole(uint64_t u);
    // The masked bits: lowest bit position and width (the whole register when unmasked).
    int64_t LowBit();
    int64_t Width();
};

class FloatRegImpl : public RegisterImpl {
public:
    FloatRegImpl();
    std::string unit;
    ERepresentation representation = PureNumber;
    EDisplayNotation notation = fnAutomatic;
    int64_t precision = 6;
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
    ERepresentation FloatRepresentation() override { return representation; }
    std::string Unit() override { return unit; }
    EDisplayNotation DisplayNotation() override { return notation; }
    int64_t DisplayPrecision() override { return precision; }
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
    int64_t MaxLength() override { return Length(); }
    std::string ToText(bool verify, bool ignoreCache) override { return NodeImpl::ToText(verify, ignoreCache); }
    void FromText(const std::string& text, bool verify) override { NodeImpl::FromText(text, verify); }
};

// Checks of values against a node's limits (the node map's lock is held).
void CheckInt(NodeImpl& node, int64_t v, bool verify);
void CheckFloat(NodeImpl& node, double v, bool verify);
void CheckString(NodeImpl& node, const std::string& v);

} // namespace GenApi
} // namespace Quorvane
