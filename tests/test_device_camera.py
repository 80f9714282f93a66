"""Cameras and the camera and interface lists: the camera's operations in their
three forms, the port, acquisition and its overloads, and the lists with their
sequence protocol and Python subclasses."""
import gc
import os

import pytest

from helpers import ROOT, check_docstring, doc_id

# The simulated world the tests run in (the defaults): one interface with two
# cameras, the first models of the stand-in's table, serial numbers from 21000001;
# a camera's unique id is MODEL_SERIAL. Width and height per model.
FIRST, SECOND = "QV-1300M_21000001", "QV-500C_21000002"
MODELS = {"QV-1300M": (1280, 1024), "QV-500C": (2448, 2048), "QV-250M": (640, 480), "QV-890C": (4096, 2160)}

FORMS = [("ICameraBase_", "Quorvane::ICameraBase"), ("CameraBase_", "Quorvane::CameraBase"),
         ("_SWIG_CamPtr_", "Quorvane::BasePtr< Camera,ICameraBase >")]


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '" + name + "'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join("    " + p + "\n" for p in protos))


def self_of(pq, prefix, cam):
    return cam if prefix == "_SWIG_CamPtr_" else pq._SWIG_CamPtr_get(cam)


@pytest.mark.parametrize("prefix,decl", FORMS)
def test_camera_forms(pq, dev, camera, prefix, decl):
    c = self_of(pq, prefix, camera)
    call = lambda name, *a: getattr(pq, prefix + name)(c, *a)  # noqa: E731
    assert call("IsInitialized") is True
    assert call("GetUniqueID") == pq._SWIG_CamPtr_GetUniqueID(camera) == FIRST
    assert call("GetAccessMode") == pq.RW                      # initialised
    for name in ("GetNodeMap", "GetTLDeviceNodeMap", "GetTLStreamNodeMap"):
        m = call(name)
        assert not getattr(m, "this", m).own()                # borrowed
    assert call("IsStreaming") is False
    assert call("GetNumDataStreams") == 1 and call("GetNumImagesInUse") == 0
    assert call("GetBufferOwnership") == pq.BUFFER_OWNERSHIP_SYSTEM
    for name in ("GetUserBufferCount", "GetUserBufferSize", "GetUserBufferTotalSize"):
        assert call(name) == 0                                 # no user buffers given
    with open(os.path.join(ROOT, "sdk/share/descriptions/Camera.xml"), encoding="ascii") as f:
        assert call("GetGuiXml") == f.read()                   # the device description, as it is
    with pytest.raises(OverflowError) as e:
        call("SetBufferOwnership", 2**31)
    assert str(e.value) == f"in method '{prefix}SetBufferOwnership', argument 2 of type 'Quorvane::BufferOwnership'"
    with pytest.raises(TypeError) as e:
        getattr(pq, prefix + "GetNodeMap")("x")
    assert str(e.value) == f"in method '{prefix}GetNodeMap', argument 1 of type '{decl} const *'"
    with pytest.raises(TypeError) as e:
        getattr(pq, prefix + "DeInit")(5)
    assert str(e.value) == f"in method '{prefix}DeInit', argument 1 of type '{decl} *'"


def test_camera_self_types(pq, dev, camera):
    obj = pq._SWIG_CamPtr___deref__(camera)
    assert type(obj).__name__ == "Camera"
    assert pq.ICameraBase_IsValid(obj) and pq.CameraBase_IsValid(obj) and pq._SWIG_CamPtr_IsValid(camera)
    pq.Camera_Init(obj)                                        # the camera's own Init; already initialised
    with pytest.raises(TypeError, match=r"^in method 'ICameraBase_Init', argument 1 of type 'Quorvane::ICameraBase \*'$"):
        pq.ICameraBase_Init(camera)                            # the pointer is no camera
    with pytest.raises(TypeError, match=r"^in method 'Camera_Init', argument 1 of type 'Quorvane::Camera \*'$"):
        pq.Camera_Init(pq.new_SystemPtr())
    assert pq.delete_Camera(None) is None
    with pytest.raises(NotImplementedError, match=r"^Wrong number or type of arguments for overloaded function "
                                                  r"'_SWIG_CamPtr_GetNextImage'.\n.*\n    Quorvane::CameraBase::"):
        pq._SWIG_CamPtr_GetNextImage(obj)                      # a camera is no camera pointer
    for missing in ("CameraBase_ReadPort", "CameraBase_TLDevice_get", "_SWIG_CamPtr_IsValid_", "new_Camera",
                    "new_CameraBase", "new_ICameraBase"):
        assert not hasattr(pq, missing)
    d1, d2 = pq.ICameraBase_TLDevice_get(obj), pq._SWIG_CamPtr_TLDevice_get(camera)
    assert int(getattr(d1, "this", d1)) == int(getattr(d2, "this", d2))
    pq._SWIG_CamPtr_TLStream_get(camera)


def test_empty_camera_pointer_raises_orderly_errors(pq, dev):
    empty = pq.new_CameraPtr()
    for call in (lambda: pq._SWIG_CamPtr_Init(empty), lambda: pq._SWIG_CamPtr_TLDevice_get(empty),
                 lambda: pq._SWIG_CamPtr_ReadPort(empty, 0)):
        with pytest.raises(pq.QuorvaneException):
            call()
        assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_HANDLE


@pytest.mark.parametrize("prefix", ["ICameraBase_", "_SWIG_CamPtr_"])
def test_port(pq, dev, camera, prefix):
    c = self_of(pq, prefix, camera)
    addr = 0x8000
    for value in (0, 1, 0xDEADBEEF, 2**32 - 1):
        assert getattr(pq, prefix + "WritePort")(c, addr, value) is None
        assert getattr(pq, prefix + "ReadPort")(c, addr) == value
    for bad in (2**32, -1):
        with pytest.raises(OverflowError) as e:
            getattr(pq, prefix + "WritePort")(c, addr, bad)
        assert str(e.value) == f"in method '{prefix}WritePort', argument 3 of type 'uint32_t'"
    with pytest.raises(pq.QuorvaneException):
        getattr(pq, prefix + "ReadPort")(c, 2**40)               # outside the register space
    assert getattr(pq, prefix + "ReadPort").__doc__.startswith(f"\n{prefix}ReadPort(self, iAddress) -> PyObject *\n")


@pytest.mark.parametrize("prefix,owner", [("ICameraBase_", "ICameraBase"), ("CameraBase_", "CameraBase"),
                                          ("_SWIG_CamPtr_", "CameraBase")])
def test_overloaded_camera_operations(pq, dev, camera, prefix, owner):
    c = self_of(pq, prefix, camera)
    f = getattr(pq, prefix + "GetNextImage")
    text = overload_text(prefix + "GetNextImage", f"Quorvane::{owner}::GetNextImage(uint64_t,uint64_t)",
                         f"Quorvane::{owner}::GetNextImage(uint64_t)", f"Quorvane::{owner}::GetNextImage()")
    for args in ((-1,), (2**64,), (1.5,), (500, 0, 0)):
        with pytest.raises(NotImplementedError) as e:
            f(c, *args)
        assert str(e.value) == text
    with pytest.raises(pq.QuorvaneException):
        f(c, 10)                                                 # not acquiring
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_NOT_AVAILABLE
    reg = getattr(pq, prefix + "RegisterEventHandler")
    with pytest.raises(ValueError) as e:
        reg(c, None)
    assert str(e.value) == (f"invalid null reference in method '{prefix}RegisterEventHandler', argument 2 of type "
                            "'Quorvane::EventHandler &'")
    h = dev.DeviceEventHandler.__new__(type("Events", (dev.DeviceEventHandler,), {}))
    dev.DeviceEventHandler.__init__(h)
    with pytest.raises(ValueError, match="^Input not of type str.$"):
        reg(c, h, None)
    with pytest.raises(NotImplementedError):
        reg(c, h, b"EventFrameStart")
    reg(c, h, "EventFrameStart")
    getattr(pq, prefix + "UnregisterEventHandler")(c, h)
    with pytest.raises(ValueError, match="argument 2 of type 'Quorvane::EventHandler &'"):
        getattr(pq, prefix + "UnregisterEventHandler")(c, None)
    with pytest.raises(NotImplementedError, match=r"SetUserBuffers\(void \*const,uint64_t\)\n"):
        getattr(pq, prefix + "SetUserBuffers")(c, bytearray(16), 16)   # no holder: no pointer
    if prefix != "_SWIG_CamPtr_":
        assert getattr(pq, prefix + "SetUserBuffers")(c, None, 0) is None
        assert getattr(pq, prefix + "SetUserBuffers")(c, None, 0, 0) is None


CAMERA_DOCSTRINGS = [
    ("ICameraBase_GetNextImage", "==",
     "\nGetNextImage(grabTimeout, streamID=0) -> ImagePtr\n\nParameters\n----------\ngrabTimeout: uint64_t\n"
     "streamID: uint64_t\n\nGetNextImage(grabTimeout) -> ImagePtr\n\nParameters\n----------\n"
     "grabTimeout: uint64_t\n\nICameraBase_GetNextImage(self) -> ImagePtr\n\nParameters\n----------\n"
     "self: Quorvane::ICameraBase *\n\n"),
    ("CameraBase_GetNextImage", "in", "Quorvane::CameraBase::GetNextImage"),
    ("_SWIG_CamPtr_Init", "in", "Quorvane::Camera::Init()"),
    ("CameraBase_Init", "in", "Quorvane::CameraBase::Init()"),
    ("ICameraBase_SetBufferOwnership", "in", "mode: enum Quorvane::BufferOwnership const\n"),
    ("ICameraBase_SetUserBuffers", "startswith",
     "\nSetUserBuffers(pMemBuffers, totalSize)\n\nParameters\n----------\npMemBuffers: void *const\n"
     "totalSize: uint64_t\n\nICameraBase_SetUserBuffers(self, ppMemBuffers, bufferCount, bufferSize)\n"),
]


@pytest.mark.parametrize("case", CAMERA_DOCSTRINGS, ids=doc_id)
def test_camera_docstrings(pq, case):
    check_docstring(pq, *case)


def test_acquisition(pq, dev, camera):
    assert pq._SWIG_CamPtr_IsStreaming(camera) is False
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    assert pq._SWIG_CamPtr_IsStreaming(camera) is True
    images = [pq._SWIG_CamPtr_GetNextImage(camera, 2000) for _ in range(3)]
    images.append(pq._SWIG_CamPtr_GetNextImage(camera))          # the infinite default
    assert all(type(i).__name__ == "ImagePtr" and i.this.own() for i in images)
    # Frames count from 0 in each acquisition; the first model's full sensor in Mono8.
    assert [(pq._SWIG_ImgPtr_GetFrameID(i), pq._SWIG_ImgPtr_GetWidth(i), pq._SWIG_ImgPtr_GetHeight(i),
             pq._SWIG_ImgPtr_GetPixelFormatName(i), pq._SWIG_ImgPtr_GetImageSize(i), pq._SWIG_ImgPtr_GetImageStatus(i))
            for i in images] == [(n, 1280, 1024, "Mono8", 1280 * 1024, 0) for n in range(4)]
    assert pq._SWIG_CamPtr_GetNumImagesInUse(camera) == 4
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_CamPtr_GetNextImage(camera, 100, 1)              # the camera has one stream
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
    pq._SWIG_CamPtr_EndAcquisition(camera)
    assert pq._SWIG_CamPtr_IsStreaming(camera) is False
    assert pq._SWIG_CamPtr_GetNumImagesInUse(camera) == 4        # held images keep their buffers
    del images
    gc.collect()
    assert pq._SWIG_CamPtr_GetNumImagesInUse(camera) == 0


@pytest.mark.parametrize("model", sorted(MODELS))
def test_plugged_models(pq, dev, system, sim, model):
    """Each model of the simulation: its unique id, access before and after
    initialisation, and its frame size."""
    serial = sim.add_camera(model.encode(), 0)
    try:
        assert serial > 21000002                                 # after the two cameras of the world
        cam = pq.ICameraList_GetBySerial(pq._SWIG_SysPtr_GetCameras(system), str(serial))
        assert pq._SWIG_CamPtr_GetUniqueID(cam) == f"{model}_{serial}"
        assert pq._SWIG_CamPtr_GetAccessMode(cam) == pq.RO
        pq._SWIG_CamPtr_Init(cam)
        assert pq._SWIG_CamPtr_GetAccessMode(cam) == pq.RW
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        try:
            image = pq._SWIG_CamPtr_GetNextImage(cam, 30000)   # a large frame, on a busy machine
            assert (pq._SWIG_ImgPtr_GetWidth(image), pq._SWIG_ImgPtr_GetHeight(image),
                    pq._SWIG_ImgPtr_GetFrameID(image)) == MODELS[model] + (0,)
            del image
        finally:
            pq._SWIG_CamPtr_EndAcquisition(cam)
            pq._SWIG_CamPtr_DeInit(cam)
        assert pq._SWIG_CamPtr_GetAccessMode(cam) == pq.RO
    finally:
        assert sim.remove_camera(serial) == 0
        sim.flush()
    # The pointer still holds the unplugged camera, which is no longer valid.
    assert pq._SWIG_CamPtr_IsValid(cam) is True and pq.ICameraBase_IsValid(pq._SWIG_CamPtr___deref__(cam)) is False
    assert pq._SWIG_CamPtr_GetAccessMode(cam) == pq.NA
    assert sim.add_camera(b"QV-9999", 0) == pq.QUORVANE_ERR_INVALID_PARAMETER
    assert sim.add_camera(None, 1) == pq.QUORVANE_ERR_INVALID_PARAMETER       # one interface only


# ---------------------------------------------------------------------------
# Lists

def test_camera_list_sequence(pq, dev, system):
    cams = pq._SWIG_SysPtr_GetCameras(system)
    items = list(cams)                                           # iteration ends at the SDK's refusal
    assert len(items) == len(cams) == pq.ICameraList_GetSize(cams) == 2
    assert [pq._SWIG_CamPtr_GetUniqueID(c) for c in items] == [FIRST, SECOND]
    assert all(type(c).__name__ == "CameraPtr" and c.this.own() for c in items)
    assert pq._SWIG_CamPtr_GetUniqueID(pq.ICameraList___getitem__(cams, 2**32)) == FIRST   # low 32 bits
    with pytest.raises(OverflowError, match=r"^in method 'ICameraList_GetByIndex', argument 2 of type 'unsigned int'$"):
        pq.ICameraList_GetByIndex(cams, 2**32)
    for bad, exc in ((-1, OverflowError), (1.5, TypeError), ("0", TypeError)):
        with pytest.raises(exc) as e:
            cams[bad]
        assert str(e.value) == "in method 'ICameraList___getitem__', argument 2 of type 'size_t'"
    with pytest.raises(IndexError, match="^Index out of bounds$"):
        cams[len(items)]
    assert pq._SWIG_CamPtr_GetUniqueID(pq.ICameraList_GetBySerial(cams, "21000002")) == SECOND
    for bad in (None, b"x", 5):
        with pytest.raises(TypeError, match=r"^in method 'ICameraList_GetBySerial', argument 2 of type 'std::string'$"):
            pq.ICameraList_GetBySerial(cams, bad)
    missing = pq.ICameraList_GetBySerial(cams, "no such camera")
    assert type(missing).__name__ == "CameraPtr" and not pq._SWIG_CamPtr_IsValid(missing)
    pq.ICameraList_Clear(cams)
    assert len(cams) == 0 and list(cams) == []
    pq.delete_CameraList(cams)
    assert pq._SWIG_CamPtr_IsValid(items[0])                    # elements outlive the list
    with pytest.raises(ValueError) as e:
        pq.ICameraList_Append(pq._SWIG_SysPtr_GetCameras(system), None)
    assert str(e.value) == ("invalid null reference in method 'ICameraList_Append', argument 2 of type "
                            "'Quorvane::CameraList &'")
    with pytest.raises(ValueError, match="^invalid null reference in method 'CameraList_Append', argument 2"):
        pq.CameraList_Append(pq._SWIG_SysPtr_GetCameras(system), None)


def test_interface_list_sequence(pq, dev, system):
    ifaces = pq._SWIG_SysPtr_GetInterfaces(system)
    items = list(ifaces)
    assert len(items) == len(ifaces) == pq.InterfaceList_GetSize(ifaces) == 1
    assert type(items[0]).__name__ == "InterfacePtr"
    assert pq._SWIG_IFacePtr_IsValid(pq.IInterfaceList_GetByIndex(ifaces, 0))
    with pytest.raises(IndexError, match="^Index out of bounds$"):
        ifaces[len(items)]
    pq.IInterfaceList_Clear(ifaces)
    assert len(ifaces) == 0


def test_list_constructors(pq, dev, system):
    text = overload_text("new_CameraList", "Quorvane::CameraList::CameraList()",
                         "Quorvane::CameraList::CameraList(PyObject *,Quorvane::CameraList const &)")
    for args in ((), (None, 1), (None, None, None)):
        with pytest.raises(NotImplementedError) as e:
            pq.new_CameraList(*args)
        assert str(e.value) == text
    h = pq.new_CameraList(None)
    assert type(h).__name__ == "SwigPyObject" and h.own() and pq.ICameraList___len__(h) == 0
    pq.delete_CameraList(h)
    with pytest.raises(ValueError) as e:
        pq.new_CameraList(None, None)
    assert str(e.value) == ("invalid null reference in method 'new_CameraList', argument 2 of type "
                            "'Quorvane::CameraList const &'")
    cams = pq._SWIG_SysPtr_GetCameras(system)
    copy = dev.CameraList(cams)
    assert len(copy) == len(cams) == 2
    with pytest.raises(NotImplementedError, match="'new_InterfaceList'"):
        pq.new_InterfaceList()
    assert len(dev.InterfaceList(pq._SWIG_SysPtr_GetInterfaces(system))) == 1


def test_list_subclass_overrides(pq, dev, system):
    cams = pq._SWIG_SysPtr_GetCameras(system)

    class Three(dev.CameraList):
        def GetSize(self):
            return 3

    class Negative(dev.CameraList):
        def GetSize(self):
            return -1

    class Text(dev.CameraList):
        def GetSize(self):
            return "3"

    class Wrong(dev.CameraList):
        def GetByIndex(self, index):
            return pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)

    class Nothing(dev.CameraList):
        def GetByIndex(self, index):
            return None

    t = Three(cams)
    assert len(t) == 3 and pq.ICameraList_GetSize(t) == 3
    assert pq.CameraList_GetSize(t) == len(cams) == 2          # the class's method on itself: the SDK's count
    assert pq._SWIG_CamPtr_GetUniqueID(pq.ICameraList___getitem__(t, 0)) == FIRST  # element access never asks Python
    for cls, exc in ((Negative, OverflowError), (Text, TypeError)):
        with pytest.raises(exc) as e:
            len(cls(cams))
        assert str(e.value) == "SWIG director type mismatch in output value of type 'unsigned int'"
    for cls in (Wrong, Nothing):
        with pytest.raises(TypeError) as e:
            pq.ICameraList_GetByIndex(cls(cams), 0)
        assert str(e.value) == "SWIG director type mismatch in output value of type 'Quorvane::CameraPtr'"

    calls = []

    class Recorder(dev.CameraList):
        def RemoveBySerial(self, serial):
            calls.append(("serial", serial))

        def Append(self, other):
            calls.append(("append", len(other)))
            dev.CameraList.Append(self, other)               # the SDK's own implementation

        def GetBySerial(self, serial):
            calls.append(("get", serial))
            return dev.CameraList.GetBySerial(self, serial)

    r = Recorder()
    pq.ICameraList_RemoveBySerial(r, "caf\u00e9")
    pq.ICameraList_Append(r, cams)
    found = pq.ICameraList_GetBySerial(r, "x")
    assert calls == [("serial", "caf\u00e9"), ("append", len(cams)), ("get", "x")]
    assert len(r) == len(cams) and not pq._SWIG_CamPtr_IsValid(found)

    class Failing(dev.CameraList):
        def Clear(self):
            raise KeyError("nope")

    with pytest.raises(RuntimeError, match=r"^SWIG director method error. In method 'Clear': KeyError: 'nope'$"):
        pq.ICameraList_Clear(Failing())


def test_list_disown_keeps_the_python_object(pq, dev):
    import sys

    class Mine(dev.CameraList):
        pass

    m = Mine()
    base = sys.getrefcount(m)
    pq.disown_CameraList(m)
    pq.disown_CameraList(m)
    assert sys.getrefcount(m) == base + 1
    assert pq.disown_CameraList(None) is None
    with pytest.raises(TypeError, match=r"^in method 'disown_CameraList', argument 1 of type 'Quorvane::CameraList \*'$"):
        pq.disown_CameraList(5)
    assert pq.disown_CameraList.__doc__ is None
    pq.delete_CameraList(m)                                      # the director gives its reference back
    assert sys.getrefcount(m) == base


LIST_DOCSTRINGS = [
    ("ICameraList___getitem__", "==", "\nICameraList___getitem__(self, i) -> CameraPtr\n\nParameters\n"
     "----------\nself: Quorvane::ICameraList *\ni: size_t\n\n"),
    ("ICameraList___len__", "startswith", "\nICameraList___len__(self) -> size_t\n"),
    ("InterfaceList_GetByIndex", "startswith",
     "\nInterfaceList_GetByIndex(self, index) -> InterfacePtr\n\nParameters\n----------\n"
     "self: Quorvane::InterfaceList const *\nindex: unsigned int\n\n"),
    ("new_CameraList", "startswith", "\nCameraList()\nnew_CameraList(arg2, iface) -> CameraList\n"),
]


@pytest.mark.parametrize("case", LIST_DOCSTRINGS, ids=doc_id)
def test_list_docstrings(pq, case):
    check_docstring(pq, *case)
