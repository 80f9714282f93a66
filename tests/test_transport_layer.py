"""The transport-layer feature sets of the system, an interface, a camera's
stream and a camera's device module: every function of the four sets (names,
places, docstrings, result classes, argument texts), where sets come from and
how long they live (new_ over a node map, the sets the system, interfaces and
cameras hold, delete_ and the owning holder), their live values against the
simulation, and the 14 typed enumeration classes of their enumeration
features."""
import os
import subprocess
import sys
import threading

import pytest

from enum_family import OPS, check_dispatch, check_family_texts, description, node_t, prototypes
from helpers import BUILD, GENAPI, ROOT, address, method_rows, overload_text, proxy_class

sys.path.insert(0, os.path.join(ROOT, "sdk", "tools"))
import gen_enums  # noqa: E402

KINDS = {"S": "IString", "I": "IInteger", "B": "IBoolean", "C": "ICommand"}
GENICAM_ERR_ACCESS = -2006
QUORVANE_ERR_INVALID_PARAMETER, QUORVANE_ERR_INVALID_HANDLE = -1009, -1006


def member_table(text):
    """[(member, node type as messages spell it, getter's result class)] from lines
    "<member> <S|I|B|C or the enumeration's name>"."""
    out = []
    for line in text.strip().splitlines():
        name, kind = line.split()
        if kind in KINDS:
            out.append((name, f"{GENAPI}{KINDS[kind]} &", KINDS[kind]))
        else:
            out.append((name, f"{GENAPI}IEnumerationT< Quorvane::{kind} > &", "IEnumerationT_" + kind))
    return out


# The members of each set in declaration order, and the typed enumerations
# whose functions stand before the set in the method table.
SETS = {
    "TransportLayerSystem": (["TLTypeEnum"], member_table("""
        EnumerateGEVInterfaces B
        TLID S
        TLVendorName S
        TLModelName S
        TLVersion S
        TLFileName S
        TLDisplayName S
        TLPath S
        TLType TLTypeEnum
        GenTLVersionMajor I
        GenTLVersionMinor I
        GenTLSFNCVersionMajor I
        GenTLSFNCVersionMinor I
        GenTLSFNCVersionSubMinor I
        GevVersionMajor I
        GevVersionMinor I
        InterfaceUpdateList C
        InterfaceSelector I
        InterfaceID S
        InterfaceDisplayName S
        GevInterfaceMACAddress I
        GevInterfaceDefaultIPAddress I
        GevInterfaceDefaultSubnetMask I
        GevInterfaceDefaultGateway I
    """)),
    "TransportLayerInterface": (["InterfaceTypeEnum", "POEStatusEnum", "FilterDriverStatusEnum",
                                 "DeviceAccessStatusEnum"], member_table("""
        InterfaceID S
        InterfaceDisplayName S
        InterfaceType InterfaceTypeEnum
        GevInterfaceGatewaySelector I
        GevInterfaceGateway I
        GevInterfaceMACAddress I
        GevInterfaceSubnetSelector I
        GevInterfaceSubnetIPAddress I
        GevInterfaceSubnetMask I
        GevInterfaceTransmitLinkSpeed I
        GevInterfaceReceiveLinkSpeed I
        GevInterfaceMTU I
        POEStatus POEStatusEnum
        FilterDriverStatus FilterDriverStatusEnum
        GevActionDeviceKey I
        GevActionGroupKey I
        GevActionGroupMask I
        GevActionTime I
        ActionCommand C
        DeviceUnlock S
        DeviceUpdateList C
        DeviceCount I
        DeviceSelector I
        DeviceID S
        DeviceVendorName S
        DeviceModelName S
        DeviceSerialNumber S
        DeviceAccessStatus DeviceAccessStatusEnum
        GevDeviceIPAddress I
        GevDeviceSubnetMask I
        GevDeviceGateway I
        GevDeviceMACAddress I
        IncompatibleDeviceCount I
        IncompatibleDeviceSelector I
        IncompatibleDeviceID S
        IncompatibleDeviceVendorName S
        IncompatibleDeviceModelName S
        IncompatibleGevDeviceIPAddress I
        IncompatibleGevDeviceSubnetMask I
        IncompatibleGevDeviceMACAddress I
        GevDeviceForceIP C
        GevDeviceForceIPAddress I
        GevDeviceForceSubnetMask I
        GevDeviceForceGateway I
        GevDeviceAutoForceIP C
        HostAdapterName S
        HostAdapterVendor S
        HostAdapterDriverVersion S
    """)),
    "TransportLayerStream": (["StreamTypeEnum", "StreamBufferCountModeEnum", "StreamBufferHandlingModeEnum"],
                             member_table("""
        StreamID S
        StreamType StreamTypeEnum
        StreamBufferCountManual I
        StreamBufferCountResult I
        StreamBufferCountMax I
        StreamBufferCountMode StreamBufferCountModeEnum
        StreamBufferHandlingMode StreamBufferHandlingModeEnum
        StreamAnnounceBufferMinimum I
        StreamAnnouncedBufferCount I
        StreamStartedFrameCount I
        StreamDeliveredFrameCount I
        StreamLostFrameCount I
        StreamInputBufferCount I
        StreamOutputBufferCount I
        StreamCRCCheckEnable B
        GevPacketResendMode B
        GevMaximumNumberResendRequests I
        GevPacketResendTimeout I
        StreamIsGrabbing B
        StreamChunkCountMaximum I
        StreamBufferAlignment I
        GevTotalPacketCount I
        GevFailedPacketCount I
        GevResendPacketCount I
        StreamFailedBufferCount I
        GevResendRequestCount I
        StreamBlockTransferSize I
    """)),
    "TransportLayerDevice": (["DeviceTypeEnum", "GevCCPEnum", "GUIXMLLocationEnum", "GenICamXMLLocationEnum",
                              "DeviceEndianessMechanismEnum", "DeviceCurrentSpeedEnum"], member_table("""
        DeviceID S
        DeviceSerialNumber S
        DeviceVendorName S
        DeviceModelName S
        DeviceType DeviceTypeEnum
        DeviceDisplayName S
        DeviceAccessStatus DeviceAccessStatusEnum
        DeviceVersion S
        DeviceUserID S
        DeviceDriverVersion S
        DeviceIsUpdater B
        GevCCP GevCCPEnum
        GUIXMLLocation GUIXMLLocationEnum
        GUIXMLPath S
        GenICamXMLLocation GenICamXMLLocationEnum
        GenICamXMLPath S
        GevDeviceIPAddress I
        GevDeviceSubnetMask I
        GevDeviceMACAddress I
        GevDeviceGateway I
        DeviceLinkSpeed I
        GevVersionMajor I
        GevVersionMinor I
        GevDeviceModeIsBigEndian B
        GevDeviceReadAndWriteTimeout I
        GevDeviceMaximumRetryCount I
        GevDevicePort I
        GevDeviceDiscoverMaximumPacketSize C
        GevDeviceMaximumPacketSize I
        GevDeviceIsWrongSubnet B
        GevDeviceAutoForceIP C
        GevDeviceForceIP C
        GevDeviceForceIPAddress I
        GevDeviceForceSubnetMask I
        GevDeviceForceGateway I
        DeviceMulticastMonitorMode B
        DeviceEndianessMechanism DeviceEndianessMechanismEnum
        DeviceInstanceId S
        DeviceLocation S
        DeviceCurrentSpeed DeviceCurrentSpeedEnum
        DeviceU3VProtocol B
    """)),
}
SET_NAMES = list(SETS)
MEMBERS = [(cls, *m) for cls, (_, members) in SETS.items() for m in members]
TL_ENUMS = [e for _, (enums, _) in SETS.items() for e in enums]
# The SDK declaration each constructor's docstring ends with, as laid out there.
CTOR_DECL = {
    "TransportLayerSystem": "Quorvan\ne::TransportLayerSystem::TransportLayerSystem(GenApi::INodeMap\n*nodeMapTLDevice) ",
    "TransportLayerInterface": "Quorvan\ne::TransportLayerInterface::TransportLayerInterface(GenApi::INodeMap\n"
                               "*nodeMapTLDevice) ",
    "TransportLayerStream": "Quorvane::TransportLayerStream::TransportLayerStream(GenApi::INodeMap\n*nodeMapTLDevice) ",
    "TransportLayerDevice": "Quorvane::TransportLayerDevice::TransportLayerDevice(GenApi::INodeMap\n*nodeMapTLDevice) ",
}
# The entry of each value of each enumeration, from the SDK's enumeration table.
ENTRIES = {e["name"]: [entry for _, _, entry in e["values"]]
           for e in gen_enums.load(os.path.join(ROOT, "sdk", "share", "enums", "transport_layer.enums"))["enums"]}
# The module constants of each enumeration, in registration order.
CONSTANTS = {
    "TLTypeEnum": ["TLType_GigEVision", "TLType_CameraLink", "TLType_CameraLinkHS", "TLType_CoaXPress",
                   "TLType_USB3Vision", "TLType_Mixed", "TLType_Custom", "NUMTLTYPE"],
    "InterfaceTypeEnum": ["InterfaceType_GigEVision", "InterfaceType_CameraLink", "InterfaceType_CameraLinkHS",
                          "InterfaceType_CoaXPress", "InterfaceType_USB3Vision", "InterfaceType_Custom",
                          "NUMINTERFACETYPE"],
    "POEStatusEnum": ["POEStatus_NotSupported", "POEStatus_PowerOff", "POEStatus_PowerOn", "NUMPOESTATUS"],
    "FilterDriverStatusEnum": ["FilterDriverStatus_NotSupported", "FilterDriverStatus_Disabled",
                               "FilterDriverStatus_Enabled", "NUMFILTERDRIVERSTATUS"],
    "DeviceAccessStatusEnum": ["DeviceAccessStatus_Unknown", "DeviceAccessStatus_ReadWrite",
                               "DeviceAccessStatus_ReadOnly", "DeviceAccessStatus_NoAccess", "DeviceAccessStatus_Busy",
                               "DeviceAccessStatus_OpenReadWrite", "DeviceAccessStatus_OpenReadOnly",
                               "NUMDEVICEACCESSSTATUS"],
    "StreamTypeEnum": ["StreamType_GigEVision", "StreamType_CameraLink", "StreamType_CameraLinkHS",
                       "StreamType_CoaXPress", "StreamType_USB3Vision", "StreamType_Custom", "NUMSTREAMTYPE"],
    "StreamBufferCountModeEnum": ["StreamBufferCountMode_Manual", "StreamBufferCountMode_Auto",
                                  "NUMSTREAMBUFFERCOUNTMODE"],
    "StreamBufferHandlingModeEnum": ["StreamBufferHandlingMode_OldestFirst",
                                     "StreamBufferHandlingMode_OldestFirstOverwrite",
                                     "StreamBufferHandlingMode_NewestOnly", "StreamBufferHandlingMode_NewestFirst",
                                     "NUMSTREAMBUFFERHANDLINGMODE"],
    "DeviceTypeEnum": ["DeviceType_GigEVision", "DeviceType_CameraLink", "DeviceType_CameraLinkHS",
                       "DeviceType_CoaXPress", "DeviceType_USB3Vision", "DeviceType_Custom", "NUMDEVICETYPE"],
    "GevCCPEnum": ["GevCCP_EnumEntry_GevCCP_OpenAccess", "GevCCP_EnumEntry_GevCCP_ExclusiveAccess",
                   "GevCCP_EnumEntry_GevCCP_ControlAccess", "NUMGEVCCP"],
    "GUIXMLLocationEnum": ["GUIXMLLocation_Device", "GUIXMLLocation_Host", "NUMGUIXMLLOCATION"],
    "GenICamXMLLocationEnum": ["GenICamXMLLocation_Device", "GenICamXMLLocation_Host", "NUMGENICAMXMLLOCATION"],
    "DeviceEndianessMechanismEnum": ["DeviceEndianessMechanism_Legacy", "DeviceEndianessMechanism_Standard",
                                     "NUMDEVICEENDIANESSMECHANISM"],
    "DeviceCurrentSpeedEnum": ["DeviceCurrentSpeed_UnknownSpeed", "DeviceCurrentSpeed_LowSpeed",
                               "DeviceCurrentSpeed_FullSpeed", "DeviceCurrentSpeed_HighSpeed",
                               "DeviceCurrentSpeed_SuperSpeed", "NUMDEVICECURRENTSPEED"],
}
# Each type record's readable names in order (enum, bare or qualified enumeration inside).
SPELLING_ORDER = {
    "TLTypeEnum": "enum bare qual", "InterfaceTypeEnum": "bare enum qual", "POEStatusEnum": "enum qual bare",
    "FilterDriverStatusEnum": "enum qual bare", "DeviceAccessStatusEnum": "enum bare qual",
    "StreamTypeEnum": "enum bare qual", "StreamBufferCountModeEnum": "enum bare qual",
    "StreamBufferHandlingModeEnum": "enum qual bare", "DeviceTypeEnum": "enum bare qual",
    "GevCCPEnum": "bare enum qual", "GUIXMLLocationEnum": "enum bare qual", "GenICamXMLLocationEnum": "bare enum qual",
    "DeviceEndianessMechanismEnum": "enum bare qual", "DeviceCurrentSpeedEnum": "enum bare qual",
}
SPELLING = {"bare": "{E}", "qual": "Quorvane::{E}", "enum": "enum Quorvane::{E}"}


def type_string(E):
    return "|".join(f"{GENAPI}IEnumerationT< {SPELLING[k].format(E=E)} > *" for k in SPELLING_ORDER[E].split())


def cls_t(cls):
    return f"Quorvane::{cls} *"


def arg1(name, t):
    return f"in method '{name}', argument 1 of type '{t}'"


# ---------------------------------------------------------------------------
# Fixtures: the registered classes, the sets the simulation's objects hold

@pytest.fixture(scope="session")
def classes(pq, nodes):
    """The proxy layer's classes of the four sets and the 14 enumerations, registered."""
    out = {cls: proxy_class(pq, cls) for cls in SET_NAMES}
    out.update({"IEnumerationT_" + E: proxy_class(pq, "IEnumerationT_" + E) for E in TL_ENUMS})
    for name in KINDS.values():
        out[name] = getattr(nodes, name)
    return out


@pytest.fixture
def owners(pq, system):
    """The system, its first interface and its first camera (not initialised)."""
    return (system, pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0),
            pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0))


@pytest.fixture
def sets(pq, classes, owners):
    """One borrowed set of each class, held by those owners."""
    system, iface, cam = owners
    return {"TransportLayerSystem": pq._SWIG_SysPtr_TLSystem_get(system),
            "TransportLayerInterface": pq._SWIG_IFacePtr_TLInterface_get(iface),
            "TransportLayerStream": pq._SWIG_CamPtr_TLStream_get(cam),
            "TransportLayerDevice": pq._SWIG_CamPtr_TLDevice_get(cam)}


@pytest.fixture
def node_maps(pq, owners):
    """The transport-layer node map behind each of those sets."""
    system, iface, cam = owners
    return {"TransportLayerSystem": pq._SWIG_SysPtr_GetTLNodeMap(system),
            "TransportLayerInterface": pq._SWIG_IFacePtr_GetTLNodeMap(iface),
            "TransportLayerStream": pq._SWIG_CamPtr_GetTLStreamNodeMap(cam),
            "TransportLayerDevice": pq._SWIG_CamPtr_GetTLDeviceNodeMap(cam)}


def get(pq, cls, member, s):
    return getattr(pq, f"{cls}_{member}_get")(s)


def live(hooks, cls):
    return hooks.live(cls)


# ---------------------------------------------------------------------------
# Every function: places, docstrings and texts

def test_the_subsystem_stands_in_the_method_table_in_declaration_order(pq):
    rows = method_rows(pq)
    want = []
    for cls, (enums, members) in SETS.items():
        for E in enums:
            want += [f"IEnumerationT_{E}_{op}" for op in OPS + ("swigregister",)]
        want += ["new_" + cls, "delete_" + cls]
        for name, _, _ in members:
            want += [f"{cls}_{name}_set", f"{cls}_{name}_get"]
        want.append(cls + "_swigregister")
    assert len(want) == 376 and len(MEMBERS) == 140
    start = rows.index("IEnumerationT_TLTypeEnum_SetValue")
    assert rows[start:start + 376] == want
    assert rows[start + 376] == "delete_EventHandler"
    # the device set's block: 85 entries
    assert rows.index("TransportLayerDevice_swigregister") - rows.index("new_TransportLayerDevice") == 84


@pytest.mark.parametrize("cls", SET_NAMES)
def test_constructor_destructor_and_registration_texts(pq, cls):
    new, delete = getattr(pq, "new_" + cls), getattr(pq, "delete_" + cls)
    assert new.__doc__ == (f"\nnew_{cls}(nodeMapTLDevice) -> {cls}\n\nParameters\n----------\n"
                           f"nodeMapTLDevice: Quorvane::GenApi::INodeMap *\n\n\n{CTOR_DECL[cls]}\n")
    assert delete.__doc__ == (f"\ndelete_{cls}(self)\n\nParameters\n----------\nself: {cls_t(cls)}\n\n\n"
                              f"Quorvane::{cls}::~{cls}() \n")
    assert getattr(pq, cls + "_swigregister").__doc__ is None
    for bad in (1, "x", 2.5):
        with pytest.raises(TypeError) as err:
            new(bad)
        assert str(err.value) == arg1("new_" + cls, "Quorvane::GenApi::INodeMap *")
        with pytest.raises(TypeError) as err:
            delete(bad)
        assert str(err.value) == arg1("delete_" + cls, cls_t(cls))
    for args in ((), (None, None)):
        for name, f in (("new_" + cls, new), ("delete_" + cls, delete)):
            with pytest.raises(TypeError) as err:
                f(*args)
            assert str(err.value) == f"{name} expected 1 argument, got {len(args)}"
        with pytest.raises(TypeError) as err:
            getattr(pq, cls + "_swigregister")(*args)
        assert str(err.value) == f"swigregister expected 1 argument, got {len(args)}"
    assert delete(None) is None


@pytest.mark.parametrize("cls,member,node,result", MEMBERS)
def test_every_member_has_its_accessor_pair(pq, classes, sets, cls, member, node, result):
    getter, setter = (getattr(pq, f"{cls}_{member}_{k}") for k in ("get", "set"))
    assert getter.__doc__ == (f"\n{cls}_{member}_get(self) -> {result}\n\nParameters\n----------\n"
                              f"self: {cls_t(cls)}\n\n")
    assert setter.__doc__ == (f"\n{cls}_{member}_set(self, {member})\n\nParameters\n----------\n"
                              f"self: {cls_t(cls)}\n{member}: {node}\n\n")
    s = sets[cls]
    # The getter lends the member's node as a proxy of its class; twice, two proxies of one node.
    a, b = getter(s), getter(s)
    assert type(a) is classes[result] and a.this.own() == 0
    assert a is not b and address(a) == address(b)
    assert pq.INode_GetName(a) == member
    # Any set but its own, a node, None: refused as self.
    other = sets[SET_NAMES[(SET_NAMES.index(cls) + 1) % 4]]
    for bad in (other, a, 7):
        for f, args in ((getter, ()), (setter, (a,))):
            with pytest.raises(TypeError) as err:
                f(bad, *args)
            assert str(err.value) == arg1(f.__name__, cls_t(cls))
    with pytest.raises(ValueError) as err:
        getter(None)
    assert str(err.value) == "invalid null reference " + arg1(getter.__name__, cls_t(cls))
    # The value: a node of the member's type; None is a null reference.
    text = f"in method '{cls}_{member}_set', argument 2 of type '{node}'"
    wrong = get(pq, "TransportLayerDevice", "DeviceLinkSpeed" if result != "IInteger" else "DeviceID",
                sets["TransportLayerDevice"])
    for bad in (wrong, other, 1, "x"):
        with pytest.raises(TypeError) as err:
            setter(s, bad)
        assert str(err.value) == text
    for self in (s, None):
        with pytest.raises(ValueError) as err:
            setter(self, None)
        assert str(err.value) == "invalid null reference " + text
    # A node of the type is taken and nothing changes: the member keeps its node.
    assert setter(s, a) is None and setter(None, a) is None
    assert address(getter(s)) == address(a)
    for args in ((), (s, a, a)):
        with pytest.raises(TypeError) as err:
            setter(*args)
        assert str(err.value) == f"{cls}_{member}_set expected 2 arguments, got {len(args)}"
    with pytest.raises(TypeError) as err:
        getter(s, s)
    assert str(err.value) == f"{cls}_{member}_get expected 1 argument, got 2"


def test_setters_take_any_node_of_the_type_and_keep_theirs(pq, classes, hooks, sets, node_maps):
    dev, iface = sets["TransportLayerDevice"], sets["TransportLayerInterface"]
    own = pq.TransportLayerDevice_DeviceID_get(dev)
    before = pq.IString_GetValue(own)
    other = pq.TransportLayerDevice_DeviceModelName_get(dev)
    assert pq.TransportLayerDevice_DeviceID_set(dev, other) is None
    assert address(pq.TransportLayerDevice_DeviceID_get(dev)) == address(own)
    assert pq.IString_GetValue(own) == before and pq.IString_GetValue(other) != before
    # One typed enumeration class serves the access status of both sets.
    a = pq.TransportLayerDevice_DeviceAccessStatus_get(dev)
    b = pq.TransportLayerInterface_DeviceAccessStatus_get(iface)
    assert type(a) is type(b) is classes["IEnumerationT_DeviceAccessStatusEnum"]
    assert pq.TransportLayerDevice_DeviceAccessStatus_set(dev, b) is None
    assert pq.TransportLayerInterface_DeviceAccessStatus_set(iface, a) is None
    # A typed enumeration value converts only from its own class, never from the untyped node.
    for cls, member, value in (
            ("TransportLayerDevice", "DeviceType", a),
            ("TransportLayerStream", "StreamBufferCountMode",
             pq.TransportLayerStream_StreamBufferHandlingMode_get(sets["TransportLayerStream"])),
            ("TransportLayerStream", "StreamBufferCountMode",
             pq.TransportLayerStream_StreamType_get(sets["TransportLayerStream"])),
            ("TransportLayerStream", "StreamBufferCountMode", hooks.node_as(
                pq.INodeMap_GetNode(node_maps["TransportLayerStream"], "StreamBufferCountMode"), "IEnumeration")),
            ("TransportLayerSystem", "TLType",
             pq.TransportLayerInterface_InterfaceType_get(iface))):
        E = dict((m, n) for m, n, _ in SETS[cls][1])[member]
        with pytest.raises(TypeError) as err:
            getattr(pq, f"{cls}_{member}_set")(sets[cls], value)
        assert str(err.value) == f"in method '{cls}_{member}_set', argument 2 of type '{E}'"
    # System and interface members of one name are separate functions of separate classes.
    with pytest.raises(TypeError):
        pq.TransportLayerSystem_InterfaceID_get(iface)
    with pytest.raises(TypeError):
        pq.TransportLayerInterface_InterfaceID_get(sets["TransportLayerSystem"])


# ---------------------------------------------------------------------------
# Where sets come from and how long they live

def test_sets_of_one_object_are_one_set(pq, classes, system):
    isys = pq._SWIG_SysPtr___deref__(system)
    cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
    obj = pq._SWIG_CamPtr___deref__(cam)
    iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)
    for make in ((lambda: pq.ISystem_TLSystem_get(isys), lambda: pq._SWIG_SysPtr_TLSystem_get(system)),
                 (lambda: pq.ICameraBase_TLStream_get(obj), lambda: pq._SWIG_CamPtr_TLStream_get(cam)),
                 (lambda: pq.ICameraBase_TLDevice_get(obj), lambda: pq._SWIG_CamPtr_TLDevice_get(cam)),
                 (lambda: pq.IInterface_TLInterface_get(pq._SWIG_IFacePtr___deref__(iface)),
                  lambda: pq._SWIG_IFacePtr_TLInterface_get(iface))):
        a, b, c = make[0](), make[0](), make[1]()
        assert type(a) in classes.values() and a.this.own() == 0
        assert a is not b and address(a) == address(b) == address(c)
    # ... and their getters give the same nodes.
    s1, s2 = pq.ICameraBase_TLStream_get(obj), pq._SWIG_CamPtr_TLStream_get(cam)
    assert address(pq.TransportLayerStream_StreamType_get(s1)) == address(pq.TransportLayerStream_StreamType_get(s2))


@pytest.mark.parametrize("cls", SET_NAMES)
def test_new_builds_an_owned_set_over_any_node_map(pq, classes, hooks, node_maps, cls):
    nm = node_maps[cls]
    before = live(hooks, cls)
    made = getattr(pq, "new_" + cls)(nm)
    # A bare owning holder, even with the class registered.
    assert type(made).__name__ == "SwigPyObject" and made.own() is True
    assert repr(made).startswith(f"<Swig Object of type '{cls_t(cls)}' at 0x")
    assert live(hooks, cls) == before + 1
    _, members = SETS[cls]
    for name, _, _ in members:
        n = get(pq, cls, name, made)
        assert pq.INode_GetName(n) == name
        assert address(pq.INode_GetNodeMap(n)) == address(nm)
    assert getattr(pq, "delete_" + cls)(made) is None
    assert live(hooks, cls) == before
    # The holder owns nothing any more: later calls meet the null self.
    with pytest.raises(ValueError):
        get(pq, cls, members[0][0], made)
    assert getattr(pq, "delete_" + cls)(made) is None and live(hooks, cls) == before
    del made
    assert live(hooks, cls) == before
    # An INodeMapDyn converts to its INodeMap; any node map is taken, the sets' members bound where it has them.
    other = getattr(pq, "new_" + cls)(hooks.map_as(node_maps["TransportLayerDevice"], "INodeMapDyn"))
    assert live(hooks, cls) == before + 1
    del other                                                # the bare holder frees the set as it dies
    assert live(hooks, cls) == before


def test_a_null_node_map_is_refused_with_the_sdks_error(pq, hooks):
    for cls in SET_NAMES:
        before = live(hooks, cls)
        with pytest.raises(pq.QuorvaneException) as err:
            getattr(pq, "new_" + cls)(None)
        text = f"A {cls} is made over a node map; none was given."
        assert pq.QuorvaneException.errorcode == QUORVANE_ERR_INVALID_PARAMETER
        assert pq.QuorvaneException.message == text
        assert str(err.value) == f"Quorvane: {text} [{QUORVANE_ERR_INVALID_PARAMETER}]"
        assert live(hooks, cls) == before


def test_delete_frees_only_an_owned_set_and_only_once(pq, classes, hooks, sets, node_maps):
    for cls, s in sets.items():
        before = live(hooks, cls)
        # A set the system, an interface or a camera holds lives inside it: deleting frees nothing.
        assert getattr(pq, "delete_" + cls)(s) is None
        assert live(hooks, cls) == before
        first = SETS[cls][1][0][0]
        assert pq.INode_GetName(get(pq, cls, first, s)) == first
        # A proxy of the class owns its set; it dies once, with or without delete_.
        p = classes[cls].__new__(classes[cls])
        p.this = getattr(pq, "new_" + cls)(node_maps[cls])
        assert live(hooks, cls) == before + 1
        getattr(pq, "delete_" + cls)(p)
        assert live(hooks, cls) == before
        del p
        p = classes[cls].__new__(classes[cls])
        p.this = getattr(pq, "new_" + cls)(node_maps[cls])
        del p
        assert live(hooks, cls) == before


def test_two_threads_deleting_one_set_free_it_once(pq, hooks, node_maps):
    cls = "TransportLayerStream"
    before = live(hooks, cls)
    for _ in range(50):
        made = pq.new_TransportLayerStream(node_maps[cls])
        go = threading.Barrier(3)

        def delete(s):
            go.wait()
            for _ in range(20):
                pq.delete_TransportLayerStream(s)
        threads = [threading.Thread(target=delete, args=(made,)) for _ in range(2)]
        for t in threads:
            t.start()
        go.wait()
        for _ in range(20):
            try:
                pq.TransportLayerStream_StreamID_get(made)
            except ValueError:
                pass
        for t in threads:
            t.join(10)
        assert live(hooks, cls) == before
        del made
        assert live(hooks, cls) == before


def test_a_node_keeps_the_set_it_came_from_alive(pq, classes, hooks, node_maps):
    before = live(hooks, "TransportLayerDevice")
    node = pq.TransportLayerDevice_DeviceType_get(pq.new_TransportLayerDevice(node_maps["TransportLayerDevice"]))
    assert live(hooks, "TransportLayerDevice") == before + 1   # the set's holder died with the call, not the set
    assert pq.IEnumerationT_DeviceTypeEnum_GetValue(node) == pq.DeviceType_Custom
    del node
    assert live(hooks, "TransportLayerDevice") == before


@pytest.mark.parametrize("make,getter", [
    ("new_CameraPtr", "_SWIG_CamPtr_TLDevice_get"), ("new_CameraPtr", "_SWIG_CamPtr_TLStream_get"),
    ("new_InterfacePtr", "_SWIG_IFacePtr_TLInterface_get"), ("new_SystemPtr", "_SWIG_SysPtr_TLSystem_get")])
def test_an_empty_pointer_lends_no_set(pq, dev, make, getter):
    with pytest.raises(pq.QuorvaneException):
        getattr(pq, getter)(getattr(pq, make)())
    assert pq.QuorvaneException.errorcode == QUORVANE_ERR_INVALID_HANDLE


# ---------------------------------------------------------------------------
# Live values against the simulation

def value(pq, cls, member, s):
    """The member's value, read through its node's own interface."""
    n = get(pq, cls, member, s)
    return getattr(pq, type(n).__name__ + "_GetValue")(n)


def test_the_device_sets_report_each_cameras_identity(pq, classes, system):
    cams = pq._SWIG_SysPtr_GetCameras(system)
    assert pq.ICameraList_GetSize(cams) >= 2
    seen = set()
    for i in range(pq.ICameraList_GetSize(cams)):
        cam = pq.ICameraList___getitem__(cams, i)
        model, serial = pq._SWIG_CamPtr_GetUniqueID(cam).rsplit("_", 1)
        for s in (pq._SWIG_CamPtr_TLDevice_get(cam),
                  pq.new_TransportLayerDevice(pq._SWIG_CamPtr_GetTLDeviceNodeMap(cam))):
            v = lambda m: value(pq, "TransportLayerDevice", m, s)  # noqa: E731
            assert (v("DeviceSerialNumber"), v("DeviceModelName"), v("DeviceID")) == (serial, model, f"{model}_{serial}")
            assert v("DeviceVendorName") == "Quorvane" and v("DeviceInstanceId") == f"{model}_{serial}"
            assert v("GevDeviceMACAddress") == 0x02005A000000 | (int(serial) & 0xFFFFFF)
            assert v("DeviceLinkSpeed") == 5000
            assert v("DeviceCurrentSpeed") == pq.DeviceCurrentSpeed_SuperSpeed
            assert v("DeviceType") == pq.DeviceType_Custom
        seen.add(serial)
    assert len(seen) == pq.ICameraList_GetSize(cams)


def test_the_stream_set_counts_the_frames(pq, tm, classes, camera):
    stream = pq._SWIG_CamPtr_TLStream_get(camera)
    features = pq._SWIG_CamPtr_GetNodeMap(camera)
    mode = pq.TransportLayerStream_StreamBufferHandlingMode_get(stream)
    pq.IEnumerationT_StreamBufferHandlingModeEnum_SetValue(mode, pq.StreamBufferHandlingMode_OldestFirst)
    v = lambda m: value(pq, "TransportLayerStream", m, stream)  # noqa: E731
    for n in (3, 5):
        tm.set_feature(features, "AcquisitionMode", "MultiFrame")
        tm.set_feature(features, "AcquisitionFrameCount", str(n))
        pq._SWIG_CamPtr_BeginAcquisition(camera)
        assert v("StreamIsGrabbing") is True
        for _ in range(n):
            pq._SWIG_CamPtr_GetNextImage(camera, 5000)
        pq._SWIG_CamPtr_EndAcquisition(camera)
        assert (v("StreamStartedFrameCount"), v("StreamDeliveredFrameCount"), v("StreamLostFrameCount")) == (n, n, 0)
        assert v("StreamIsGrabbing") is False
        assert v("StreamBufferCountResult") == v("StreamBufferCountManual") == 10
    tm.set_feature(features, "AcquisitionMode", "Continuous")


def test_the_device_set_shows_whether_the_camera_is_open(pq, classes, system):
    cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 1)
    status = pq.TransportLayerDevice_DeviceAccessStatus_get(pq._SWIG_CamPtr_TLDevice_get(cam))
    assert pq.IEnumerationT_DeviceAccessStatusEnum_GetValue(status) == pq.DeviceAccessStatus_ReadWrite
    pq._SWIG_CamPtr_Init(cam)
    try:
        assert pq.IEnumerationT_DeviceAccessStatusEnum___call__(status) == pq.DeviceAccessStatus_OpenReadWrite
    finally:
        pq._SWIG_CamPtr_DeInit(cam)
    assert pq.IEnumerationT_DeviceAccessStatusEnum_GetValue(status) == pq.DeviceAccessStatus_ReadWrite


def test_the_interface_set_lists_its_devices(pq, classes, sim, system):
    iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)
    s = pq._SWIG_IFacePtr_TLInterface_get(iface)
    v = lambda m: value(pq, "TransportLayerInterface", m, s)  # noqa: E731
    selector = pq.TransportLayerInterface_DeviceSelector_get(s)
    extra = sim.add_camera(b"QV-890C", 0)
    try:
        pq.ICommand_Execute(pq.TransportLayerInterface_DeviceUpdateList_get(s))
        cams = pq._SWIG_IFacePtr_GetCameras(iface, False)
        ids = [pq._SWIG_CamPtr_GetUniqueID(pq.ICameraList___getitem__(cams, i)) for i in range(pq.ICameraList_GetSize(cams))]
        assert f"QV-890C_{extra}" in ids
        assert v("DeviceCount") == len(ids) and pq.IInteger_GetMax(selector) == len(ids) - 1
        listed = []
        for i in range(len(ids)):
            pq.IInteger_SetValue(selector, i)
            listed.append(f"{v('DeviceModelName')}_{v('DeviceSerialNumber')}")
            assert v("DeviceID") == listed[-1] and v("DeviceVendorName") == "Quorvane"
            assert v("GevDeviceIPAddress") >> 16 == (169 << 8) | 254
            assert v("DeviceAccessStatus") == pq.DeviceAccessStatus_ReadWrite
        assert listed == ids
        with pytest.raises(pq.QuorvaneException):
            pq.IInteger_SetValue(selector, len(ids))
    finally:
        pq.IInteger_SetValue(selector, 0)
        sim.remove_camera(extra)
        sim.flush()
    pq.ICommand_Execute(pq.TransportLayerInterface_DeviceUpdateList_get(s))
    assert v("DeviceCount") == len(ids) - 1


def test_the_system_set_lists_the_interfaces(pq, classes, system):
    s = pq._SWIG_SysPtr_TLSystem_get(system)
    v = lambda m: value(pq, "TransportLayerSystem", m, s)  # noqa: E731
    assert (v("TLVendorName"), v("TLID"), v("TLType")) == ("Quorvane", "QuorvaneSim", pq.TLType_Custom)
    ifaces = pq._SWIG_SysPtr_GetInterfaces(system)
    n = pq.IInterfaceList_GetSize(ifaces)
    pq.ICommand_Execute(pq.TransportLayerSystem_InterfaceUpdateList_get(s))
    assert pq.IInteger_GetMax(pq.TransportLayerSystem_InterfaceSelector_get(s)) == n - 1
    for i in range(n):
        pq.IInteger_SetValue(pq.TransportLayerSystem_InterfaceSelector_get(s), i)
        own = pq._SWIG_IFacePtr_TLInterface_get(pq.IInterfaceList___getitem__(ifaces, i))
        assert v("InterfaceID") == value(pq, "TransportLayerInterface", "InterfaceID", own) == f"QVIF{i}"
        assert v("GevInterfaceMACAddress") == value(pq, "TransportLayerInterface", "GevInterfaceMACAddress", own)
        assert v("GevInterfaceDefaultIPAddress") == (169 << 24) | (254 << 16) | (i << 8) | 1
    pq.IInteger_SetValue(pq.TransportLayerSystem_InterfaceSelector_get(s), 0)


# ---------------------------------------------------------------------------
# The 14 typed enumeration classes: the family's texts, dispatch and round trips

def fn(pq, E, op):
    return getattr(pq, f"IEnumerationT_{E}_{op}")


@pytest.mark.parametrize("E", TL_ENUMS)
def test_every_enumeration_has_its_docstrings_texts_type_names_and_constants(pq, tm, classes, E):
    check_family_texts(pq, E)
    assert [getattr(pq, c) for c in CONSTANTS[E]] == list(range(len(CONSTANTS[E])))
    assert len(ENTRIES[E]) == len(CONSTANTS[E]) - 1
    # The holder shows the last of its record's names.
    h = tm.holder_at(getattr(tm, "typed_enum_" + E)(None), node_t(E))
    assert type(h) is classes["IEnumerationT_" + E]
    last = type_string(E).split("|")[-1]
    assert repr(h.this).startswith(f"<Swig Object of type '{last}' at 0x")
    tm.release_typed_enums()


def test_constants_of_the_transport_layer_and_the_camera_live_side_by_side(pq):
    assert (pq.NUMDEVICETYPE, pq.NUM_DEVICETYPE, pq.NUMGEVCCP, pq.NUM_GEVCCP) == (6, 4, 3, 3)
    assert (pq.TLType_Custom, pq.NUMTLTYPE, pq.InterfaceType_Custom, pq.NUMINTERFACETYPE) == (6, 7, 5, 6)
    assert (pq.NUMPOESTATUS, pq.NUMFILTERDRIVERSTATUS, pq.NUMDEVICEACCESSSTATUS) == (3, 3, 7)


def test_type_records_give_their_names_in_order(tm, classes):
    """The registration-free way to see a record's type string: the holder of
    a class without registration in a fresh interpreter shows only the last,
    so the order is read from the generated type table."""
    text = open(os.path.join(BUILD, "gen", "types_gen.cpp"), encoding="utf-8").read()
    for E in TL_ENUMS:
        rec = f"_p_Quorvane__GenApi__IEnumerationTT_Quorvane__{E}_t"
        line = next(line for line in text.splitlines() if line.startswith(f"static swig_type_info _swigt_{rec} "))
        assert f'"{rec}", "{type_string(E)}"' in line, E


@pytest.mark.parametrize("E", ["DeviceTypeEnum", "GevCCPEnum", "DeviceAccessStatusEnum", "POEStatusEnum",
                               "StreamBufferHandlingModeEnum", "TLTypeEnum"])
def test_dispatch_passes_each_form_its_arguments(pq, tm, classes, hooks, E):
    xml = description(TL_ENUMS, ENTRIES, lambda E: E[:-len("Enum")])
    node = tm.holder_at(getattr(tm, "typed_enum_" + E)(hooks.new_node_map(xml)), node_t(E))
    tm.typed_enum_calls()
    try:
        check_dispatch(pq, tm, E, node, ENTRIES[E])
    finally:
        tm.release_typed_enums()


def test_a_node_of_one_enumeration_is_refused_by_anothers_functions(pq, tm, classes, sets):
    poe = pq.TransportLayerInterface_POEStatus_get(sets["TransportLayerInterface"])
    with pytest.raises(NotImplementedError) as err:
        pq.IEnumerationT_FilterDriverStatusEnum_SetValue(poe, 0)
    assert str(err.value) == overload_text("IEnumerationT_FilterDriverStatusEnum_SetValue",
                                           *prototypes("FilterDriverStatusEnum", "SetValue"))
    with pytest.raises(TypeError) as err:
        pq.IEnumerationT_FilterDriverStatusEnum___call__(poe)
    assert str(err.value) == arg1("IEnumerationT_FilterDriverStatusEnum___call__", node_t("FilterDriverStatusEnum"))
    # The camera's enumeration of the same prefix is another class, both ways.
    ccp = pq.TransportLayerDevice_GevCCP_get(sets["TransportLayerDevice"])
    camera_ccp = tm.holder_at(tm.typed_enum_GevCCPEnums(None), node_t("GevCCPEnums"))
    try:
        with pytest.raises(NotImplementedError):
            pq.IEnumerationT_GevCCPEnums_GetValue(ccp)
        with pytest.raises(NotImplementedError):
            pq.IEnumerationT_GevCCPEnum_GetValue(camera_ccp)
    finally:
        tm.release_typed_enums()
    # A typed node serves as its node interfaces.
    assert pq.INode_GetName(ccp) == "GevCCP"
    assert pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(ccp)) == "ExclusiveAccess"


# (set, member, enumeration) for every enumeration member of the four sets
ENUM_MEMBERS = [(cls, m, node.split("Quorvane::")[-1].split(" ")[0]) for cls, m, node, _ in MEMBERS
                if "IEnumerationT" in node]


@pytest.mark.parametrize("cls,member,E", ENUM_MEMBERS)
def test_round_trips_through_the_sets_members(pq, classes, hooks, sets, node_maps, cls, member, E):
    node = get(pq, cls, member, sets[cls])
    plain = hooks.node_as(pq.INodeMap_GetNode(node_maps[cls], member), "IEnumeration")
    entries = ENTRIES[E]

    def symbolic():
        return pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(plain))

    current = entries.index(symbolic())
    assert fn(pq, E, "GetValue")(node) == fn(pq, E, "__call__")(node) == current
    assert pq.IEnumEntry_GetSymbolic(fn(pq, E, "GetCurrentEntry")(node, True, True)) == entries[current]
    for i, name in enumerate(entries):
        assert pq.IEnumEntry_GetSymbolic(fn(pq, E, "GetEntry")(node, i)) == name
    assert fn(pq, E, "GetEntry")(node, len(entries)) is None
    assert fn(pq, E, "GetEntry")(node, 2**40) is None
    if pq.IBase_GetAccessMode(plain) != 4:           # read-only: refused, unchanged
        with pytest.raises(pq.QuorvaneException):
            fn(pq, E, "SetValue")(node, current)
        assert pq.QuorvaneException.errorcode == GENICAM_ERR_ACCESS
        assert symbolic() == entries[current]
        return
    try:
        for i, name in enumerate(entries):
            assert fn(pq, E, "SetValue")(node, i) is None
            assert symbolic() == name and fn(pq, E, "GetValue")(node, True) == i
        with pytest.raises(pq.QuorvaneException):
            fn(pq, E, "SetValue")(node, len(entries), False)
    finally:
        fn(pq, E, "SetValue")(node, current)


# ---------------------------------------------------------------------------
# In a fresh interpreter: registration, and sets outliving the Python objects they came from

REGISTRATION = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _PyQuor as pq
system = pq.System_GetInstance()
cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
early = pq._SWIG_CamPtr_TLDevice_get(cam)
print(type(early).__name__, repr(early).split(" at ")[0])
print(type(pq.TransportLayerSystem_TLType_get(pq._SWIG_SysPtr_TLSystem_get(system))).__name__)
for args in ((), (object, object)):
    try:
        pq.TransportLayerDevice_swigregister(*args)
    except TypeError as e:
        print(e)
Device = type("TransportLayerDevice", (), {"__swig_destroy__": pq.delete_TransportLayerDevice})
TLType = type("IEnumerationT_TLTypeEnum", (), {})
print(pq.TransportLayerDevice_swigregister(Device), pq.IEnumerationT_TLTypeEnum_swigregister(TLType))
print(type(pq._SWIG_CamPtr_TLDevice_get(cam)) is Device, type(early).__name__)
print(type(pq.TransportLayerSystem_TLType_get(pq._SWIG_SysPtr_TLSystem_get(system))) is TLType)
print(type(pq.new_TransportLayerDevice(pq._SWIG_CamPtr_GetTLDeviceNodeMap(cam))).__name__)
"""


def test_registration_gives_later_sets_their_class():
    out = subprocess.run([sys.executable, "-c", REGISTRATION, BUILD], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    lines = [x for x in out.stdout.splitlines() if "memory leak" not in x]
    assert lines == ["SwigPyObject <Swig Object of type 'Quorvane::TransportLayerDevice *'", "SwigPyObject",
                     "swigregister expected 1 argument, got 0", "swigregister expected 1 argument, got 2",
                     "None None", "True SwigPyObject", "True", "SwigPyObject"]


OUTLIVING = r"""
import ctypes, os, sys
sys.path.insert(0, sys.argv[1]); sys.path.insert(0, sys.argv[2])
import _PyQuor as pq
from helpers import DeviceClasses
DeviceClasses(pq)                                   # owned results are freed with their proxies
lib = ctypes.CDLL(os.path.join(sys.argv[1], "lib", "libQuorvane.so.2"))
lib.quorvane_sim_add_camera.restype = ctypes.c_int64
lib.quorvane_sim_add_camera.argtypes = [ctypes.c_char_p, ctypes.c_uint]
lib.quorvane_sim_remove_camera.argtypes = [ctypes.c_uint64]
lib.quorvane_sim_live_objects.restype = ctypes.c_int64
live = lambda: lib.quorvane_sim_live_objects(b"TransportLayerDevice")
system = pq.System_GetInstance()
before = live()
serial = lib.quorvane_sim_add_camera(b"QV-250M", 0)
cams = pq._SWIG_SysPtr_GetCameras(system)
cam = next(c for c in (pq.ICameraList___getitem__(cams, i) for i in range(pq.ICameraList_GetSize(cams)))
           if pq._SWIG_CamPtr_GetUniqueID(c).endswith(str(serial)))
device = pq._SWIG_CamPtr_TLDevice_get(cam)
stream = pq.ICameraBase_TLStream_get(pq._SWIG_CamPtr___deref__(cam))
node = pq.TransportLayerDevice_DeviceSerialNumber_get(device)
del cams, cam
lib.quorvane_sim_remove_camera(serial)
lib.quorvane_sim_flush_events()
pq._SWIG_SysPtr_UpdateCameras(system)
print(pq.IString_GetValue(node) == str(serial), pq.TransportLayerStream_StreamID_get(stream) is not None)
print(live() == before + 1)
del device, node, stream
print(live() == before)
"""


def test_sets_keep_the_camera_they_live_in():
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", OUTLIVING, BUILD, here], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert [x for x in out.stdout.splitlines() if "memory leak" not in x] == ["True True", "True", "True"]
