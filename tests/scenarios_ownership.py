"""Ownership claimed of an object the module handed out borrowed from an owner
it keeps (the image of an image pointer, the camera of a camera pointer, the
system, an interface, transport-layer sets, chunk data): own(1) or thisown =
1, then delete_ or the proxy dropped. The object is the owner's: it is never
freed through the borrowed holder, stays usable through its owner, and goes
with the owner as before."""
from scenarios import Scenario

PRELUDE = """
import gc

def register():
    # The proxy layer's classes: results come back as their instances, which
    # free an owned object through their destroy function when dropped.
    for name, f in list(vars(m).items()):
        if name.endswith("_swigregister"):
            cls = name[:-len("_swigregister")]
            ns = {{"thisown": property(lambda self: self.this.own(), lambda self, v: self.this.own(v))}}
            destroy = getattr(m, "delete_" + cls, None)
            if destroy is not None:
                ns["__swig_destroy__"] = destroy
            f(type(cls, (object,), ns))
register()
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)
iface = m.IInterfaceList___getitem__(m._SWIG_SysPtr_GetInterfaces(system), 0)

def image():
    m._SWIG_CamPtr_BeginAcquisition(cam)
    p = m._SWIG_CamPtr_GetNextImage(cam, 5000)
    m._SWIG_CamPtr_EndAcquisition(cam)
    return p

def claimed(lend, destroy, read, claim):
    # Claims the borrowed object, gives it up (delete_ or drop), then reads
    # it again through its owner: the same answer as before.
    before = read()
    lent = lend()
    if claim == "own":
        lent.this.own(1)
    else:
        lent.thisown = 1
    if destroy is None:
        del lent
        gc.collect()
    else:
        assert destroy(lent) is None
        try:
            m.IImage_GetWidth(lent)          # the holder let go of the object
        except (TypeError, ValueError):
            pass
        del lent
    after = read()
    assert after == before, (before, after)
    return after

def each(lend, destroy, read):
    for claim in ("own", "thisown"):
        for how in (destroy, None):
            claimed(lend, how, read, claim)
    print("usable through its owner:", read())
"""

SCENARIOS = {
    "the image of an image pointer": Scenario("""
        p = image()
        each(lambda: m._SWIG_ImgPtr___deref__(p), m.delete_IImage, lambda: m._SWIG_ImgPtr_GetWidth(p))
        each(lambda: m._SWIG_ImgPtr_get(p), m.delete_IImage, lambda: m._SWIG_ImgPtr_GetHeight(p))
        del p
        gc.collect()
        print("done")
        """, expect=r"owner: 1280\n.*owner: 1024\ndone"),
    "the camera of a camera pointer": Scenario("""
        each(lambda: m._SWIG_CamPtr___deref__(cam), m.delete_Camera, lambda: m._SWIG_CamPtr_GetUniqueID(cam))
        each(lambda: m._SWIG_CamPtr_get(cam), m.delete_Camera, lambda: m._SWIG_CamPtr_IsInitialized(cam))
        m._SWIG_CamPtr_DeInit(cam)
        print("done")
        """, expect=r"owner: QV-1300M_21000001\n.*owner: True\ndone"),
    "the system of a system pointer": Scenario("""
        each(lambda: m._SWIG_SysPtr___deref__(system), m.delete_ISystem,
             lambda: m.ICameraList_GetSize(m._SWIG_SysPtr_GetCameras(system)))
        each(lambda: m._SWIG_SysPtr_get(system), m.delete_ISystem,
             lambda: m.LibraryVersion_major_get(m._SWIG_SysPtr_GetLibraryVersion(system)))
        print("done")
        """, expect=r"owner: 2\n.*owner: 2\ndone"),
    "the interface of an interface pointer": Scenario("""
        each(lambda: m._SWIG_IFacePtr___deref__(iface), m.delete_IInterface,
             lambda: m.ICameraList_GetSize(m._SWIG_IFacePtr_GetCameras(iface)))
        print("done")
        """, expect=r"owner: 2\ndone"),
    "transport-layer sets lent by the camera, the system and an interface": Scenario("""
        def name(node):
            return m.IString_GetValue(node)
        each(lambda: m._SWIG_CamPtr_TLDevice_get(cam), m.delete_TransportLayerDevice,
             lambda: name(m.TransportLayerDevice_DeviceSerialNumber_get(m._SWIG_CamPtr_TLDevice_get(cam))))
        each(lambda: m._SWIG_CamPtr_TLStream_get(cam), m.delete_TransportLayerStream,
             lambda: name(m.TransportLayerStream_StreamID_get(m._SWIG_CamPtr_TLStream_get(cam))))
        each(lambda: m._SWIG_SysPtr_TLSystem_get(system), m.delete_TransportLayerSystem,
             lambda: name(m.TransportLayerSystem_TLVendorName_get(m._SWIG_SysPtr_TLSystem_get(system))))
        each(lambda: m._SWIG_IFacePtr_TLInterface_get(iface), m.delete_TransportLayerInterface,
             lambda: name(m.TransportLayerInterface_InterfaceID_get(m._SWIG_IFacePtr_TLInterface_get(iface))))
        print("done")
        """, expect=r"owner: 21000001\n.*owner: Stream0\n.*owner: Quorvane\n.*owner: QVIF0\ndone"),
    "the chunk data of an image": Scenario("""
        p = image()
        each(lambda: m._SWIG_ImgPtr_GetChunkData(p), m.delete_ChunkData,
             lambda: m.ChunkData_GetFrameID(m._SWIG_ImgPtr_GetChunkData(p)))
        img = m._SWIG_ImgPtr___deref__(p)
        each(lambda: m.IImage_GetChunkData(img), m.delete_IChunkData,
             lambda: m.IChunkData_GetWidth(m.IImage_GetChunkData(img)))
        del img, p
        gc.collect()
        print("done")
        """, expect=r"owner: 0\n.*owner: 0\ndone"),
}
