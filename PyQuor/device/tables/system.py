# The system singleton and the interfaces: each method declared once and
# emitted in every form that reaches it (on the interface class, on the
# concrete class, through the smart pointer), and the action command family
# shared by both classes.
include("device/device_helpers.h")

HANDLER = "Quorvane::EventHandler &"
LOG_HANDLER = "Quorvane::LoggingEventHandler &"
CAMERA_LIST = Obj("Quorvane::CameraList *", how=COPY)
INTERFACE_LIST = Obj("Quorvane::InterfaceList *", how=COPY)
NODE_MAP = Obj("Quorvane::GenApi::INodeMap *", how=REF)


def action_command(const):
    """SendActionCommand of the system (const=False) or of an interface (const=True)."""
    return Sig([P("deviceKey", "unsigned int"), P("groupKey", "unsigned int"), P("groupMask", "unsigned int"),
                P("actionTime", "unsigned long long", default="0"),
                P("pResultSize", "unsigned int *", default="None"),
                P("results", "Quorvane::ActionCommandResult []", default="0", kind="PTR",
                  rec="Quorvane::ActionCommandResult *")],
               call="pyquor::send_action(pyquor::target({a0}), {args})", const=const)


ACTION_DECL = ("void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask, "
               "unsigned long long actionTime = 0, unsigned int* pResultSize = 0, "
               "ActionCommandResult results[] = 0)")
ACTION_TEXT = ("Broadcasts an action command to the devices reached from here. A device acts when the device key "
               "matches, the group key matches and the group mask shares a bit with its own; actionTime 0 means "
               "at once. When pResultSize and results are given, up to *pResultSize acknowledgements are stored "
               "in results and *pResultSize becomes the number stored.")

# ---------------------------------------------------------------------------
# System

SYS_I = Form("ISystem_", "Quorvane::ISystem *", proto_prefix="Quorvane::ISystem::")
SYS_C = Form("System_", "Quorvane::System *", proto_prefix="Quorvane::System::")
SYS_P = Form("_SWIG_SysPtr_", "Quorvane::BasePtr< ISystem > *", via_pointer=True, proto_prefix="Quorvane::ISystem::")


def system_doc(decl, text):
    """An SDK text carried by the System_ form only."""
    return lambda form: sdk_text(f"virtual {decl}", text) if form is SYS_C else None


SYSTEM_OPS = [
    Op("ReleaseInstance", [Sig()], doc=system_doc(
        "void Quorvane::System::ReleaseInstance()", "Gives up the process's system. Fails while a camera is "
        "initialised or images are still in use; the next GetInstance makes a new system.")),
    Op("GetInterfaces", [Sig([P("updateInterface", "bool", default="True")], ret=INTERFACE_LIST)], doc=system_doc(
        "InterfaceList Quorvane::System::GetInterfaces(bool updateInterface = true)",
        "The transport-layer interfaces of the system, rescanned first when updateInterface is true.")),
    Op("GetCameras", [Sig([P("updateInterfaces", "bool", default="True"), P("updateCameras", "bool", default="True")],
                          ret=CAMERA_LIST)], doc=system_doc(
        "CameraList Quorvane::System::GetCameras(bool updateInterfaces = true, bool updateCameras = true)",
        "The cameras on all interfaces. updateInterfaces rescans the interfaces, updateCameras the cameras on them, "
        "before the list is made.")),
    Op("UpdateCameras", [Sig([P("updateInterfaces", "bool", default="True")], ret="bool")], doc=system_doc(
        "bool Quorvane::System::UpdateCameras(bool updateInterfaces = true)",
        "Rescans the cameras (and first the interfaces when updateInterfaces is true); true when cameras came or "
        "went since the last scan.")),
    Op("UpdateInterfaceList", [Sig()]),
    Op("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)])]),
    Op("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])]),
    Op("RegisterInterfaceEventHandler", [Sig([P("evtHandlerToRegister", HANDLER),
                                              P("updateInterface", "bool", default="True")])]),
    Op("UnregisterInterfaceEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])]),
    Op("RegisterLoggingEventHandler", [Sig([P("handler", LOG_HANDLER)])]),
    Op("UnregisterAllLoggingEventHandlers", [Sig()]),
    Op("UnregisterLoggingEventHandler", [Sig([P("handler", LOG_HANDLER)])]),
    Op("SetLoggingEventPriorityLevel",
       [Sig([P("level", "Quorvane::QuorvaneLogLevel", doc="enum Quorvane::QuorvaneLogLevel")])], doc=system_doc(
        "void Quorvane::System::SetLoggingEventPriorityLevel(QuorvaneLogLevel level)",
        "Sets the threshold of the logging handlers: records of this level or a more severe one (a lower value) are "
        "delivered; LOG_LEVEL_OFF delivers none.")),
    Op("GetLoggingEventPriorityLevel", [Sig(ret="Quorvane::QuorvaneLogLevel")], doc=system_doc(
        "QuorvaneLogLevel Quorvane::System::GetLoggingEventPriorityLevel()",
        "The threshold set for the logging handlers.")),
    Op("IsInUse", [Sig(ret="bool")], doc=system_doc(
        "bool Quorvane::System::IsInUse()",
        "True while a camera is initialised or images fetched from a camera are still held.")),
    Op("SendActionCommand", [action_command(False)],
       doc=lambda form: sdk_text(f"virtual {ACTION_DECL}", ACTION_TEXT) if form is SYS_C else None),
    Op("GetLibraryVersion", [Sig(ret=Obj("Quorvane::LibraryVersion *", how=COPY))]),
    Op("GetTLNodeMap", [Sig(ret=NODE_MAP, const=True)]),
    # The set lives inside the system object: its proxy keeps the system's holder alive.
    Op("TLSystem_get", [Sig(ret=Obj("Quorvane::TransportLayerSystem *", how=REF), call="{self}TLSystem")],
       only={"ISystem_", "_SWIG_SysPtr_"}, extra={"keep_self": True}),
]

emit_forms(
    SYSTEM_OPS,
    FormBlock(SYS_I, "ISystem", before=[lambda: delete_row("ISystem")], after=[lambda: register("ISystem")]),
    FormBlock(SYS_C, "System",
              before=[lambda: fn("System_GetInstance", Sig([], ret=Obj("Quorvane::SystemPtr *", how=COPY),
                                                           call="Quorvane::System::GetInstance()"))],
              after=[lambda: delete_row("System", doc=sdk_text(
                  "virtual Quorvane::System::~System()",
                  "Destroys the system object; programs give it up with ReleaseInstance.")),
                  lambda: register("System")]),
    FormBlock(SYS_P, "_SWIG_SysPtr methods"))

# ---------------------------------------------------------------------------
# Interfaces

IFACE_I = Form("IInterface_", "Quorvane::IInterface *", proto_prefix="Quorvane::IInterface::")
IFACE_P = Form("_SWIG_IFacePtr_", "Quorvane::BasePtr< IInterface > *", via_pointer=True,
               proto_prefix="Quorvane::IInterface::")

INTERFACE_OPS = [
    Op("GetCameras", [Sig([P("updateCameras", "bool", default="True")], ret=CAMERA_LIST, const=True)]),
    Op("UpdateCameras", [Sig(ret="bool")]),
    Op("GetTLNodeMap", [Sig(ret=NODE_MAP, const=True)]),
    Op("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)])]),
    Op("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])]),
    Op("IsInUse", [Sig(ret="bool", const=True)]),
    Op("SendActionCommand", [action_command(True)]),
    Op("IsValid", [Sig(ret="bool")], only={"IInterface_"}),
    Op("TLInterface_get", [Sig(ret=Obj("Quorvane::TransportLayerInterface *", how=REF), call="{self}TLInterface")],
       extra={"keep_self": True}),
]

emit_forms(
    INTERFACE_OPS,
    FormBlock(IFACE_I, "IInterface", before=[lambda: delete_row("IInterface")], after=[lambda: register("IInterface")]),
    FormBlock(IFACE_P, "_SWIG_IFacePtr methods"))
