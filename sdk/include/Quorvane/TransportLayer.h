// Transport-layer feature sets: the features of a transport-layer node map (the
// system's, an interface's, or a camera's device or stream module) as typed node
// references, one public member per feature.
//
// A set is built over a node map: each member then refers to the feature of its
// own name in that map (a feature the map lacks leaves its member referring to
// nothing: its operations throw GENICAM_ERR_ACCESS). The nodes the members are
// bound to belong to the set; each refers to the node map's node, so values read
// and written through a member and through the node map agree. A null node map
// is refused with QUORVANE_ERR_INVALID_PARAMETER.
//
// The system, every interface and every camera hold a set of their own by value
// (TLSystem, TLInterface, TLDevice and TLStream), bound to their transport-layer
// node maps; it lives as long as its owner. A set made with new lives until it is
// deleted; it must not outlive its node map's use (its members refuse once the
// node map is gone).
#pragma once
#include "GenApi/IEnumerationT.h"
#include "GenApi/Nodes.h"
#include "QuorDefs.h"
#include "TransportLayerDefs.h"

namespace Quorvane {
// SDK-internal: binds the set an owner holds to the owner's node map.
struct TransportLayerAccess;
} // namespace Quorvane

// One member of a set, from its entry X(node interface, name) of the set's list.
#define QUOR_TL_MEMBER(Interface, Name) Interface& Name;

// A set class: its members from the member list, made from a node map (or, by
// its owner, empty and bound later), never copied.
#define QUOR_DECLARE_TL_SET(Class, MEMBERS, Owner)                                    \
    class QUORVANE_API Class {                                                        \
        struct Nodes;                                                                 \
        Nodes* m_pNodes; /* the nodes the members are bound to; made before them */   \
                                                                                      \
    public:                                                                           \
        MEMBERS(QUOR_TL_MEMBER)                                                       \
        Class(GenApi::INodeMap* nodeMapTLDevice);                                     \
        ~Class();                                                                     \
                                                                                      \
    protected:                                                                        \
        Class();                                                                      \
                                                                                      \
    private:                                                                          \
        Class(const Class&) = delete;                                                 \
        Class& operator=(const Class&) = delete;                                      \
        Class& operator=(GenApi::INodeMap& nodeMapTLDevice);                          \
        friend class Owner;                                                           \
        friend struct TransportLayerAccess;                                           \
    };
