"""The concrete node classes on real nodes of the stand-in: a node map loaded
from a description in the schema's style, its registers read through a memory
port holding real register contents. Each class's functions in their places
with their docstrings; each member on nodes of its class (and of the classes
that convert to it); the overload dispatch and its prototypes; references
and handles on the caller's own node objects; deletion of borrowed nodes."""
import gc
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

from helpers import BUILD, GENAPI, SCHEMA_11, address, camera_xml, check_doc, gcs, method_rows, overload_text
from scenarios import LEAK



def put(tm, port, at, data):
    tm.TestPort_put(port, at, np.frombuffer(bytes(data), np.uint8))


def control_word(offset_x, offset_y, reverse, black):
    return offset_x | offset_y << 12 | reverse << 24 | (black & 0x7F) << 25


def fill(tm, port):
    """The register contents of the schema-style camera (layout of genapi_schema_tests.cpp)."""
    put(tm, port, 0x0000, struct.pack(">II", 2048, 1536))                 # SensorWidth, SensorHeight
    put(tm, port, 0x0020, b"Area scan camera")                            # DeviceModelDescription
    put(tm, port, 0x0048, b"SchemaCam 11")                                # DeviceModelName
    put(tm, port, 0x0060, struct.pack(">ii", 400, -16))                   # temperatures: 25 C, -1 C
    put(tm, port, 0x0070, struct.pack(">I", 0xC0A8012A))                  # 192.168.1.42
    put(tm, port, 0x0100, struct.pack(">III", 640, 480, 0x01080001))     # Width, Height, PixelFormat
    put(tm, port, 0x010C, struct.pack(">I", 0xABCDEF05))                  # TestPattern: the low nibble
    put(tm, port, 0x0124, struct.pack("<I", 1))                           # TriggerMode of FrameStart: On
    put(tm, port, 0x0130, struct.pack("<I", 500))                         # ExposureTimeRaw
    put(tm, port, 0x0140, struct.pack(">d", 6.5))                         # Gain
    put(tm, port, 0x0200, struct.pack("<I", control_word(32, 16, 1, -3)))
    put(tm, port, 0x0400, b"camera-one")                                  # DeviceUserID
    for i in range(4):
        put(tm, port, 0x0500 + 4 * i, struct.pack("<I", 10 * i + 1))     # LUTValue
        put(tm, port, 0x0520 + 8 * i, bytes([0x11 * (i + 1)] * 8))       # LUTBlock
    put(tm, port, 0x0610, bytes([0xDE, 0xAD, 0xBE, 0xEF]))                # UserData


@pytest.fixture
def cam(pq, tm, nodes, classes):
    """The schema-style camera: (node map, port, node(name, cls) -> a holder of that class)."""
    m = classes.NodeMap()
    pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, SCHEMA_11))
    port = classes.TestPort(0x1000)
    fill(tm, port)
    assert tm.connect_port(pq.NodeMap__Ptr_get(m), port, "Device") is True

    def node(name, cls="Node"):
        n = pq.NodeMap_GetNode(m, name)
        assert n is not None, name
        held = getattr(tm, "node_as_" + cls)(n)
        assert held is not None, (name, cls)
        return held
    node.map, node.port = m, port
    return node


def get(tm, port, at, n):
    return bytes(tm.TestPort_get(port, at, n))


# ---------------------------------------------------------------------------
# Rows

ROWS = {
    "Node": ["GetName", "GetNameSpace", "GetVisibility", "InvalidateNode", "IsCachable", "IsAccessModeCacheable",
             "GetCachingMode", "GetPollingTime", "GetToolTip", "GetDescription", "GetDisplayName", "GetDeviceName",
             "GetChildren", "GetParents", "RegisterCallback", "DeregisterCallback", "GetNodeMap", "GetEventID",
             "IsStreamable", "GetPropertyNames", "GetProperty", "ImposeAccessMode", "ImposeVisibility", "GetAlias",
             "GetCastAlias", "GetDocuURL", "IsDeprecated", "GetPrincipalInterfaceType", "IsFeature", "GetAccessMode",
             "IsSelector", "SetNodeHandle", "GetNodeHandle", "GetSelectedFeatures", "GetSelectingFeatures",
             "SetReference", "SetNodeMap", "__eq__", "__ne__"],
    "ValueNode": ["GetNode", "ToString", "FromString", "IsValueCacheValid", "SetReference"],
    "BooleanNode": ["SetValue", "GetValue", "SetReference"],
    "FloatNode": ["SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "HasInc", "GetIncMode", "GetInc",
                  "GetListOfValidValues", "GetRepresentation", "GetUnit", "GetDisplayNotation", "GetDisplayPrecision",
                  "GetIntAlias", "GetEnumAlias", "ImposeMin", "ImposeMax", "SetReference"],
    "IntegerNode": ["SetValue", "GetValue", "__call__", "__ref__", "GetMin", "GetMax", "GetIncMode", "GetInc",
                    "GetListOfValidValues", "GetRepresentation", "GetUnit", "GetFloatAlias", "ImposeMin", "ImposeMax",
                    "SetReference"],
    "RegisterNode": ["Set", "Get", "GetLength", "GetAddress", "SetReference"],
    "IntRegNode": ["SetReference"], "FloatRegNode": ["SetReference"], "StringRegNode": ["SetReference"],
    "EnumNode": ["GetSymbolics", "GetEntries", "SetIntValue", "__ref__", "GetIntValue", "GetEntryByName", "GetEntry",
                 "GetCurrentEntry", "SetReference"],
    "EnumEntryNode": ["GetValue", "GetSymbolic", "GetNumericValue", "IsSelfClearing", "SetReference"],
    "StringNode": ["SetValue", "GetValue", "__call__", "__ref__", "GetMaxLength", "SetReference"],
    "CommandNode": ["Execute", "__call__", "IsDone", "SetReference"],
    "CategoryNode": ["GetFeatures", "SetReference"],
}


def block_rows(cls):
    return ["delete_" + cls] + [f"{cls}_{m}" for m in ROWS[cls]] + [cls + "_swigregister"]


def test_every_class_in_its_place(pq):
    rows = method_rows(pq)
    first = ["Node", "ValueNode", "BooleanNode", "FloatNode", "IntegerNode", "RegisterNode", "IntRegNode",
             "FloatRegNode", "StringRegNode"]
    at = rows.index("delete_Node")
    assert rows[at - 1] == "DeregisterNodeCallback"
    expected = sum((block_rows(c) for c in first), [])
    assert rows[at:at + len(expected)] == expected and rows[at + len(expected)] == "new_NodeMap"
    second = ["EnumNode", "EnumEntryNode", "StringNode", "CommandNode", "CategoryNode"]
    at = rows.index("delete_EnumNode")
    assert rows[at - 1] == "__lshift__"
    expected = sum((block_rows(c) for c in second), [])
    assert rows[at:at + len(expected)] == expected
    assert [len(block_rows(c)) for c in first + second] == [41, 7, 5, 21, 17, 7, 3, 3, 3, 11, 7, 8, 6, 4]


def self_type(cls, member):
    """The self type a member declares (const where the SDK declares the method const)."""
    const = {"Node": {"GetName", "GetNameSpace", "GetVisibility", "IsCachable", "IsAccessModeCacheable",
                      "GetCachingMode", "GetPollingTime", "GetToolTip", "GetDescription", "GetDisplayName",
                      "GetDeviceName", "GetChildren", "GetParents", "GetNodeMap", "GetEventID", "IsStreamable",
                      "GetPropertyNames", "GetAlias", "GetCastAlias", "GetDocuURL", "IsDeprecated",
                      "GetPrincipalInterfaceType", "IsFeature", "GetAccessMode", "IsSelector", "GetNodeHandle",
                      "GetSelectedFeatures", "GetSelectingFeatures", "__eq__", "__ne__"},
             "ValueNode": {"IsValueCacheValid"}, "BooleanNode": {"GetValue"},
             "FloatNode": {"GetUnit", "GetDisplayNotation", "GetDisplayPrecision"},
             "EnumEntryNode": {"GetSymbolic"}, "CategoryNode": {"GetFeatures"}}
    return f"{GENAPI}{cls}{' const' if member in const.get(cls, ()) else ''} *"


ALL_MEMBERS = [(cls, m) for cls, members in ROWS.items() for m in members]


@pytest.mark.parametrize("cls,member", ALL_MEMBERS, ids=[f"{c}_{m}" for c, m in ALL_MEMBERS])
def test_self_types_and_sdk_texts(pq, cls, member):
    doc = getattr(pq, f"{cls}_{member}").__doc__
    assert f"\nself: {self_type(cls, member)}\n" in doc
    has_text = "\n\n\n\n" in doc
    assert has_text == (member not in ("__call__", "__ref__"))
    if has_text:
        decl = doc.split("\n\n\n\n")[1].splitlines()[0]
        assert f"{GENAPI}{cls}::" in decl and decl.endswith(" const") == (" const *" in self_type(cls, member))


DOCS = [
    ("Node_GetName", ["GetName(FullQualified=False) -> gcstring", "Node_GetName(self) -> gcstring"],
     ["self: " + GENAPI + "Node const *"]),
    ("Node_GetChildren", ["GetChildren(LinkType)", "Node_GetChildren(self)"], ["self: " + GENAPI + "Node const *"]),
    ("Node_RegisterCallback", ["Node_RegisterCallback(self, pCallback) -> Quorvane::GenApi::CallbackHandleType"],
     ["self: " + GENAPI + "Node *", "pCallback: Quorvane::GenApi::CNodeCallback *"]),
    ("Node_DeregisterCallback", ["Node_DeregisterCallback(self, hCallback) -> bool"],
     ["self: " + GENAPI + "Node *", "hCallback: Quorvane::GenApi::CallbackHandleType"]),
    ("Node_GetProperty", ["Node_GetProperty(self, PropertyName, ValueStr, AttributeStr) -> bool"],
     ["self: " + GENAPI + "Node *", "PropertyName: Quorvane::GenICam::gcstring const &",
      "ValueStr: Quorvane::GenICam::gcstring &", "AttributeStr: Quorvane::GenICam::gcstring &"]),
    ("Node_ImposeAccessMode", ["Node_ImposeAccessMode(self, ImposedAccessMode)"],
     ["self: " + GENAPI + "Node *", "ImposedAccessMode: enum Quorvane::GenApi::EAccessMode"]),
    ("Node_SetNodeHandle", ["Node_SetNodeHandle(self, pNodeHandle)"],
     ["self: " + GENAPI + "Node *", "pNodeHandle: std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >"]),
    ("Node_GetNodeHandle", ["Node_GetNodeHandle(self) -> std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >"],
     ["self: " + GENAPI + "Node const *"]),
    ("Node_GetSelectedFeatures", ["Node_GetSelectedFeatures(self)"], ["self: " + GENAPI + "Node const *"]),
    ("Node_SetReference", ["SetReference(pBase)", "Node_SetReference(self, pBase)"],
     ["self: " + GENAPI + "Node *", "pBase: " + GENAPI + "ISelector *"]),
    ("Node_SetNodeMap", ["Node_SetNodeMap(self, pNodeMap)"],
     ["self: " + GENAPI + "Node *", "pNodeMap: " + GENAPI + "INodeMap *"]),
    ("Node___eq__", ["Node___eq__(self, nullPtr) -> bool"], ["self: " + GENAPI + "Node const *", "nullPtr: int"]),
    ("Node_GetNodeMap", ["Node_GetNodeMap(self) -> INodeMap"], ["self: " + GENAPI + "Node const *"]),
    ("Node_GetAlias", ["Node_GetAlias(self) -> INode"], ["self: " + GENAPI + "Node const *"]),
    ("ValueNode_ToString", ["ToString(Verify=False, IgnoreCache=False) -> gcstring", "ToString(Verify=False) -> gcstring",
                            "ValueNode_ToString(self) -> gcstring"], ["self: " + GENAPI + "ValueNode *"]),
    ("ValueNode_FromString", ["FromString(ValueStr, Verify=True)", "ValueNode_FromString(self, ValueStr)"],
     ["self: " + GENAPI + "ValueNode *", "ValueStr: Quorvane::GenICam::gcstring const &"]),
    ("ValueNode_GetNode", ["ValueNode_GetNode(self) -> INode"], ["self: " + GENAPI + "ValueNode *"]),
    ("ValueNode_SetReference", ["ValueNode_SetReference(self, pBase)"],
     ["self: " + GENAPI + "ValueNode *", "pBase: " + GENAPI + "INode *"]),
    ("BooleanNode_SetValue", ["SetValue(Value, Verify=True)", "BooleanNode_SetValue(self, Value)"],
     ["self: " + GENAPI + "BooleanNode *", "Value: bool"]),
    ("FloatNode_GetListOfValidValues", ["GetListOfValidValues(bounded=True) -> double_autovector_t",
                                        "FloatNode_GetListOfValidValues(self) -> double_autovector_t"],
     ["self: " + GENAPI + "FloatNode *"]),
    ("FloatNode_GetIntAlias", ["FloatNode_GetIntAlias(self) -> IInteger"], ["self: " + GENAPI + "FloatNode *"]),
    ("FloatNode_GetEnumAlias", ["FloatNode_GetEnumAlias(self) -> IEnumeration"], ["self: " + GENAPI + "FloatNode *"]),
    ("IntegerNode_GetFloatAlias", ["IntegerNode_GetFloatAlias(self) -> IFloat"], ["self: " + GENAPI + "IntegerNode *"]),
    ("IntegerNode_ImposeMin", ["IntegerNode_ImposeMin(self, Value)"],
     ["self: " + GENAPI + "IntegerNode *", "Value: int64_t"]),
    ("FloatNode___ref__", ["FloatNode___ref__(self) -> double"], ["self: " + GENAPI + "FloatNode *"]),
    ("RegisterNode_Set", ["Set(pBuffer, Verify=True)", "RegisterNode_Set(self, pBuffer)"],
     ["self: " + GENAPI + "RegisterNode *", "pBuffer: uint8_t const *"]),
    ("RegisterNode_Get", ["Get(pBuffer, Verify=False, IgnoreCache=False)", "Get(pBuffer, Verify=False)",
                          "RegisterNode_Get(self, pBuffer)"], ["self: " + GENAPI + "RegisterNode *", "pBuffer: uint8_t *"]),
    ("EnumNode_GetSymbolics", ["EnumNode_GetSymbolics(self, Symbolics)"],
     ["self: " + GENAPI + "EnumNode *", "Symbolics: Quorvane::GenApi::StringList_t &"]),
    ("EnumNode_GetEntry", ["EnumNode_GetEntry(self, IntValue) -> IEnumEntry"],
     ["self: " + GENAPI + "EnumNode *", "IntValue: int64_t const"]),
    ("EnumNode_GetCurrentEntry", ["GetCurrentEntry(Verify=False, IgnoreCache=False) -> IEnumEntry",
                                  "GetCurrentEntry(Verify=False) -> IEnumEntry", "EnumNode_GetCurrentEntry(self) -> IEnumEntry"],
     ["self: " + GENAPI + "EnumNode *"]),
    ("EnumEntryNode_GetSymbolic", ["EnumEntryNode_GetSymbolic(self) -> gcstring"],
     ["self: " + GENAPI + "EnumEntryNode const *"]),
    ("StringNode_SetValue", ["SetValue(Value, Verify=True)", "StringNode_SetValue(self, Value)"],
     ["self: " + GENAPI + "StringNode *", "Value: Quorvane::GenICam::gcstring const &"]),
    ("CommandNode_Execute", ["Execute(Verify=True)", "CommandNode_Execute(self)"], ["self: " + GENAPI + "CommandNode *"]),
    ("CommandNode___call__", ["CommandNode___call__(self)"], ["self: " + GENAPI + "CommandNode *"]),
    ("CategoryNode_GetFeatures", ["CategoryNode_GetFeatures(self)"], ["self: " + GENAPI + "CategoryNode const *"]),
    ("delete_Node", ["delete_Node(self)"], ["self: " + GENAPI + "Node *"]),
    ("delete_StringRegNode", ["delete_StringRegNode(self)"], ["self: " + GENAPI + "StringRegNode *"]),
]


@pytest.mark.parametrize("name,sigs,params", DOCS, ids=[d[0] for d in DOCS])
def test_docstrings(pq, name, sigs, params):
    check_doc(getattr(pq, name).__doc__, sigs, params, sdk_text=not name.endswith(("__ref__", "__call__")))


@pytest.mark.parametrize("name,decl,text", [
    ("delete_ValueNode", GENAPI + "ValueNode::~ValueNode()", "Destructor"),
    ("delete_FloatNode", "virtual " + GENAPI + "FloatNode::~FloatNode()", "Destructor"),
    ("delete_RegisterNode", "virtual " + GENAPI + "RegisterNode::~RegisterNode()", "Destructor"),
    ("FloatNode_GetMin", "virtual double " + GENAPI + "FloatNode::GetMin()", "Get minimum value allowed"),
    ("FloatNode_GetIntAlias", "IInteger * " + GENAPI + "FloatNode::GetIntAlias()", "gets the interface of an alias node."),
    ("FloatNode_SetReference", "virtual void " + GENAPI + "FloatNode::SetReference(INode *pBase)",
     "overload SetReference for Float"),
    ("RegisterNode_SetReference", "virtual void " + GENAPI + "RegisterNode::SetReference(INode *pBase)",
     "overload SetReference for Register"),
    ("IntRegNode_SetReference", "virtual void " + GENAPI + "IntRegNode::SetReference(INode *pBase)",
     "overload SetReference for Value"),
    ("RegisterNode_GetLength", "virtual int64_t " + GENAPI + "RegisterNode::GetLength()",
     "Retrieves the Length of the register [Bytes]"),
    ("EnumNode_GetSymbolics", "virtual void " + GENAPI + "EnumNode::GetSymbolics(StringList_t &Symbolics)",
     "Get list of symbolic Values"),
    ("EnumNode_GetEntryByName", "virtual IEnumEntry * " + GENAPI + "EnumNode::GetEntryByName(const GenICam::gcstring "
     "&Symbolic)", "Get an entry node by name"),
    ("EnumEntryNode_IsSelfClearing", "virtual bool " + GENAPI + "EnumEntryNode::IsSelfClearing()",
     "Indicates if the corresponding EnumEntry is self clearing"),
    ("EnumEntryNode_GetValue", "virtual int64_t " + GENAPI + "EnumEntryNode::GetValue()", "Get numeric enum value"),
])
def test_sdk_texts(pq, name, decl, text):
    assert getattr(pq, name).__doc__.split("\n\n\n\n")[1] == f"{decl}\n\n{text}\n"


def test_register_texts_name_their_buffer_and_length(pq):
    set_text = pq.RegisterNode_Set.__doc__.split("\n\n\n\n")[1]
    assert set_text.startswith("virtual void " + GENAPI + "RegisterNode::Set(const uint8_t *pBuffer, int64_t Length, "
                               "bool Verify=true)\n\nSet the register's contents\n")
    get_text = pq.RegisterNode_Get.__doc__.split("\n\n\n\n")[1]
    assert "Fills a buffer with the register's contents" in get_text
    for note in ("pBuffer:", "Length:", "Verify:", "IgnoreCache:"):
        assert note in get_text


# ---------------------------------------------------------------------------
# Node

def test_node_members_on_real_nodes(pq, nodes, cam):
    width = cam("Width")
    assert type(width).__name__ == "Node" and width.this.own() == 0
    assert pq.Node_GetName(width) == "Width" and pq.Node_GetName(width, True) == "Std::Width"
    assert pq.Node_GetNameSpace(cam("WidthReg")) == pq.Custom and pq.Node_GetNameSpace(width) == pq.Standard
    assert pq.Node_GetVisibility(cam("DeviceReset")) == pq.Guru
    assert (pq.Node_GetToolTip(width), pq.Node_GetDescription(width), pq.Node_GetDisplayName(width)) == (
        "Width of the image", "Width of the image the device sends, in pixels", "Image Width")
    assert pq.Node_GetDeviceName(width) == "Device"
    assert pq.Node_GetEventID(cam("DeviceReset")) == "9001"
    assert pq.Node_GetDocuURL(cam("DeviceInformation")) == "http://example.invalid/docs/DeviceInformation"
    assert pq.Node_IsStreamable(width) is True and pq.Node_IsStreamable(cam("WidthReg")) is False
    assert pq.Node_IsFeature(width) is True and pq.Node_IsFeature(cam("DeviceInformation")) is False
    assert pq.Node_IsDeprecated(width) is False
    assert pq.Node_GetPrincipalInterfaceType(width) == pq.intfIInteger
    assert pq.Node_GetPrincipalInterfaceType(cam("DeviceInformation")) == pq.intfIBase
    assert pq.Node_GetAccessMode(width) == pq.RW and pq.Node_GetAccessMode(cam("SensorWidth")) == pq.RO
    assert pq.Node_IsSelector(cam("TriggerSelector")) is True and pq.Node_IsSelector(width) is False
    temperature = cam("DeviceTemperatureRaw")
    assert pq.Node_GetCachingMode(temperature) == pq.NoCache and pq.Node_IsCachable(temperature) is False
    assert pq.Node_GetCachingMode(cam("HeightReg")) == pq.WriteAround
    assert pq.Node_GetPollingTime(temperature) == 500 and pq.Node_GetPollingTime(width) == -1
    assert pq.Node_IsAccessModeCacheable(width) == pq.No and pq.Node_IsAccessModeCacheable(temperature) == pq.Yes
    assert pq.Node_InvalidateNode(width) is None
    # Relations as lists of borrowed INode or IValue proxies.
    children = pq.Node_GetChildren(width)
    assert [pq.INode_GetName(n) for n in children] == ["TLParamsLocked", "WidthReg", "WidthMax"]
    assert all(type(n).__name__ == "INode" and n.this.own() == 0 for n in children)
    assert [pq.INode_GetName(n) for n in pq.Node_GetChildren(width, pq.ctWritingChildren)] == ["WidthReg"]
    assert [pq.INode_GetName(n) for n in pq.Node_GetChildren(width, True)] == ["TLParamsLocked", "WidthReg", "WidthMax"]
    assert [pq.INode_GetName(n) for n in pq.Node_GetParents(cam("WidthReg"))] == ["Width"]
    assert [pq.INode_GetName(n) for n in pq.Node_GetSelectedFeatures(cam("TriggerSelector"))] == [
        "TriggerMode", "TriggerSoftware"]
    assert all(type(v).__name__ == "IValue" for v in pq.Node_GetSelectedFeatures(cam("TriggerSelector")))
    assert [pq.INode_GetName(n) for n in pq.Node_GetSelectingFeatures(cam("TriggerMode"))] == ["TriggerSelector"]
    assert pq.Node_GetSelectedFeatures(width) == [] and pq.Node_GetSelectingFeatures(width) == []
    assert pq.Node_GetPropertyNames(cam("TriggerSelector")) == ["Value", "pSelected"]
    value, attributes = nodes.gcstring(), nodes.gcstring()
    assert pq.Node_GetProperty(cam("TriggerSelector"), "pSelected", value, attributes) is True
    assert pq.gcstring_c_str(value) == "TriggerMode\tTriggerSoftware"
    assert pq.Node_GetProperty(width, b"Nothing", value, attributes) is False
    # Aliases and the node map.
    assert pq.INode_GetName(pq.Node_GetAlias(cam("Gain"))) == "GainAbs"
    assert pq.Node_GetAlias(width) is None
    assert pq.INode_GetName(pq.Node_GetCastAlias(cam("ExposureTime"))) == "ExposureTimeRaw"
    node_map = pq.Node_GetNodeMap(width)
    assert type(node_map).__name__ == "INodeMap" and address(node_map) == address(pq.NodeMap__Ptr_get(cam.map))


def test_node_changes_and_comparisons(pq, cam):
    height = cam("Height")
    assert pq.Node_ImposeAccessMode(height, pq.RO) is None
    assert pq.Node_GetAccessMode(height) == pq.RO
    assert pq.Node_ImposeVisibility(height, pq.Guru) is None and pq.Node_GetVisibility(height) == pq.Guru
    for bad, exc in ((2**31, OverflowError), (1.0, TypeError), (None, TypeError)):
        with pytest.raises(exc) as e:
            pq.Node_ImposeAccessMode(height, bad)
        assert str(e.value) == "in method 'Node_ImposeAccessMode', argument 2 of type 'Quorvane::GenApi::EAccessMode'"
    with pytest.raises(pq.QuorvaneException):
        pq.Node_ImposeAccessMode(height, 7)                        # the SDK judges the value
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    assert pq.Node___eq__(height, 0) is False and pq.Node___ne__(height, 0) is True
    assert pq.Node___eq__(height, False) is False
    for name in ("Node___eq__", "Node___ne__"):
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, name)(height, 1)
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_LOGICAL
        for bad, exc in ((cam("Width"), TypeError), (2**31, OverflowError), (None, TypeError)):
            with pytest.raises(exc) as e:
                getattr(pq, name)(height, bad)
            assert str(e.value) == f"in method '{name}', argument 2 of type 'int'"
    # Callbacks: only None passes as the SDK's callback object, a handle is any 64-bit int.
    with pytest.raises(pq.QuorvaneException):
        pq.Node_RegisterCallback(height, None)
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    with pytest.raises(TypeError) as e:
        pq.Node_RegisterCallback(height, height)
    assert str(e.value) == "in method 'Node_RegisterCallback', argument 2 of type 'Quorvane::GenApi::CNodeCallback *'"
    assert pq.Node_DeregisterCallback(height, 2**62) is False
    for bad, exc in ((2**63, OverflowError), ("1", TypeError)):
        with pytest.raises(exc) as e:
            pq.Node_DeregisterCallback(height, bad)
        assert str(e.value) == ("in method 'Node_DeregisterCallback', argument 2 of type "
                                "'Quorvane::GenApi::CallbackHandleType'")
    # The node map a node belongs to: its own passes, another is refused, None changes nothing.
    assert pq.Node_SetNodeMap(height, pq.Node_GetNodeMap(height)) is None
    assert pq.Node_SetNodeMap(height, cam.map) is None                # a NodeMap object converts
    assert pq.Node_SetNodeMap(height, None) is None
    with pytest.raises(pq.QuorvaneException):
        pq.Node_SetNodeMap(height, pq.NodeMap__Ptr_get(pq.new_NodeMap()))
    with pytest.raises(TypeError) as e:
        pq.Node_SetNodeMap(height, height)
    assert str(e.value) == "in method 'Node_SetNodeMap', argument 2 of type 'Quorvane::GenApi::INodeMap *'"


def test_references_and_handles_on_the_callers_nodes(pq, tm, hooks, cam):
    free = tm.new_free_IntegerNode()
    assert free.this.own() is True
    with pytest.raises(pq.QuorvaneException):
        pq.IntegerNode_GetValue(free)                             # empty until it refers to a node
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    assert pq.IntegerNode_SetReference(free, pq.NodeMap_GetNode(cam.map, "Width")) is None
    assert pq.IntegerNode_GetValue(free) == 640 and pq.Node_GetName(free) == "Width"   # through the cast to Node
    assert pq.IntegerNode_SetReference(free, cam("Gain", "FloatNode")) is None          # not an integer: empty again
    with pytest.raises(pq.QuorvaneException):
        pq.IntegerNode_GetValue(free)
    assert pq.IntegerNode_SetReference(free, None) is None
    with pytest.raises(TypeError) as e:
        pq.IntegerNode_SetReference(free, 5)
    assert str(e.value) == "in method 'IntegerNode_SetReference', argument 2 of type 'Quorvane::GenApi::INode *'"
    # Node_SetReference: nodes take the INode form, a selector alone the ISelector form.
    node = tm.new_free_Node()
    assert pq.Node_SetReference(node, cam("Height")) is None and pq.Node_GetName(node) == "Height"
    selector = hooks.node_as(pq.NodeMap_GetNode(cam.map, "TriggerSelector"), "ISelector")
    assert pq.Node_SetReference(node, selector) is None and pq.Node_GetName(node) == "TriggerSelector"
    assert pq.Node_SetReference(node, None) is None
    with pytest.raises(NotImplementedError) as e:
        pq.Node_SetReference(node, 5)
    assert str(e.value) == overload_text("Node_SetReference", GENAPI + "Node::SetReference(Quorvane::GenApi::INode *)",
                                         GENAPI + "Node::SetReference(Quorvane::GenApi::ISelector *)")
    # A node of a node map refers to its own node only.
    with pytest.raises(pq.QuorvaneException):
        pq.Node_SetReference(cam("Height"), cam("Width"))
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    # Handles: copies of the implementation's shared pointer, freed with their holders.
    live = hooks.live("NodeImpl")
    h1, h2 = pq.Node_GetNodeHandle(cam("Width")), pq.Node_GetNodeHandle(cam("Width"))
    assert type(h1).__name__ == "SwigPyObject" and h1.own() is True and h1 is not h2 and int(h1) != int(h2)
    assert "std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >" in repr(h1)
    other = tm.new_free_IntegerNode()
    assert pq.Node_SetNodeHandle(other, h1) is None and pq.IntegerNode_GetValue(other) == 640
    assert pq.Node_SetNodeHandle(free, h2) is None and pq.IntegerNode_GetValue(free) == 640   # h1 still usable
    with pytest.raises(ValueError) as e:
        pq.Node_SetNodeHandle(other, None)
    assert str(e.value) == ("invalid null reference in method 'Node_SetNodeHandle', argument 2 of type "
                            "'std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >'")
    with pytest.raises(TypeError) as e:
        pq.Node_SetNodeHandle(other, cam("Width"))
    assert str(e.value) == ("in method 'Node_SetNodeHandle', argument 2 of type "
                            "'std::shared_ptr< Quorvane::GenApi::Node::NodeImpl >'")
    with pytest.raises(pq.QuorvaneException):
        pq.Node_SetNodeHandle(tm.new_free_FloatNode(), h1)            # a float node takes no integer's handle
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    assert hooks.live("NodeImpl") == live


def test_a_handle_keeps_its_implementation_and_is_freed_with_its_holder(pq, tm, hooks, loaded, capfd):
    gc.collect()
    live = hooks.live("NodeImpl")
    m = loaded()
    count = pq.NodeMap_GetNumNodes(m)
    handle = pq.Node_GetNodeHandle(tm.node_as_Node(pq.NodeMap_GetNode(m, "Width")))
    del m
    gc.collect()
    assert hooks.live("NodeImpl") == live + 1                        # Width's implementation, kept by the handle
    free = tm.new_free_IntegerNode()
    pq.Node_SetNodeHandle(free, handle)
    assert pq.Node_GetName(free) == "Width"
    with pytest.raises(pq.QuorvaneException):
        pq.IntegerNode_GetValue(free)                                  # its node map is gone
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    del free
    capfd.readouterr()
    del handle
    gc.collect()
    assert hooks.live("NodeImpl") == live and count > 100
    assert "memory leak" not in capfd.readouterr().out


# Each class: a node of it, what its holder shows, and the bases and interfaces
# its holder converts to (every class reaches Node, INode and IBase; the value
# classes ValueNode and IValue; the typed ones their own interface).
CLASS_CASES = [
    ("Node", "Width", "CSelectorRef *", [], []),
    ("ValueNode", "Width", "CValueRef *", ["ValueNode"], []),
    ("BooleanNode", "ReverseX", "BooleanNode *", ["ValueNode", "BooleanNode"], ["IBoolean"]),
    ("FloatNode", "Gain", "FloatNode *", ["ValueNode", "FloatNode"], ["IFloat"]),
    ("IntegerNode", "Width", "CIntegerRef *", ["ValueNode", "IntegerNode"], ["IInteger"]),
    ("RegisterNode", "LUTBlock", "CRegisterRef *", ["ValueNode", "RegisterNode"], ["IRegister"]),
    ("IntRegNode", "WidthReg", "IntRegNode *", ["ValueNode", "IntegerNode", "RegisterNode"], ["IInteger", "IRegister"]),
    ("FloatRegNode", "Gain", "FloatRegNode *", ["ValueNode", "FloatNode", "RegisterNode"], ["IFloat", "IRegister"]),
    ("StringRegNode", "DeviceUserID", "StringRegNode *", ["ValueNode", "StringNode", "RegisterNode"], ["IString", "IRegister"]),
    ("EnumNode", "PixelFormat", "CEnumerationRef *", ["ValueNode", "EnumNode"], ["IEnumeration"]),
    ("EnumEntryNode", "EnumEntry_PixelFormat_Mono8", "CEnumEntryRef *", ["ValueNode", "EnumEntryNode"], ["IEnumEntry"]),
    ("StringNode", "DeviceVendorName", "CStringRef *", ["ValueNode", "StringNode"], ["IString"]),
    ("CommandNode", "AcquisitionStart", "CommandNode *", ["ValueNode", "CommandNode"], ["ICommand"]),
    ("CategoryNode", "AnalogControl", "CCategoryRef *", ["ValueNode", "CategoryNode"], ["ICategory"]),
]
# A member of each base class and interface that takes the node as self.
THROUGH = {"ValueNode": "ValueNode_GetNode", "BooleanNode": "BooleanNode_GetValue", "FloatNode": "FloatNode_GetMin",
           "IntegerNode": "IntegerNode_GetMin", "RegisterNode": "RegisterNode_GetLength",
           "EnumNode": "EnumNode_GetEntries", "EnumEntryNode": "EnumEntryNode_GetSymbolic",
           "StringNode": "StringNode_GetMaxLength", "CommandNode": "CommandNode_Execute",
           "CategoryNode": "CategoryNode_GetFeatures", "IBoolean": "IBoolean_GetValue", "IFloat": "IFloat_GetMin",
           "IInteger": "IInteger_GetMin", "IRegister": "IRegister_GetLength", "IEnumeration": "IEnumeration_GetEntries",
           "IEnumEntry": "IEnumEntry_GetSymbolic", "IString": "IString_GetMaxLength", "ICommand": "ICommand_Execute",
           "ICategory": "ICategory_GetFeatures"}


@pytest.mark.parametrize("cls,name,shown,bases,ifaces", CLASS_CASES, ids=[c[0] for c in CLASS_CASES])
def test_each_class_converts_to_its_bases(pq, cam, cls, name, shown, bases, ifaces):
    held = cam(name, cls)
    assert type(held).__name__ == cls and held.this.own() == 0
    assert repr(held.this).startswith(f"<Swig Object of type '{GENAPI}{shown}' at 0x")
    assert pq.Node_GetName(held) == name and pq.INode_GetName(held) == name
    assert pq.IBase_GetAccessMode(held) == pq.Node_GetAccessMode(cam(name))
    if bases:
        assert pq.INode_GetName(pq.IValue_GetNode(held)) == name == pq.INode_GetName(pq.ValueNode_GetNode(held))
    else:
        with pytest.raises(TypeError):
            pq.IValue_GetNode(held)
    for through in bases + ifaces:
        getattr(pq, THROUGH[through])(held)                         # converts and reaches the SDK
    for other in sorted(set(THROUGH) - set(bases) - set(ifaces)):
        with pytest.raises((TypeError, NotImplementedError)):
            getattr(pq, THROUGH[other])(held)


def test_nodes_of_a_reloaded_or_deleted_map_refuse_use(pq, tm, loaded):
    m = loaded()
    width = tm.node_as_IntegerNode(pq.NodeMap_GetNode(m, "Width"))
    fmt = tm.node_as_EnumNode(pq.NodeMap_GetNode(m, "PixelFormat"))
    assert pq.IntegerNode_GetValue(width) == 1280
    uses = [lambda: pq.IntegerNode_GetValue(width), lambda: pq.IntegerNode_SetValue(width, 640),
            lambda: pq.Node_GetName(width), lambda: pq.ValueNode_ToString(width), lambda: pq.EnumNode_GetEntries(fmt),
            lambda: pq.EnumNode___ref__(fmt)]

    def refused():
        for use in uses:
            with pytest.raises(pq.QuorvaneException):
                use()
            assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    pq.NodeMap_LoadXMLFromString(m, camera_xml())
    refused()
    assert pq.IntegerNode_GetValue(tm.node_as_IntegerNode(pq.NodeMap_GetNode(m, "Width"))) == 1280
    del m                                                          # the node map goes with its proxy
    gc.collect()
    refused()


DELETE_WHOLE = r"""
import gc, sys
sys.path[:0] = [{build!r}, {tests!r}]
import _PyQuor as pq, _PyQuorTest as tm
from helpers import Hooks, NodeClasses, NodeMapClasses, camera_xml
nodes, classes, hooks = NodeClasses(pq), NodeMapClasses(pq, tm), Hooks(pq, tm)
live = hooks.live("NodeImpl")
m = classes.NodeMap()
pq.NodeMap_LoadXMLFromString(m, camera_xml())
handle = pq.Node_GetNodeHandle(tm.node_as_Node(pq.NodeMap_GetNode(m, "Width")))
owned = []
for delete, cls in (("delete_Node", "Node"), ("delete_Node", "IntegerNode"), ("delete_Node", "ValueNode"),
                    ("delete_ValueNode", "ValueNode"), ("delete_ValueNode", "IntegerNode")):
    node = getattr(tm, "new_free_" + cls)()
    pq.Node_SetNodeHandle(node, handle)                  # each keeps Width's implementation
    owned.append((delete, node))
for delete, cls in (("delete_Node", "FloatNode"), ("delete_Node", "StringNode"), ("delete_ValueNode", "EnumNode"),
                    ("delete_ValueNode", "RegisterNode")):
    owned.append((delete, getattr(tm, "new_free_" + cls)()))
owned.append(("delete_Node", tm.new_selector_set(pq.NodeMap_GetNode(m, "TriggerMode"))))
del m, handle
gc.collect()
print(hooks.live("NodeImpl") - live > 0)
for delete, node in owned:
    getattr(pq, delete)(node)                            # the complete object, whatever its class
    print(delete, type(node).__name__, node.this.own())
del owned
gc.collect()
print(hooks.live("NodeImpl") - live)
"""


def test_delete_of_a_base_deletes_the_complete_object():
    script = DELETE_WHOLE.format(build=BUILD, tests=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    assert LEAK.sub("", out.stdout).splitlines() == ["True"] + [
        f"{d} {c} False" for d, c in (("delete_Node", "Node"), ("delete_Node", "IntegerNode"),
                                      ("delete_Node", "ValueNode"), ("delete_ValueNode", "ValueNode"),
                                      ("delete_ValueNode", "IntegerNode"), ("delete_Node", "FloatNode"),
                                      ("delete_Node", "StringNode"), ("delete_ValueNode", "EnumNode"),
                                      ("delete_ValueNode", "RegisterNode"), ("delete_Node", "CSelectorSet"))] + ["0"]


def test_delete_frees_only_what_its_holder_owns(pq, tm, hooks, cam, capfd):
    for cls, name in (("Node", "Width"), ("ValueNode", "Width"), ("IntegerNode", "Width"), ("FloatNode", "Gain"),
                      ("BooleanNode", "ReverseX"), ("RegisterNode", "LUTBlock"), ("IntRegNode", "WidthReg"),
                      ("FloatRegNode", "Gain"), ("StringRegNode", "DeviceUserID"), ("EnumNode", "PixelFormat"),
                      ("EnumEntryNode", "EnumEntry_PixelFormat_Mono8"), ("StringNode", "DeviceVendorName"),
                      ("CommandNode", "AcquisitionStart"), ("CategoryNode", "Root")):
        held = cam(name, cls)
        assert getattr(pq, "delete_" + cls)(held) is None, cls        # borrowed: nothing is freed
        assert getattr(pq, "delete_" + cls)(None) is None
        assert pq.Node_GetName(cam(name)) == name
        with pytest.raises(TypeError) as e:
            getattr(pq, "delete_" + cls)(5)
        assert str(e.value) == f"in method 'delete_{cls}', argument 1 of type 'Quorvane::GenApi::{cls} *'"
    live = hooks.live("NodeImpl")
    free = tm.new_free_FloatNode()
    pq.FloatNode_SetReference(free, cam("Gain"))
    assert pq.delete_FloatNode(free) is None and free.this.own() is False
    assert pq.FloatNode_GetValue(cam("Gain", "FloatNode")) == 6.5 and hooks.live("NodeImpl") == live
    del free
    assert "memory leak" not in capfd.readouterr().out


# ---------------------------------------------------------------------------
# Value classes

def test_value_node(pq, cam):
    width = cam("Width", "ValueNode")
    assert type(width).__name__ == "ValueNode"
    assert pq.ValueNode_ToString(width) == "640"
    assert pq.ValueNode_ToString(cam("Gain", "FloatNode")) == "6.50"           # a FloatNode through the cast
    assert pq.ValueNode_ToString(cam("GevCurrentIPAddress", "IntRegNode")) == "192.168.1.42"
    assert pq.ValueNode_FromString(width, "320") is None
    assert pq.ValueNode_ToString(width, True, True) == "320"
    assert pq.ValueNode_FromString(width, "336\0ignored", False) is None        # the text ends at its NUL
    assert pq.ValueNode_ToString(width) == "336"
    with pytest.raises(pq.QuorvaneException):
        pq.ValueNode_FromString(width, "337")                                  # Verify: off the increment
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_OUT_OF_RANGE
    assert pq.ValueNode_FromString(width, "352", True) is None
    protos = [GENAPI + "ValueNode::FromString(Quorvane::GenICam::gcstring const &,bool)",
              GENAPI + "ValueNode::FromString(Quorvane::GenICam::gcstring const &)"]
    for args in ((b"352",), ("352", 1), (5,), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.ValueNode_FromString(width, *args)
        assert str(e.value) == overload_text("ValueNode_FromString", *protos)
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.ValueNode_FromString(width, None)
    for args in ((1,), (True, 0), (True, True, True)):
        with pytest.raises(NotImplementedError) as e:
            pq.ValueNode_ToString(width, *args)
        assert str(e.value) == overload_text("ValueNode_ToString", GENAPI + "ValueNode::ToString(bool,bool)",
                                             GENAPI + "ValueNode::ToString(bool)", GENAPI + "ValueNode::ToString()")
    node = pq.ValueNode_GetNode(width)
    assert type(node).__name__ == "INode" and pq.INode_GetName(node) == "Width"
    assert pq.ValueNode_IsValueCacheValid(cam("WidthReg", "ValueNode")) is True
    assert pq.ValueNode_IsValueCacheValid(cam("HeightReg", "ValueNode")) is False   # never read yet
    with pytest.raises(TypeError) as e:
        pq.ValueNode_IsValueCacheValid(cam("Width"))
    assert str(e.value) == "in method 'ValueNode_IsValueCacheValid', argument 1 of type 'Quorvane::GenApi::ValueNode const *'"


def test_boolean_node(pq, tm, cam):
    reverse = cam("ReverseX", "BooleanNode")
    assert pq.BooleanNode_GetValue(reverse) is True
    assert pq.BooleanNode_SetValue(reverse, False) is None
    assert pq.BooleanNode_GetValue(reverse, True, True) is False
    word = struct.unpack("<I", get(tm, cam.port, 0x200, 4))[0]
    assert word == control_word(32, 16, 0, -3)                       # the other bits of the word stay
    assert pq.BooleanNode_SetValue(reverse, True, False) is None and pq.BooleanNode_GetValue(reverse, False) is True
    for args in ((1,), (None,), (True, 1), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.BooleanNode_SetValue(reverse, *args)
        assert str(e.value) == overload_text("BooleanNode_SetValue", GENAPI + "BooleanNode::SetValue(bool,bool)",
                                             GENAPI + "BooleanNode::SetValue(bool)")
    with pytest.raises(NotImplementedError) as e:
        pq.BooleanNode_GetValue(reverse, 0)
    assert str(e.value) == overload_text("BooleanNode_GetValue", GENAPI + "BooleanNode::GetValue(bool,bool) const",
                                         GENAPI + "BooleanNode::GetValue(bool) const", GENAPI + "BooleanNode::GetValue() const")
    assert not hasattr(pq, "BooleanNode___call__")


def test_float_node(pq, tm, cam):
    gain = cam("Gain", "FloatNode")                                  # a FloatReg: a FloatRegNode as a FloatNode
    assert pq.FloatNode_GetValue(gain) == 6.5 and type(pq.FloatNode___call__(gain)) is float
    assert pq.FloatNode___ref__(gain) == 6.5
    assert pq.FloatNode_SetValue(gain, 2.5) is None
    assert get(tm, cam.port, 0x140, 8) == struct.pack(">d", 2.5)
    assert pq.FloatNode_SetValue(gain, 3, False) is None and pq.FloatNode_GetValue(gain, True, True) == 3.0
    assert (pq.FloatNode_GetUnit(gain), pq.FloatNode_GetDisplayNotation(gain), pq.FloatNode_GetDisplayPrecision(gain),
            pq.FloatNode_GetRepresentation(gain)) == ("dB", pq.fnFixed, 2, pq.Linear)
    assert pq.FloatNode_HasInc(gain) is False and pq.FloatNode_GetIncMode(gain) == pq.noIncrement
    exposure = cam("ExposureTime", "FloatNode")                      # a Float over a Converter
    assert pq.FloatNode_GetValue(exposure) == 5000.0
    assert (pq.FloatNode_GetMin(exposure), pq.FloatNode_GetMax(exposure)) == (0.0, 42949672950.0)
    alias = pq.FloatNode_GetIntAlias(exposure)
    assert type(alias).__name__ == "IInteger" and pq.IInteger_GetValue(alias) == 500 and alias.this.own() == 0
    assert pq.FloatNode_GetEnumAlias(exposure) is None and pq.FloatNode_GetIntAlias(gain) is None
    assert pq.FloatNode_ImposeMax(exposure, 10000) is None and pq.FloatNode_GetMax(exposure) == 10000.0
    assert pq.FloatNode_ImposeMin(exposure, 100) is None and pq.FloatNode_GetMin(exposure) == 100.0
    with pytest.raises(pq.QuorvaneException):
        pq.FloatNode_SetValue(exposure, 20000.0)
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_OUT_OF_RANGE
    for name in ("FloatNode_ImposeMin", "FloatNode_ImposeMax"):
        with pytest.raises(TypeError) as e:
            getattr(pq, name)(exposure, "1")
        assert str(e.value) == f"in method '{name}', argument 2 of type 'double'"
    valid = pq.FloatNode_GetListOfValidValues(exposure)
    assert type(valid).__name__ == "double_autovector_t" and valid.this.own() is True and len(valid) == 0
    assert pq.FloatNode_GetListOfValidValues(exposure, False) is not valid
    for args in ((2.5, 1), ("2.5",), (), (2.5, True, True)):
        with pytest.raises(NotImplementedError) as e:
            pq.FloatNode_SetValue(exposure, *args)
        assert str(e.value) == overload_text("FloatNode_SetValue", GENAPI + "FloatNode::SetValue(double,bool)",
                                             GENAPI + "FloatNode::SetValue(double)")
    with pytest.raises(NotImplementedError) as e:
        pq.FloatNode_GetValue(cam("Width", "IntegerNode"))          # an IntegerNode is no FloatNode
    assert str(e.value) == overload_text("FloatNode_GetValue", GENAPI + "FloatNode::GetValue(bool,bool)",
                                         GENAPI + "FloatNode::GetValue(bool)", GENAPI + "FloatNode::GetValue()")
    with pytest.raises(NotImplementedError) as e:
        pq.FloatNode_GetListOfValidValues(exposure, 1)
    assert str(e.value) == overload_text("FloatNode_GetListOfValidValues",
                                         GENAPI + "FloatNode::GetListOfValidValues(bool)",
                                         GENAPI + "FloatNode::GetListOfValidValues()")
    with pytest.raises(TypeError) as e:
        pq.FloatNode_GetUnit(cam("Width", "IntegerNode"))
    assert str(e.value) == "in method 'FloatNode_GetUnit', argument 1 of type 'Quorvane::GenApi::FloatNode const *'"
    # A computed float: read-only, its value from its formula.
    rate = cam("ResultingFrameRate", "FloatNode")
    assert pq.FloatNode_GetValue(rate) == pytest.approx(1e6 / 6000.0)
    with pytest.raises(pq.QuorvaneException):
        pq.FloatNode_SetValue(rate, 1.0)
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS


def test_integer_node(pq, tm, cam):
    width = cam("Width", "IntegerNode")
    assert type(width).__name__ == "IntegerNode"
    assert (pq.IntegerNode_GetValue(width), pq.IntegerNode___call__(width), pq.IntegerNode___ref__(width)) == (640, 640, 640)
    assert (pq.IntegerNode_GetMin(width), pq.IntegerNode_GetMax(width), pq.IntegerNode_GetInc(width)) == (16, 2016, 16)
    assert pq.IntegerNode_GetIncMode(width) == pq.fixedIncrement
    assert (pq.IntegerNode_GetUnit(width), pq.IntegerNode_GetRepresentation(width)) == ("px", pq.Linear)
    assert pq.IntegerNode_SetValue(width, 1024) is None
    assert get(tm, cam.port, 0x100, 4) == struct.pack(">I", 1024)
    assert pq.IntegerNode_SetValue(width, 20, False) is None and pq.IntegerNode_GetValue(width) == 20   # Verify off
    assert pq.IntegerNode_GetValue(width, False, True) == 20
    with pytest.raises(pq.QuorvaneException):
        pq.IntegerNode_SetValue(width, 20)                              # off the increment
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_OUT_OF_RANGE
    pq.IntegerNode_SetValue(width, 16)
    locked = cam("TLParamsLocked", "IntegerNode")
    assert pq.IntegerNode_SetValue(locked, True) is None and pq.IntegerNode_GetValue(locked) == 1
    pq.IntegerNode_SetValue(locked, False)
    for args in ((2**63,), (1.0,), ("1",), (1, 1)):
        with pytest.raises(NotImplementedError) as e:
            pq.IntegerNode_SetValue(width, *args)
        assert str(e.value) == overload_text("IntegerNode_SetValue", GENAPI + "IntegerNode::SetValue(int64_t,bool)",
                                             GENAPI + "IntegerNode::SetValue(int64_t)")
    for name in ("IntegerNode_ImposeMin", "IntegerNode_ImposeMax"):
        for bad, exc in ((2**63, OverflowError), (1.0, TypeError)):
            with pytest.raises(exc) as e:
                getattr(pq, name)(width, bad)
            assert str(e.value) == f"in method '{name}', argument 2 of type 'int64_t'"
    assert pq.IntegerNode_ImposeMax(width, 1600) is None and pq.IntegerNode_GetMax(width) == 1600
    assert pq.IntegerNode_GetFloatAlias(width) is None
    valid = pq.IntegerNode_GetListOfValidValues(width)
    assert type(valid).__name__ == "int64_autovector_t" and len(valid) == 0
    # Registers of every integer kind read as integers: masked bits, signed bits, both byte orders.
    assert pq.IntegerNode_GetValue(cam("TestPattern", "IntegerNode")) == 5
    assert pq.IntegerNode_GetValue(cam("BlackLevelRaw", "IntegerNode")) == -3
    assert (pq.IntegerNode_GetMin(cam("BlackLevelRaw", "IntegerNode")), pq.IntegerNode_GetMax(cam("BlackLevelRaw", "IntegerNode"))) == (-64, 63)
    assert pq.IntegerNode_GetValue(cam("BlackLevel", "IntegerNode")) == 94           # an IntConverter
    assert pq.IntegerNode_GetValue(cam("PayloadSize", "IntegerNode")) == 16 * 480     # W * H * BPP / 8
    assert pq.IntegerNode_GetValue(cam("SensorWidth", "IntegerNode")) == 2048       # a ConfRom


def test_register_nodes(pq, tm, cam):
    block = cam("LUTBlock", "RegisterNode")
    assert type(block).__name__ == "RegisterNode"
    assert (pq.RegisterNode_GetLength(block), pq.RegisterNode_GetAddress(block)) == (8, 0x520)
    data = pq.RegisterNode_Get(block, 8)
    assert data.dtype == np.uint8 and data.shape == (8,) and bytes(data) == bytes([0x11] * 8)
    assert bytes(pq.RegisterNode_Get(block, 4, True)) == bytes([0x11] * 4)
    assert bytes(pq.RegisterNode_Get(block, True, False, True)) == b"\x11"
    assert pq.RegisterNode_Set(block, np.arange(8, dtype=np.uint8)) is None
    assert get(tm, cam.port, 0x520, 8) == bytes(range(8))
    assert pq.RegisterNode_Set(block, [9, 8, 7, 6, 5, 4, 3, 2], False) is None
    assert get(tm, cam.port, 0x520, 8) == bytes([9, 8, 7, 6, 5, 4, 3, 2])
    with pytest.raises(pq.QuorvaneException):
        pq.RegisterNode_Set(block, [1, 2, 3])                          # the register is 8 bytes long
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_OUT_OF_RANGE
    with pytest.raises(TypeError) as e:
        pq.RegisterNode_Set(block, np.zeros((2, 4), np.uint8))
    assert str(e.value) == "Array must have 1 dimensions.  Given array has 2 dimensions"
    set_protos = [GENAPI + "RegisterNode::Set(uint8_t const *,int64_t,bool)", GENAPI + "RegisterNode::Set(uint8_t const *,int64_t)"]
    for args in ((5,), (None,), (np.zeros(8, np.uint8), 1)):
        with pytest.raises(NotImplementedError) as e:
            pq.RegisterNode_Set(block, *args)
        assert str(e.value) == overload_text("RegisterNode_Set", *set_protos)
    get_protos = [GENAPI + "RegisterNode::Get(uint8_t *,int64_t,bool,bool)", GENAPI + "RegisterNode::Get(uint8_t *,int64_t,bool)",
                  GENAPI + "RegisterNode::Get(uint8_t *,int64_t)"]
    for args in ((4.0,), (4, 0), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.RegisterNode_Get(block, *args)
        assert str(e.value) == overload_text("RegisterNode_Get", *get_protos)
    with pytest.raises(ValueError):
        pq.RegisterNode_Get(block, -1)                                 # NumPy refuses a negative length
    # The typed registers are served by both their bases' functions.
    width_reg = cam("WidthReg", "IntRegNode")
    assert type(width_reg).__name__ == "IntRegNode"
    assert bytes(pq.RegisterNode_Get(width_reg, 4)) == struct.pack(">I", 640)
    assert pq.IntegerNode_GetValue(width_reg) == 640 and pq.RegisterNode_GetAddress(width_reg) == 0x100
    assert pq.FloatNode_GetValue(cam("Gain", "FloatRegNode")) == 6.5
    user = cam("DeviceUserID", "StringRegNode")
    assert pq.StringNode_GetValue(user) == "camera-one" and pq.RegisterNode_GetLength(user) == 16
    assert pq.StringNode_SetValue(user, "renamed") is None
    assert get(tm, cam.port, 0x400, 16) == b"renamed".ljust(16, b"\0")
    # A node of a node map refers to its own node only: the SDK refuses, also a null node.
    for cls, name in (("IntRegNode", "WidthReg"), ("FloatRegNode", "Gain"), ("StringRegNode", "DeviceUserID"),
                      ("RegisterNode", "LUTBlock")):
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, cls + "_SetReference")(cam(name, cls), None)
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    # The register index: LUTValue at LUTIndex * LUTStride.
    lut = cam("LUTValue", "RegisterNode")
    pq.IntegerNode_SetValue(cam("LUTIndex", "IntegerNode"), 3)
    assert pq.RegisterNode_GetAddress(lut) == 0x50C and pq.IntegerNode_GetValue(cam("LUTValue", "IntRegNode")) == 31


def test_enumeration_and_entries(pq, cam):
    fmt = cam("PixelFormat", "EnumNode")
    assert pq.EnumNode___ref__(fmt) == "Mono8"
    assert pq.EnumNode_GetIntValue(fmt) == 0x01080001 and pq.EnumNode_GetIntValue(fmt, True, True) == 0x01080001
    entries = pq.EnumNode_GetEntries(fmt)
    assert [pq.INode_GetName(e) for e in entries] == ["EnumEntry_PixelFormat_Mono8", "EnumEntry_PixelFormat_Mono16",
                                                     "EnumEntry_PixelFormat_RGB8"]
    assert all(type(e).__name__ == "INode" for e in entries)
    again = pq.EnumNode_GetEntries(fmt)                                   # new proxies of the same nodes
    assert all(x is not y and address(x) == address(y) for x, y in zip(entries, again))
    mono16 = pq.EnumNode_GetEntryByName(fmt, "Mono16")
    assert type(mono16).__name__ == "IEnumEntry" and mono16.this.own() == 0
    assert address(pq.EnumNode_GetEntryByName(fmt, b"Mono16")) == address(mono16)
    assert pq.EnumNode_GetEntryByName(fmt, "Nope") is None
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.EnumNode_GetEntryByName(fmt, 5)
    assert address(pq.EnumNode_GetEntry(fmt, 0x01100007)) == address(mono16)
    assert pq.EnumNode_GetEntry(fmt, 7) is None
    for bad, exc in ((2**63, OverflowError), ("1", TypeError)):
        with pytest.raises(exc) as e:
            pq.EnumNode_GetEntry(fmt, bad)
        assert str(e.value) == "in method 'EnumNode_GetEntry', argument 2 of type 'int64_t'"
    assert pq.EnumNode_SetIntValue(fmt, 0x01100007) is None
    assert pq.IEnumEntry_GetSymbolic(pq.EnumNode_GetCurrentEntry(fmt)) == "Mono16"
    assert pq.IEnumEntry_GetSymbolic(pq.EnumNode_GetCurrentEntry(fmt, False, True)) == "Mono16"
    with pytest.raises(pq.QuorvaneException):
        pq.EnumNode_SetIntValue(fmt, 0x02180014, True)                 # RGB8 is not implemented
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    for args in ((2**63,), (1, 1), ("Mono8",)):
        with pytest.raises(NotImplementedError) as e:
            pq.EnumNode_SetIntValue(fmt, *args)
        assert str(e.value) == overload_text("EnumNode_SetIntValue", GENAPI + "EnumNode::SetIntValue(int64_t,bool)",
                                             GENAPI + "EnumNode::SetIntValue(int64_t)")
    with pytest.raises(TypeError) as e:
        pq.EnumNode_GetSymbolics(fmt, [])
    assert str(e.value) == "in method 'EnumNode_GetSymbolics', argument 2 of type 'Quorvane::GenApi::StringList_t &'"
    with pytest.raises(ValueError) as e:
        pq.EnumNode_GetSymbolics(fmt, None)
    assert str(e.value) == ("invalid null reference in method 'EnumNode_GetSymbolics', argument 2 of type "
                            "'Quorvane::GenApi::StringList_t &'")
    # Entries
    entry = cam("EnumEntry_PixelFormat_Mono16", "EnumEntryNode")
    assert (pq.EnumEntryNode_GetValue(entry), pq.EnumEntryNode_GetSymbolic(entry),
            pq.EnumEntryNode_GetNumericValue(entry), pq.EnumEntryNode_IsSelfClearing(entry)) == (
        0x01100007, "Mono16", 16.0, False)
    assert pq.EnumEntryNode_IsSelfClearing(cam("EnumEntry_TriggerSelector_LineStart", "EnumEntryNode")) is True
    with pytest.raises(TypeError) as e:
        pq.EnumEntryNode_GetSymbolic(fmt)
    assert str(e.value) == ("in method 'EnumEntryNode_GetSymbolic', argument 1 of type "
                            "'Quorvane::GenApi::EnumEntryNode const *'")
    # An indexed enumeration: its value per selector value.
    mode, selector = cam("TriggerMode", "EnumNode"), cam("TriggerSelector", "EnumNode")
    assert pq.EnumNode___ref__(mode) == "On"
    pq.ValueNode_FromString(selector, "LineStart")
    assert pq.EnumNode___ref__(mode) == "Off"


def test_string_command_and_category(pq, tm, cam):
    vendor = cam("DeviceVendorName", "StringNode")
    assert (pq.StringNode_GetValue(vendor), pq.StringNode___call__(vendor), pq.StringNode___ref__(vendor)) == (
        "Schema Vendor", "Schema Vendor", "Schema Vendor")
    assert pq.StringNode_GetMaxLength(vendor) == 1024
    user = cam("DeviceUserID", "StringNode")                         # a StringRegNode as a StringNode
    assert pq.StringNode_SetValue(user, "cam\0two") is None and pq.StringNode_GetValue(user, True) == "cam"
    with pytest.raises(pq.QuorvaneException):
        pq.StringNode_SetValue(vendor, "other")                       # read-only
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    protos = [GENAPI + "StringNode::SetValue(Quorvane::GenICam::gcstring const &,bool)",
              GENAPI + "StringNode::SetValue(Quorvane::GenICam::gcstring const &)"]
    for args in ((b"x",), (1,), ("x", 0)):
        with pytest.raises(NotImplementedError) as e:
            pq.StringNode_SetValue(user, *args)
        assert str(e.value) == overload_text("StringNode_SetValue", *protos)
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.StringNode_SetValue(user, None)
    # Commands write their value; IsDone asks the device.
    start = cam("AcquisitionStart", "CommandNode")
    assert pq.CommandNode_Execute(start) is None
    assert get(tm, cam.port, 0x120, 4) == struct.pack("<I", 1)
    assert pq.CommandNode_IsDone(start) is False
    put(tm, cam.port, 0x120, bytes(4))
    assert pq.CommandNode_IsDone(start, True) is True
    assert pq.CommandNode___call__(cam("TriggerSoftware", "CommandNode")) is None
    assert get(tm, cam.port, 0x128, 4) == struct.pack("<I", 7)
    assert pq.CommandNode_Execute(cam("DeviceReset", "CommandNode"), False) is None
    for name, protos in (("CommandNode_Execute", ["Execute(bool)", "Execute()"]),
                         ("CommandNode_IsDone", ["IsDone(bool)", "IsDone()"])):
        with pytest.raises(NotImplementedError) as e:
            getattr(pq, name)(start, 0)
        assert str(e.value) == overload_text(name, *[GENAPI + "CommandNode::" + p for p in protos])
    # Categories list their features as IValue proxies.
    features = pq.CategoryNode_GetFeatures(cam("AnalogControl", "CategoryNode"))
    assert [pq.INode_GetName(f) for f in features] == ["Gain", "BlackLevel"]
    assert all(type(f).__name__ == "IValue" for f in features)


def test_selves_of_other_classes_are_refused(pq, cam):
    width = cam("Width")
    cases = [("Node_GetToolTip", "Quorvane::GenApi::Node const *", pq.NodeMap__Ptr_get(cam.map)),
             ("ValueNode_GetNode", "Quorvane::GenApi::ValueNode *", width),
             ("FloatNode_GetMin", "Quorvane::GenApi::FloatNode *", cam("Width", "IntegerNode")),
             ("IntegerNode_GetMin", "Quorvane::GenApi::IntegerNode *", cam("Gain", "FloatNode")),
             ("RegisterNode_GetLength", "Quorvane::GenApi::RegisterNode *", cam("Width", "IntegerNode")),
             ("CategoryNode_GetFeatures", "Quorvane::GenApi::CategoryNode const *", cam("PixelFormat", "EnumNode")),
             ("EnumNode_GetEntries", "Quorvane::GenApi::EnumNode *", pq.NodeMap_GetNode(cam.map, "PixelFormat"))]
    for name, t, wrong in cases:
        with pytest.raises(TypeError) as e:
            getattr(pq, name)(wrong)
        assert str(e.value) == f"in method '{name}', argument 1 of type '{t}'"
        with pytest.raises((TypeError, ValueError)):
            getattr(pq, name)(None)
    with pytest.raises(ValueError) as e:                               # None is refused as self
        pq.Node_GetName(None)
    assert str(e.value) == "invalid null reference in method 'Node_GetName', argument 1 of type 'Quorvane::GenApi::Node const *'"
    with pytest.raises(TypeError) as e:
        pq.Node_GetSelectedFeatures(width, None)
    assert "Node_GetSelectedFeatures" in str(e.value)
