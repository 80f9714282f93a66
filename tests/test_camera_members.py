"""The camera's feature members: for each of the 671 members of the committed
member table, its four accessors (on a camera and through the camera pointer)
with their places, docstrings, results and error texts; the behaviour of the
nodes they hand out by node kind; empty camera pointers and None as self; and
nodes of a camera that has gone."""
import ctypes
import gc
import os
import sys
import xml.etree.ElementTree as ET

import pytest

from helpers import BUILD, CAMERA_XML, GENAPI, ROOT, address, check_docstring, doc_id, method_rows, proxy_class

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402

MEMBERS = tabledata.load_members()
CAM_T = "Quorvane::Camera *"
PTR_T = "Quorvane::BasePtr< Camera,ICameraBase > *"
INTERFACE = {"integer": "IInteger", "float": "IFloat", "boolean": "IBoolean", "command": "ICommand",
             "string": "IString", "register": "IRegister"}
# (prefix, self type, index of the form in the table's setter rule)
FORMS = [("Camera_", CAM_T, 0), ("_SWIG_CamPtr_", PTR_T, 1)]


def node_type(m):
    if m.kind == "enumeration":
        return f"{GENAPI}IEnumerationT< Quorvane::{m.name}Enums >"
    return GENAPI + INTERFACE[m.kind]


def result_class(m):
    return f"IEnumerationT_{m.name}Enums" if m.kind == "enumeration" else INTERFACE[m.kind]


@pytest.fixture
def cam(pq, dev, camera):
    """The first camera as a Camera object (borrowed from its pointer)."""
    return pq._SWIG_CamPtr___deref__(camera)


def selves(pq, camera, cam):
    return {"Camera_": cam, "_SWIG_CamPtr_": camera}


def test_the_member_table():
    assert len(MEMBERS) == 671
    assert [m.order for m in MEMBERS] == list(range(671))
    assert (MEMBERS[0].name, MEMBERS[228].name, MEMBERS[229].name, MEMBERS[422].name, MEMBERS[423].name,
            MEMBERS[670].name) == ("LUTIndex", "TransferControlMode", "ChunkBlackLevel", "ActionGroupKey",
                                   "EventAcquisitionTrigger", "ChunkInferenceBoundingBoxResult")
    counts = {}
    for m in MEMBERS:
        counts[m.kind] = counts.get(m.kind, 0) + 1
    assert counts == {"integer": 327, "enumeration": 180, "float": 59, "boolean": 49, "command": 37, "string": 16,
                      "register": 3}
    # Where the members' setters refuse None as self: the pointer's setters of the
    # integer members and both setters of the boolean members, from order 423 on.
    refusing = {(m.name, k) for m in MEMBERS for k in (0, 1) if m.none_self[k] == "refuse"}
    assert refusing == ({(m.name, 1) for m in MEMBERS if m.order >= 423 and m.kind == "integer"} |
                        {(m.name, k) for m in MEMBERS if m.order >= 423 and m.kind == "boolean" for k in (0, 1)})
    assert len(refusing) == 171 + 2 * 9


# The stand-in SDK's own account of the camera, which the generator never
# reads: its member list (the members of its Camera class in declaration
# order, each with the interface its node is reached through) and its camera's
# description (the node of each feature, whose element names the node's kind).
SDK_MEMBERS = os.path.join(ROOT, "sdk", "share", "descriptions", "Camera.members")
KIND_OF_INTERFACE = {"IInteger": "integer", "IFloat": "float", "IBoolean": "boolean", "ICommand": "command",
                     "IString": "string", "IRegister": "register", "IEnumerationT": "enumeration"}
KIND_OF_ELEMENT = {"Integer": "integer", "IntReg": "integer", "MaskedIntReg": "integer", "IntSwissKnife": "integer",
                   "IntConverter": "integer", "Float": "float", "FloatReg": "float", "SwissKnife": "float",
                   "Converter": "float", "Boolean": "boolean", "Command": "command", "String": "string",
                   "StringReg": "string", "Register": "register", "Enumeration": "enumeration"}


def sdk_members():
    """(order, member, kind) of each member of the SDK's camera class."""
    with open(SDK_MEMBERS, encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip() and not line.startswith("#")]
    return [(k, name, KIND_OF_INTERFACE[iface]) for k, (iface, name) in enumerate(lines)]


def test_the_member_table_is_the_sdk_camera_class():
    """The table's members, order and node kinds are those of the SDK's camera class."""
    table = [(m.order, m.name, m.kind) for m in MEMBERS]
    sdk = sdk_members()
    wrong = [f"table {t} where the SDK has {s}" for t, s in zip(table, sdk) if t != s]
    assert not wrong and len(table) == len(sdk), "\n".join(wrong) or f"{len(table)} members, the SDK has {len(sdk)}"


def test_each_member_is_a_feature_of_its_kind_in_the_camera_description():
    elements = {e.get("Name"): e.tag for e in ET.parse(CAMERA_XML).getroot()}
    wrong = [f"{m.name} ({m.kind}): " + (f"a node <{elements[m.name]}>" if m.name in elements else "no such node")
             for m in MEMBERS if KIND_OF_ELEMENT.get(elements.get(m.name)) != m.kind]
    assert not wrong, "\n".join(wrong)


def test_places_in_the_method_table(pq):
    names = method_rows(pq)
    for prefix, first, after in (("Camera_", "Camera_Init", "Camera_swigregister"),
                                 ("_SWIG_CamPtr_", "_SWIG_CamPtr_Init", "_SWIG_CamPtr_DeInit")):
        start = names.index(first) + 1
        expected = [f"{prefix}{m.name}_{s}" for m in MEMBERS for s in ("set", "get")]
        assert names[start:start + len(expected)] == expected
        assert names[start + len(expected)] == after
    # The places the camera's class and pointer give them, counted from 0.
    assert names.index("Camera_LUTIndex_set") == names.index("delete_Camera") + 2
    assert names.index("_SWIG_CamPtr_LUTIndex_set") == names.index("delete__SWIG_CamPtr") + 8
    member = {m.name for m in MEMBERS}
    assert sum(1 for n in names for p in ("Camera_", "_SWIG_CamPtr_")
               if n.startswith(p) and n.endswith(("_get", "_set")) and n[len(p):-4] in member) == 2684


@pytest.mark.parametrize("prefix,self_t,_", FORMS)
def test_docstrings(pq, prefix, self_t, _):
    for m in MEMBERS:
        g, s = f"{prefix}{m.name}_get", f"{prefix}{m.name}_set"
        assert getattr(pq, g).__doc__ == (f"\n{g}(self) -> {result_class(m)}\n\nParameters\n----------\n"
                                          f"self: {self_t}\n\n")
        assert getattr(pq, s).__doc__ == (f"\n{s}(self, {m.name})\n\nParameters\n----------\nself: {self_t}\n"
                                          f"{m.name}: {node_type(m)} &\n\n")


DOCSTRING_EXAMPLES = [
    ("Camera_LUTIndex_set", "==", "\nCamera_LUTIndex_set(self, LUTIndex)\n\nParameters\n----------\n"
     "self: Quorvane::Camera *\nLUTIndex: Quorvane::GenApi::IInteger &\n\n"),
    ("Camera_LUTSelector_get", "==", "\nCamera_LUTSelector_get(self) -> IEnumerationT_LUTSelectorEnums\n\n"
     "Parameters\n----------\nself: Quorvane::Camera *\n\n"),
    ("_SWIG_CamPtr_ExposureTime_get", "==",
     "\n_SWIG_CamPtr_ExposureTime_get(self) -> IFloat\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< Camera,ICameraBase > *\n\n"),
    ("_SWIG_CamPtr_FileSelector_set", "==",
     "\n_SWIG_CamPtr_FileSelector_set(self, FileSelector)\n\nParameters\n----------\n"
     "self: Quorvane::BasePtr< Camera,ICameraBase > *\n"
     "FileSelector: Quorvane::GenApi::IEnumerationT< Quorvane::FileSelectorEnums > &\n\n"),
    ("Camera_ChunkInferenceBoundingBoxResult_set", "==",
     "\nCamera_ChunkInferenceBoundingBoxResult_set(self, ChunkInferenceBoundingBoxResult)\n\nParameters\n"
     "----------\nself: Quorvane::Camera *\nChunkInferenceBoundingBoxResult: Quorvane::GenApi::IRegister &\n\n"),
]


@pytest.mark.parametrize("case", DOCSTRING_EXAMPLES, ids=doc_id)
def test_docstring_examples(pq, case):
    check_docstring(pq, *case)


def is_result_of(pq, obj, m):
    """True when obj is what a getter of m hands out: an instance of the node
    type's registered class, or the bare holder of its record before the class
    has registered (the typed enumerations' classes register with their own family)."""
    if m.kind != "enumeration" or hasattr(pq, f"IEnumerationT_{m.name}Enums_swigregister"):
        return type(obj).__name__ == result_class(m) and obj.this.own() == 0
    e = f"{m.name}Enums"
    return type(obj).__name__ == "SwigPyObject" and obj.own() == 0 and any(
        f"'{GENAPI}IEnumerationT< {q}{e} > *'" in repr(obj) for q in ("", "Quorvane::", "enum Quorvane::"))


@pytest.fixture(scope="module")
def typed_classes(pq):
    """The typed enumeration classes, registered as the proxy layer does where the module has them."""
    for m in MEMBERS:
        if m.kind == "enumeration" and hasattr(pq, f"IEnumerationT_{m.name}Enums_swigregister"):
            proxy_class(pq, f"IEnumerationT_{m.name}Enums")


def test_getters_hand_out_the_members_nodes(pq, nodes, typed_classes, camera, cam):
    """Every member's getters: a borrowed proxy of its node type, the same node
    through the camera and through its pointer, a node that works, and a new
    proxy on every call."""
    for m in MEMBERS:
        a = getattr(pq, f"Camera_{m.name}_get")(cam)
        b = getattr(pq, f"_SWIG_CamPtr_{m.name}_get")(camera)
        assert is_result_of(pq, a, m) and is_result_of(pq, b, m), m.name
        assert a is not b and address(a) == address(b) != 0
        assert getattr(pq, f"Camera_{m.name}_get")(cam) is not a
        assert pq.IBase_GetAccessMode(a) in (pq.RO, pq.RW, pq.WO, pq.NA), m.name   # bound to its node
    # Distinct members refer to distinct nodes.
    assert len({address(getattr(pq, f"Camera_{m.name}_get")(cam)) for m in MEMBERS}) == 671


def good_value(pq, cam, m):
    """A node that a setter of m takes: the node of another member of the same node type, where there is one."""
    same = [n for n in MEMBERS if n.kind == m.kind and n.name != m.name and m.kind != "enumeration"]
    return getattr(pq, f"Camera_{(same[0] if same else m).name}_get")(cam)


def other_kind_value(pq, cam, m):
    other = next(n for n in MEMBERS if n.kind != m.kind and n.kind != "enumeration")
    return getattr(pq, f"Camera_{other.name}_get")(cam)


@pytest.mark.parametrize("prefix,self_t,k", FORMS)
def test_setters_check_their_arguments_and_change_nothing(pq, nodes, prefix, self_t, k, camera, cam):
    me = selves(pq, camera, cam)[prefix]
    for m in MEMBERS:
        name = f"{prefix}{m.name}_set"
        f = getattr(pq, name)
        before = address(getattr(pq, f"Camera_{m.name}_get")(cam))
        value = good_value(pq, cam, m)
        assert f(me, value) is None
        assert address(getattr(pq, f"Camera_{m.name}_get")(cam)) == before     # still bound to its own node
        decl = node_type(m) + " &"
        for bad in (5, "x", other_kind_value(pq, cam, m)):
            with pytest.raises(TypeError) as e:
                f(me, bad)
            assert str(e.value) == f"in method '{name}', argument 2 of type '{decl}'"
        with pytest.raises(ValueError) as e:
            f(me, None)
        assert str(e.value) == f"invalid null reference in method '{name}', argument 2 of type '{decl}'"
        with pytest.raises(TypeError) as e:
            f(cam if prefix == "_SWIG_CamPtr_" else camera, value)
        assert str(e.value) == f"in method '{name}', argument 1 of type '{self_t}'"
        # None as self: accepted (the value still checked) or refused before the value.
        if m.none_self[k] == "accept":
            assert f(None, value) is None
            with pytest.raises(ValueError, match=r"argument 2 of type"):
                f(None, None)
        else:
            for v in (value, None, 5):
                with pytest.raises(ValueError) as e:
                    f(None, v)
                assert str(e.value) == f"invalid null reference in method '{name}', argument 1 of type '{self_t}'"


@pytest.mark.parametrize("prefix,self_t,_", FORMS)
def test_getter_errors(pq, prefix, self_t, _, camera, cam):
    wrong = {"Camera_": camera, "_SWIG_CamPtr_": cam}[prefix]
    for m in MEMBERS:
        name = f"{prefix}{m.name}_get"
        f = getattr(pq, name)
        for bad in (wrong, 5, "x"):
            with pytest.raises(TypeError) as e:
                f(bad)
            assert str(e.value) == f"in method '{name}', argument 1 of type '{self_t}'"
        with pytest.raises(ValueError) as e:
            f(None)
        assert str(e.value) == f"invalid null reference in method '{name}', argument 1 of type '{self_t}'"
        with pytest.raises(TypeError, match=name):
            f()
        with pytest.raises(TypeError, match=name):
            f(camera, camera)
    with pytest.raises(TypeError, match="Camera_Width_set"):
        pq.Camera_Width_set(cam)
    with pytest.raises(TypeError):
        pq.Camera_Width_get(cam=cam)


def test_worked_examples(pq, nodes, camera, cam):
    exposure = pq.Camera_ExposureTime_get(cam)
    assert pq.Camera_ExposureTime_set(cam, exposure) is None
    assert address(pq.Camera_ExposureTime_get(cam)) == address(exposure)
    with pytest.raises(TypeError, match=r"^in method 'Camera_ExposureTime_set', argument 2 of type "
                                        r"'Quorvane::GenApi::IFloat &'$"):
        pq.Camera_ExposureTime_set(cam, pq.Camera_AcquisitionFrameRateEnable_get(cam))
    with pytest.raises(TypeError):
        pq.Camera_AcquisitionMode_set(cam, pq.Camera_ExposureMode_get(cam))       # another member's enumeration
    with pytest.raises(TypeError, match=r"'Quorvane::GenApi::IEnumerationT< Quorvane::UserSetDefaultEnums > &'"):
        pq.Camera_UserSetDefault_set(cam, pq.Camera_UserSetSelector_get(cam))    # the same enumerators, no matter
    with pytest.raises(TypeError, match=r"argument 2 of type 'Quorvane::GenApi::IEnumerationT< "
                                        r"Quorvane::ActionUnconditionalModeEnums > &'"):
        pq._SWIG_CamPtr_ActionUnconditionalMode_set(camera, pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetNodeMap(camera),
                                                                                "ActionUnconditionalMode"))
    with pytest.raises(TypeError, match=r"'Quorvane::GenApi::IFloat &'"):
        pq.Camera_BlackLevel_set(cam, pq.Camera_BlackLevelRaw_get(cam))
    with pytest.raises(TypeError, match=r"'Quorvane::GenApi::IFloat &'"):
        pq.Camera_Gain_set(cam, 2.5)
    assert pq.Camera_LUTIndex_set(None, pq.Camera_LUTIndex_get(cam)) is None
    assert pq._SWIG_CamPtr_TransferStatus_get(camera) is not None
    with pytest.raises(ValueError, match=r"^invalid null reference in method '_SWIG_CamPtr_SourceCount_set', "
                                         r"argument 1 of type"):
        pq._SWIG_CamPtr_SourceCount_set(None, pq.Camera_SourceCount_get(cam))
    # A command node given to a command setter executes nothing.
    latch = pq.Camera_TimestampLatchValue_get(cam)
    pq.IInteger_SetValue  # noqa: B018  (the interface is registered)
    old = pq.IInteger_GetValue(latch)
    assert pq.Camera_TimestampLatch_set(cam, pq.Camera_TimestampLatch_get(cam)) is None
    assert pq._SWIG_CamPtr_TimestampLatch_set(camera, pq.Camera_TimestampLatch_get(cam)) is None
    assert pq.IInteger_GetValue(latch) == old


def test_concrete_node_classes_pass_as_their_interfaces(pq, nodes, tm, camera, cam):
    """Holders of the concrete node classes convert to the interface they implement."""
    serial = int(pq._SWIG_CamPtr_GetUniqueID(camera).split("_")[1])
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_feature_object.restype = ctypes.c_size_t
    lib.quorvane_sim_feature_object.argtypes = [ctypes.c_uint64, ctypes.c_char_p]
    for member, cls, setter in (("ExposureTime", "FloatNode", "Camera_ExposureTime_set"),
                                ("Width", "IntegerNode", "_SWIG_CamPtr_Width_set"),
                                ("ReverseX", "BooleanNode", "Camera_ReverseX_set"),
                                ("TriggerSoftware", "CommandNode", "Camera_TriggerSoftware_set"),
                                ("DeviceUserID", "StringNode", "Camera_DeviceUserID_set"),
                                ("LUTValueAll", "RegisterNode", "_SWIG_CamPtr_LUTValueAll_set")):
        obj = lib.quorvane_sim_feature_object(serial, member.encode())
        assert obj
        holder = tm.holder_at(obj, f"Quorvane::GenApi::{cls} *")
        target = camera if setter.startswith("_SWIG") else cam
        assert getattr(pq, setter)(target, holder) is None
    # A typed enumeration takes no other type, not even the untyped enumeration's node class.
    obj = lib.quorvane_sim_feature_object(serial, b"PixelFormat")
    with pytest.raises(TypeError):
        pq.Camera_PixelFormat_set(cam, tm.holder_at(obj, "Quorvane::GenApi::EnumNode *"))
    assert lib.quorvane_sim_feature_object(serial, b"NoSuchMember") == 0


def test_nodes_by_kind(pq, nodes, tm, camera, cam):
    """The member nodes work as the camera's features."""
    nodemap = pq._SWIG_CamPtr_GetNodeMap(camera)
    width = pq._SWIG_CamPtr_Width_get(camera)
    assert pq.IInteger_GetValue(width) == 1280 and pq.IInteger_GetMax(width) == 1280
    pq.IInteger_SetValue(width, 640)
    try:
        assert tm.get_feature(nodemap, "Width") == "640"             # the node map's feature is the same
        assert pq.IInteger_GetInc(width) == 4
        assert pq.IInteger_GetUnit(width) == "px"
    finally:
        pq.IInteger_SetValue(width, 1280)
    exposure = pq.Camera_ExposureTime_get(cam)
    assert pq.IFloat_GetValue(exposure) == 10000.0 and pq.IFloat_GetUnit(exposure) == "us"
    assert (pq.IFloat_GetMin(exposure), pq.IFloat_GetMax(exposure)) == (10.0, 30000000.0)
    reverse = pq.Camera_ReverseX_get(cam)
    assert pq.IBoolean_GetValue(reverse) is False
    user_id = pq.Camera_DeviceUserID_get(cam)
    old = pq.IString_GetValue(user_id)
    pq.IString_SetValue(user_id, "line 3")
    try:
        assert pq.IString_GetValue(user_id) == "line 3" == tm.get_feature(nodemap, "DeviceUserID")
    finally:
        pq.IString_SetValue(user_id, old)
    latch, value = pq.Camera_TimestampLatch_get(cam), pq.Camera_TimestampLatchValue_get(cam)
    pq.ICommand_Execute(latch)
    assert pq.IInteger_GetValue(value) > 0
    lut = pq.Camera_LUTValueAll_get(cam)
    assert (pq.IRegister_GetLength(lut), pq.IRegister_GetAddress(lut)) == (256, 0x1100)
    assert list(pq.IRegister_Get(lut, 256)) == list(range(256))     # the identity table
    fmt = pq.Camera_PixelFormat_get(cam)
    entry = pq.IEnumeration_GetCurrentEntry(fmt)
    assert pq.IEnumEntry_GetSymbolic(entry) == "Mono8"
    assert pq.IValue_ToString(fmt) == "Mono8"
    with pytest.raises(pq.QuorvaneException):
        pq.IInteger_SetValue(pq.Camera_SensorWidth_get(cam), 5)      # read-only
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS


def test_empty_camera_pointer(pq, dev, nodes):
    """An empty pointer's accessors raise the SDK's error as its __deref__ does."""
    empty = pq.new_CameraPtr()
    with pytest.raises(pq.QuorvaneException) as deref:
        pq._SWIG_CamPtr___deref__(empty)
    code = pq.QuorvaneException.errorcode
    assert code == pq.QUORVANE_ERR_INVALID_HANDLE
    for m in MEMBERS:
        with pytest.raises(pq.QuorvaneException) as e:
            getattr(pq, f"_SWIG_CamPtr_{m.name}_get")(empty)
        assert str(e.value) == str(deref.value) and pq.QuorvaneException.errorcode == code
    width = pq.Camera_Width_get(pq._SWIG_CamPtr___deref__(pq.ICameraList___getitem__(
        pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance()), 0)))
    for setter in ("_SWIG_CamPtr_Width_set", "_SWIG_CamPtr_EventFrameStart_set"):
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, setter)(empty, width)


def test_nodes_of_a_removed_camera_refuse_use(pq, dev, nodes, sim, system):
    """Nodes stay valid for the camera's life; once it is unplugged they refuse
    use with the SDK's error, also after the camera object is gone."""
    serial = sim.add_camera(b"QV-250M", 0)
    assert serial > 0
    sim.flush()
    cams = pq._SWIG_SysPtr_GetCameras(system)
    ptr = pq.ICameraList_GetBySerial(cams, str(serial))
    del cams
    pq._SWIG_CamPtr_Init(ptr)
    cam = pq._SWIG_CamPtr___deref__(ptr)
    width, mode, start = (pq.Camera_Width_get(cam), pq.Camera_AcquisitionMode_get(cam),
                          pq.Camera_AcquisitionStart_get(cam))
    assert pq.IInteger_GetValue(width) == 640
    assert sim.remove_camera(serial) == 0
    sim.flush()
    for use in (lambda: pq.IInteger_GetValue(width), lambda: pq.IValue_ToString(mode),
                lambda: pq.ICommand_Execute(start)):
        with pytest.raises(pq.QuorvaneException):
            use()
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    assert pq.IBase_GetAccessMode(width) == pq.NI
    del cam, ptr
    pq._SWIG_SysPtr_GetCameras(system)                              # the system's list lets it go
    gc.collect()                                                    # the camera object goes
    for use in (lambda: pq.IInteger_GetValue(width), lambda: pq.IValue_ToString(mode),
                lambda: pq.ICommand_Execute(start)):
        with pytest.raises(pq.QuorvaneException):
            use()
    assert pq.IBase_GetAccessMode(width) == pq.NI
