// Typed enumeration nodes: an enumeration feature set and read as a value of an
// enumeration type E, whose values are mapped to the node's entries by name.
//
// How a node map's enumeration feature becomes a typed node:
//
//   - For the enumerations of the camera's and the transport layer's features
//     (CameraDefs.h, TransportLayerDefs.h), FeatureEnumTraits<E> names the
//     feature and the entry of each value. CFeatureEnumerationT<E> takes its
//     value-to-entry map from there and refers to that feature of a node map:
//
//         CFeatureEnumerationT<AcquisitionModeEnums> node(nodeMap);  // bound at once
//         CFeatureEnumerationT<AcquisitionModeEnums> later;          // refers to nothing yet
//         later.Bind(nodeMap);                                       // now (or again, to another map)
//         IEnumerationT<AcquisitionModeEnums>& member = node;        // what a feature member hands out
//
//     A node map without the feature (or a null map) leaves the typed node
//     not implemented: its operations throw GENICAM_ERR_ACCESS, as do values
//     whose entry the feature does not offer. A value that is no value of E
//     (outside 0 .. count-1, the count itself included) is refused with
//     GENICAM_ERR_OUT_OF_RANGE; as every E has the fixed underlying type
//     uint32_t, any 32-bit value may be passed. GetEntry(E) gives null for both.
//   - For any other enumeration type, CEnumerationTRef<E> is given the entry
//     names by value (SetEnumReferences, or SetNumEnums and SetEnumReference)
//     and the node it refers to (SetReference).
//
// The typed node is a reference: it keeps no value of its own, so values set
// through it and through the node map's IEnumeration agree, and its operations
// may run on several threads at once (the node map serialises them). Binding
// changes its map of values, so bind it before other threads use it. It must
// not outlive the node map it refers to (Bind(nullptr) lets go of it).
#pragma once
#include <string>
#include <vector>
#include "Nodes.h"
#include "../Exception.h"

namespace Quorvane {
// The feature behind an enumeration E and its entry names by value
// (specialised in CameraDefs.h and TransportLayerDefs.h).
template <typename E> struct FeatureEnumTraits;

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
        if (Index < 0 || Index >= static_cast<int64_t>(m_names.size())) {
            std::string text = "Enumeration value " + std::to_string(Index) + " out of range (0 to " +
                               std::to_string(static_cast<int64_t>(m_names.size()) - 1) + ")";
            QUOR_THROW(GENICAM_ERR_OUT_OF_RANGE, text.c_str());
        }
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

// The typed node of a feature enumeration E: values map to the entries that
// FeatureEnumTraits<E> names, and the node refers to the feature
// FeatureEnumTraits<E>::feature of the node map it is bound to.
template <typename EnumT>
class QUORVANE_API CFeatureEnumerationT : public CEnumerationTRef<EnumT> {
public:
    using Traits = FeatureEnumTraits<EnumT>;
    using CEnumerationTRef<EnumT>::operator=;

    explicit CFeatureEnumerationT(INodeMap* pNodeMap = nullptr) {
        this->SetEnumReferences(Traits::entries, static_cast<int>(Traits::count));
        Bind(pNodeMap);
    }
    virtual ~CFeatureEnumerationT() = default;

    // Refers to the feature in pNodeMap (nothing for a null map).
    void Bind(INodeMap* pNodeMap) { this->SetReference(pNodeMap ? pNodeMap->GetNode(Traits::feature) : nullptr); }
    // The name of the feature the node refers to.
    static const char* Feature() { return Traits::feature; }
};

} // namespace GenApi
} // namespace Quorvane
