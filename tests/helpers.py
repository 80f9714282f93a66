"""What the tests share besides their fixtures (those are in conftest.py):
where the build is, the stand-in SDK's test hooks, imitations of the proxy
layer's classes, the descriptions the tests load, and helpers for docstrings
and error texts. The programs that tests run in subprocesses import it too
(with the build's folder and this one on sys.path); it needs no pytest."""
import ctypes
import io
import os
import subprocess
import sys
import textwrap
import threading
import time
import xml.etree.ElementTree as ET
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
SDK_LIBRARY = os.path.join(BUILD, "lib", "libQuorvane.so.2")
# Running on the AddressSanitizer build: freed memory is held back in the
# sanitizer's quarantine, so the process's size says nothing about leaks.
ADDRESS_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")
GENAPI = "Quorvane::GenApi::"

CAMERA_XML = os.path.join(ROOT, "sdk/share/descriptions/Camera.xml")
SCHEMA_11 = os.path.join(ROOT, "sdk/tests/descriptions/SchemaCamera_1_1.xml")
SCHEMA_10 = os.path.join(ROOT, "sdk/tests/descriptions/SchemaCamera_1_0.xml")


# ---------------------------------------------------------------------------
# The stand-in SDK's test hooks (exported C functions of its library)

def sim_hook(name, argtypes, restype):
    """The hook quorvane_sim_<name>, with its argument and result types."""
    f = getattr(ctypes.CDLL(SDK_LIBRARY), "quorvane_sim_" + name)
    f.argtypes, f.restype = argtypes, restype
    return f


def image_status_hook():
    """quorvane_sim_image_status(serial, status, frames): the camera's next
    frames arrive with that image status."""
    return sim_hook("image_status", [ctypes.c_uint64, ctypes.c_int32, ctypes.c_uint64], ctypes.c_int)


def live(kind):
    """How many objects of the SDK's kind are alive."""
    return sim_hook("live_objects", [ctypes.c_char_p], ctypes.c_int64)(kind.encode())


def rss_kib():
    """The process's resident size in KiB."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


class Sim:
    """The simulation's hooks that plug and unplug cameras."""

    def __init__(self):
        self.add_camera = sim_hook("add_camera", [ctypes.c_char_p, ctypes.c_uint], ctypes.c_int64)
        self.remove_camera = sim_hook("remove_camera", [ctypes.c_uint64], ctypes.c_int)
        self.flush = sim_hook("flush_events", [], None)


# ---------------------------------------------------------------------------
# The proxy layer's classes

def method_table(module):
    """A module's functions as (name, function) in method-table order (the
    module's dictionary keeps it)."""
    return [(name, obj) for name, obj in vars(module).items() if type(obj).__name__ == "builtin_function_or_method"]


def method_rows(module):
    """The names of a module's functions in method-table order."""
    return [name for name, _ in method_table(module)]


class Carrier:
    """An object that carries what it was made with in "this", and counts the reads."""

    def __init__(self, this):
        self.held = this
        self.reads = 0

    @property
    def this(self):
        self.reads += 1
        return self.held


def behind(holder, depth):
    """`holder` at the end of a chain of `depth` objects, each carrying the next in "this"."""
    for _ in range(depth):
        holder = Carrier(holder)
    return holder


def proxy_class(module, name, destroy=True, register=True):
    """A class as the proxy layer makes it: it keeps its holder in `this`,
    names its delete function in __swig_destroy__ and registers itself."""
    ns = {"__init__": _proxy_init(module, name)}
    if destroy and hasattr(module, "delete_" + name):
        ns["__swig_destroy__"] = getattr(module, "delete_" + name)
    cls = type(name, (object,), ns)
    if register:
        getattr(module, name + "_swigregister")(cls)
    return cls


def _proxy_init(module, name):
    def __init__(self, *args):
        self.this = getattr(module, "new_" + name)(*args)
    return __init__


def _forwarder(pq, fname):
    f = getattr(pq, fname)
    return lambda self, *args: f(self, *args)


# Sequence classes of the device layer and the class whose functions serve
# their __len__ and __getitem__.
SEQUENCE = {"CameraList": "ICameraList", "InterfaceList": "IInterfaceList"}


def director_class(pq, name, methods):
    """A proxy class as the proxy layer makes it for a class Python may
    subclass: its initialiser passes None for the class itself and the
    instance for a subclass; its methods call the module with self."""
    def __init__(self, *args):
        self.this = getattr(pq, "new_" + name)(None if type(self) is cls else self, *args)

    ns = {"__init__": __init__, "__swig_destroy__": getattr(pq, "delete_" + name)}
    for m in methods:
        ns[m] = _forwarder(pq, f"{name}_{m}")
    if name in SEQUENCE:
        ns["__len__"] = _forwarder(pq, SEQUENCE[name] + "___len__")
        ns["__getitem__"] = _forwarder(pq, SEQUENCE[name] + "___getitem__")
    cls = type(name, (object,), ns)
    getattr(pq, name + "_swigregister")(cls)
    return cls


DEVICE_PLAIN = ["ISystem", "System", "_SWIG_SysPtr", "SystemPtr", "IInterface", "_SWIG_IFacePtr", "InterfacePtr",
                "ICameraBase", "CameraBase", "Camera", "_SWIG_CamPtr", "CameraPtr", "LoggingEventData",
                "_SWIG_LogPtr", "LoggingEventDataPtr", "LibraryVersion", "ActionCommandResult", "Version_t",
                "EventHandler", "IImageEventHandler", "ILoggingEventHandler", "IDeviceEventHandler",
                "IDeviceArrivalEventHandler", "IDeviceRemovalEventHandler", "IInterfaceEventHandler"]

# Director classes of the device layer and the methods their proxies forward.
DEVICE_DIRECTED = {
    "ImageEventHandler": ["OnImageEvent"],
    "LoggingEventHandler": ["OnLogEvent"],
    "DeviceEventHandler": ["OnDeviceEvent", "GetDeviceEventId", "GetDeviceEventName"],
    "DeviceArrivalEventHandler": ["OnDeviceArrival"],
    "DeviceRemovalEventHandler": ["OnDeviceRemoval"],
    "InterfaceEventHandler": ["OnDeviceArrival", "OnDeviceRemoval"],
    "CameraList": ["GetSize", "GetByIndex", "GetBySerial", "Clear", "RemoveBySerial", "RemoveByIndex", "Append"],
    "InterfaceList": ["GetSize", "GetByIndex", "Clear"],
}


def callback_of_kind(pq, dev, node_callback, cam, kind, call, write):
    """A director callback of the kind whose every call runs call(its argument),
    registered and set going on a camera: an image or device event handler or
    a node callback on the camera's acquisition thread ("image", "device",
    "node_sdk": the stream map's delivered-frame count), a logging handler on
    the SDK's event thread ("logging": the camera's records), a node callback
    on a Python thread's write of Width ("node_python": write(node) starts the
    write). `dev` are the device layer's proxy classes, `node_callback` the
    NodeCallback proxy class. Returns the callback and what write returned
    (None for the other kinds)."""
    base, method = {"image": (dev.ImageEventHandler, "OnImageEvent"),
                    "logging": (dev.LoggingEventHandler, "OnLogEvent"),
                    "device": (dev.DeviceEventHandler, "OnDeviceEvent")}.get(kind, (node_callback, "CallbackFunction"))
    callback = type("Callback", (base,), {method: lambda self, arg: call(arg)})()
    if kind in ("image", "device"):
        pq._SWIG_CamPtr_RegisterEventHandler(cam, callback, *(["EventExposureEnd"] if kind == "device" else []))
    elif kind == "logging":
        system = pq.System_GetInstance()
        pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_DEBUG)
        pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, callback)
        pq._SWIG_CamPtr_DeInit(cam)
        pq._SWIG_CamPtr_Init(cam)        # a record of the camera's
        return callback, None
    elif kind == "node_sdk":
        stream = pq._SWIG_CamPtr_GetTLStreamNodeMap(cam)
        pq.RegisterNodeCallback(pq.INodeMap_GetNode(stream, "StreamDeliveredFrameCount"), callback)
    else:
        width = pq._SWIG_CamPtr_Width_get(cam)
        pq.RegisterNodeCallback(width, callback)
        return callback, write(width)
    pq._SWIG_CamPtr_BeginAcquisition(cam)
    return callback, None


class DeviceClasses:
    """The device layer's registered proxy classes, by name: plain classes,
    director-capable classes and the image pointer."""

    def __init__(self, pq):
        for name in DEVICE_PLAIN:
            setattr(self, name, proxy_class(pq, name))
        for seq in SEQUENCE.values():
            setattr(self, seq, proxy_class(pq, seq))
        for name, methods in DEVICE_DIRECTED.items():
            setattr(self, name, director_class(pq, name, methods))
        # Images reach Python as image pointers, given back by their destroy function.
        self.ImagePtr = proxy_class(pq, "ImagePtr")


# Node classes registered by the proxy layer; the vectors with the valid values
# also get the sequence protocol from their __len__ and __getitem__.
INTERFACES = ["IBase", "ISelector", "INode", "IValue", "INodeMap", "INodeMapDyn", "IDeviceInfo", "ISelectorDigit",
              "IReference", "IEnumReference", "IDestroy", "IInteger", "IFloat", "IEnumeration", "IEnumEntry",
              "IBoolean", "ICommand", "IString", "ICategory", "IRegister"]
OBJECTS = ["gcstring", "node_vector", "value_vector", "Version_t"]
SEQUENCES = ["int64_autovector_t", "double_autovector_t"]
ENUM_CLASSES = ["ESignClass", "EEndianessClass", "ERepresentationClass", "EVisibilityClass", "EAccessModeClass",
                "ECachingModeClass", "ENameSpaceClass", "EYesNoClass", "EStandardNameSpaceClass", "ESlopeClass",
                "EDisplayNotationClass", "EInputDirectionClass", "EGenApiSchemaVersionClass"]


class NodeClasses:
    """The node interfaces' and node objects' registered proxy classes."""

    def __init__(self, pq):
        for name in INTERFACES + OBJECTS + ENUM_CLASSES:
            setattr(self, name, proxy_class(pq, name))
        for name in SEQUENCES:
            cls = proxy_class(pq, name, register=False)
            cls.__len__ = lambda self, f=getattr(pq, name + "___len__"): f(self)
            cls.__getitem__ = lambda self, i, f=getattr(pq, name + "___getitem__"): f(self, i)
            getattr(pq, name + "_swigregister")(cls)
            setattr(self, name, cls)


# Node pointer classes as the SDK names them: (pointee, built from, template
# as texts spell it, own members with constness "c" or plain "p").
NODE_OPS = [("GetName", "c"), ("GetNameSpace", "c"), ("GetVisibility", "c"), ("InvalidateNode", "p"),
            ("IsCachable", "c"), ("IsAccessModeCacheable", "c"), ("GetCachingMode", "c"), ("GetPollingTime", "c"),
            ("GetToolTip", "c"), ("GetDescription", "c"), ("GetDisplayName", "c"), ("GetDeviceName", "c"),
            ("GetChildren", "c"), ("GetParents", "c"), ("RegisterCallback", "p"), ("DeregisterCallback", "p"),
            ("GetNodeMap", "c"), ("GetEventID", "c"), ("IsStreamable", "c"), ("GetPropertyNames", "c"),
            ("GetProperty", "p"), ("ImposeAccessMode", "p"), ("ImposeVisibility", "p"), ("GetAlias", "c"),
            ("GetCastAlias", "c"), ("GetDocuURL", "c"), ("IsDeprecated", "c"), ("GetPrincipalInterfaceType", "c"),
            ("IsFeature", "c"), ("IsSelector", "c"), ("GetSelectedFeatures", "c"), ("GetSelectingFeatures", "c"),
            ("GetAccessMode", "c"), ("SetReference", "p")]
VALUE_OPS = [("GetNode", "p"), ("ToString", "p"), ("FromString", "p"), ("IsValueCacheValid", "c")] + NODE_OPS
NUMBER = [("SetValue", "p"), ("GetValue", "p"), ("GetMin", "p"), ("GetMax", "p")]
NODE_MAP_OPS = [("GetNodes", "c"), ("GetNode", "c"), ("InvalidateNodes", "c"), ("Connect", "c"),
                ("GetDeviceName", "p"), ("Poll", "p"), ("GetNumNodes", "c")]
DYN_OPS = [(op, "p") for op in ("ClearAllNodes", "LoadXMLFromFile", "LoadXMLFromFileInject", "LoadXMLFromString",
                                "LoadXMLFromStringInject", "PreprocessXMLFromFile", "MergeXMLFiles",
                                "ExtractIndependentSubtree", "GetSupportedSchemaVersions", "LoadXMLFromZIPFile",
                                "LoadXMLFromZIPData", "PreprocessXMLFromZIPFile")]
POINTER_CLASSES = {
    "_SWIG_CFltPtr": ("IFloat", "IBase", f"CPointer< {GENAPI}IFloat,{GENAPI}IBase >",
                      NUMBER + [("HasInc", "p"), ("GetIncMode", "p"), ("GetInc", "p"), ("GetListOfValidValues", "p"),
                                ("GetRepresentation", "p"), ("GetUnit", "c"), ("GetDisplayNotation", "c"),
                                ("GetDisplayPrecision", "c"), ("ImposeMin", "p"), ("ImposeMax", "p")] + VALUE_OPS),
    "CBasePtr": ("IBase", "IBase", "CPointer< IBase,IBase >", [("GetAccessMode", "c")]),
    "CNodePtr": ("INode", "IBase", "CPointer< INode,IBase >", NODE_OPS),
    "CValuePtr": ("IValue", "IBase", "CPointer< IValue,IBase >", VALUE_OPS),
    "CCategoryPtr": ("ICategory", "IBase", "CPointer< ICategory,IBase >", [("GetFeatures", "c")] + VALUE_OPS),
    "CBooleanPtr": ("IBoolean", "IBase", "CPointer< IBoolean,IBase >", [("SetValue", "p"), ("GetValue", "c")] + VALUE_OPS),
    "CIntegerPtr": ("IInteger", "IBase", "CPointer< IInteger,IBase >",
                    NUMBER + [(op, "p") for op in ("GetIncMode", "GetInc", "GetListOfValidValues", "GetRepresentation",
                                                   "GetUnit", "ImposeMin", "ImposeMax")] + VALUE_OPS),
    "CStringPtr": ("IString", "IBase", "CPointer< IString,IBase >",
                   [("SetValue", "p"), ("GetValue", "p"), ("GetMaxLength", "p")] + VALUE_OPS),
    "CRegisterPtr": ("IRegister", "IBase", "CPointer< IRegister,IBase >",
                     [("Set", "p"), ("Get", "p"), ("GetLength", "p"), ("GetAddress", "p")] + VALUE_OPS),
    "CEnumerationPtr": ("IEnumeration", "IBase", "CPointer< IEnumeration,IBase >",
                        [(op, "p") for op in ("GetSymbolics", "GetEntries", "SetIntValue", "GetIntValue",
                                              "GetEntryByName", "GetEntry", "GetCurrentEntry")] + VALUE_OPS),
    "CEnumEntryPtr": ("IEnumEntry", "IBase", "CPointer< IEnumEntry,IBase >",
                      [("GetValue", "p"), ("GetSymbolic", "c"), ("GetNumericValue", "p"), ("IsSelfClearing", "p")]
                      + VALUE_OPS),
    "CSelectorPtr": ("ISelector", "IBase", "CPointer< ISelector,IBase >",
                     [("IsSelector", "c"), ("GetSelectedFeatures", "c"), ("GetSelectingFeatures", "c"),
                      ("GetAccessMode", "c")]),
    "CCommandPtr": ("ICommand", "IBase", "CPointer< ICommand,IBase >", [("Execute", "p"), ("IsDone", "p")] + VALUE_OPS),
    "CNodeMapPtr": ("INodeMap", "INodeMap", "CPointer< INodeMap,INodeMap >", NODE_MAP_OPS),
    "CNodeMapDynPtr": ("INodeMapDyn", "INodeMap", "CPointer< INodeMapDyn,INodeMap >", DYN_OPS + NODE_MAP_OPS),
    "CDeviceInfoPtr": ("IDeviceInfo", "INodeMap", "CPointer< IDeviceInfo,INodeMap >",
                       [(op, "p") for op in ("GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace",
                                             "GetGenApiVersion", "GetSchemaVersion", "GetDeviceVersion",
                                             "GetProductGuid", "GetVersionGuid")]),
}
# The camera's feature each pointer class is made from, and one that is not of its kind.
POINTER_FEATURE = {
    "_SWIG_CFltPtr": ("ExposureTime", "Width"), "CBasePtr": ("Width", None), "CNodePtr": ("Width", None),
    "CValuePtr": ("Width", None), "CCategoryPtr": ("Root", "Width"), "CBooleanPtr": ("ReverseX", "Width"),
    "CIntegerPtr": ("Width", "ExposureTime"), "CStringPtr": ("DeviceUserID", "Width"),
    "CRegisterPtr": ("DeviceUserData", "Width"), "CEnumerationPtr": ("PixelFormat", "Width"),
    "CEnumEntryPtr": ("EnumEntry_PixelFormat_Mono8", "PixelFormat"), "CSelectorPtr": ("TriggerSelector", None),
    "CCommandPtr": ("TriggerSoftware", "Width")}
# The pointer classes made from a node map.
POINTER_MAPS = ("CNodeMapPtr", "CNodeMapDynPtr", "CDeviceInfoPtr")


class Pointers:
    """The node pointer classes as the proxy layer makes them; CFloatPtr
    derives from the float pointer's class."""

    def __init__(self, pq):
        for name in POINTER_CLASSES:
            setattr(self, name, proxy_class(pq, name))
        cls = type("CFloatPtr", (self._SWIG_CFltPtr,), {"__init__": lambda s, *a: setattr(
            s, "this", pq.new_CFloatPtr(*a))})
        pq.CFloatPtr_swigregister(cls)
        self.CFloatPtr = cls


# Classes of the node map subsystem the proxy layer registers.
NODE_CLASSES = ["Node", "ValueNode", "BooleanNode", "FloatNode", "IntegerNode", "RegisterNode", "IntRegNode",
                "FloatRegNode", "StringRegNode", "EnumNode", "EnumEntryNode", "StringNode", "CommandNode", "CategoryNode"]
NODE_MAP_CLASSES = NODE_CLASSES + ["NodeMap", "CSelectorSet", "IPersistScript", "CFeatureBag"]


class NodeMapClasses:
    """The node map subsystem's registered proxy classes, and the test
    module's port."""

    def __init__(self, pq, tm):
        for name in NODE_MAP_CLASSES:
            setattr(self, name, proxy_class(pq, name))
        self.TestPort = proxy_class(tm, "TestPort")


# ---------------------------------------------------------------------------
# Holders

def holder(obj):
    """The holder of a proxy (a holder stays itself)."""
    return getattr(obj, "this", obj)


def address(obj):
    """The address a proxy or holder holds."""
    return int(holder(obj))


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
        self.sim = {name: sim_hook(name, args, res) for name, args, res in self.SIGNATURES}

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


# An Image holder. The module hands images out as the interface; a holder of
# the class is made here by retyping one to the class's type record (an
# Image's address is that of its interface).

class _TypeInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p)]


class _ModuleInfo(ctypes.Structure):
    _fields_ = [("types", ctypes.POINTER(ctypes.POINTER(_TypeInfo))), ("size", ctypes.c_size_t),
                ("next", ctypes.c_void_p)]


def _type_record(mangled):
    capsule = sys.modules["swig_runtime_data4"].type_pointer_capsule
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    start = addr = get(capsule, b"swig_runtime_data4.type_pointer_capsule")
    while True:
        info = _ModuleInfo.from_address(addr)
        for k in range(info.size):
            if info.types[k].contents.name == mangled:
                return ctypes.cast(info.types[k], ctypes.c_void_p).value
        addr = info.next
        if addr == start:
            raise LookupError(mangled)


def as_image(iimage):
    """A new borrowed holder of the image class for the image of an interface holder."""
    h = holder(iimage)
    assert "'Quorvane::IImage *'" in repr(h)
    ctypes.c_void_p.from_address(id(h) + 16 + ctypes.sizeof(ctypes.c_void_p)).value = \
        _type_record(b"_p_Quorvane__Image")
    assert "'Quorvane::Image *'" in repr(h)
    return h


# ---------------------------------------------------------------------------
# The interpreter lock

def slow_call_on(tm, call, timeout=30):
    """Starts call() (a slow_field call of the test module, given a long wait)
    on a thread of its own and returns the thread once the call waits inside
    the module, without the interpreter lock, however slowly the thread gets
    there; tm.release_slow() ends the wait."""
    before = tm.slow_waiting()
    user = threading.Thread(target=call)
    user.start()
    deadline = time.monotonic() + timeout
    while tm.slow_waiting() == before:
        assert user.is_alive(), "the slow call returned before it waited"
        assert time.monotonic() < deadline, f"the slow call did not begin its wait in {timeout} s"
        time.sleep(0.002)
    return user


def lets_go_of_the_lock(calls, repeat=40000, rounds=8):
    """Whether a run of calls gives up the interpreter lock: another thread
    that waits for the lock gets it in the middle of the run. The calls, each
    (function, *arguments), run `repeat` times over, back to back from C
    (itertools.starmap), so that no bytecode between them offers the
    interpreter a switch; the waiting thread counts while it runs, and the
    count is read before and after the run. True at the first round in which
    the count moved, False when it moved in none."""
    import itertools
    import operator
    import threading
    count, stop = [0], threading.Event()

    def spin():
        while not stop.is_set():
            count[0] += 1

    read = (operator.getitem, count, 0)
    run = [read] + list(calls) * repeat + [read]
    old = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)   # the waiting thread asks for the lock soon
    spinner = threading.Thread(target=spin, daemon=True)
    spinner.start()
    try:
        for _ in range(rounds):
            out = list(itertools.starmap(operator.call, run))
            if out[-1] != out[0]:
                return True
        return False
    finally:
        stop.set()
        spinner.join(10)
        sys.setswitchinterval(old)


# ---------------------------------------------------------------------------
# Descriptions

# The simulated camera's features by node kind (names of its description).
KIND_OF = {"Width": "IInteger", "ExposureTime": "IFloat", "PixelFormat": "IEnumeration", "ReverseX": "IBoolean",
           "TriggerSoftware": "ICommand", "DeviceUserID": "IString", "DeviceModelName": "IString",
           "DeviceUserData": "IRegister", "Root": "ICategory"}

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


def camera_xml():
    """The simulated camera's description text."""
    with open(CAMERA_XML, encoding="utf-8") as f:
        return f.read()


def zipped(xml, member="description.xml"):
    """A zip archive holding the description as its one member."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(member, xml)
    return buf.getvalue()


def described_names(path):
    """The nodes a description declares, in its order: each node, then its entries."""
    out = []
    for element in ET.parse(path).getroot():
        out.append(element.get("Name"))
        out += [f"EnumEntry_{element.get('Name')}_{e.get('Name')}" for e in element if e.tag == "EnumEntry"]
    return out


def described_tree(path, name="Root", depth=0):
    """The features under a category of a description, recursively: (depth, name)."""
    categories = {e.get("Name"): [f.text for f in e if f.tag == "pFeature"]
                  for e in ET.parse(path).getroot() if e.tag == "Category"}
    out = []
    for feature in categories[name]:
        out.append((depth, feature))
        if feature in categories:
            out += described_tree(path, feature, depth + 1)
    return out


def walk(pq, hooks, category, depth=0):
    """The features under a category node, recursively: (depth, name)."""
    out = []
    for f in pq.ICategory_GetFeatures(category):
        out.append((depth, pq.INode_GetName(f)))
        if pq.INode_GetPrincipalInterfaceType(f) == pq.intfICategory:
            out += walk(pq, hooks, hooks.node_as(pq.IValue_GetNode(f), "ICategory"), depth + 1)
    return out


# ---------------------------------------------------------------------------
# Texts

def overload_text(name, *protos):
    """The NotImplementedError text of an overloaded function."""
    return ("Wrong number or type of arguments for overloaded function '" + name + "'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join("    " + p + "\n" for p in protos))


def signatures(doc):
    """The signature lines of a docstring (before its SDK text)."""
    head = doc.split("\n\n\n\n")[0]
    return [line for line in head.splitlines() if "(" in line and ": " not in line]


def parameters(doc):
    """The lines of a docstring's last signature block: the signature, an empty
    line, "Parameters", ten hyphens and the parameter lines."""
    lines = doc.split("\n\n\n\n")[0].rstrip("\n").splitlines()
    last = max(k for k, line in enumerate(lines) if "(" in line and ": " not in line)
    return lines[last:]


def check_doc(doc, sigs, params, sdk_text=False):
    """A docstring's signature lines, its last block's parameter lines, and
    whether an SDK text follows (after three empty lines)."""
    assert signatures(doc) == sigs
    assert parameters(doc) == [sigs[-1], "", "Parameters", "-" * 10] + params
    assert ("\n\n\n\n" in doc) == sdk_text


def quor_error(pq, call, *args):
    """The QuorvaneException's error code and the "line, function" its full
    message names, of a call that must raise it."""
    try:
        call(*args)
    except pq.QuorvaneException:
        full = pq.QuorvaneException.fullmessage
        where = full.split(", line ")[1].split(":")[0] if ", line " in full else None
        return pq.QuorvaneException.errorcode, where
    raise AssertionError(f"no QuorvaneException from {getattr(call, '__name__', call)}{args!r}")


def errorcode(pq, call, *args):
    """The error code of the QuorvaneException a call must raise."""
    return quor_error(pq, call, *args)[0]


def gcs(nodes, text):
    """A gcstring object (the SDK's string by value)."""
    return nodes.gcstring(text)


# Docstring tables: rows (function, how, text), the docstring compared with the
# text as "==" (equal), "startswith", "endswith", "in" (holds it) or "none" (no
# docstring, text None).
def check_docstring(module, name, how, text):
    doc = getattr(module, name).__doc__
    if how == "none":
        assert doc is None
    elif how == "==":
        assert doc == text
    elif how == "in":
        assert doc is not None and text in doc
    else:
        assert doc is not None and getattr(doc, how)(text)


def doc_id(case):
    """A docstring row's test id: the function, and how a part of the text is compared."""
    name, how, _ = case
    return name if how == "==" else f"{name}:{how}"


# ---------------------------------------------------------------------------
# Programs run in processes of their own: the generator over a scratch table,
# Python code with the build on its path, a stand-in NumPy

GENWRAP = os.path.join(ROOT, "tools", "gen", "genwrap.py")


def table_dir(tmp_path):
    """Where generate() puts a table: in <subsystem>/tables/, as in the
    repository, so its files are named scratch_rows_<k>."""
    return tmp_path / "scratch" / "tables"


def generate(tmp_path, table, order=("main",), types="_p_Thing | Thing * | Thing | - | Thing\n", include=()):
    """Runs the generator over one table as the build does (the plan first);
    its files are in table_dir(tmp_path)."""
    tmp_path = table_dir(tmp_path)
    tmp_path.mkdir(parents=True, exist_ok=True)
    (tmp_path / "types.def").write_text(types)
    (tmp_path / "order.def").write_text("".join(f"{b}\n" for b in order))
    path = tmp_path / "rows.py"
    path.write_text(textwrap.dedent(table))
    out = tmp_path / "gen"
    common = [sys.executable, GENWRAP, "--types", str(tmp_path / "types.def"), "--tables", str(path),
              "--order", str(tmp_path / "order.def"), "--out", str(out), "--plan", str(tmp_path / "plan.txt")]
    common += [x for inc in include for x in ("--include", inc)]
    first = subprocess.run(common + ["--make-plan"], capture_output=True, text=True, timeout=60)
    if first.returncode != 0:
        return first
    return subprocess.run(common, capture_output=True, text=True, timeout=60)


def run_python(code, env_extra=None, cwd=None):
    """Runs Python code (dedented) in a process of its own, the build first on
    its path after `env_extra`."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env_extra, BUILD]))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          cwd=cwd, timeout=60)


FAKE_MULTIARRAY = """
import ctypes
ABI, FEATURE, ENDIAN = {abi}, {feature}, {endian}
_keep = []
def _fn(value):
    f = ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: value)
    _keep.append(f)
    return ctypes.cast(f, ctypes.c_void_p).value
table = (ctypes.c_void_p * 300)()
table[0] = _fn(ABI)
table[210] = _fn(ENDIAN)
table[211] = _fn(FEATURE)
new = ctypes.pythonapi.PyCapsule_New
new.restype = ctypes.py_object
new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_ARRAY_API = {api}
"""


def fake_numpy(tmp_path, api="new(ctypes.addressof(table), None, None)", abi=0x1000009, feature=12, endian=1,
               core=True):
    """A stand-in NumPy package in tmp_path (returned, for the path): its
    capsule of C functions gives the ABI version, byte order and feature
    version asked for; `api` is the expression of the capsule, `core=False`
    leaves the core module out."""
    pkg = tmp_path / "numpy"
    (pkg / "core").mkdir(parents=True)
    (pkg / "__init__.py").write_text("")
    if core:
        (pkg / "core" / "__init__.py").write_text("")
        (pkg / "core" / "multiarray.py").write_text(
            FAKE_MULTIARRAY.format(api=api, abi=abi, feature=feature, endian=endian))
    return str(tmp_path)
