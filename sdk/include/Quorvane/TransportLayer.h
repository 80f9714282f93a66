// Transport-layer feature sets held by value inside the system, interface and
// camera objects. Each set is bound to the node map of its owner when the owner
// is made; its typed feature members are reached through that node map.
#pragma once
#include "QuorDefs.h"

namespace Quorvane {
namespace GenApi { class INodeMap; }

// One class per transport-layer level; they share their plumbing but stay
// distinct types, as each level offers its own features.
template <int Level>
class TransportLayerSet {
public:
    TransportLayerSet() noexcept : m_nodeMap(nullptr) {}
    TransportLayerSet(const TransportLayerSet&) = delete;
    TransportLayerSet& operator=(const TransportLayerSet&) = delete;
    // The node map that backs the features (null until the owner binds it).
    GenApi::INodeMap* GetNodeMap() const noexcept { return m_nodeMap; }
    // SDK-internal: bind the set to its owner's node map.
    void BindNodeMap(GenApi::INodeMap* nodeMap) noexcept { m_nodeMap = nodeMap; }

private:
    GenApi::INodeMap* m_nodeMap;
};

class QUORVANE_API TransportLayerSystem : public TransportLayerSet<0> {
public:
    TransportLayerSystem();
    ~TransportLayerSystem();
};

class QUORVANE_API TransportLayerInterface : public TransportLayerSet<1> {
public:
    TransportLayerInterface();
    ~TransportLayerInterface();
};

class QUORVANE_API TransportLayerDevice : public TransportLayerSet<2> {
public:
    TransportLayerDevice();
    ~TransportLayerDevice();
};

class QUORVANE_API TransportLayerStream : public TransportLayerSet<3> {
public:
    TransportLayerStream();
    ~TransportLayerStream();
};

} // namespace Quorvane
