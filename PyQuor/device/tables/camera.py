# The camera's own operations, each once, emitted on the camera interface
# (ICameraBase_), the implementation class (CameraBase_) and through the camera
# pointer (_SWIG_CamPtr_); Init also on Camera itself.
include("device/device_helpers.h")

HANDLER = "Quorvane::EventHandler &"
NODE_MAP = Obj("Quorvane::GenApi::INodeMap *", how="ref")

CAM_I = Form("ICameraBase_", "Quorvane::ICameraBase *", proto_prefix="Quorvane::ICameraBase::")
CAM_C = Form("CameraBase_", "Quorvane::CameraBase *", proto_prefix="Quorvane::CameraBase::")
CAM_P = Form("_SWIG_CamPtr_", "Quorvane::BasePtr< Camera,ICameraBase > *", via_pointer=True,
             proto_prefix="Quorvane::CameraBase::")
CAM = Form("Camera_", "Quorvane::Camera *", proto_prefix="Quorvane::Camera::")


def sdk_text(decl, text):
    return f"{decl}\n\n{text}\n"


def documented(decl, text, cls="CameraBase"):
    """The SDK text of an operation, carried by every form but the interface's."""
    def doc(form):
        if form is CAM_I:
            return None
        owner = "Camera" if (cls == "Camera" and form is not CAM_C) else "CameraBase"
        return sdk_text(decl.replace("@", f"Quorvane::{owner}::"), text)
    return doc


# (operation, signatures, forms that have it (None: I, C and P), SDK text)
CAMERA_METHODS = [
    ("Init", [Sig()], None,
     documented("virtual void @Init()",
                "Connects to the camera and loads its node map; needed before acquisition and feature access.",
                cls="Camera")),
    ("DeInit", [Sig()], None,
     documented("virtual void @DeInit()", "Ends acquisition if it runs and disconnects from the camera.")),
    ("IsInitialized", [Sig(ret="bool")], None,
     documented("virtual bool @IsInitialized()", "True between Init and DeInit.")),
    ("IsValid", [Sig(ret="bool")], {"ICameraBase_", "CameraBase_"},
     documented("virtual bool @IsValid()", "True while the camera is still present.")),
    ("GetNodeMap", [Sig(ret=NODE_MAP, const=True)], None,
     documented("virtual GenApi::INodeMap& @GetNodeMap() const",
                "The camera's own features (its GenICam node map); needs Init.")),
    ("GetTLDeviceNodeMap", [Sig(ret=NODE_MAP, const=True)], None,
     documented("virtual GenApi::INodeMap& @GetTLDeviceNodeMap() const",
                "The transport layer's features of the device; usable without Init.")),
    ("GetTLStreamNodeMap", [Sig(ret=NODE_MAP, const=True)], None,
     documented("virtual GenApi::INodeMap& @GetTLStreamNodeMap() const",
                "The transport layer's features of the camera's stream.")),
    ("GetAccessMode", [Sig(ret="Quorvane::GenApi::EAccessMode", const=True)], None,
     documented("virtual GenApi::EAccessMode @GetAccessMode() const",
                "How this process may use the camera: RW when it may control it, RO when it may only read.")),
    ("BeginAcquisition", [Sig()], None,
     documented("virtual void @BeginAcquisition()", "Starts streaming images; fetch them with GetNextImage.")),
    ("EndAcquisition", [Sig()], None,
     documented("virtual void @EndAcquisition()", "Stops streaming; images not fetched are dropped.")),
    ("GetBufferOwnership", [Sig(ret="Quorvane::BufferOwnership", const=True)], None, None),
    ("SetBufferOwnership", [Sig([P("mode", "Quorvane::BufferOwnership", doc="enum Quorvane::BufferOwnership const")])],
     None, None),
    ("GetUserBufferCount", [Sig(ret="uint64_t", const=True)], None, None),
    ("GetUserBufferSize", [Sig(ret="uint64_t", const=True)], None, None),
    ("GetUserBufferTotalSize", [Sig(ret="uint64_t", const=True)], None, None),
    ("SetUserBuffers", [Sig([P("pMemBuffers", "void *const", kind="VOIDP"), P("totalSize", "uint64_t")]),
                        Sig([P("ppMemBuffers", "void **const", kind="PTR", rec="void **"),
                             P("bufferCount", "uint64_t const"), P("bufferSize", "uint64_t const")])], None, None),
    ("GetNextImage", [Sig([P("grabTimeout", "uint64_t", default=BARE), P("streamID", "uint64_t", default="0")],
                          ret=Obj("Quorvane::ImagePtr *", how="val"))], None,
     documented("virtual ImagePtr @GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0)",
                "Waits up to grabTimeout milliseconds for the next image of the stream and returns it; the SDK's "
                "time-out error when none came. The image stays in use until its last pointer is gone.")),
    ("GetUniqueID", [Sig(ret="gcstring")], None,
     documented("virtual GenICam::gcstring @GetUniqueID()", "The camera's identifier, unique in this system.")),
    ("IsStreaming", [Sig(ret="bool", const=True)], None,
     documented("virtual bool @IsStreaming() const", "True between BeginAcquisition and EndAcquisition.")),
    ("GetGuiXml", [Sig(ret="gcstring", const=True)], None,
     documented("virtual GenICam::gcstring @GetGuiXml() const",
                "The device description that the camera's node map is built from.")),
    ("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)]),
                              Sig([P("evtHandlerToRegister", HANDLER),
                                   P("eventName", "Quorvane::GenICam::gcstring const &")])], None, None),
    ("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])], None, None),
    ("GetNumImagesInUse", [Sig(ret="unsigned int")], None,
     documented("virtual unsigned int @GetNumImagesInUse()", "The number of fetched images still held.")),
    ("GetNumDataStreams", [Sig(ret="unsigned int")], None,
     documented("virtual unsigned int @GetNumDataStreams()", "The number of data streams of the camera.")),
    ("DiscoverMaxPacketSize", [Sig(ret="unsigned int")], None,
     documented("virtual unsigned int @DiscoverMaxPacketSize()",
                "Finds the largest packet the path to the camera carries.")),
    ("ForceIP", [Sig()], None, None),
    ("TLDevice_get", [Sig(ret=Obj("Quorvane::TransportLayerDevice *", how="ref"), call="{self}TLDevice")],
     {"ICameraBase_", "_SWIG_CamPtr_"}, None),
    ("TLStream_get", [Sig(ret=Obj("Quorvane::TransportLayerStream *", how="ref"), call="{self}TLStream")],
     {"ICameraBase_", "_SWIG_CamPtr_"}, None),
    ("ReadPort", [Sig([P("iAddress", "uint64_t")], ret="unsigned int", rdoc="PyObject *",
                      call="Quorvane_ICameraBase_ReadPort(pyquor::target({a0}), {a1})")],
     {"ICameraBase_", "_SWIG_CamPtr_"}, None),
    ("WritePort", [Sig([P("iAddress", "uint64_t"), P("pBuffer", "uint32_t")],
                       call="Quorvane_ICameraBase_WritePort(pyquor::target({a0}), {args})")],
     {"ICameraBase_", "_SWIG_CamPtr_"}, None),
]


def emit_methods(form, rows):
    for name, sigs, only, doc in rows:
        if only is not None and form.prefix not in only:
            continue
        method([form], name, *sigs, sdk_doc=doc(form) if callable(doc) else doc)


def delete_row(cls, doc=None):
    fn("delete_" + cls, Sig([], call="delete {a0}"), self_t=f"Quorvane::{cls} *", self_kind="A_SELF_DEL",
       sdk_doc=doc)


block("ICameraBase")
delete_row("ICameraBase")
emit_methods(CAM_I, CAMERA_METHODS)
register("ICameraBase")

block("CameraBase")
delete_row("CameraBase", sdk_text("virtual Quorvane::CameraBase::~CameraBase()", "Destroys the camera object."))
emit_methods(CAM_C, CAMERA_METHODS)
register("CameraBase")

# Camera: its destructor and Init; its feature members follow in their own
# blocks, then its registration.
block("Camera")
delete_row("Camera", sdk_text("virtual Quorvane::Camera::~Camera()", "Destroys the camera object."))
emit_methods(CAM, CAMERA_METHODS[:1])
block("Camera registration")
register("Camera")

# Through the camera pointer: Init right after the pointer's own functions,
# the other operations after the pointer's feature members.
block("_SWIG_CamPtr Init")
emit_methods(CAM_P, CAMERA_METHODS[:1])
block("_SWIG_CamPtr methods")
emit_methods(CAM_P, CAMERA_METHODS[1:])
