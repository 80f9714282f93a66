// The node map: all nodes of one device description.
#pragma once
#include <memory>
#include "Interfaces.h"

namespace Quorvane {
namespace GenApi {

class QUORVANE_API NodeMap : public virtual INodeMap, public virtual IDeviceInfo {
public:
    struct Impl;

    explicit NodeMap(const gcstring DeviceName = "Device");
    virtual ~NodeMap();

    // Drops every node (the object stays usable and empty).
    void Destroy();
    // Loading replaces the current nodes. Malformed descriptions throw GENICAM_ERR_RUN_TIME.
    void LoadXMLFromFile(const gcstring FileName);
    void LoadXMLFromZIPFile(const gcstring ZipFileName);
    void LoadXMLFromZIPData(const void* zipData, size_t zipSize);
    void LoadXMLFromFileInject(const gcstring TargetFileName, const gcstring InjectFileName);
    void LoadXMLFromString(const gcstring& XMLData);
    void LoadXMLFromStringInject(const gcstring& TargetXMLData, const gcstring& InjectXMLData);
    virtual void GetSupportedSchemaVersions(gcstring_vector& SchemaVersions);

    // INodeMap
    gcstring GetDeviceName() override;
    void Poll(int64_t ElapsedTime) override;
    static bool ClearXMLCache();
    void GetNodes(NodeList_t& Nodes) const override;
    INode* GetNode(const gcstring& key) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    void* GetLock() const override;
    uint64_t GetNumNodes() const override;

    // Free for the owner's use; set to this node map on construction.
    INodeMap* _Ptr;
    // An opaque handle on the node map's shared state.
    void* GetNodeMapHandle() const;

    // IDeviceInfo
    gcstring GetModelName() override;
    gcstring GetVendorName() override;
    gcstring GetToolTip() override;
    gcstring GetStandardNameSpace() override;
    void GetGenApiVersion(GenICam::Version_t& Version, uint16_t& Build) override;
    void GetSchemaVersion(GenICam::Version_t& Version) override;
    void GetDeviceVersion(GenICam::Version_t& Version) override;
    gcstring GetProductGuid() override;
    gcstring GetVersionGuid() override;

    // SDK-internal: the shared state behind the node map.
    Impl& GetImpl() const { return *m_pImpl; }

private:
    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;
    std::shared_ptr<Impl> m_pImpl;
};

} // namespace GenApi
} // namespace Quorvane
