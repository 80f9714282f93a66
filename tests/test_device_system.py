"""The system singleton, interfaces, action commands, the device records, the
event time-outs and the updater's entry points."""
import gc

import pytest


# The simulated world the tests run in (the defaults): one interface with two
# cameras, serial numbers from 21000001, unique ids MODEL_SERIAL.
CAMERA_IDS = ["QV-1300M_21000001", "QV-500C_21000002"]


def ids(pq, cameras):
    return [pq._SWIG_CamPtr_GetUniqueID(c) for c in cameras]

SYS_FORMS = [("ISystem_", "Quorvane::ISystem *", "Quorvane::ISystem::"),
             ("System_", "Quorvane::System *", "Quorvane::System::"),
             ("_SWIG_SysPtr_", "Quorvane::BasePtr< ISystem > *", "Quorvane::ISystem::")]


def overload_text(name, *protos):
    return ("Wrong number or type of arguments for overloaded function '" + name + "'.\n"
            "  Possible C/C++ prototypes are:\n" + "".join("    " + p + "\n" for p in protos))


def test_get_instance(pq, dev):
    a, b = pq.System_GetInstance(), pq.System_GetInstance()
    assert type(a).__name__ == "SystemPtr" and a is not b and a.this.own() and b.this.own()
    pq.delete_SystemPtr(a)
    assert pq._SWIG_SysPtr_IsValid(b)
    assert pq.System_GetInstance.__doc__ == "System_GetInstance() -> SystemPtr"
    with pytest.raises(TypeError):
        pq.System_GetInstance(1)


def test_lists_are_separate_owned_copies(pq, dev, system):
    first, second = pq._SWIG_SysPtr_GetCameras(system), pq._SWIG_SysPtr_GetCameras(system, False, True)
    assert type(first).__name__ == "CameraList" and first.this.own()
    assert ids(pq, first) == ids(pq, second) == CAMERA_IDS
    pq.delete_CameraList(first)
    assert ids(pq, second) == CAMERA_IDS
    ifaces = pq._SWIG_SysPtr_GetInterfaces(system)
    assert type(ifaces).__name__ == "InterfaceList" and len(ifaces) == 1
    assert len(pq._SWIG_SysPtr_GetInterfaces(system, False)) == 1
    assert pq._SWIG_SysPtr_UpdateCameras(system) is False        # nothing changed since the lists were made
    assert pq._SWIG_SysPtr_UpdateCameras(system, False) is False
    assert pq._SWIG_SysPtr_UpdateInterfaceList(system) is None


def test_update_reports_a_changed_camera_set(pq, dev, system, sim):
    iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)
    pq._SWIG_SysPtr_UpdateCameras(system)
    serial = sim.add_camera(b"QV-250M", 0)
    try:
        assert pq._SWIG_SysPtr_UpdateCameras(system, False) is True
        assert pq._SWIG_SysPtr_UpdateCameras(system, False) is False
        assert ids(pq, pq._SWIG_SysPtr_GetCameras(system, False, False)) == CAMERA_IDS + [f"QV-250M_{serial}"]
        assert pq._SWIG_IFacePtr_UpdateCameras(iface) is True
        assert pq._SWIG_IFacePtr_UpdateCameras(iface) is False
        assert ids(pq, pq._SWIG_IFacePtr_GetCameras(iface, False)) == CAMERA_IDS + [f"QV-250M_{serial}"]
    finally:
        assert sim.remove_camera(serial) == 0
        sim.flush()
    assert pq._SWIG_SysPtr_UpdateCameras(system) is True           # the interfaces are updated too
    assert pq._SWIG_IFacePtr_UpdateCameras(iface) is False
    assert ids(pq, pq._SWIG_SysPtr_GetCameras(system, False, False)) == CAMERA_IDS
    assert ids(pq, pq._SWIG_IFacePtr_GetCameras(iface, False)) == CAMERA_IDS


def test_in_use_while_a_camera_is_initialised(pq, dev, system, camera):
    iface = pq.IInterfaceList___getitem__(pq._SWIG_SysPtr_GetInterfaces(system), 0)
    obj = pq._SWIG_IFacePtr___deref__(iface)
    uses = lambda: (pq._SWIG_SysPtr_IsInUse(system), pq.IInterface_IsInUse(obj))  # noqa: E731
    assert uses() == (True, True)
    pq._SWIG_CamPtr_DeInit(camera)
    gc.collect()
    assert uses() == (False, False)
    pq._SWIG_CamPtr_Init(camera)
    assert uses() == (True, True)


@pytest.mark.parametrize("prefix,decl,proto", SYS_FORMS)
def test_overload_refusals(pq, dev, system, prefix, decl, proto):
    self = system if prefix == "_SWIG_SysPtr_" else pq._SWIG_SysPtr___deref__(system)
    f = getattr(pq, prefix + "GetCameras")
    text = overload_text(prefix + "GetCameras", proto + "GetCameras(bool,bool)", proto + "GetCameras(bool)",
                         proto + "GetCameras()")
    for args in ((self, 1), (), (self, True, True, True), (self, True, None)):
        with pytest.raises(NotImplementedError) as e:
            f(*args)
        assert str(e.value) == text
    with pytest.raises(NotImplementedError, match=r"GetInterfaces\(bool\)\n    .*GetInterfaces\(\)\n$"):
        getattr(pq, prefix + "GetInterfaces")(self, 0)
    if prefix != "System_":                              # (no function hands out a System object)
        with pytest.raises(ValueError) as e:
            getattr(pq, prefix + "RegisterInterfaceEventHandler")(self, None)
        assert str(e.value) == (f"invalid null reference in method '{prefix}RegisterInterfaceEventHandler', "
                                "argument 2 of type 'Quorvane::EventHandler &'")
    with pytest.raises(TypeError) as e:
        getattr(pq, prefix + "IsInUse")("x")
    assert str(e.value) == f"in method '{prefix}IsInUse', argument 1 of type '{decl}'"


def test_self_types(pq, dev, system):
    isys = pq._SWIG_SysPtr___deref__(system)
    with pytest.raises(TypeError, match=r"^in method 'System_IsInUse', argument 1 of type 'Quorvane::System \*'$"):
        pq.System_IsInUse(isys)                              # an ISystem is no System
    with pytest.raises(TypeError, match=r"'ISystem_GetTLNodeMap', argument 1 of type 'Quorvane::ISystem const \*'"):
        pq.ISystem_GetTLNodeMap(system)
    with pytest.raises(TypeError, match=r"'_SWIG_SysPtr_GetTLNodeMap', argument 1 of type "
                                        r"'Quorvane::BasePtr< ISystem > const \*'"):
        pq._SWIG_SysPtr_GetTLNodeMap(isys)
    with pytest.raises(ValueError, match="invalid null reference in method 'ISystem_IsInUse', argument 1"):
        pq.ISystem_IsInUse(None)


def test_logging_level(pq, dev, system):
    before = pq._SWIG_SysPtr_GetLoggingEventPriorityLevel(system)
    try:
        for level in (pq.LOG_LEVEL_DEBUG, pq.LOG_LEVEL_OFF):
            pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, level)
            assert pq._SWIG_SysPtr_GetLoggingEventPriorityLevel(system) == level
        for level in (-2**31, 2**31 - 1):                   # in range: the SDK decides
            with pytest.raises(pq.QuorvaneException):
                pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, level)
            assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_PARAMETER
        for bad, exc in ((2**31, OverflowError), ("x", TypeError)):
            with pytest.raises(exc) as e:
                pq.ISystem_SetLoggingEventPriorityLevel(pq._SWIG_SysPtr___deref__(system), bad)
            assert str(e.value) == ("in method 'ISystem_SetLoggingEventPriorityLevel', argument 2 of type "
                                    "'Quorvane::QuorvaneLogLevel'")
    finally:
        pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, before)


def test_handler_kinds_for_registration(pq, dev, system):
    class Arrival(dev.DeviceArrivalEventHandler):
        def OnDeviceArrival(self, serial):
            pass

    class Images(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            pass

    h, img = Arrival(), Images()
    pq._SWIG_SysPtr_RegisterEventHandler(system, h)
    pq._SWIG_SysPtr_UnregisterEventHandler(system, h)
    with pytest.raises(pq.QuorvaneException):
        pq._SWIG_SysPtr_UnregisterEventHandler(system, h)   # the SDK's refusal: not registered
    with pytest.raises(TypeError, match=r"^in method '_SWIG_SysPtr_RegisterLoggingEventHandler', argument 2 of "
                                        r"type 'Quorvane::LoggingEventHandler &'$"):
        pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, img)
    with pytest.raises(NotImplementedError):
        pq._SWIG_SysPtr_RegisterInterfaceEventHandler(system, "x")


def test_library_version_and_transport_layer(pq, dev, system):
    v = pq._SWIG_SysPtr_GetLibraryVersion(system)
    assert type(v).__name__ == "LibraryVersion" and v.this.own()
    version = [getattr(pq, f"LibraryVersion_{f}_get")(v) for f in ("major", "minor", "type", "build")]
    assert version == [2, 0, 0, 147] == [pq.ZELK_QUORVANE_VERSION_MAJOR, pq.ZELK_QUORVANE_VERSION_MINOR,
                                         pq.ZELK_QUORVANE_VERSION_TYPE, pq.ZELK_QUORVANE_VERSION_BUILD]
    isys = pq._SWIG_SysPtr___deref__(system)
    a, b = pq.ISystem_TLSystem_get(isys), pq._SWIG_SysPtr_TLSystem_get(system)
    assert int(getattr(a, "this", a)) == int(getattr(b, "this", b))
    m1, m2 = pq._SWIG_SysPtr_GetTLNodeMap(system), pq.ISystem_GetTLNodeMap(isys)
    assert int(getattr(m1, "this", m1)) == int(getattr(m2, "this", m2))
    assert not getattr(m1, "this", m1).own()


def test_system_docstrings(pq):
    doc = pq.System_GetCameras.__doc__
    assert doc.startswith("\nGetCameras(updateInterfaces=True, updateCameras=True) -> CameraList\n\nParameters\n"
                          "----------\nupdateInterfaces: bool\nupdateCameras: bool\n\n"
                          "GetCameras(updateInterfaces=True) -> CameraList\n\nParameters\n----------\n"
                          "updateInterfaces: bool\n\nSystem_GetCameras(self) -> CameraList\n\nParameters\n"
                          "----------\nself: Quorvane::System *\n\n")
    assert len(doc) > len("".join(doc.partition("self: Quorvane::System *\n\n")[:2]))  # the SDK text follows
    assert pq.ISystem_GetCameras.__doc__.endswith("self: Quorvane::ISystem *\n\n")   # no SDK text
    assert pq._SWIG_SysPtr_RegisterInterfaceEventHandler.__doc__.startswith(
        "\nRegisterInterfaceEventHandler(evtHandlerToRegister, updateInterface=True)\n")


# ---------------------------------------------------------------------------
# Interfaces

@pytest.fixture
def interface(pq, system):
    ifaces = pq._SWIG_SysPtr_GetInterfaces(system)
    return pq.IInterfaceList___getitem__(ifaces, 0)


def test_interface_forms(pq, dev, interface):
    assert type(interface).__name__ == "InterfacePtr"
    obj = pq._SWIG_IFacePtr___deref__(interface)
    assert type(obj).__name__ == "IInterface"
    assert pq.IInterface_IsValid(obj) is True and pq._SWIG_IFacePtr_IsValid(interface) is True
    assert ids(pq, pq.IInterface_GetCameras(obj)) == CAMERA_IDS
    assert ids(pq, pq._SWIG_IFacePtr_GetCameras(interface)) == CAMERA_IDS
    assert ids(pq, pq._SWIG_IFacePtr_GetCameras(interface, False)) == CAMERA_IDS
    assert pq._SWIG_IFacePtr_UpdateCameras(interface) is False    # nothing changed since the lists were made
    assert pq.IInterface_IsInUse(obj) is False                     # no camera initialised
    t1, t2 = pq.IInterface_TLInterface_get(obj), pq._SWIG_IFacePtr_TLInterface_get(interface)
    assert int(getattr(t1, "this", t1)) == int(getattr(t2, "this", t2))
    assert not hasattr(pq, "_SWIG_IFacePtr_IsValid_") and not hasattr(pq, "CameraBase_ReadPort")
    text = overload_text("IInterface_GetCameras", "Quorvane::IInterface::GetCameras(bool) const",
                         "Quorvane::IInterface::GetCameras() const")
    for args in ((obj, 1), (obj, 0), (), (obj, True, True)):
        with pytest.raises(NotImplementedError) as e:
            pq.IInterface_GetCameras(*args)
        assert str(e.value) == text
    with pytest.raises(ValueError) as e:
        pq.IInterface_RegisterEventHandler(obj, None)
    assert str(e.value) == ("invalid null reference in method 'IInterface_RegisterEventHandler', argument 2 of type "
                            "'Quorvane::EventHandler &'")
    with pytest.raises(TypeError, match=r"^in method 'IInterface_IsInUse', argument 1 of type "
                                        r"'Quorvane::IInterface const \*'$"):
        pq.IInterface_IsInUse(interface)
    with pytest.raises(TypeError, match=r"^in method '_SWIG_IFacePtr_IsInUse', argument 1 of type "
                                        r"'Quorvane::BasePtr< IInterface > const \*'$"):
        pq._SWIG_IFacePtr_IsInUse(obj)


# ---------------------------------------------------------------------------
# Action commands

ACTION_FORMS = [("System_", "Quorvane::System::", ""), ("ISystem_", "Quorvane::ISystem::", ""),
                ("_SWIG_SysPtr_", "Quorvane::ISystem::", ""), ("IInterface_", "Quorvane::IInterface::", " const"),
                ("_SWIG_IFacePtr_", "Quorvane::IInterface::", " const")]
ACTION_PROTOS = [
    "SendActionCommand(unsigned int,unsigned int,unsigned int,unsigned long long,unsigned int *,"
    "Quorvane::ActionCommandResult [])",
    "SendActionCommand(unsigned int,unsigned int,unsigned int,unsigned long long,unsigned int *)",
    "SendActionCommand(unsigned int,unsigned int,unsigned int,unsigned long long)",
    "SendActionCommand(unsigned int,unsigned int,unsigned int)"]


@pytest.mark.parametrize("prefix,owner,suffix", ACTION_FORMS)
def test_action_command_forms(pq, dev, system, interface, prefix, owner, suffix):
    self = {"System_": None, "ISystem_": pq._SWIG_SysPtr___deref__(system), "_SWIG_SysPtr_": system,
            "IInterface_": pq._SWIG_IFacePtr___deref__(interface), "_SWIG_IFacePtr_": interface}[prefix]
    f = getattr(pq, prefix + "SendActionCommand")
    result = pq.new_ActionCommandResult()
    # No function hands out a System object itself, so the System_ form is
    # called with a None self: the overload errors come before self is used.
    if self is not None:
        for args in ((1, 2, 3), (1, 2, 3, 2**40), (1, 2, 3, 0, None), (1, 1, 1, 0, None, None),
                     (1, 1, 1, 0, None, result)):
            assert f(self, *args) is None
    text = overload_text(prefix + "SendActionCommand", *[owner + p + suffix for p in ACTION_PROTOS])
    for args in ((2**32, 1, 1), (-1, 1, 1), (1, 1), (1, 1, 1, 0, None, None, 1), (1, 1, 1, 0, None, 0),
                 (1, 1, 1, -1), (1, 1, 1, 0, 0)):
        with pytest.raises(NotImplementedError) as e:
            f(self, *args)
        assert str(e.value) == text
    other = system if prefix.startswith(("IInterface", "_SWIG_IFace")) else interface
    with pytest.raises(NotImplementedError):
        f(other, 1, 2, 3)


def test_action_command_docstring(pq):
    doc = pq.ISystem_SendActionCommand.__doc__
    assert doc.startswith("\nSendActionCommand(deviceKey, groupKey, groupMask, actionTime=0, pResultSize=None, "
                          "results=0)\n\nParameters\n----------\ndeviceKey: unsigned int\n")
    assert "results: Quorvane::ActionCommandResult []\n" in doc
    assert doc.endswith("ISystem_SendActionCommand(self, deviceKey, groupKey, groupMask)\n\nParameters\n"
                        "----------\nself: Quorvane::ISystem *\ndeviceKey: unsigned int\ngroupKey: unsigned int\n"
                        "groupMask: unsigned int\n\n")


# ---------------------------------------------------------------------------
# Records, time-outs, constants

RECORDS = [
    ("LibraryVersion", "Quorvane::LibraryVersion *", [("major", 0, 2**32 - 1, "unsigned int"),
                                                      ("minor", 0, 2**32 - 1, "unsigned int"),
                                                      ("type", 0, 2**32 - 1, "unsigned int"),
                                                      ("build", 0, 2**32 - 1, "unsigned int")]),
    ("ActionCommandResult", "Quorvane::ActionCommandResult *",
     [("DeviceAddress", 0, 2**32 - 1, "unsigned int"), ("Status", -2**31, 2**31 - 1, "Quorvane::ActionCommandStatus")]),
    ("Version_t", "Quorvane::GenICam::Version_t *", [("Major", 0, 65535, "uint16_t"), ("Minor", 0, 65535, "uint16_t"),
                                                     ("SubMinor", 0, 65535, "uint16_t")]),
]


@pytest.mark.parametrize("cls,self_t,fields", RECORDS)
def test_records(pq, dev, capfd, cls, self_t, fields):
    r = getattr(dev, cls)()
    for name, lo, hi, t in fields:
        get, put = getattr(pq, f"{cls}_{name}_get"), getattr(pq, f"{cls}_{name}_set")
        assert get(r) == 0
        for v in (lo, hi, 1):
            assert put(r, v) is None and get(r) == v
        for bad, exc in ((hi + 1, OverflowError), (lo - 1, OverflowError), ("1", TypeError)):
            with pytest.raises(exc) as e:
                put(r, bad)
            assert str(e.value) == f"in method '{cls}_{name}_set', argument 2 of type '{t}'"
        assert put(None, 1) is None                        # a setter without self stores nothing
        with pytest.raises(TypeError) as e:
            get("x")
        assert str(e.value) == f"in method '{cls}_{name}_get', argument 1 of type '{self_t}'"
    assert getattr(pq, "new_" + cls).__doc__ == f"new_{cls}() -> {cls}"
    if cls != "Version_t":
        assert getattr(pq, "delete_" + cls)(None) is None
    else:
        assert not hasattr(pq, "delete_Version_t")
        capfd.readouterr()
        del r
        gc.collect()
        assert capfd.readouterr().out == ("swig/python detected a memory leak of type "
                                          "'Quorvane::GenICam::Version_t *', no destructor found.\n")


def test_status_takes_a_bool_and_any_int(pq, dev):
    r = dev.ActionCommandResult()
    pq.ActionCommandResult_Status_set(r, True)
    assert pq.ActionCommandResult_Status_get(r) == 1
    pq.ActionCommandResult_Status_set(r, pq.ACTION_COMMAND_STATUS_ERROR)
    assert pq.ActionCommandResult_Status_get(r) == 36863


def test_event_timeouts(pq):
    assert pq.cvar.EVENT_TIMEOUT_NONE == 0 and pq.cvar.EVENT_TIMEOUT_INFINITE == 2**64 - 1
    for name in ("EVENT_TIMEOUT_NONE", "EVENT_TIMEOUT_INFINITE"):
        with pytest.raises(AttributeError, match=f"^Variable {name} is read-only.$"):
            setattr(pq.cvar, name, 1)


def test_device_constants(pq):
    assert (pq.QUORVANE_ERR_CUSTOM_ID, pq.GENICAM_ERR_LOGICAL, pq.LOG_LEVEL_OFF, pq.ACTION_COMMAND_STATUS_ERROR,
            pq.BUFFER_OWNERSHIP_USER, pq.QUORVANE_EVENT_INTERFACE_ARRIVAL_REMOVAL) == (-10000, -2005, -1, 36863, 1, 6)


# ---------------------------------------------------------------------------
# Firmware updater

USAGE = "Usage: [-s|--serial SERIAL] [--dry-run] FIRMWARE_FILE"


def test_update_entry_points(pq):
    for args, code, message in (([], 1, USAGE), (("a", "b"), 1, "More than one firmware file given."),
                                (["x", None, "y"], 1, "Argument 1 is null."),
                                (["--serial", "x1", "f"], 1, "Not a serial number: x1"),
                                (["/no/such/firmware.bin"], 2, "The firmware file does not exist: /no/such/firmware.bin")):
        assert (pq.UpdateFirmwareConsole(args), pq.GetErrorMessage()) == (code, message)
    for bad in ([5], [b"x"], "abc", 5):
        with pytest.raises(TypeError) as e:
            pq.UpdateFirmwareConsole(bad)
        assert str(e.value) == "in method 'UpdateFirmwareConsole', argument 1 of type 'int ARGC, char **ARGV'"
    assert (pq.UpdateFirmwareGUI("--help"), pq.GetErrorMessage()) == (1, "Unknown option: --help")
    assert (pq.UpdateFirmwareGUI('"a b'), pq.GetErrorMessage()) == (1, "Unbalanced quotes in the arguments.")
    for bad in (None, b"x", 5):
        with pytest.raises(TypeError, match=r"^in method 'UpdateFirmwareGUI', argument 1 of type 'std::string'$"):
            pq.UpdateFirmwareGUI(bad)
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'UpdateFirmware', argument 1 of type "
                                         r"'std::vector< std::string >'$"):
        pq.UpdateFirmware(None)
    with pytest.raises(TypeError, match=r"^in method 'UpdateFirmware', argument 1 of type 'std::vector< std::string >'$"):
        pq.UpdateFirmware([])
    assert pq.GetErrorMessage() == "Unbalanced quotes in the arguments."   # the last failure's reason
    assert pq.QuorUpdate_SetMsgCallback(0) is None and pq.QuorUpdate_SetProgCallback(0) is None
    with pytest.raises(TypeError):
        pq.QuorUpdate_SetMsgCallback("x")
    assert pq.GetErrorMessage.__doc__ == "GetErrorMessage() -> char const *"
    assert pq.UpdateFirmwareConsole.__doc__ == "\nUpdateFirmwareConsole(numArgs) -> int\n\nParameters\n----------\n" \
                                               "numArgs: unsigned int\n\n"


def test_updater_vector_and_native_callbacks(pq):
    import ctypes
    assert pq.UpdateFirmwareConsole(["x", None, "y"]) == 1          # a null entry in the middle, counted
    assert pq.GetErrorMessage() == "Argument 1 is null."
    assert pq.UpdateFirmwareConsole([]) == 1                        # count 0: no file named
    assert pq.GetErrorMessage().startswith("Usage")
    stages = []
    Progress = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int)
    stop = Progress(lambda stage, percent, done, total: stages.append(stage) or 1)   # non-zero: stop
    pq.QuorUpdate_SetProgCallback(ctypes.cast(stop, ctypes.c_void_p).value)
    try:
        result = pq.UpdateFirmwareConsole(("/no/such/firmware.bin",))
    finally:
        pq.QuorUpdate_SetProgCallback(0)
    assert stages == [b"Checking file"] and result == 9            # the callback's stop was honoured
