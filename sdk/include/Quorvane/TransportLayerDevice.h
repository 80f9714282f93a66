// Transport-layer feature set of a camera's device module (the node map of
// ICameraBase::GetTLDeviceNodeMap, available before the camera is initialised).
#pragma once
#include "TransportLayer.h"

// The members in declaration order: X(node interface, feature name).
#define QUOR_TL_DEVICE_MEMBERS(X)                                     \
    X(GenApi::IString, DeviceID)                                      \
    X(GenApi::IString, DeviceSerialNumber)                            \
    X(GenApi::IString, DeviceVendorName)                              \
    X(GenApi::IString, DeviceModelName)                               \
    X(GenApi::IEnumerationT<DeviceTypeEnum>, DeviceType)              \
    X(GenApi::IString, DeviceDisplayName)                             \
    X(GenApi::IEnumerationT<DeviceAccessStatusEnum>, DeviceAccessStatus) \
    X(GenApi::IString, DeviceVersion)                                 \
    X(GenApi::IString, DeviceUserID)                                  \
    X(GenApi::IString, DeviceDriverVersion)                           \
    X(GenApi::IBoolean, DeviceIsUpdater)                              \
    X(GenApi::IEnumerationT<GevCCPEnum>, GevCCP)                      \
    X(GenApi::IEnumerationT<GUIXMLLocationEnum>, GUIXMLLocation)      \
    X(GenApi::IString, GUIXMLPath)                                    \
    X(GenApi::IEnumerationT<GenICamXMLLocationEnum>, GenICamXMLLocation) \
    X(GenApi::IString, GenICamXMLPath)                                \
    X(GenApi::IInteger, GevDeviceIPAddress)                           \
    X(GenApi::IInteger, GevDeviceSubnetMask)                          \
    X(GenApi::IInteger, GevDeviceMACAddress)                          \
    X(GenApi::IInteger, GevDeviceGateway)                             \
    X(GenApi::IInteger, DeviceLinkSpeed)                              \
    X(GenApi::IInteger, GevVersionMajor)                              \
    X(GenApi::IInteger, GevVersionMinor)                              \
    X(GenApi::IBoolean, GevDeviceModeIsBigEndian)                     \
    X(GenApi::IInteger, GevDeviceReadAndWriteTimeout)                 \
    X(GenApi::IInteger, GevDeviceMaximumRetryCount)                   \
    X(GenApi::IInteger, GevDevicePort)                                \
    X(GenApi::ICommand, GevDeviceDiscoverMaximumPacketSize)           \
    X(GenApi::IInteger, GevDeviceMaximumPacketSize)                   \
    X(GenApi::IBoolean, GevDeviceIsWrongSubnet)                       \
    X(GenApi::ICommand, GevDeviceAutoForceIP)                         \
    X(GenApi::ICommand, GevDeviceForceIP)                             \
    X(GenApi::IInteger, GevDeviceForceIPAddress)                      \
    X(GenApi::IInteger, GevDeviceForceSubnetMask)                     \
    X(GenApi::IInteger, GevDeviceForceGateway)                        \
    X(GenApi::IBoolean, DeviceMulticastMonitorMode)                   \
    X(GenApi::IEnumerationT<DeviceEndianessMechanismEnum>, DeviceEndianessMechanism) \
    X(GenApi::IString, DeviceInstanceId)                              \
    X(GenApi::IString, DeviceLocation)                                \
    X(GenApi::IEnumerationT<DeviceCurrentSpeedEnum>, DeviceCurrentSpeed) \
    X(GenApi::IBoolean, DeviceU3VProtocol)

namespace Quorvane {
// Only the name is needed here: the macro below declares ICameraBase a friend. ICameraBase is the
// owner that holds its TLDevice set by value, so it may make that set empty and bind it to the
// device node map later through the private assignment from a node map. The same forward
// declaration in TransportLayerStream.h does no harm, since repeated declarations of a class
// agree.
class ICameraBase;
// Expands to class TransportLayerDevice, with one public reference member per entry of
// QUOR_TL_DEVICE_MEMBERS, in list order. For instance, the entry
// X(GenApi::IEnumerationT<DeviceTypeEnum>, DeviceType) becomes the member
// GenApi::IEnumerationT<DeviceTypeEnum>& DeviceType. Adding, removing or moving an entry changes
// the members of this exported class and their order. Reference members are bound once, when the
// object is made. m_pNodes is declared first and holds the nodes they are bound to, so those nodes
// exist before any member is initialised. The class is counted as Live::TransportLayerDevice, so
// each of its constructors must call core::Born and its destructor core::Died.
QUOR_DECLARE_TL_SET(TransportLayerDevice, QUOR_TL_DEVICE_MEMBERS, ICameraBase)
} // namespace Quorvane
