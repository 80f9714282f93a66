# The system singleton and the interfaces: each method once, emitted in every
# form that reaches it (on the interface class, on the concrete class, through
# the smart pointer), and the action command family shared by both classes.
include("device/device_helpers.h")

HANDLER = "Quorvane::EventHandler &"
LOG_HANDLER = "Quorvane::LoggingEventHandler &"
CAMERA_LIST = Obj("Quorvane::CameraList *", how="val")
INTERFACE_LIST = Obj("Quorvane::InterfaceList *", how="val")
NODE_MAP = Obj("Quorvane::GenApi::INodeMap *", how="ref")


def sdk_text(decl, text):
    return f"{decl}\n\n{text}\n"


def action_command(const):
    """SendActionCommand of the system (const=False) or of an interface (const=True)."""
    return Sig([P("deviceKey", "unsigned int"), P("groupKey", "unsigned int"), P("groupMask", "unsigned int"),
                P("actionTime", "unsigned long long", default="0"),
                P("pResultSize", "unsigned int *", default="None"),
                P("results", "Quorvane::ActionCommandResult []", default="0", kind="PTR",
                  rec="Quorvane::ActionCommandResult *")],
               call="pyquor::send_action(pyquor::target({a0}), {args})", const=const)


ACTION_DOC = ("void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask, "
              "unsigned long long actionTime = 0, unsigned int* pResultSize = 0, "
              "ActionCommandResult results[] = 0)",
              "Broadcasts an action command to the devices reached from here. A device acts when the device key "
              "matches, the group key matches and the group mask shares a bit with its own; actionTime 0 means "
              "at once. When pResultSize and results are given, up to *pResultSize acknowledgements are stored "
              "in results and *pResultSize becomes the number stored.")


def emit(forms, rows):
    """Emits the rows of each form in its own block: (form, block name, rows before, rows after)."""
    for form, name, before, after in forms:
        block(name)
        for row in before:
            row()
        for method_name, sigs, only, doc in rows:
            if only is not None and form.prefix not in only:
                continue
            method([form], method_name, *sigs, sdk_doc=doc(form) if callable(doc) else doc)
        for row in after:
            row()


# ---------------------------------------------------------------------------
# System

SYS_I = Form("ISystem_", "Quorvane::ISystem *", proto_prefix="Quorvane::ISystem::")
SYS_C = Form("System_", "Quorvane::System *", proto_prefix="Quorvane::System::")
SYS_P = Form("_SWIG_SysPtr_", "Quorvane::BasePtr< ISystem > *", via_pointer=True, proto_prefix="Quorvane::ISystem::")


def system_doc(decl, text):
    """An SDK text carried by the System_ form only."""
    return lambda form: sdk_text(f"virtual {decl}", text) if form is SYS_C else None


SYSTEM_METHODS = [
    ("ReleaseInstance", [Sig()], None,
     system_doc("void Quorvane::System::ReleaseInstance()",
                "Gives up the process's system. Fails while a camera is initialised or images are still in use; "
                "the next GetInstance makes a new system.")),
    ("GetInterfaces", [Sig([P("updateInterface", "bool", default="True")], ret=INTERFACE_LIST)], None,
     system_doc("InterfaceList Quorvane::System::GetInterfaces(bool updateInterface = true)",
                "The transport-layer interfaces of the system, rescanned first when updateInterface is true.")),
    ("GetCameras", [Sig([P("updateInterfaces", "bool", default="True"), P("updateCameras", "bool", default="True")],
                        ret=CAMERA_LIST)], None,
     system_doc("CameraList Quorvane::System::GetCameras(bool updateInterfaces = true, bool updateCameras = true)",
                "The cameras on all interfaces. updateInterfaces rescans the interfaces, updateCameras the cameras "
                "on them, before the list is made.")),
    ("UpdateCameras", [Sig([P("updateInterfaces", "bool", default="True")], ret="bool")], None,
     system_doc("bool Quorvane::System::UpdateCameras(bool updateInterfaces = true)",
                "Rescans the cameras (and first the interfaces when updateInterfaces is true); true when cameras "
                "came or went since the last scan.")),
    ("UpdateInterfaceList", [Sig()], None, None),
    ("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)])], None, None),
    ("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])], None, None),
    ("RegisterInterfaceEventHandler", [Sig([P("evtHandlerToRegister", HANDLER),
                                            P("updateInterface", "bool", default="True")])], None, None),
    ("UnregisterInterfaceEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])], None, None),
    ("RegisterLoggingEventHandler", [Sig([P("handler", LOG_HANDLER)])], None, None),
    ("UnregisterAllLoggingEventHandlers", [Sig()], None, None),
    ("UnregisterLoggingEventHandler", [Sig([P("handler", LOG_HANDLER)])], None, None),
    ("SetLoggingEventPriorityLevel",
     [Sig([P("level", "Quorvane::QuorvaneLogLevel", doc="enum Quorvane::QuorvaneLogLevel")])], None,
     system_doc("void Quorvane::System::SetLoggingEventPriorityLevel(QuorvaneLogLevel level)",
                "Sets the threshold of the logging handlers: records of this level or a more severe one (a lower "
                "value) are delivered; LOG_LEVEL_OFF delivers none.")),
    ("GetLoggingEventPriorityLevel", [Sig(ret="Quorvane::QuorvaneLogLevel")], None,
     system_doc("QuorvaneLogLevel Quorvane::System::GetLoggingEventPriorityLevel()",
                "The threshold set for the logging handlers.")),
    ("IsInUse", [Sig(ret="bool")], None,
     system_doc("bool Quorvane::System::IsInUse()",
                "True while a camera is initialised or images fetched from a camera are still held.")),
    ("SendActionCommand", [action_command(False)], None,
     lambda form: sdk_text(f"virtual {ACTION_DOC[0]}", ACTION_DOC[1]) if form is SYS_C else None),
    ("GetLibraryVersion", [Sig(ret=Obj("Quorvane::LibraryVersion *", how="val"))], None, None),
    ("GetTLNodeMap", [Sig(ret=NODE_MAP, const=True)], None, None),
    ("TLSystem_get", [Sig(ret=Obj("Quorvane::TransportLayerSystem *", how="ref"), call="{self}TLSystem")],
     {"ISystem_", "_SWIG_SysPtr_"}, None),
]

emit([
    (SYS_I, "ISystem", [lambda: fn("delete_ISystem", Sig([], call="delete {a0}"), self_t="Quorvane::ISystem *",
                                   self_kind="A_SELF_DEL")],
     [lambda: register("ISystem")]),
    (SYS_C, "System",
     [lambda: fn("System_GetInstance", Sig([], ret=Obj("Quorvane::SystemPtr *", how="val"),
                                           call="Quorvane::System::GetInstance()"))],
     [lambda: fn("delete_System", Sig([], call="delete {a0}"), self_t="Quorvane::System *", self_kind="A_SELF_DEL",
                 sdk_doc=sdk_text("virtual Quorvane::System::~System()",
                                  "Destroys the system object; programs give it up with ReleaseInstance.")),
      lambda: register("System")]),
    (SYS_P, "_SWIG_SysPtr methods", [], []),
], SYSTEM_METHODS)

# ---------------------------------------------------------------------------
# Interfaces

IFACE_I = Form("IInterface_", "Quorvane::IInterface *", proto_prefix="Quorvane::IInterface::")
IFACE_P = Form("_SWIG_IFacePtr_", "Quorvane::BasePtr< IInterface > *", via_pointer=True,
               proto_prefix="Quorvane::IInterface::")

INTERFACE_METHODS = [
    ("GetCameras", [Sig([P("updateCameras", "bool", default="True")], ret=CAMERA_LIST, const=True)], None, None),
    ("UpdateCameras", [Sig(ret="bool")], None, None),
    ("GetTLNodeMap", [Sig(ret=NODE_MAP, const=True)], None, None),
    ("RegisterEventHandler", [Sig([P("evtHandlerToRegister", HANDLER)])], None, None),
    ("UnregisterEventHandler", [Sig([P("evtHandlerToUnregister", HANDLER)])], None, None),
    ("IsInUse", [Sig(ret="bool", const=True)], None, None),
    ("SendActionCommand", [action_command(True)], None, None),
    ("IsValid", [Sig(ret="bool")], {"IInterface_"}, None),
    ("TLInterface_get", [Sig(ret=Obj("Quorvane::TransportLayerInterface *", how="ref"), call="{self}TLInterface")],
     None, None),
]

emit([
    (IFACE_I, "IInterface", [lambda: fn("delete_IInterface", Sig([], call="delete {a0}"),
                                        self_t="Quorvane::IInterface *", self_kind="A_SELF_DEL")],
     [lambda: register("IInterface")]),
    (IFACE_P, "_SWIG_IFacePtr methods", [], []),
], INTERFACE_METHODS)
