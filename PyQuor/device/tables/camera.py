# The camera's own operations, each declared once and emitted on the camera
# interface (ICameraBase_), the implementation class (CameraBase_) and through
# the camera pointer (_SWIG_CamPtr_); Init also on Camera itself.
include("device/device_helpers.h")

HANDLER = "Quorvane::EventHandler &"
NODE_MAP = Obj("Quorvane::GenApi::INodeMap *", how=REF)

CAM_I = Form("ICameraBase_", "Quorvane::ICameraBase *", proto_prefix="Quorvane::ICameraBase::")
CAM_C = Form("CameraBase_", "Quorvane::CameraBase *", proto_prefix="Quorvane::CameraBase::")
CAM_P = Form("_SWIG_CamPtr_", "Quorvane::BasePtr< Camera,ICameraBase > *", via_pointer=True,
             proto_prefix="Quorvane::CameraBase::")
CAM = Form("Camera_", "Quorvane::Camera *", proto_prefix="Quorvane::Camera::")
INTERFACE_AND_POINTER = {"ICameraBase_", "_SWIG_CamPtr_"}


def documented(decl, text, cls="CameraBase"):
    """The SDK text of an operation, carried by every form but the interface's."""
    def doc(form):
        if form is CAM_I:
            return None
        owner = "Camera" if (cls == "Camera" and form is not CAM_C) else "CameraBase"
        return sdk_text(decl.replace("@", f"Quorvane::{owner}::"), text)
    return doc


OPS = [
    Op("Init", [Sig()], doc=documented(
        "virtual void @Init()", "Connects to the camera and loads its node map; needed before acquisition and feature "
        "access.", cls="Camera")),
    Op("DeInit", [Sig()], doc=documented(
        "virtual void @DeInit()", "Ends acquisition if it runs and disconnects from the camera.")),
    Op("IsInitialized", [Sig(ret="bool")], doc=documented(
        "virtual bool @IsInitialized()", "True between Init and DeInit.")),
    Op("IsValid", [Sig(ret="bool")], only={"ICameraBase_", "CameraBase_"}, doc=documented(
        "virtual bool @IsValid()", "True while the camera is still present.")),
    Op("GetNodeMap", [Sig(ret=NODE_MAP, const=True)], doc=documented(
        "virtual GenApi::INodeMap& @GetNodeMap() const", "The camera's own features (its GenICam node map); needs "
        "Init.")),
    Op("GetTLDeviceNodeMap", [Sig(ret=NODE_MAP, const=True)], doc=documented(
        "virtual GenApi::INodeMap& @GetTLDeviceNodeMap() const", "The transport layer's features of the device; "
        "usable without Init.")),
    Op("GetTLStreamNodeMap", [Sig(ret=NODE_MAP, const=True)], doc=documented(
        "virtual GenApi::INodeMap& @GetTLStreamNodeMap() const", "The transport layer's features of the camera's "
        "stream.")),
    Op("GetAccessMode", [Sig(ret="Quorvane::GenApi::EAccessMode", const=True)], doc=documented(
        "virtual GenApi::EAccessMode @GetAccessMode() const", "How this process may use the camera: RW when it may "
        "control it, RO when it may only read.")),
    Op("BeginAcquisition", [Sig()], doc=documented(
        "virtual void @BeginAcquisition()", "Starts streaming images; fetch them with GetNextImage.")),
    Op("EndAcquisition", [Sig()], doc=documented(
        "virtual void @EndAcquisition()", "Stops streaming; images not fetched are dropped.")),
    Op("GetBufferOwnership", [Sig(ret="Quorvane::BufferOwnership", const=True)]),
    Op("SetBufferOwnership",
       [Sig([P("mode", "Quorvane::BufferOwnership", doc="enum Quorvane::BufferOwnership const")])]),
    Op("GetUserBufferCount", [Sig(ret="uint64_t", const=True)]),
    Op("GetUserBufferSize", [Sig(ret="uint64_t", const=True)]),
    Op("GetUserBufferTotalSize", [Sig(ret="uint64_t", const=True)]),
    Op("SetUserBuffers", [Sig([P("pMemBuffers", "void *const", kind="VOIDP"), P("totalSize", "uint64_t")]),
                          Sig([P("ppMemBuffers", "void **const", kind="PTR", rec="void **"),
                               P("bufferCount", "uint64_t const"), P("bufferSize", "uint64_t const")])]),
    Op("GetNextImage", [Sig([P("grabTimeout", "uint64_t", default=BARE), P("streamID", "uint64_t", default="0")],
                            ret=Obj("Quorvane::ImagePtr *", how=COPY),
                            call="pyquor::next_image(pyquor::target({a0}){rest})")], doc=documented(
        "virtual ImagePtr @GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0)",
        "Waits up to grabTimeout milliseconds for the next image of the stream and returns it; the SDK's time-out "
        "error when none came. The image stays in use until its last pointer is gone.")),
    Op("GetUniqueID", [Sig(ret="gcstring")], doc=documented(
        "virtual GenICam::gcstring @GetUniqueID()", "The camera's identifier, unique in this system.")),
    Op("IsStreaming", [Sig(ret="bool", const=True)], doc=documented(
        "virtual bool @IsStreaming() const", "True between BeginAcquisition and EndAcquisition.")),
    Op("GetGuiXml", [Sig(ret="gcstring", const=True)], doc=documented(
        "virtual GenICam::gcstring @GetGuiXml() const", "The device description that the camera's node map is built "
        "from.")),
    Op("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)]),
                                Sig([P("evtHandlerToRegister", HANDLER),
                                     P("eventName", "Quorvane::GenICam::gcstring const &")])]),
    Op("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])]),
    Op("GetNumImagesInUse", [Sig(ret="unsigned int")], doc=documented(
        "virtual unsigned int @GetNumImagesInUse()", "The number of fetched images still held.")),
    Op("GetNumDataStreams", [Sig(ret="unsigned int")], doc=documented(
        "virtual unsigned int @GetNumDataStreams()", "The number of data streams of the camera.")),
    Op("DiscoverMaxPacketSize", [Sig(ret="unsigned int")], doc=documented(
        "virtual unsigned int @DiscoverMaxPacketSize()", "Finds the largest packet the path to the camera carries.")),
    Op("ForceIP", [Sig()]),
    # The sets live inside the camera object: their proxies keep the camera's holder alive.
    Op("TLDevice_get", [Sig(ret=Obj("Quorvane::TransportLayerDevice *", how=REF), call="{self}TLDevice")],
       only=INTERFACE_AND_POINTER, extra={"keep_self": True}),
    Op("TLStream_get", [Sig(ret=Obj("Quorvane::TransportLayerStream *", how=REF), call="{self}TLStream")],
       only=INTERFACE_AND_POINTER, extra={"keep_self": True}),
    Op("ReadPort", [Sig([P("iAddress", "uint64_t")], ret="unsigned int", rdoc="PyObject *",
                        call="Quorvane_ICameraBase_ReadPort(pyquor::target({a0}), {a1})")],
       only=INTERFACE_AND_POINTER),
    Op("WritePort", [Sig([P("iAddress", "uint64_t"), P("pBuffer", "uint32_t")],
                         call="Quorvane_ICameraBase_WritePort(pyquor::target({a0}), {args})")],
       only=INTERFACE_AND_POINTER),
]
INIT, REST = OPS[:1], OPS[1:]

emit_forms(OPS, FormBlock(CAM_I, "ICameraBase", before=[lambda: delete_row("ICameraBase")],
                          after=[lambda: register("ICameraBase")]),
           FormBlock(CAM_C, "CameraBase",
                     before=[lambda: delete_row("CameraBase", doc=sdk_text("virtual Quorvane::CameraBase::~CameraBase()",
                                                                           "Destroys the camera object."))],
                     after=[lambda: register("CameraBase")]))

# Camera: its destructor and Init; its feature members follow in their own
# blocks, then its registration.
emit_forms(INIT, FormBlock(CAM, "Camera", before=[lambda: delete_row(
    "Camera", doc=sdk_text("virtual Quorvane::Camera::~Camera()", "Destroys the camera object."))]))
block("Camera registration")
register("Camera")

# Through the camera pointer: Init right after the pointer's own functions,
# the other operations after the pointer's feature members.
emit_forms(INIT, FormBlock(CAM_P, "_SWIG_CamPtr Init"))
emit_forms(REST, FormBlock(CAM_P, "_SWIG_CamPtr methods"))
