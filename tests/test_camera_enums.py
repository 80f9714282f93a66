"""The camera's typed enumeration classes: the five functions and the
registration of each of the 180 enumerations of the camera's feature set, their
places, texts and docstrings, their overload dispatch (counts, types, bool and
range rules) over a sample of types, what reaches the SDK's typed node, error
translation, and round trips on the simulated camera's features.

The typed nodes come from the test module: the SDK's typed node of each
enumeration over a node map's feature, which notes the operations called on it
(tm.typed_enum_calls) and fails its next one on request (tm.typed_enum_fail)."""
import os
import subprocess
import sys

import pytest

from enum_family import (BY_NAME, ENTRIES, ENUMS, OPS, check_dispatch, check_family_texts, description, fn, node_t,
                         prototypes)
from helpers import BUILD, ROOT, method_rows, overload_text, proxy_class

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402

GENICAM_ERR_OUT_OF_RANGE, GENICAM_ERR_RUN_TIME, GENICAM_ERR_ACCESS = -2002, -2004, -2006
RW, RO, NA, NI = 4, 3, 1, 0


@pytest.fixture(scope="session")
def enum_classes(pq):
    """The proxy layer's class of every camera enumeration, registered."""
    return {e.name: proxy_class(pq, "IEnumerationT_" + e.name) for e in ENUMS}


@pytest.fixture
def typed(pq, tm, enum_classes, nodes):
    """typed(E, node_map) -> the typed node of E over the map's feature, as the
    registered class's instance; the calls noted so far are dropped."""
    def make(E, node_map):
        obj = tm.holder_at(getattr(tm, "typed_enum_" + E)(node_map), node_t(E))
        assert type(obj) is enum_classes[E]
        tm.typed_enum_calls()
        return obj
    yield make
    tm.typed_enum_fail(0)
    tm.release_typed_enums()


# A sample of the family: both sizes of one-valued and large types, each order
# of the type record's names, a type with a value without an entry.
SAMPLE = ["UserSetDefaultEnums", "AcquisitionModeEnums", "PixelFormatEnums", "SerialPortParityEnums",
          "GevIEEE1588ClockAccuracyEnums", "DeviceTapGeometryEnums", "CxpPoCxpStatusEnums"]


@pytest.fixture
def sample_map(hooks):
    return hooks.new_node_map(description(SAMPLE))


# ---------------------------------------------------------------------------
# All 180 types: names, places, docstrings, overload texts, type names, constants

def test_every_type_has_its_rows_in_table_order_right_after_camera_base(pq):
    rows = method_rows(pq)
    start = rows.index("CameraBase_swigregister") + 1
    want = [f"IEnumerationT_{e.name}_{op}" for e in ENUMS for op in OPS + ("swigregister",)]
    assert len(ENUMS) == 180 and len(want) == 1080
    assert rows[start:start + 1080] == want
    assert rows[start + 1080] == "delete_Camera"


# Rows the camera enumeration types are given in the method table (entry 0
# being SWIG_PyInstanceMethod_New), with CameraBase_swigregister at 1732.
PLACES = [("IEnumerationT_LUTSelectorEnums_SetValue", 1733), ("IEnumerationT_DeviceTypeEnums_SetValue", 2309),
          ("IEnumerationT_DeviceStreamChannelEndiannessEnums_swigregister", 2344),
          ("IEnumerationT_DeviceClockSelectorEnums_SetValue", 2345), ("IEnumerationT_RegionSelectorEnums_SetValue", 2375),
          ("IEnumerationT_PixelFormatInfoSelectorEnums_SetValue", 2399),
          ("IEnumerationT_AcquisitionStatusSelectorEnums_SetValue", 2423),
          ("IEnumerationT_TimerSelectorEnums_SetValue", 2465), ("IEnumerationT_EncoderSelectorEnums_SetValue", 2489),
          ("IEnumerationT_EncoderResetActivationEnums_swigregister", 2536),
          ("IEnumerationT_SoftwareSignalSelectorEnums_SetValue", 2537),
          ("IEnumerationT_TransferSelectorEnums_SetValue", 2555),
          ("IEnumerationT_Scan3dDistanceUnitEnums_SetValue", 2597),
          ("IEnumerationT_ChunkImageComponentEnums_SetValue", 2639),
          ("IEnumerationT_ChunkSourceIDEnums_SetValue", 2675),
          ("IEnumerationT_ChunkScan3dCoordinateSystemReferenceEnums_swigregister", 2716),
          ("IEnumerationT_ChunkScan3dCoordinateSelectorEnums_swigregister", 2722),
          ("IEnumerationT_GevPhysicalLinkConfigurationEnums_swigregister", 2746),
          ("IEnumerationT_CxpPoCxpStatusEnums_swigregister", 2812)]


@pytest.mark.parametrize("name,place", PLACES)
def test_rows_stand_at_their_places_counted_from_camera_base(pq, name, place):
    rows = method_rows(pq)
    assert rows.index(name) - rows.index("CameraBase_swigregister") == place - 1732


@pytest.mark.parametrize("E", [e.name for e in ENUMS])
def test_every_type_has_its_docstrings_texts_type_names_and_constants(pq, E):
    check_family_texts(pq, E)
    # The enumerators are the module's constants.
    e = BY_NAME[E]
    for name, value in e.constants:
        assert getattr(pq, name) == value, name


@pytest.mark.parametrize("E", [e.name for e in ENUMS])
def test_a_holder_shows_the_last_name_of_its_type_record(tm, typed, E):
    h = typed(E, None).this
    last = tabledata.SPELLINGS[BY_NAME[E].last].format(E=E)
    assert repr(h).startswith(f"<Swig Object of type '{last}' at 0x")


# ---------------------------------------------------------------------------
# Dispatch over a sample of types: what reaches the SDK's node, or the error

@pytest.mark.parametrize("E", SAMPLE)
def test_dispatch_passes_each_form_its_arguments_or_raises_the_overload_error(pq, tm, typed, sample_map, E):
    assert len(ENTRIES[E]) == BY_NAME[E].count[1]
    check_dispatch(pq, tm, E, typed(E, sample_map), ENTRIES[E])


@pytest.mark.parametrize("E", SAMPLE)
def test_self_of_another_type_or_none_is_refused_before_the_sdk(pq, tm, typed, hooks, sample_map, nodes, E):
    other = typed("TriggerModeEnums", sample_map)
    plain = hooks.node_as(pq.INodeMap_GetNode(sample_map, BY_NAME[E].member), "IEnumeration")
    for bad in (other, other.this, plain, nodes.IEnumeration, 5, "x"):
        for op in ("SetValue", "GetValue", "GetEntry", "GetCurrentEntry"):
            args = (1,) if op in ("SetValue", "GetEntry") else ()
            with pytest.raises(NotImplementedError) as err:
                fn(pq, E, op)(bad, *args)
            assert str(err.value) == overload_text(f"IEnumerationT_{E}_{op}", *prototypes(E, op))
        with pytest.raises(TypeError) as err:
            fn(pq, E, "__call__")(bad)
        assert str(err.value) == f"in method 'IEnumerationT_{E}___call__', argument 1 of type '{node_t(E)}'"
    # None passes the overload check as self and is refused before the SDK; with
    # an argument that fits no form, the overload error comes first.
    for op, good, bad in (("SetValue", (1, False), (1, 0)), ("GetValue", (True, False), (True, 0)),
                          ("__call__", (), None), ("GetEntry", (2**40,), (2**64,)),
                          ("GetCurrentEntry", (False,), ("x",))):
        with pytest.raises(ValueError) as err:
            fn(pq, E, op)(None, *good)
        assert str(err.value) == (f"invalid null reference in method 'IEnumerationT_{E}_{op}', argument 1 of type "
                                  f"'{node_t(E)}'")
        if bad is not None:
            with pytest.raises(NotImplementedError):
                fn(pq, E, op)(None, *bad)
    assert tm.typed_enum_calls() == ""


def test_argument_counts_of_the_call_operator_and_the_registration(pq, typed, sample_map):
    node = typed("PixelFormatEnums", sample_map)
    for args in ((), (node, 1)):
        with pytest.raises(TypeError) as err:
            pq.IEnumerationT_PixelFormatEnums___call__(*args)
        assert str(err.value) == f"IEnumerationT_PixelFormatEnums___call__ expected 1 argument, got {len(args)}"
    for args in ((), (object, object)):
        with pytest.raises(TypeError) as err:
            pq.IEnumerationT_PixelFormatEnums_swigregister(*args)
        assert str(err.value) == f"swigregister expected 1 argument, got {len(args)}"


def test_a_typed_node_serves_as_its_node_interfaces(pq, typed, sample_map, nodes):
    node = typed("PixelFormatEnums", sample_map)
    assert pq.INode_GetName(node) == "PixelFormat"
    pq.IEnumeration_SetIntValue(node, 100 + pq.PixelFormat_BayerRG8)
    assert pq.IEnumerationT_PixelFormatEnums_GetValue(node) == pq.PixelFormat_BayerRG8 == 4
    assert pq.IValue_ToString(node) == "BayerRG8"
    pq.IValue_FromString(node, "Mono16")
    assert pq.IEnumerationT_PixelFormatEnums___call__(node) == pq.PixelFormat_Mono16
    entry = pq.IEnumerationT_PixelFormatEnums_GetCurrentEntry(node)
    assert type(entry) is nodes.IEnumEntry and pq.IEnumEntry_GetSymbolic(entry) == "Mono16"
    assert pq.IEnumerationT_PixelFormatEnums_GetEntry(node, pq.UNKNOWN_PIXELFORMAT) is None
    # Two results for one entry are two borrowed objects of it.
    a, b = (pq.IEnumerationT_PixelFormatEnums_GetEntry(node, pq.PixelFormat_Mono8) for _ in range(2))
    assert a is not b and int(a.this) == int(b.this) and a.this.own() == 0


def test_sdk_errors_set_the_exception_class_attributes(pq, typed, sample_map):
    node = typed("AcquisitionModeEnums", sample_map)
    for value, text in ((-1, "Enumeration value 4294967295 out of range (0 to 2)"),
                        (pq.NUM_ACQUISITIONMODE, "Enumeration value 3 out of range (0 to 2)")):
        with pytest.raises(pq.QuorvaneException) as err:
            pq.IEnumerationT_AcquisitionModeEnums_SetValue(node, value)
        assert pq.QuorvaneException.errorcode == GENICAM_ERR_OUT_OF_RANGE
        assert pq.QuorvaneException.message == text
        assert text in pq.QuorvaneException.fullmessage
        assert str(err.value) == f"Quorvane: {text} [{GENICAM_ERR_OUT_OF_RANGE}]"
    assert pq.IEnumerationT_AcquisitionModeEnums_GetValue(node) == pq.AcquisitionMode_Continuous
    unbound = typed("AcquisitionModeEnums", None)
    for op in ("SetValue", "GetValue", "__call__", "GetCurrentEntry"):
        args = (1,) if op == "SetValue" else ()
        with pytest.raises(pq.QuorvaneException):
            fn(pq, "AcquisitionModeEnums", op)(unbound, *args)
        assert pq.QuorvaneException.errorcode == GENICAM_ERR_ACCESS, op


@pytest.mark.parametrize("how,error,text", [
    (1, RuntimeError, "SWIG director method error. callback failed in the node"),
    (2, RuntimeError, "not an SDK exception"),
    (3, RuntimeError, "unknown C++ exception"),
])
def test_other_failures_inside_the_sdk_call_become_python_errors(pq, tm, typed, sample_map, how, error, text):
    node = typed("GevIEEE1588ClockAccuracyEnums", sample_map)
    for op in OPS:
        tm.typed_enum_fail(how)
        args = (0,) if op in ("SetValue", "GetEntry") else ()
        with pytest.raises(error) as err:
            fn(pq, "GevIEEE1588ClockAccuracyEnums", op)(node, *args)
        assert type(err.value) is error and str(err.value) == text, op
    assert pq.IEnumerationT_GevIEEE1588ClockAccuracyEnums_GetValue(node) == 0


def test_a_failing_node_callback_inside_the_sdk_call_leaves_its_error(pq, tm, typed, nodemap, NodeCallback):
    class Failing(NodeCallback):
        def CallbackFunction(self, n):
            raise ValueError("bad")

    node = typed("PixelFormatEnums", nodemap)
    before = pq.IEnumerationT_PixelFormatEnums_GetValue(node)
    cb = Failing()
    pq.RegisterNodeCallback(pq.INodeMap_GetNode(nodemap, "PixelFormat"), cb)
    try:
        with pytest.raises(RuntimeError) as err:
            pq.IEnumerationT_PixelFormatEnums_SetValue(node, pq.PixelFormat_Mono16)
        assert str(err.value) == "SWIG director method error. In method 'CallbackFunction': ValueError: bad"
        assert pq.IEnumerationT_PixelFormatEnums_GetValue(node) == pq.PixelFormat_Mono16   # made before the call back
    finally:
        pq.DeregisterNodeCallback(cb)
        pq.IEnumerationT_PixelFormatEnums_SetValue(node, before)


# ---------------------------------------------------------------------------
# Registration, in a fresh interpreter (registered classes stay for the session)

REGISTRATION = r"""
import sys
sys.path.insert(0, sys.argv[1])
import _PyQuor as pq, _PyQuorTest as tm
T = "Quorvane::GenApi::IEnumerationT< %s > *"
holder = lambda E: tm.holder_at(getattr(tm, "typed_enum_" + E)(None), T % E)
h = holder("DeviceTapGeometryEnums")
assert type(h).__name__ == "SwigPyObject", h
assert repr(h).startswith("<Swig Object of type '" + T % "DeviceTapGeometryEnums" + "'")
h = holder("GevPhysicalLinkConfigurationEnums")
assert repr(h).startswith("<Swig Object of type '" + T % "Quorvane::GevPhysicalLinkConfigurationEnums" + "'")
for args in ((), (object, object)):
    try:
        pq.IEnumerationT_DeviceTapGeometryEnums_swigregister(*args)
    except TypeError:
        pass
    else:
        raise AssertionError("no TypeError")
assert type(holder("DeviceTapGeometryEnums")).__name__ == "SwigPyObject"
First = type("First", (), {})
Second = type("Second", (), {})
assert pq.IEnumerationT_ChunkScan3dCoordinateSelectorEnums_swigregister(First) is None
assert type(holder("ChunkScan3dCoordinateSelectorEnums")) is First
assert type(holder("Scan3dCoordinateSelectorEnums")).__name__ == "SwigPyObject"   # its twin keeps no class
early = holder("ChunkScan3dCoordinateSelectorEnums")
pq.IEnumerationT_ChunkScan3dCoordinateSelectorEnums_swigregister(Second)
later = holder("ChunkScan3dCoordinateSelectorEnums")
assert type(early) is First and type(later) is Second
assert pq.IEnumerationT_ChunkScan3dCoordinateSelectorEnums_GetEntry(later, 0) is None   # the unbound node has none
tm.release_typed_enums()
print("ok")
"""


def test_registration_gives_later_results_the_class_registered_last():
    out = subprocess.run([sys.executable, "-c", REGISTRATION, BUILD], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[0] == "ok"


# ---------------------------------------------------------------------------
# Round trips on the simulated camera's features, for every enumeration

@pytest.mark.parametrize("E", [e.name for e in ENUMS])
def test_round_trips_on_the_camera(pq, tm, typed, hooks, nodemap, E):
    e = BY_NAME[E]
    node = typed(E, nodemap)
    feature = pq.INodeMap_GetNode(nodemap, e.member)
    if feature is None:
        # The camera has no such feature: the typed node refers to nothing.
        assert pq.IBase_GetAccessMode(node) == NI
        for op, args in (("SetValue", (0,)), ("GetValue", ()), ("__call__", ()), ("GetCurrentEntry", ())):
            with pytest.raises(pq.QuorvaneException):
                fn(pq, E, op)(node, *args)
            assert pq.QuorvaneException.errorcode == GENICAM_ERR_ACCESS
        assert fn(pq, E, "GetEntry")(node, 0) is None
        return
    plain = hooks.node_as(feature, "IEnumeration")
    mode = pq.IBase_GetAccessMode(feature)
    assert pq.IBase_GetAccessMode(node) == mode
    entries = ENTRIES[E]

    def offered(i):
        """The feature's entry for value i, when it offers one that can be chosen."""
        if not entries[i]:
            return None
        entry = pq.IEnumeration_GetEntryByName(plain, entries[i])
        return entry if entry is not None and pq.IBase_GetAccessMode(entry) not in (0, 1) else None

    def check_current():
        current = pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(plain))
        if current in entries:
            i = entries.index(current)
            assert fn(pq, E, "GetValue")(node) == i
            assert fn(pq, E, "__call__")(node) == i
            assert pq.IEnumEntry_GetSymbolic(fn(pq, E, "GetCurrentEntry")(node)) == current
            assert pq.IEnumEntry_GetSymbolic(fn(pq, E, "GetEntry")(node, i)) == current
        else:
            with pytest.raises(pq.QuorvaneException):
                fn(pq, E, "GetValue")(node)
            assert pq.QuorvaneException.errorcode == GENICAM_ERR_RUN_TIME

    if mode == NA:
        # Not available now (a chunk feature outside chunk mode): refused both ways.
        for op, args in (("SetValue", (0,)), ("GetValue", ()), ("__call__", ())):
            with pytest.raises(pq.QuorvaneException):
                fn(pq, E, op)(node, *args)
            assert pq.QuorvaneException.errorcode == GENICAM_ERR_ACCESS
        return
    if mode != RW:
        assert mode == RO, f"{e.member}: access mode {mode}"
        check_current()
        before = pq.IEnumeration_GetIntValue(plain)
        with pytest.raises(pq.QuorvaneException):
            fn(pq, E, "SetValue")(node, fn(pq, E, "GetValue")(node) if offered(0) else 0)
        assert pq.QuorvaneException.errorcode == GENICAM_ERR_ACCESS
        assert pq.IEnumeration_GetIntValue(plain) == before
        return
    original = pq.IEnumeration_GetIntValue(plain)
    try:
        set_any = False
        for i in range(len(entries)):
            if offered(i) is None:
                before = pq.IEnumeration_GetIntValue(plain)
                with pytest.raises(pq.QuorvaneException):
                    fn(pq, E, "SetValue")(node, i)
                assert pq.IEnumeration_GetIntValue(plain) == before
                continue
            fn(pq, E, "SetValue")(node, i)
            assert pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(plain)) == entries[i]
            check_current()
            set_any = True
        assert set_any, f"{e.member} offers no entry of {E}"
        with pytest.raises(pq.QuorvaneException):
            fn(pq, E, "SetValue")(node, len(entries))
        assert pq.QuorvaneException.errorcode == GENICAM_ERR_OUT_OF_RANGE
    finally:
        pq.IEnumeration_SetIntValue(plain, original)
    assert tm.typed_enum_calls().count("[lock held]") == 0
