"""A small proxy layer over _PyQuor, as a program's own Python classes over
the module's functions.

Each class keeps its SDK object's holder in `this`, is registered with the
module (so results of its type come back as its instances) and names its
delete function in __swig_destroy__. An attribute `X` of an instance is the
module function `<prefix>X` called with the instance first, or, for a member,
the value of `<prefix>X_get`; assigning it calls `<prefix>X_set` (other
attributes are the program's own). Classes
Python subclasses (event handlers) pass themselves to the module's
constructor so their overrides are called from the SDK's threads.
"""
import functools

import _PyQuor as pq


class Proxy:
    _prefixes = ()
    _director = False

    def __init__(self, *args):
        make = getattr(pq, "new_" + type(self)._registered)
        if type(self)._director:
            args = (None if type(self).__dict__.get("_registered") else self,) + args
        self.this = make(*args)

    def _find(self, name):
        for prefix in type(self)._prefixes:
            for suffix in ("", "_get"):
                f = getattr(pq, prefix + name + suffix, None)
                if f is not None:
                    return f, suffix
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    def __getattr__(self, name):
        if name.startswith("__") or name == "this":
            raise AttributeError(name)
        f, suffix = self._find(name)
        return f(self) if suffix else functools.partial(f, self)

    def __setattr__(self, name, value):
        if name != "this":
            for prefix in type(self)._prefixes:
                f = getattr(pq, prefix + name + "_set", None)
                if f is not None:
                    f(self, value)
                    return
        object.__setattr__(self, name, value)   # the program's own attribute

    def __repr__(self):
        return f"<{type(self).__name__} {self.this!r}>"


def _sequence(prefix):
    return {"__len__": lambda self: getattr(pq, prefix + "___len__")(self),
            "__getitem__": lambda self, i: getattr(pq, prefix + "___getitem__")(self, i)}


def define(name, *prefixes, director=False, extra=None, base=Proxy):
    """The proxy class of one wrapped type, registered with the module. A
    class without a delete function of its own inherits its base's."""
    ns = {"_registered": name, "_prefixes": (prefixes or (name + "_",)) + base._prefixes, "_director": director}
    destroy = getattr(pq, "delete_" + name, None)
    if destroy is not None:
        ns["__swig_destroy__"] = destroy
    ns.update(extra or {})
    cls = type(name, (base,), ns)
    getattr(pq, name + "_swigregister")(cls)
    globals()[name] = cls
    return cls


def _eq(fname):
    return {"__eq__": lambda self, other: getattr(pq, fname)(self, other), "__hash__": None}


# The system, its cameras and what they hand out.
define("SystemPtr", "_SWIG_SysPtr_")
define("CameraList", "CameraList_", "ICameraList_", extra=_sequence("ICameraList"))
define("InterfaceList", "InterfaceList_", "IInterfaceList_", extra=_sequence("IInterfaceList"))
define("InterfacePtr", "_SWIG_IFacePtr_")
define("CameraPtr", "_SWIG_CamPtr_")
define("Camera", "Camera_", "CameraBase_")
define("LibraryVersion")
define("ImageEventHandler", "ImageEventHandler_", director=True)

# Images and what is made of them.
define("ImagePtr", "_SWIG_ImgPtr_")
define("ChunkData", "ChunkData_", "IChunkData_")
define("ChannelStatistics")
define("QuorVideo")
for _record in ("PNGOption", "PGMOption", "JPEGOption", "MJPGOption", "H264Option", "AVIOption"):
    define(_record)

# The node map, its nodes and typed node pointers.
define("INodeMap")
define("INode")
for _name in ("IInteger", "IFloat", "IBoolean", "IString", "ICommand", "IEnumeration", "IEnumEntry"):
    define(_name, _name + "_", "IValue_", "INode_")
for _name in ("CIntegerPtr", "CBooleanPtr", "CStringPtr", "CCommandPtr", "CEnumerationPtr", "CEnumEntryPtr",
              "CValuePtr", "CNodeMapPtr", "CDeviceInfoPtr"):
    define(_name, extra=_eq(_name + "___eq__"))
define("CFloatPtr", base=define("_SWIG_CFltPtr"))
# The typed enumeration nodes of the camera's and the transport layer's features.
for _name in sorted(n[:-len("_swigregister")] for n in dir(pq)
                    if n.startswith("IEnumerationT_") and n.endswith("_swigregister")):
    define(_name, _name + "_", "IEnumeration_", "IValue_", "INode_")
define("CFeatureBag", extra=_eq("CFeatureBag___eq__"))


def system():
    """The SDK's system singleton."""
    return pq.System_GetInstance()


def is_writable(pointer):
    return pq.IsWritable(pointer)


def is_readable(pointer):
    return pq.IsReadable(pointer)


class Features:
    """A camera's features by name through typed node pointers, the way a
    program reads and writes them when it knows each feature's kind."""

    KINDS = {"int": CIntegerPtr, "float": CFloatPtr, "bool": CBooleanPtr,  # noqa: F821
             "str": CStringPtr, "enum": CEnumerationPtr, "command": CCommandPtr}  # noqa: F821

    def __init__(self, node_map):
        self.node_map = node_map

    def pointer(self, kind, name):
        node = self.node_map.GetNode(name)
        if node is None:
            raise KeyError(f"no feature {name}")
        return self.KINDS[kind](node)

    def get(self, kind, name):
        p = self.pointer(kind, name)
        if kind == "enum":
            return CEnumEntryPtr(p.GetCurrentEntry()).GetSymbolic()  # noqa: F821
        return p.GetValue()

    def set(self, kind, name, value):
        p = self.pointer(kind, name)
        if not pq.IsWritable(p):
            raise PermissionError(f"{name} is not writable")
        if kind == "enum":
            entry = p.GetEntryByName(value)
            if entry is None or not pq.IsAvailable(entry):
                raise ValueError(f"{name} has no available entry {value}")
            p.SetIntValue(pq.IEnumEntry_GetValue(entry))
        elif kind == "command":
            p.Execute()
        else:
            p.SetValue(value)
