// Transport-layer feature set of an interface (the node map of
// IInterface::GetTLNodeMap): its addressing, action commands, the devices it
// reaches (one at a time, by DeviceSelector) and its host adapter.
#pragma once
#include "TransportLayer.h"

// The members in declaration order: X(node interface, feature name).
#define QUOR_TL_INTERFACE_MEMBERS(X)                                  \
    X(GenApi::IString, InterfaceID)                                   \
    X(GenApi::IString, InterfaceDisplayName)                          \
    X(GenApi::IEnumerationT<InterfaceTypeEnum>, InterfaceType)        \
    X(GenApi::IInteger, GevInterfaceGatewaySelector)                  \
    X(GenApi::IInteger, GevInterfaceGateway)                          \
    X(GenApi::IInteger, GevInterfaceMACAddress)                       \
    X(GenApi::IInteger, GevInterfaceSubnetSelector)                   \
    X(GenApi::IInteger, GevInterfaceSubnetIPAddress)                  \
    X(GenApi::IInteger, GevInterfaceSubnetMask)                       \
    X(GenApi::IInteger, GevInterfaceTransmitLinkSpeed)                \
    X(GenApi::IInteger, GevInterfaceReceiveLinkSpeed)                 \
    X(GenApi::IInteger, GevInterfaceMTU)                              \
    X(GenApi::IEnumerationT<POEStatusEnum>, POEStatus)                \
    X(GenApi::IEnumerationT<FilterDriverStatusEnum>, FilterDriverStatus) \
    X(GenApi::IInteger, GevActionDeviceKey)                           \
    X(GenApi::IInteger, GevActionGroupKey)                            \
    X(GenApi::IInteger, GevActionGroupMask)                           \
    X(GenApi::IInteger, GevActionTime)                                \
    X(GenApi::ICommand, ActionCommand)                                \
    X(GenApi::IString, DeviceUnlock)                                  \
    X(GenApi::ICommand, DeviceUpdateList)                             \
    X(GenApi::IInteger, DeviceCount)                                  \
    X(GenApi::IInteger, DeviceSelector)                               \
    X(GenApi::IString, DeviceID)                                      \
    X(GenApi::IString, DeviceVendorName)                              \
    X(GenApi::IString, DeviceModelName)                               \
    X(GenApi::IString, DeviceSerialNumber)                            \
    X(GenApi::IEnumerationT<DeviceAccessStatusEnum>, DeviceAccessStatus) \
    X(GenApi::IInteger, GevDeviceIPAddress)                           \
    X(GenApi::IInteger, GevDeviceSubnetMask)                          \
    X(GenApi::IInteger, GevDeviceGateway)                             \
    X(GenApi::IInteger, GevDeviceMACAddress)                          \
    X(GenApi::IInteger, IncompatibleDeviceCount)                      \
    X(GenApi::IInteger, IncompatibleDeviceSelector)                   \
    X(GenApi::IString, IncompatibleDeviceID)                          \
    X(GenApi::IString, IncompatibleDeviceVendorName)                  \
    X(GenApi::IString, IncompatibleDeviceModelName)                   \
    X(GenApi::IInteger, IncompatibleGevDeviceIPAddress)               \
    X(GenApi::IInteger, IncompatibleGevDeviceSubnetMask)              \
    X(GenApi::IInteger, IncompatibleGevDeviceMACAddress)              \
    X(GenApi::ICommand, GevDeviceForceIP)                             \
    X(GenApi::IInteger, GevDeviceForceIPAddress)                      \
    X(GenApi::IInteger, GevDeviceForceSubnetMask)                     \
    X(GenApi::IInteger, GevDeviceForceGateway)                        \
    X(GenApi::ICommand, GevDeviceAutoForceIP)                         \
    X(GenApi::IString, HostAdapterName)                               \
    X(GenApi::IString, HostAdapterVendor)                             \
    X(GenApi::IString, HostAdapterDriverVersion)

namespace Quorvane {
// Forward declaration of the owner class: the macro below makes IInterface a friend of the set. An
// interface can therefore hold its TLInterface set, make it empty and bind it to its own
// transport-layer node map through the private assignment. The constructor's parameter keeps the
// name nodeMapTLDevice, which the shared macro gives every set, although here it takes an
// interface's node map.
class IInterface;
// Expands to class TransportLayerInterface, with one public reference member per entry of
// QUOR_TL_INTERFACE_MEMBERS, in list order; X(GenApi::ICommand, ActionCommand), for instance,
// becomes GenApi::ICommand& ActionCommand. Several names, among them DeviceID, GevDeviceIPAddress
// and GevDeviceForceIP, are also members of TransportLayerDevice. The two are separate classes, so
// the names do not clash. Each member refers to the feature of its name in the node map its own
// set was built over, not in a camera's device node map. A feature this map lacks leaves that
// member referring to nothing, and its operations throw GENICAM_ERR_ACCESS. As counted kind
// Live::TransportLayerInterface, each constructor must call core::Born and the destructor
// core::Died.
QUOR_DECLARE_TL_SET(TransportLayerInterface, QUOR_TL_INTERFACE_MEMBERS, IInterface)
} // namespace Quorvane
