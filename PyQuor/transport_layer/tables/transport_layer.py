# The transport-layer feature sets of the system, an interface, a camera's
# stream and a camera's device module, and the typed enumeration classes of
# their enumeration features.
#
# Each set is one class: new_ (built over any node map), delete_ (frees only a
# set that new_ made and the holder owns; a set lent by the system, an
# interface or a camera lives inside that object), one accessor pair per
# member (the node_members family: a borrowed node, a setter that assigns
# nothing) and the registration. Members are listed in declaration order by
# name and node kind; an enumeration member's type is the typed enumeration of
# the transport-layer enumeration that names it as its member (tl_enums.def).

TL_ENUMS = enum_table("PyQuor/transport_layer/tl_enums.def")
ENUM_OF_MEMBER = {e.member: e.name for e in TL_ENUMS}

KIND = {
    "string": "Quorvane::GenApi::IString &",
    "integer": "Quorvane::GenApi::IInteger &",
    "boolean": "Quorvane::GenApi::IBoolean &",
    "command": "Quorvane::GenApi::ICommand &",
}


def members(text):
    """Members from lines "<name> <kind>": a kind of KIND, or "enum"."""
    out = []
    for line in text.strip().splitlines():
        name, kind = line.split()
        t = (f"Quorvane::GenApi::IEnumerationT< Quorvane::{ENUM_OF_MEMBER[name]} > &" if kind == "enum"
             else KIND[kind])
        out.append(Field(name, t))
    return out


@row
class FeatureSet:
    cls: str
    ctor_decl: str   # the SDK declaration of the constructor as the docstring lays it out
    members: list


def sdk_declaration(decl):
    """The SDK declaration a constructor's or destructor's docstring ends with."""
    return "\n" + decl + "\n"


def feature_set(s):
    cls = f"Quorvane::{s.cls}"
    block(s.cls)
    fn("new_" + s.cls, Sig([P("nodeMapTLDevice", "Quorvane::GenApi::INodeMap *")], ret=Obj(cls + " *", how=NEW),
                           call=f"new {cls}({{a0}})"),
       sdk_name=s.cls, sdk_doc=sdk_declaration(s.ctor_decl))
    delete_row(s.cls, doc=sdk_declaration(f"{cls}::~{s.cls}() "))
    node_members(Form(s.cls + "_", cls + " *"), s.members)
    register(s.cls)


SETS = [
    FeatureSet("TransportLayerSystem", "Quorvan\ne::TransportLayerSystem::TransportLayerSystem(GenApi::INodeMap\n"
               "*nodeMapTLDevice) ", members("""
        EnumerateGEVInterfaces boolean
        TLID string
        TLVendorName string
        TLModelName string
        TLVersion string
        TLFileName string
        TLDisplayName string
        TLPath string
        TLType enum
        GenTLVersionMajor integer
        GenTLVersionMinor integer
        GenTLSFNCVersionMajor integer
        GenTLSFNCVersionMinor integer
        GenTLSFNCVersionSubMinor integer
        GevVersionMajor integer
        GevVersionMinor integer
        InterfaceUpdateList command
        InterfaceSelector integer
        InterfaceID string
        InterfaceDisplayName string
        GevInterfaceMACAddress integer
        GevInterfaceDefaultIPAddress integer
        GevInterfaceDefaultSubnetMask integer
        GevInterfaceDefaultGateway integer
    """)),
    FeatureSet("TransportLayerInterface", "Quorvan\ne::TransportLayerInterface::TransportLayerInterface(GenApi::INodeMap"
               "\n*nodeMapTLDevice) ", members("""
        InterfaceID string
        InterfaceDisplayName string
        InterfaceType enum
        GevInterfaceGatewaySelector integer
        GevInterfaceGateway integer
        GevInterfaceMACAddress integer
        GevInterfaceSubnetSelector integer
        GevInterfaceSubnetIPAddress integer
        GevInterfaceSubnetMask integer
        GevInterfaceTransmitLinkSpeed integer
        GevInterfaceReceiveLinkSpeed integer
        GevInterfaceMTU integer
        POEStatus enum
        FilterDriverStatus enum
        GevActionDeviceKey integer
        GevActionGroupKey integer
        GevActionGroupMask integer
        GevActionTime integer
        ActionCommand command
        DeviceUnlock string
        DeviceUpdateList command
        DeviceCount integer
        DeviceSelector integer
        DeviceID string
        DeviceVendorName string
        DeviceModelName string
        DeviceSerialNumber string
        DeviceAccessStatus enum
        GevDeviceIPAddress integer
        GevDeviceSubnetMask integer
        GevDeviceGateway integer
        GevDeviceMACAddress integer
        IncompatibleDeviceCount integer
        IncompatibleDeviceSelector integer
        IncompatibleDeviceID string
        IncompatibleDeviceVendorName string
        IncompatibleDeviceModelName string
        IncompatibleGevDeviceIPAddress integer
        IncompatibleGevDeviceSubnetMask integer
        IncompatibleGevDeviceMACAddress integer
        GevDeviceForceIP command
        GevDeviceForceIPAddress integer
        GevDeviceForceSubnetMask integer
        GevDeviceForceGateway integer
        GevDeviceAutoForceIP command
        HostAdapterName string
        HostAdapterVendor string
        HostAdapterDriverVersion string
    """)),
    FeatureSet("TransportLayerStream", "Quorvane::TransportLayerStream::TransportLayerStream(GenApi::INodeMap\n"
               "*nodeMapTLDevice) ", members("""
        StreamID string
        StreamType enum
        StreamBufferCountManual integer
        StreamBufferCountResult integer
        StreamBufferCountMax integer
        StreamBufferCountMode enum
        StreamBufferHandlingMode enum
        StreamAnnounceBufferMinimum integer
        StreamAnnouncedBufferCount integer
        StreamStartedFrameCount integer
        StreamDeliveredFrameCount integer
        StreamLostFrameCount integer
        StreamInputBufferCount integer
        StreamOutputBufferCount integer
        StreamCRCCheckEnable boolean
        GevPacketResendMode boolean
        GevMaximumNumberResendRequests integer
        GevPacketResendTimeout integer
        StreamIsGrabbing boolean
        StreamChunkCountMaximum integer
        StreamBufferAlignment integer
        GevTotalPacketCount integer
        GevFailedPacketCount integer
        GevResendPacketCount integer
        StreamFailedBufferCount integer
        GevResendRequestCount integer
        StreamBlockTransferSize integer
    """)),
    FeatureSet("TransportLayerDevice", "Quorvane::TransportLayerDevice::TransportLayerDevice(GenApi::INodeMap\n"
               "*nodeMapTLDevice) ", members("""
        DeviceID string
        DeviceSerialNumber string
        DeviceVendorName string
        DeviceModelName string
        DeviceType enum
        DeviceDisplayName string
        DeviceAccessStatus enum
        DeviceVersion string
        DeviceUserID string
        DeviceDriverVersion string
        DeviceIsUpdater boolean
        GevCCP enum
        GUIXMLLocation enum
        GUIXMLPath string
        GenICamXMLLocation enum
        GenICamXMLPath string
        GevDeviceIPAddress integer
        GevDeviceSubnetMask integer
        GevDeviceMACAddress integer
        GevDeviceGateway integer
        DeviceLinkSpeed integer
        GevVersionMajor integer
        GevVersionMinor integer
        GevDeviceModeIsBigEndian boolean
        GevDeviceReadAndWriteTimeout integer
        GevDeviceMaximumRetryCount integer
        GevDevicePort integer
        GevDeviceDiscoverMaximumPacketSize command
        GevDeviceMaximumPacketSize integer
        GevDeviceIsWrongSubnet boolean
        GevDeviceAutoForceIP command
        GevDeviceForceIP command
        GevDeviceForceIPAddress integer
        GevDeviceForceSubnetMask integer
        GevDeviceForceGateway integer
        DeviceMulticastMonitorMode boolean
        DeviceEndianessMechanism enum
        DeviceInstanceId string
        DeviceLocation string
        DeviceCurrentSpeed enum
        DeviceU3VProtocol boolean
    """)),
]

# The typed enumeration classes (the camera's family), then the sets; the
# method table places each block (method_order.def).
Family(typed_enumeration).over(TL_ENUMS)
Family(feature_set).over(SETS)
