// Transport-layer feature set of the system (the node map of
// ISystem::GetTLNodeMap): the transport layer's identity and versions and its
// interfaces (one at a time, by InterfaceSelector).
#pragma once
#include "TransportLayer.h"

// The members in declaration order: X(node interface, feature name).
#define QUOR_TL_SYSTEM_MEMBERS(X)                                     \
    X(GenApi::IBoolean, EnumerateGEVInterfaces)                       \
    X(GenApi::IString, TLID)                                          \
    X(GenApi::IString, TLVendorName)                                  \
    X(GenApi::IString, TLModelName)                                   \
    X(GenApi::IString, TLVersion)                                     \
    X(GenApi::IString, TLFileName)                                    \
    X(GenApi::IString, TLDisplayName)                                 \
    X(GenApi::IString, TLPath)                                        \
    X(GenApi::IEnumerationT<TLTypeEnum>, TLType)                      \
    X(GenApi::IInteger, GenTLVersionMajor)                            \
    X(GenApi::IInteger, GenTLVersionMinor)                            \
    X(GenApi::IInteger, GenTLSFNCVersionMajor)                        \
    X(GenApi::IInteger, GenTLSFNCVersionMinor)                        \
    X(GenApi::IInteger, GenTLSFNCVersionSubMinor)                     \
    X(GenApi::IInteger, GevVersionMajor)                              \
    X(GenApi::IInteger, GevVersionMinor)                              \
    X(GenApi::ICommand, InterfaceUpdateList)                          \
    X(GenApi::IInteger, InterfaceSelector)                            \
    X(GenApi::IString, InterfaceID)                                   \
    X(GenApi::IString, InterfaceDisplayName)                          \
    X(GenApi::IInteger, GevInterfaceMACAddress)                       \
    X(GenApi::IInteger, GevInterfaceDefaultIPAddress)                 \
    X(GenApi::IInteger, GevInterfaceDefaultSubnetMask)                \
    X(GenApi::IInteger, GevInterfaceDefaultGateway)

namespace Quorvane {
// Names the owner for the friend declaration the macro below writes. The system holds its TLSystem
// set by value, bound to the node map of ISystem::GetTLNodeMap, for as long as the system lives.
class ISystem;
// Expands to class TransportLayerSystem, with one public reference member per entry of
// QUOR_TL_SYSTEM_MEMBERS, in list order; for example, X(GenApi::ICommand, InterfaceUpdateList)
// becomes GenApi::ICommand& InterfaceUpdateList. The public constructor refuses a null node map
// with QUORVANE_ERR_INVALID_PARAMETER. The private binding assignment is open only to ISystem and
// TransportLayerAccess. As counted kind Live::TransportLayerSystem, each constructor must call
// core::Born and the destructor core::Died.
QUOR_DECLARE_TL_SET(TransportLayerSystem, QUOR_TL_SYSTEM_MEMBERS, ISystem)
} // namespace Quorvane
