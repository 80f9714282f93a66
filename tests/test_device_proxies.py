"""Stand-ins for the proxy layer of the device classes, shared by the device
tests: plain proxy classes, director-capable classes that forward their
methods to the module as the proxy layer does, and the simulation's hooks."""
import ctypes
import os

import pytest

from conftest import BUILD, proxy_class

PLAIN = ["ISystem", "System", "_SWIG_SysPtr", "SystemPtr", "IInterface", "_SWIG_IFacePtr", "InterfacePtr",
         "ICameraBase", "CameraBase", "Camera", "_SWIG_CamPtr", "CameraPtr", "LoggingEventData", "_SWIG_LogPtr",
         "LoggingEventDataPtr", "LibraryVersion", "ActionCommandResult", "Version_t", "EventHandler",
         "IImageEventHandler", "ILoggingEventHandler", "IDeviceEventHandler", "IDeviceArrivalEventHandler",
         "IDeviceRemovalEventHandler", "IInterfaceEventHandler"]

# Director classes and the methods their proxies forward.
DIRECTED = {
    "ImageEventHandler": ["OnImageEvent"],
    "LoggingEventHandler": ["OnLogEvent"],
    "DeviceEventHandler": ["OnDeviceEvent", "GetDeviceEventId", "GetDeviceEventName"],
    "DeviceArrivalEventHandler": ["OnDeviceArrival"],
    "DeviceRemovalEventHandler": ["OnDeviceRemoval"],
    "InterfaceEventHandler": ["OnDeviceArrival", "OnDeviceRemoval"],
    "CameraList": ["GetSize", "GetByIndex", "GetBySerial", "Clear", "RemoveBySerial", "RemoveByIndex", "Append"],
    "InterfaceList": ["GetSize", "GetByIndex", "Clear"],
}
SEQUENCE = {"CameraList": "ICameraList", "InterfaceList": "IInterfaceList"}


def _forwarder(pq, fname):
    f = getattr(pq, fname)
    return lambda self, *args: f(self, *args)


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


class Classes:
    """The registered proxy classes, by name."""

    def __init__(self, pq):
        for name in PLAIN:
            setattr(self, name, proxy_class(pq, name))
        for seq in SEQUENCE.values():
            setattr(self, seq, proxy_class(pq, seq))
        for name, methods in DIRECTED.items():
            setattr(self, name, director_class(pq, name, methods))
        # Images reach Python as image pointers, given back by their destroy function.
        self.ImagePtr = proxy_class(pq, "ImagePtr")


_classes = None


@pytest.fixture(scope="session")
def dev(pq):
    global _classes
    if _classes is None:
        _classes = Classes(pq)
    return _classes


class Sim:
    """The simulation's test hooks in the SDK library."""

    def __init__(self):
        lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
        self.add_camera = lib.quorvane_sim_add_camera
        self.add_camera.argtypes = [ctypes.c_char_p, ctypes.c_uint]
        self.add_camera.restype = ctypes.c_int64
        self.remove_camera = lib.quorvane_sim_remove_camera
        self.remove_camera.argtypes = [ctypes.c_uint64]
        self.remove_camera.restype = ctypes.c_int
        self.flush = lib.quorvane_sim_flush_events
        self.flush.argtypes = []
        self.flush.restype = None


@pytest.fixture(scope="session")
def sim():
    return Sim()


@pytest.fixture
def system(pq, dev):
    s = pq.System_GetInstance()
    yield s


@pytest.fixture
def camera(pq, system):
    """The first camera, initialised; released and stopped afterwards."""
    cams = pq._SWIG_SysPtr_GetCameras(system)
    cam = pq.ICameraList___getitem__(cams, 0)
    pq._SWIG_CamPtr_Init(cam)
    yield cam
    if pq._SWIG_CamPtr_IsStreaming(cam):
        pq._SWIG_CamPtr_EndAcquisition(cam)
    pq._SWIG_CamPtr_DeInit(cam)
