"""A first look at the module: imports it and shows what it offers."""
import os
import sys

# The module as built in build/, or (with --installed) the installed one.
if "--installed" not in sys.argv:
    sys.path.insert(0, os.environ.get("PYQUOR_BUILD") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "build"))
import _PyQuor as pq  # noqa: E402

version = ".".join(str(getattr(pq, "ZELK_QUORVANE_VERSION_" + part)) for part in ("MAJOR", "MINOR", "TYPE", "BUILD"))
functions = [name for name in dir(pq) if callable(getattr(pq, name)) and name != "QuorvaneException"]
print(f"_PyQuor for Quorvane SDK {version}")
print(f"functions: {len(functions)}")
print(f"cvar: {pq.cvar}")


# ---------------------------------------------------------------------------
# The simulated cameras: list them, then acquire a few images from the first.
# Each step is guarded so the demo goes as far as this build supports.

def proxy(name):
    """A minimal proxy class, as the proxy layer would make it."""
    ns = {}
    if hasattr(pq, "delete_" + name):
        ns["__swig_destroy__"] = getattr(pq, "delete_" + name)
    cls = type(name, (object,), ns)
    if hasattr(pq, name + "_swigregister"):
        getattr(pq, name + "_swigregister")(cls)
    return cls


def step(title, action):
    try:
        return action()
    except Exception as e:  # a missing piece or an SDK error: say so and go on
        print(f"{title}: not available ({type(e).__name__}: {e})")
        return None


for cls in ("SystemPtr", "CameraList", "CameraPtr", "InterfaceList", "InterfacePtr", "LibraryVersion", "ImagePtr",
            "MJPGOption", "PNGOption", "QuorVideo", "INodeMap", "INode", "IEnumEntry", "Version_t", "CDeviceInfoPtr",
            "CNodeMapPtr", "CStringPtr", "_SWIG_CFltPtr", "CEnumerationPtr", "CEnumEntryPtr"):
    proxy(cls)
OUT = os.path.join(os.environ.get("PYQUOR_BUILD") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "build"),
                   "demo")


def node_pointer_setup(cam):
    """The camera's device information, then exposure and pixel format set
    through typed node pointers (each checked writable first) before acquiring."""
    node_map = pq._SWIG_CamPtr_GetNodeMap(cam)
    info = pq.new_CDeviceInfoPtr(node_map)
    version = pq.new_Version_t()
    version.disown()  # the record class has no destructor: the demo keeps its few bytes
    pq.CDeviceInfoPtr_GetDeviceVersion(info, version)
    print(f"device: {pq.CDeviceInfoPtr_GetVendorName(info)} {pq.CDeviceInfoPtr_GetModelName(info)} "
          f"({pq.CDeviceInfoPtr_GetToolTip(info)}), description version "
          + ".".join(str(getattr(pq, f"Version_t_{f}_get")(version)) for f in ("Major", "Minor", "SubMinor")))
    for name in ("DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceFirmwareVersion",
                 "DeviceUserID"):
        text = pq.new_CStringPtr(pq.CNodeMapPtr_GetNode(pq.new_CNodeMapPtr(node_map), name))
        if pq.IsReadable(text):
            print(f"  {name}: {pq.CStringPtr_GetValue(text)!r}")
    exposure = pq.new__SWIG_CFltPtr(pq.INodeMap_GetNode(node_map, "ExposureTime"))
    if pq.IsWritable(exposure):
        pq._SWIG_CFltPtr_SetValue(exposure, 20000.0)
    print(f"exposure: {pq._SWIG_CFltPtr_GetValue(exposure):g} {pq._SWIG_CFltPtr_GetUnit(exposure)} "
          f"(from {pq._SWIG_CFltPtr_GetMin(exposure):g} to {pq._SWIG_CFltPtr_GetMax(exposure):g})")
    pixel = pq.new_CEnumerationPtr(pq.INodeMap_GetNode(node_map, "PixelFormat"))
    mono8 = pq.CEnumerationPtr_GetEntryByName(pixel, "Mono8")
    if pq.IsWritable(pixel) and pq.IsAvailable(mono8):
        pq.CEnumerationPtr_SetIntValue(pixel, pq.IEnumEntry_GetValue(mono8))
    entry = pq.new_CEnumEntryPtr(pq.CEnumerationPtr_GetCurrentEntry(pixel))
    print(f"pixel format: {pq.CEnumEntryPtr_GetSymbolic(entry)} (0x{pq.CEnumEntryPtr_GetValue(entry):08x}), "
          f"{len(pq.CEnumerationPtr_GetEntries(pixel))} formats")


def image_work(cam, first):
    """The first image as a NumPy array and as an RGB PNG file, and a
    two-second MJPG video of the images that follow."""
    arr = pq._SWIG_ImgPtr_GetNDArray(first)
    print(f"array: shape {arr.shape}, dtype {arr.dtype}, mean {arr.mean():.2f}")
    rgb = pq._SWIG_ImgPtr_Convert(first, pq.PixelFormat_RGB8)
    print(f"converted to {pq._SWIG_ImgPtr_GetPixelFormatName(rgb)}: shape {pq._SWIG_ImgPtr_GetNDArray(rgb).shape}")
    os.makedirs(OUT, exist_ok=True)
    png = os.path.join(OUT, "first.png")
    pq._SWIG_ImgPtr_Save(rgb, png, pq.new_PNGOption())
    print(f"saved {png} ({os.path.getsize(png)} bytes)")
    rate, seconds = 15.0, 2
    option = pq.new_MJPGOption()
    pq.MJPGOption_frameRate_set(option, rate)
    writer = pq.new_QuorVideo()
    video = os.path.join(OUT, "two-seconds.avi")
    pq.QuorVideo_Open(writer, video, option)
    for _ in range(int(rate * seconds)):
        pq.QuorVideo_Append(writer, pq._SWIG_CamPtr_GetNextImage(cam, 2000))
    pq.QuorVideo_Close(writer)
    pq.delete_QuorVideo(writer)
    print(f"wrote {video}: {int(rate * seconds)} frames at {rate:g} frames/s ({os.path.getsize(video)} bytes)")

system = step("system", pq.System_GetInstance)
if system is not None:
    v = step("library version", lambda: pq._SWIG_SysPtr_GetLibraryVersion(system))
    if v is not None:
        print("library version:", ".".join(str(getattr(pq, f"LibraryVersion_{f}_get")(v))
                                           for f in ("major", "minor", "type", "build")))
    interfaces = step("interfaces", lambda: pq._SWIG_SysPtr_GetInterfaces(system))
    if interfaces is not None:
        print(f"interfaces: {pq.IInterfaceList___len__(interfaces)}")
    cameras = step("cameras", lambda: pq._SWIG_SysPtr_GetCameras(system))
    count = pq.ICameraList___len__(cameras) if cameras is not None else 0
    print(f"cameras: {count}")
    for i in range(count):
        cam = pq.ICameraList___getitem__(cameras, i)
        print(f"  [{i}] {pq._SWIG_CamPtr_GetUniqueID(cam)}")
    if count and hasattr(pq, "delete_ImagePtr"):
        cam = pq.ICameraList___getitem__(cameras, 0)
        if step("initialise", lambda: pq._SWIG_CamPtr_Init(cam)) is None and pq._SWIG_CamPtr_IsInitialized(cam):
            step("device information and settings", lambda: node_pointer_setup(cam))
            step("begin acquisition", lambda: pq._SWIG_CamPtr_BeginAcquisition(cam))
            for k in range(3):
                image = step("next image", lambda: pq._SWIG_CamPtr_GetNextImage(cam, 2000))
                if image is None:
                    break
                size = step("image size", lambda: "%d x %d" % (pq._SWIG_ImgPtr_GetWidth(image),
                                                                pq._SWIG_ImgPtr_GetHeight(image)))
                frame = step("frame id", lambda: pq._SWIG_ImgPtr_GetFrameID(image))
                print(f"image: {size}, frame id {frame}")
                if k == 0:
                    step("images as arrays, files and video", lambda: image_work(cam, image))
                del image
            if pq._SWIG_CamPtr_IsStreaming(cam):
                pq._SWIG_CamPtr_EndAcquisition(cam)
            pq._SWIG_CamPtr_DeInit(cam)
    elif count:
        print("images: not available (image pointers are not wrapped in this build)")
