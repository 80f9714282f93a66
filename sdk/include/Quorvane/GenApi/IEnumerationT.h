// Typed enumeration nodes: an enumeration feature set and read as a value of an
// enumeration type E, whose values are mapped to the node's entries by name.
#pragma once
#include <vector>
#include "Nodes.h"
#include "../Exception.h"

namespace Quorvane {
namespace GenApi {

template <typename EnumT>
class QUORVANE_API IEnumerationT : public virtual IEnumeration, public virtual IEnumReference {
public:
    using IEnumeration::GetEntry;
    using IEnumeration::operator=;
    virtual void SetValue(EnumT Value, bool Verify = true) = 0;
    virtual IEnumeration& operator=(EnumT Value) = 0;
    virtual EnumT GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual EnumT operator()() = 0;
    virtual IEnumEntry* GetEntry(const EnumT Value) = 0;
protected:
    ~IEnumerationT() = default;
};

// The typed enumeration node: refers to an enumeration node (SetReference) and
// maps value i of EnumT to the entry named by SetEnumReference(i, name).
template <typename EnumT>
class QUORVANE_API CEnumerationTRef : public virtual IEnumerationT<EnumT>, public virtual EnumNode {
public:
    using EnumNode::GetEntry;
    using EnumNode::operator=;

    CEnumerationTRef() = default;
    virtual ~CEnumerationTRef() = default;

    void SetReference(INode* pBase) override {
        EnumNode::SetReference(pBase);
        for (size_t i = 0; i < m_names.size(); ++i) Resolve(i);
    }
    void SetNumEnums(int NumEnums) override {
        if (NumEnums < 0) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Negative number of enumeration values");
        m_names.assign(static_cast<size_t>(NumEnums), gcstring());
        m_values.assign(static_cast<size_t>(NumEnums), 0);
        m_exists.assign(static_cast<size_t>(NumEnums), false);
    }
    void SetEnumReference(int Index, gcstring Name) override {
        size_t i = CheckIndex(Index);
        m_names[i] = Name;
        Resolve(i);
    }

    // Maps value i to the entry names[i], for all count values at once.
    void SetEnumReferences(const char* const* names, int count) {
        if (!names && count > 0) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Null list of entry names");
        SetNumEnums(count);
        for (int i = 0; i < count; ++i) SetEnumReference(i, names[i] ? names[i] : "");
    }

    void SetValue(EnumT Value, bool Verify = true) override {
        size_t i = CheckIndex(static_cast<int64_t>(Value));
        if (!m_exists[i]) QUOR_THROW(GENICAM_ERR_ACCESS, "Enumeration entry not present on this device");
        EnumNode::SetIntValue(m_values[i], Verify);
    }
    IEnumeration& operator=(EnumT Value) override {
        SetValue(Value, true);
        return *this;
    }
    EnumT GetValue(bool Verify = false, bool IgnoreCache = false) override {
        int64_t v = EnumNode::GetIntValue(Verify, IgnoreCache);
        for (size_t i = 0; i < m_values.size(); ++i)
            if (m_exists[i] && m_values[i] == v) return static_cast<EnumT>(i);
        QUOR_THROW(GENICAM_ERR_RUN_TIME, "The node's value has no enumeration value");
    }
    EnumT operator()() override { return GetValue(false, false); }
    IEnumEntry* GetEntry(const EnumT Value) override {
        int64_t i = static_cast<int64_t>(Value);
        if (i < 0 || i >= static_cast<int64_t>(m_values.size()) || !m_exists[static_cast<size_t>(i)]) return nullptr;
        return EnumNode::GetEntry(m_values[static_cast<size_t>(i)]);
    }

private:
    size_t CheckIndex(int64_t Index) const {
        if (Index < 0 || Index >= static_cast<int64_t>(m_names.size()))
            QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, "Enumeration value out of range");
        return static_cast<size_t>(Index);
    }
    void Resolve(size_t i) {
        m_exists[i] = false;
        if (!m_pImpl || m_names[i].empty()) return;
        if (IEnumEntry* entry = EnumNode::GetEntryByName(m_names[i])) {
            m_values[i] = entry->GetValue();
            m_exists[i] = true;
        }
    }
    std::vector<gcstring> m_names;
    std::vector<int64_t> m_values;
    std::vector<bool> m_exists;
};

} // namespace GenApi
} // namespace Quorvane
