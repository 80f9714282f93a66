"""Stand-ins for the proxy layer of the node classes, shared by the node tests,
and the tests of how node results come back: as instances of the registered
classes, borrowed, keeping their declared interface, converting only towards
their bases."""
import ctypes
import os

import pytest

from conftest import BUILD, proxy_class
from test_device_proxies import camera, dev, system  # noqa: F401  (fixtures)

GENAPI = "Quorvane::GenApi::"

# Classes registered by the proxy layer; the vectors with the valid values
# also get the sequence protocol from their __len__ and __getitem__.
INTERFACES = ["IBase", "ISelector", "INode", "IValue", "INodeMap", "INodeMapDyn", "IDeviceInfo", "ISelectorDigit",
              "IReference", "IEnumReference", "IDestroy", "IInteger", "IFloat", "IEnumeration", "IEnumEntry",
              "IBoolean", "ICommand", "IString", "ICategory", "IRegister"]
OBJECTS = ["gcstring", "node_vector", "value_vector", "Version_t"]
SEQUENCES = ["int64_autovector_t", "double_autovector_t"]
ENUM_CLASSES = ["ESignClass", "EEndianessClass", "ERepresentationClass", "EVisibilityClass", "EAccessModeClass",
                "ECachingModeClass", "ENameSpaceClass", "EYesNoClass", "EStandardNameSpaceClass", "ESlopeClass",
                "EDisplayNotationClass", "EInputDirectionClass", "EGenApiSchemaVersionClass"]

# The camera's features by node kind (names of the simulated camera's description).
KIND_OF = {"Width": "IInteger", "ExposureTime": "IFloat", "PixelFormat": "IEnumeration", "ReverseX": "IBoolean",
           "TriggerSoftware": "ICommand", "DeviceUserID": "IString", "DeviceModelName": "IString",
           "DeviceUserData": "IRegister", "Root": "ICategory"}


class NodeClasses:
    def __init__(self, pq):
        for name in INTERFACES + OBJECTS + ENUM_CLASSES:
            setattr(self, name, proxy_class(pq, name))
        for name in SEQUENCES:
            cls = proxy_class(pq, name, register=False)
            cls.__len__ = lambda self, f=getattr(pq, name + "___len__"): f(self)
            cls.__getitem__ = lambda self, i, f=getattr(pq, name + "___getitem__"): f(self, i)
            getattr(pq, name + "_swigregister")(cls)
            setattr(self, name, cls)


_classes = None


@pytest.fixture(scope="session")
def nodes(pq, dev):
    global _classes
    if _classes is None:
        _classes = NodeClasses(pq)
    return _classes


class Hooks:
    """The node layer's test hooks in the SDK library (addresses as ints)."""

    SIGNATURES = (("node_as", [ctypes.c_size_t, ctypes.c_char_p], ctypes.c_size_t),
                  ("node_map_as", [ctypes.c_size_t, ctypes.c_char_p], ctypes.c_size_t),
                  ("node_map", [ctypes.c_char_p], ctypes.c_size_t),
                  ("selector_digit", [ctypes.c_size_t], ctypes.c_size_t),
                  ("enum_reference", [ctypes.c_size_t], ctypes.c_size_t),
                  ("typed_enum_value", [ctypes.c_size_t], ctypes.c_int64),
                  ("register_callback", [ctypes.c_size_t], ctypes.c_int64),
                  ("release_node_objects", [], None),
                  ("live_objects", [ctypes.c_char_p], ctypes.c_int64))

    def __init__(self, pq, tm):
        self.tm = tm
        # Holders are made of the module's own holder type, as its results are.
        self.like = pq.new_gcstring()
        lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
        self.sim = {}
        for name, args, res in self.SIGNATURES:
            f = getattr(lib, "quorvane_sim_" + name)
            f.argtypes, f.restype = args, res
            self.sim[name] = f

    def holder(self, addr, iface):
        assert addr, iface
        return self.tm.holder_at(addr, GENAPI + iface + " *", self.like)

    def node_as(self, node, iface):
        """The node's `iface` interface, as the SDK's typed node pointers give it."""
        return self.holder(self.sim["node_as"](address(node), iface.encode()), iface)

    def map_as(self, node_map, iface):
        return self.holder(self.sim["node_map_as"](address(node_map), iface.encode()), iface)

    def new_node_map(self, xml):
        """A node map loaded from description text, as an INodeMap (kept until release)."""
        return self.holder(self.sim["node_map"](xml.encode()), "INodeMap")

    def selector_digit(self, node):
        return self.holder(self.sim["selector_digit"](address(node)), "ISelectorDigit")

    def typed_enum(self, node):
        """A typed enumeration node (values 0, 1, 2) over the enumeration node, as an INode."""
        return self.holder(self.sim["enum_reference"](address(node)), "INode")

    def typed_enum_value(self, typed_enum):
        return self.sim["typed_enum_value"](address(typed_enum))

    def register_callback(self, node):
        return self.sim["register_callback"](address(node))

    def live(self, kind):
        return self.sim["live_objects"](kind.encode())


def address(obj):
    return int(getattr(obj, "this", obj))


def overload_text(name, *protos):
    """The NotImplementedError text of an overloaded function."""
    return ("Wrong number or type of arguments for overloaded function '" + name + "'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join("    " + p + "\n" for p in protos))


def signatures(doc):
    """The signature lines of a docstring (before its SDK text)."""
    head = doc.split("\n\n\n\n")[0]
    return [line for line in head.splitlines() if "(" in line and ": " not in line]


def check_doc(doc, sigs, params, sdk_text=False):
    """A docstring's signature lines, its last block's parameter lines, and
    whether an SDK text follows (after three empty lines)."""
    assert signatures(doc) == sigs
    assert parameters(doc) == [sigs[-1], "", "Parameters", "-" * 10] + params
    assert ("\n\n\n\n" in doc) == sdk_text


def parameters(doc):
    """The lines of a docstring's last signature block: the signature, an empty
    line, "Parameters", ten hyphens and the parameter lines."""
    lines = doc.split("\n\n\n\n")[0].rstrip("\n").splitlines()
    last = max(k for k, line in enumerate(lines) if "(" in line and ": " not in line)
    return lines[last:]


@pytest.fixture(scope="session")
def hooks(pq, tm, nodes):
    h = Hooks(pq, tm)
    yield h
    h.sim["release_node_objects"]()


@pytest.fixture
def nodemap(pq, nodes, camera):
    """The initialised first camera's own node map."""
    return pq._SWIG_CamPtr_GetNodeMap(camera)


@pytest.fixture
def node(pq, nodemap):
    """node(name) -> the INode proxy of the camera's feature."""
    def get(name):
        n = pq.INodeMap_GetNode(nodemap, name)
        assert n is not None, name
        return n
    return get


@pytest.fixture
def typed(node, hooks):
    """typed(name, iface=None) -> the feature as its own interface (IInteger, ...)."""
    def get(name, iface=None):
        return hooks.node_as(node(name), iface or KIND_OF[name])
    return get


# A small description for what changes nodes (imposed modes, references,
# loading): its node maps are the test's own, never the camera's.
TEST_XML = """<?xml version="1.0"?>
<RegisterDescription ModelName="TestModel" VendorName="TestVendor" ToolTip="A test map" StandardNameSpace="GEV">
  <Port Name="Device"/>
  <Integer Name="Plain" NameSpace="Custom">
    <ToolTip>tip</ToolTip><Description>A plain integer</Description><DisplayName>Plain Int</DisplayName>
    <DocuURL>http://example.com/plain</DocuURL><IsDeprecated>Yes</IsDeprecated><Visibility>Expert</Visibility>
    <pAlias>Other</pAlias><pCastAlias>Other</pCastAlias><PollingTime>-5</PollingTime><Value>3</Value>
  </Integer>
  <Integer Name="Other"><Value>4</Value><Min>0</Min><Max>10</Max></Integer>
  <Enumeration Name="Mode"><EnumEntry Name="Slow"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Fast"><Value>1</Value></EnumEntry><Value>0</Value></Enumeration>
  <Float Name="Rate"><Value>2</Value><Min>1</Min><Max>4</Max><ValidValueSet>1;2;4;8</ValidValueSet></Float>
  <Category Name="Empty"/>
</RegisterDescription>
"""


@pytest.fixture
def testmap(hooks):
    """A node map of its own, loaded from TEST_XML (an INodeMap)."""
    return hooks.new_node_map(TEST_XML)


# ---------------------------------------------------------------------------

def test_results_are_borrowed_instances_of_their_declared_interface(pq, nodes, nodemap, node, typed):
    n = node("Width")
    assert type(n) is nodes.INode                            # an integer node, declared INode *
    assert n.this.own() == 0
    assert type(nodemap) is nodes.INodeMap
    assert type(pq.IValue_GetNode(typed("Width", "IValue"))) is nodes.INode
    assert type(pq.INode_GetNodeMap(n)) is nodes.INodeMap
    assert address(pq.INode_GetNodeMap(n)) == address(nodemap)
    entry = pq.IEnumeration_GetEntryByName(typed("PixelFormat"), "Mono8")
    assert type(entry) is nodes.IEnumEntry and entry.this.own() == 0
    # Two look-ups give two proxies of one node.
    again = node("Width")
    assert again is not n and address(again) == address(n)


# (interface, a feature of that kind, its bases in the module's table)
BASES = {
    "IValue": ["INode", "ISelector", "IBase", "IReference"],
    "IInteger": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IFloat": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IEnumeration": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IBoolean": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "ICommand": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IString": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "IRegister": ["IValue", "INode", "ISelector", "IBase", "IReference"],
    "ICategory": ["IValue", "INode", "ISelector", "IBase", "IReference"],
}
FEATURE_OF = {"IValue": "Width", **{kind: name for name, kind in KIND_OF.items() if name != "DeviceModelName"}}


@pytest.mark.parametrize("iface", sorted(BASES))
def test_interfaces_convert_to_their_bases_only(pq, hooks, node, iface):
    """A typed node serves every function of its bases, with the base's own
    sub-object (the conversion adjusts the pointer through the virtual bases)."""
    name = FEATURE_OF[iface]
    obj = hooks.node_as(node(name), iface)
    assert pq.INode_GetName(obj) == name
    assert pq.IBase_GetAccessMode(obj) == pq.IBase_GetAccessMode(node(name))
    pq.ISelector_IsSelector(obj)
    with pytest.raises(TypeError, match=r"^in method 'IReference_SetReference', argument 2 of type 'INode \*'$"):
        pq.IReference_SetReference(obj, node(name))       # an INode does not convert to the unqualified INode *
    # Never towards a derived interface: the plain node is refused.
    if iface != "IValue":
        with pytest.raises(TypeError, match=rf"^in method '{iface}_\w+', argument 1 of type '{GENAPI}{iface}( const)? \*'$"):
            getattr(pq, {"IInteger": "IInteger_GetMin", "IFloat": "IFloat_GetMin", "IEnumeration":
                         "IEnumeration_GetEntries", "IBoolean": "IBoolean___call__", "ICommand": "ICommand___call__",
                         "IString": "IString_GetMaxLength", "IRegister": "IRegister_GetLength",
                         "ICategory": "ICategory_GetFeatures"}[iface])(node(name))


def test_interfaces_refuse_what_is_not_theirs(pq, nodes, node, typed, nodemap):
    with pytest.raises(TypeError, match=r"^in method 'IValue_GetNode', argument 1 of type 'Quorvane::GenApi::IValue \*'$"):
        pq.IValue_GetNode(node("Width"))                    # an INode proxy is no IValue
    with pytest.raises(TypeError, match=r"^in method 'IFloat_GetMin', argument 1 of type 'Quorvane::GenApi::IFloat \*'$"):
        pq.IFloat_GetMin(typed("Width"))                    # an integer is no float
    with pytest.raises(TypeError, match=r"^in method 'INodeMapDyn_ClearAllNodes', argument 1 of type "
                                        r"'Quorvane::GenApi::INodeMapDyn \*'$"):
        pq.INodeMapDyn_ClearAllNodes(nodemap)                # the camera's map as INodeMap only
    with pytest.raises(TypeError, match=r"^in method 'IDeviceInfo_GetModelName', argument 1 of type "
                                        r"'Quorvane::GenApi::IDeviceInfo \*'$"):
        pq.IDeviceInfo_GetModelName(nodemap)
    with pytest.raises(TypeError, match=r"^in method 'IEnumEntry_GetValue', argument 1 of type "
                                        r"'Quorvane::GenApi::IEnumEntry \*'$"):
        pq.IEnumEntry_GetValue(pq.IEnumeration_GetEntries(typed("PixelFormat"))[0])
    with pytest.raises(TypeError, match=r"^in method 'INode_GetToolTip', argument 1 of type "
                                        r"'Quorvane::GenApi::INode const \*'$"):
        pq.INode_GetToolTip(nodemap)
    with pytest.raises(ValueError):
        pq.INode_GetToolTip(None)                            # never reaches the SDK
