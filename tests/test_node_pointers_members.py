"""The node pointers end to end on the simulated camera: every reading member
of every class answers as the node's own interface does; every node kind is
read and written through its pointer, with limits, increments and access
enforced by the SDK's errors; enumerations by entry and by symbolic name,
commands executed, registers as NumPy buffers, categories walked
recursively, node maps, dynamic node maps and device information. Every
change to the camera is undone."""
import contextlib
import io
import zipfile

import numpy as np
import pytest

from helpers import (CAMERA_XML, GENAPI, POINTER_CLASSES as CLASSES, POINTER_FEATURE as FEATURE, POINTER_MAPS as MAPS,
                     TEST_XML, address, described_names, described_tree, errorcode, overload_text, walk)

I64 = 2**63
MONO8, MONO16 = 0x01080001, 0x01100007

# The members that read without changing anything, with their arguments, and
# the interface that declares each (whose own function is the reference).
READERS = {
    "GetName": ("INode", ()), "GetNameSpace": ("INode", ()), "GetVisibility": ("INode", ()),
    "IsCachable": ("INode", ()), "IsAccessModeCacheable": ("INode", ()), "GetCachingMode": ("INode", ()),
    "GetPollingTime": ("INode", ()), "GetToolTip": ("INode", ()), "GetDescription": ("INode", ()),
    "GetDisplayName": ("INode", ()), "GetDeviceName": ("INode", ()), "GetEventID": ("INode", ()),
    "IsStreamable": ("INode", ()), "GetPropertyNames": ("INode", ()), "GetDocuURL": ("INode", ()),
    "IsDeprecated": ("INode", ()), "GetPrincipalInterfaceType": ("INode", ()), "IsFeature": ("INode", ()),
    "GetAlias": ("INode", ()), "GetCastAlias": ("INode", ()), "GetNodeMap": ("INode", ()),
    "IsSelector": ("ISelector", ()), "GetAccessMode": ("IBase", ()),
    "GetNode": ("IValue", ()), "ToString": ("IValue", ()), "IsValueCacheValid": ("IValue", ()),
    "GetFeatures": ("ICategory", ()), "GetMin": (None, ()), "GetMax": (None, ()), "HasInc": (None, ()),
    "GetIncMode": (None, ()), "GetRepresentation": (None, ()), "GetUnit": (None, ()),
    "GetDisplayNotation": (None, ()), "GetDisplayPrecision": (None, ()), "GetMaxLength": (None, ()),
    "GetLength": (None, ()), "GetAddress": (None, ()), "GetEntries": (None, ()), "GetIntValue": (None, ()),
    "GetSymbolic": (None, ()), "GetNumericValue": (None, ()), "IsSelfClearing": (None, ()), "IsDone": (None, ()),
    "GetNodes": (None, ()), "GetNumNodes": (None, ()), "GetModelName": (None, ()), "GetVendorName": (None, ()),
    "GetStandardNameSpace": (None, ()), "GetProductGuid": (None, ()), "GetVersionGuid": (None, ()),
}
# Members of the same name whose declaring interface depends on the class.
OWN_IFACE = {"CDeviceInfoPtr": "IDeviceInfo", "CNodeMapPtr": "INodeMap", "CNodeMapDynPtr": "INodeMap"}


def plain(pq, value):
    """A comparable form of a result: proxies by address, lists element-wise."""
    if isinstance(value, list):
        return [plain(pq, v) for v in value]
    return ("object", address(value)) if hasattr(value, "this") else value


def outcome(pq, call, *args):
    """What a call gives: its result's type and comparable form, or the SDK's error."""
    try:
        got = call(*args)
    except pq.QuorvaneException:
        return "raised", pq.QuorvaneException.errorcode, pq.QuorvaneException.message
    return type(got), plain(pq, got)


CASES = [(cls, op) for cls in CLASSES for op, _ in CLASSES[cls][3] if op in READERS
         and not (op == "GetToolTip" and cls == "CDeviceInfoPtr") and not (cls in MAPS and op == "GetDeviceName")]


@pytest.mark.parametrize("cls,op", CASES, ids=[f"{c}_{o}" for c, o in CASES])
def test_members_answer_as_the_node_interface(pq, hooks, made, node, nodemap, cls, op):
    iface, args = READERS[op]
    t = CLASSES[cls][0]
    if iface is None or cls in MAPS:                    # a member of the pointee's own interface
        iface = OWN_IFACE.get(cls, t)
    if cls in MAPS and op == "GetNode":
        args = ("Width",)
    obj = (hooks.map_as(nodemap, iface) if cls in MAPS else hooks.node_as(node(FEATURE[cls][0]), iface))
    expected = outcome(pq, getattr(pq, f"{iface}_{op}"), obj, *args)
    assert outcome(pq, getattr(pq, f"{cls}_{op}"), made(cls), *args) == expected


def test_device_texts_through_the_pointers(pq, made, hooks, nodemap):
    info, maps = made("CDeviceInfoPtr"), made("CNodeMapPtr")
    assert pq.CDeviceInfoPtr_GetToolTip(info) == "Simulated area scan camera"
    assert pq.CNodeMapPtr_GetDeviceName(maps) == pq.CNodeMapDynPtr_GetDeviceName(made("CNodeMapDynPtr")) == (
        "QV-1300M_21000001")


@contextlib.contextmanager
def restored(get, set_, p):
    before = get(p)
    try:
        yield before
    finally:
        set_(p, before)


# ---------------------------------------------------------------------------
# Text, state, list, reference and callback members

def test_names_and_properties(pq, nodes, made, ptrs, testmap):
    p = made("CIntegerPtr")
    assert (pq.CIntegerPtr_GetName(p), pq.CIntegerPtr_GetName(p, False), pq.CIntegerPtr_GetName(p, True)) == (
        "Width", "Width", "Std::Width")
    for args in ((1,), (0,), (None,), (True, True)):
        with pytest.raises(NotImplementedError):
            pq.CIntegerPtr_GetName(p, *args)
    plain_node = ptrs.CNodePtr(pq.INodeMap_GetNode(testmap, "Plain"))
    value, attribute = nodes.gcstring(), nodes.gcstring()
    assert pq.CNodePtr_GetProperty(plain_node, "ToolTip", value, attribute) is True
    assert (pq.gcstring_c_str(value), pq.gcstring_c_str(attribute)) == ("tip", "")
    assert pq.CNodePtr_GetProperty(plain_node, b"DisplayName", value, attribute) is True
    assert pq.gcstring_c_str(value) == "Plain Int"
    assert pq.CNodePtr_GetProperty(plain_node, "NoSuch", value, attribute) is False
    assert pq.CNodePtr_GetProperty(plain_node, "ToolTip\0Nothing", value, attribute) is True   # ends at the NUL
    assert "ToolTip" in pq.CNodePtr_GetPropertyNames(plain_node)
    with pytest.raises(ValueError) as e:
        pq.CNodePtr_GetProperty(plain_node, "ToolTip", None, attribute)
    assert str(e.value) == ("invalid null reference in method 'CNodePtr_GetProperty', argument 3 of type "
                            "'Quorvane::GenICam::gcstring &'")
    with pytest.raises(TypeError) as e:
        pq.CNodePtr_GetProperty(plain_node, "ToolTip", value, "x")
    assert str(e.value) == "in method 'CNodePtr_GetProperty', argument 4 of type 'Quorvane::GenICam::gcstring &'"
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.CNodePtr_GetProperty(plain_node, "\udcff", value, attribute)   # a lone surrogate never reaches the SDK
    assert pq.CNodePtr_GetDescription(plain_node) == "A plain integer"
    assert pq.CNodePtr_GetDescription(made("CNodePtr")) == ""
    assert pq.CNodePtr_GetNameSpace(made("CNodePtr")) == pq.Standard and pq.CNodePtr_GetNameSpace(plain_node) == pq.Custom


def test_state_members(pq, ptrs, made, testmap):
    p = ptrs.CValuePtr(pq.INodeMap_GetNode(testmap, "Plain"))
    assert (pq.CValuePtr_GetAccessMode(p), pq.CValuePtr_GetVisibility(p), pq.CValuePtr_GetPollingTime(p)) == (
        pq.RW, pq.Expert, -5)
    assert pq.CValuePtr_IsDeprecated(p) is True and pq.CValuePtr_IsAccessModeCacheable(p) == pq.Yes
    assert pq.CValuePtr_ImposeAccessMode(p, pq.RO) is None and pq.CValuePtr_GetAccessMode(p) == pq.RO
    assert pq.CValuePtr_ImposeVisibility(p, pq.Guru) is None and pq.CValuePtr_GetVisibility(p) == pq.Guru
    assert pq.CValuePtr_InvalidateNode(p) is None
    # Any 32-bit value reaches the SDK, which judges it; beyond 32 bits the member refuses.
    for value in (7, -1, 2**31 - 1, -2**31):
        assert errorcode(pq, pq.CValuePtr_ImposeAccessMode, p, value) == pq.GENICAM_ERR_INVALID_ARGUMENT
    assert pq.CValuePtr_ImposeAccessMode(p, True) is None            # 1: NA
    assert pq.CValuePtr_GetAccessMode(p) == pq.NA
    for value, exc in ((2**31, OverflowError), (-2**31 - 1, OverflowError), (2**70, OverflowError),
                       (3.0, TypeError), (None, TypeError)):
        with pytest.raises(exc) as e:
            pq.CValuePtr_ImposeAccessMode(p, value)
        assert str(e.value) == f"in method 'CValuePtr_ImposeAccessMode', argument 2 of type '{GENAPI}EAccessMode'"
    assert type(pq.CNodePtr_GetAccessMode(made("CNodePtr"))) is int
    assert pq.CBasePtr_GetAccessMode(made("CBasePtr")) == pq.RW


@pytest.mark.parametrize("link,children", [
    (None, ["SensorWidth", "BinningHorizontal"]), (0, ["WidthLimit", "OffsetXLimit"]), (True, ["SensorWidth",
                                                                                              "BinningHorizontal"]),
    (2, []), (4, ["WidthLimit", "Width", "OffsetXLimit", "OffsetX", "PayloadSize"]), (5, ["WidthMax"]),
])
def test_children(pq, nodes, ptrs, node, link, children):
    for cls in ("CNodePtr", "CIntegerPtr"):
        p = getattr(ptrs, cls)(node("WidthMax"))
        got = getattr(pq, cls + "_GetChildren")(p, *(() if link is None else (link,)))
        assert [pq.INode_GetName(n) for n in got] == children
        assert all(type(n) is nodes.INode and n.this.own() == 0 for n in got)


def test_lists_references_and_callbacks(pq, nodes, ptrs, made, node, hooks, testmap):
    p = made("CNodePtr")
    assert [pq.INode_GetName(n) for n in pq.CNodePtr_GetParents(p)] == ["OffsetXLimit", "PayloadSize"]
    assert pq.CNodePtr_GetParents(ptrs.CNodePtr(node("Root"))) == []
    for link in (7, -1):                                # passed on unchanged: the SDK refuses them
        assert errorcode(pq, pq.CNodePtr_GetChildren, p, link) == pq.GENICAM_ERR_INVALID_ARGUMENT
    for bad in (2**31, 1.0, None, "x"):
        with pytest.raises(NotImplementedError):
            pq.CNodePtr_GetChildren(p, bad)
    with pytest.raises(NotImplementedError):
        pq.CValuePtr_GetChildren(p)                      # a node pointer is no value pointer
    with pytest.raises(TypeError):
        pq.CValuePtr_GetParents(p)
    # The raw hooks: only None gets through to the SDK, which refuses it.
    assert errorcode(pq, pq.CNodePtr_SetReference, p, None) == pq.GENICAM_ERR_ACCESS
    assert errorcode(pq, pq.CNodePtr_RegisterCallback, p, None) == pq.GENICAM_ERR_INVALID_ARGUMENT
    with pytest.raises(TypeError) as e:
        pq.CNodePtr_RegisterCallback(p, node("Width"))
    assert str(e.value) == f"in method 'CNodePtr_RegisterCallback', argument 2 of type '{GENAPI}CNodeCallback *'"
    # A handle registered elsewhere is removed through the pointer, at its full width.
    handle = hooks.register_callback(node("Width"))
    assert handle > 0
    assert pq.CNodePtr_DeregisterCallback(p, handle) is True and pq.CNodePtr_DeregisterCallback(p, handle) is False
    assert pq.CNodePtr_DeregisterCallback(p, 2**40) is False and pq.CNodePtr_DeregisterCallback(p, -1) is False
    handle = hooks.register_callback(node("Width"))
    enum_ptr = ptrs.CEnumerationPtr(node("PixelFormat"))
    assert pq.CEnumerationPtr_DeregisterCallback(enum_ptr, handle) is False    # registered on another node
    assert pq.CIntegerPtr_DeregisterCallback(made("CIntegerPtr"), handle) is True
    for f, bad, exc in (("CNodePtr_DeregisterCallback", I64, OverflowError), ("CNodePtr_DeregisterCallback", "1", TypeError),
                        ("CEnumerationPtr_DeregisterCallback", 2**31, OverflowError)):
        with pytest.raises(exc) as e:
            getattr(pq, f)(enum_ptr if f.startswith("CEnum") else p, bad)
        assert str(e.value) == f"in method '{f}', argument 2 of type '{GENAPI}CallbackHandleType'"
    for f in ("CNodePtr_GetSelectedFeatures", "CSelectorPtr_GetSelectingFeatures"):
        obj = p if f.startswith("CNode") else made("CSelectorPtr")
        for bad in (nodes.value_vector(), [], nodes.gcstring()):
            with pytest.raises(TypeError) as e:
                getattr(pq, f)(obj, bad)
            assert str(e.value) == f"in method '{f}', argument 2 of type 'FeatureList_t &'"
    assert pq.CSelectorPtr_IsSelector(made("CSelectorPtr")) is True and pq.CNodePtr_IsSelector(p) is False


def test_categories_walked_recursively(pq, nodes, ptrs, hooks, node, testmap):
    def walked(category, depth=0):
        out = []
        for feature in pq.CCategoryPtr_GetFeatures(category):
            assert type(feature) is nodes.IValue and feature.this.own() == 0
            out.append((depth, pq.INode_GetName(feature)))
            sub = ptrs.CCategoryPtr(feature)                # a feature that is no category: no pointee
            if pq.CCategoryPtr_IsValid(sub):
                out += walked(sub, depth + 1)
        return out
    root = ptrs.CCategoryPtr(node("Root"))
    tree = walked(root)
    assert tree == walk(pq, hooks, hooks.node_as(node("Root"), "ICategory"))
    assert len(tree) == len(described_tree(CAMERA_XML)) and (1, "Width") in tree
    assert pq.CCategoryPtr_GetFeatures(ptrs.CCategoryPtr(pq.INodeMap_GetNode(testmap, "Empty"))) == []


# ---------------------------------------------------------------------------
# Value and node-valued members

def test_values_as_text_and_related_nodes(pq, nodes, ptrs, made, node, nodemap, testmap):
    p = made("CValuePtr")
    with restored(pq.CValuePtr_ToString, pq.CValuePtr_FromString, p):
        assert pq.CValuePtr_FromString(p, "640") is None and pq.CValuePtr_ToString(p) == "640"
        assert pq.CValuePtr_FromString(p, "320\0 and more", False) is None           # ends at the NUL
        assert (pq.CValuePtr_ToString(p, True), pq.CValuePtr_ToString(p, False, True)) == ("320", "320")
        assert errorcode(pq, pq.CValuePtr_FromString, p, "641") == pq.GENICAM_ERR_OUT_OF_RANGE
        assert errorcode(pq, pq.CValuePtr_FromString, p, "wide") == pq.GENICAM_ERR_INVALID_ARGUMENT
    for args in ((b"640",), (640,), ("640", 1), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.CValuePtr_FromString(p, *args)
        assert str(e.value) == overload_text("CValuePtr_FromString", GENAPI + "IValue::FromString(Quorvane::GenICam::"
                                             "gcstring const &,bool)", GENAPI + "IValue::FromString(Quorvane::GenICam::"
                                                                                "gcstring const &)")
    for empty in (p, made("CValuePtr", valid=False)):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.CValuePtr_FromString(empty, None)
    with pytest.raises(NotImplementedError):
        pq.CValuePtr_ToString(p, 1)
    got = pq.CIntegerPtr_GetNode(made("CIntegerPtr"))
    assert type(got) is nodes.INode and address(got) == address(node("Width"))
    assert pq.CIntegerPtr_GetNode(made("CIntegerPtr")) is not got
    assert type(pq.CNodePtr_GetNodeMap(made("CNodePtr"))) is nodes.INodeMap
    assert address(pq.CStringPtr_GetNodeMap(made("CStringPtr"))) == address(nodemap)
    assert pq.CNodePtr_GetAlias(made("CNodePtr")) is None and pq.CNodePtr_GetCastAlias(made("CNodePtr")) is None
    plain_node = ptrs.CNodePtr(pq.INodeMap_GetNode(testmap, "Plain"))
    other = pq.INodeMap_GetNode(testmap, "Other")
    assert address(pq.CNodePtr_GetAlias(plain_node)) == address(pq.CNodePtr_GetCastAlias(plain_node)) == address(other)
    assert pq.CIntegerPtr_IsValueCacheValid(made("CIntegerPtr")) in (True, False)


# ---------------------------------------------------------------------------
# Every node kind read and written through its pointer

def test_integers(pq, nodes, ptrs, made, node):
    p = made("CIntegerPtr")
    with restored(pq.CIntegerPtr_GetValue, pq.CIntegerPtr_SetValue, p):
        assert pq.CIntegerPtr_SetValue(p, 640) is None and pq.CIntegerPtr_GetValue(p) == 640
        pq.CIntegerPtr_SetValue(p, 320, False)
        assert (pq.CIntegerPtr_GetValue(p, True), pq.CIntegerPtr_GetValue(p, False, True)) == (320, 320)
        for bad in (641, 8, 2**40, -1, True):             # True passes as 1                   # off the increment, under the minimum, over the maximum
            assert errorcode(pq, pq.CIntegerPtr_SetValue, p, bad) == pq.GENICAM_ERR_OUT_OF_RANGE
        assert pq.CIntegerPtr_GetValue(p) == 320
    for args in ((7, 1), (7.0,), (I64,), ()):
        with pytest.raises(NotImplementedError):
            pq.CIntegerPtr_SetValue(p, *args)
    assert (pq.CIntegerPtr_GetMin(p), pq.CIntegerPtr_GetMax(p), pq.CIntegerPtr_GetInc(p), pq.CIntegerPtr_GetIncMode(p),
            pq.CIntegerPtr_GetRepresentation(p), pq.CIntegerPtr_GetUnit(p)) == (16, 1280, 4, pq.fixedIncrement,
                                                                              pq.PureNumber, "px")
    binning = ptrs.CIntegerPtr(node("BinningHorizontal"))
    values = pq.CIntegerPtr_GetListOfValidValues(binning)
    assert type(values) is nodes.int64_autovector_t and values.this.own() == 1 and list(values) == [1, 2, 4]
    assert list(pq.CIntegerPtr_GetListOfValidValues(binning, False)) == [1, 2, 4]
    assert pq.CIntegerPtr_GetListOfValidValues(binning) is not values
    del binning
    assert list(values) == [1, 2, 4]                      # the copy outlives the pointer
    for op in ("ImposeMin", "ImposeMax"):
        for bad, exc in ((I64, OverflowError), (7.0, TypeError)):
            with pytest.raises(exc) as e:
                getattr(pq, "CIntegerPtr_" + op)(p, bad)
            assert str(e.value) == f"in method 'CIntegerPtr_{op}', argument 2 of type 'int64_t'"
    big = ptrs.CIntegerPtr(node("ActionGroupKey"))
    assert pq.CIntegerPtr_GetMax(big) == 0xFFFFFFFF       # beyond 32 bits, whole
    empty = made("CIntegerPtr", valid=False)
    with pytest.raises(TypeError):
        pq.CIntegerPtr_ImposeMin(empty, 5.5)              # the argument first
    assert errorcode(pq, pq.CIntegerPtr_ImposeMin, empty, 5) == -2005


def test_imposed_limits_and_floats(pq, nodes, ptrs, hooks):
    xml = TEST_XML.replace('<Category Name="Empty"/>', '''<Category Name="Empty"/>
  <Float Name="Scaled"><Value>3</Value><Min>0</Min><Max>10</Max><pCastAlias>Other</pCastAlias></Float>
  <Float Name="Picked"><Value>1</Value><Min>0</Min><Max>10</Max><pCastAlias>Mode</pCastAlias></Float>''')
    own = hooks.new_node_map(xml)
    rate = ptrs._SWIG_CFltPtr(pq.INodeMap_GetNode(own, "Rate"))
    assert (pq._SWIG_CFltPtr_GetValue(rate), pq._SWIG_CFltPtr_GetMin(rate), pq._SWIG_CFltPtr_GetMax(rate)) == (
        2.0, 1.0, 4.0)
    assert pq._SWIG_CFltPtr_SetValue(rate, 4) is None and pq._SWIG_CFltPtr_GetValue(rate, True) == 4.0
    assert pq._SWIG_CFltPtr_SetValue(rate, True, False) is None and pq._SWIG_CFltPtr_GetValue(rate) == 1.0
    assert errorcode(pq, pq._SWIG_CFltPtr_SetValue, rate, 8.0) == pq.GENICAM_ERR_OUT_OF_RANGE   # over the maximum
    assert errorcode(pq, pq._SWIG_CFltPtr_SetValue, rate, 3.0) == pq.GENICAM_ERR_OUT_OF_RANGE   # not a valid value
    for value in (float("inf"), float("nan")):
        assert errorcode(pq, pq._SWIG_CFltPtr_SetValue, rate, value) == pq.GENICAM_ERR_OUT_OF_RANGE
    values = pq._SWIG_CFltPtr_GetListOfValidValues(rate)
    assert type(values) is nodes.double_autovector_t and list(values) == [1.0, 2.0, 4.0]   # bounded by the limits
    assert list(pq._SWIG_CFltPtr_GetListOfValidValues(rate, False)) == [1.0, 2.0, 4.0, 8.0]
    assert pq._SWIG_CFltPtr_GetIncMode(rate) == pq.listIncrement and pq._SWIG_CFltPtr_HasInc(rate) is False
    pq._SWIG_CFltPtr_ImposeMax(rate, 2)
    assert pq._SWIG_CFltPtr_GetMax(rate) == 2.0
    assert errorcode(pq, pq._SWIG_CFltPtr_SetValue, rate, 4.0) == pq.GENICAM_ERR_OUT_OF_RANGE
    with pytest.raises(TypeError) as e:
        pq._SWIG_CFltPtr_ImposeMax(rate, 10**400)
    assert str(e.value) == "in method '_SWIG_CFltPtr_ImposeMax', argument 2 of type 'double'"
    for args in ((10**400,), ("1",), (2.5, 0), ()):
        with pytest.raises(NotImplementedError):
            pq._SWIG_CFltPtr_SetValue(rate, *args)
    with pytest.raises(NotImplementedError):
        pq._SWIG_CFltPtr_GetValue(rate, 1)
    # The SDK's CFloatPtr finds the integer or enumeration a float is cast from.
    scaled = ptrs.CFloatPtr(pq.INodeMap_GetNode(own, "Scaled"))
    alias = pq.CFloatPtr_GetIntAlias(scaled)
    assert type(alias) is nodes.IInteger and pq.IInteger_GetValue(alias) == 4 and alias.this.own() == 0
    assert pq.CFloatPtr_GetEnumAlias(scaled) is None
    picked = ptrs.CFloatPtr(pq.INodeMap_GetNode(own, "Picked"))
    assert pq.CFloatPtr_GetIntAlias(picked) is None
    assert pq.IEnumeration___ref__(pq.CFloatPtr_GetEnumAlias(picked)) == "Slow"
    assert (pq.CFloatPtr_GetIntAlias(ptrs.CFloatPtr(pq.INodeMap_GetNode(own, "Rate"))),
            pq.CFloatPtr_GetEnumAlias(ptrs.CFloatPtr(pq.INodeMap_GetNode(own, "Rate")))) == (None, None)
    assert pq._SWIG_CFltPtr_GetValue(scaled) == 3.0        # the derived class through the float pointer's rows


def test_camera_floats(pq, ptrs, node):
    exposure = ptrs._SWIG_CFltPtr(node("ExposureTime"))
    with restored(pq._SWIG_CFltPtr_GetValue, pq._SWIG_CFltPtr_SetValue, exposure):
        pq._SWIG_CFltPtr_SetValue(exposure, 20000)
        assert pq._SWIG_CFltPtr_GetValue(exposure) == 20000.0
        assert errorcode(pq, pq._SWIG_CFltPtr_SetValue, exposure, 5.0) == pq.GENICAM_ERR_OUT_OF_RANGE
    assert (pq._SWIG_CFltPtr_GetUnit(exposure), pq._SWIG_CFltPtr_GetDisplayNotation(exposure),
            pq._SWIG_CFltPtr_GetDisplayPrecision(exposure), pq._SWIG_CFltPtr_GetRepresentation(exposure)) == (
        "us", pq.fnFixed, 1, pq.PureNumber)
    assert errorcode(pq, pq._SWIG_CFltPtr_GetInc, exposure) == pq.GENICAM_ERR_ACCESS     # no increment


def test_booleans(pq, made):
    p = made("CBooleanPtr")
    with restored(pq.CBooleanPtr_GetValue, pq.CBooleanPtr_SetValue, p):
        assert pq.CBooleanPtr_SetValue(p, True) is None
        assert (pq.CBooleanPtr_GetValue(p), pq.CBooleanPtr_GetValue(p, True), pq.CBooleanPtr_GetValue(p, False, True)) == (
            True, True, True)
        pq.CBooleanPtr_SetValue(p, False, False)
        assert pq.CBooleanPtr_GetValue(p) is False
    for args in ((1,), (None,), (True, 0)):
        with pytest.raises(NotImplementedError):
            pq.CBooleanPtr_SetValue(p, *args)
    with pytest.raises(NotImplementedError):
        pq.CBooleanPtr_SetValue(made("CIntegerPtr"), True)
    empty = made("CBooleanPtr", valid=False)
    with pytest.raises(NotImplementedError):
        pq.CBooleanPtr_SetValue(empty, 1)
    assert errorcode(pq, pq.CBooleanPtr_SetValue, empty, True) == -2005


def test_strings(pq, ptrs, made, node):
    p = made("CStringPtr")
    with restored(pq.CStringPtr_GetValue, pq.CStringPtr_SetValue, p):
        assert pq.CStringPtr_SetValue(p, "abc") is None and pq.CStringPtr_GetValue(p) == "abc"
        pq.CStringPtr_SetValue(p, "Gr\xf6\xdfe", False)
        assert pq.CStringPtr_GetValue(p, True) == "Gr\xf6\xdfe"           # UTF-8 both ways
        pq.CStringPtr_SetValue(p, "cut\0here")
        assert pq.CStringPtr_GetValue(p, False, True) == "cut"
        pq.CStringPtr_SetValue(p, "")
        assert pq.CStringPtr_GetValue(p) == ""
        assert errorcode(pq, pq.CStringPtr_SetValue, p, "x" * 17) == pq.GENICAM_ERR_OUT_OF_RANGE
    assert pq.CStringPtr_GetMaxLength(p) == 16
    for args in ((b"abc",), (5,), ("abc", 0)):
        with pytest.raises(NotImplementedError):
            pq.CStringPtr_SetValue(p, *args)
    empty = made("CStringPtr", valid=False)
    for obj in (p, empty):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.CStringPtr_SetValue(obj, None)
    assert errorcode(pq, pq.CStringPtr_SetValue, empty, "abc") == -2005
    assert errorcode(pq, pq.CStringPtr_GetValue, empty, True) == -2005
    model = ptrs.CStringPtr(node("DeviceModelName"))
    assert pq.CStringPtr_GetValue(model) == "QV-1300M"
    assert errorcode(pq, pq.CStringPtr_SetValue, model, "x") == pq.GENICAM_ERR_ACCESS      # read-only


def test_registers(pq, made):
    p = made("CRegisterPtr")
    assert (pq.CRegisterPtr_GetLength(p), pq.CRegisterPtr_GetAddress(p)) == (16, 4112)
    before = pq.CRegisterPtr_Get(p, 16)
    try:
        data = np.arange(16, dtype=np.uint8)
        assert pq.CRegisterPtr_Set(p, data) is None
        got = pq.CRegisterPtr_Get(p, 16)
        assert got.dtype == np.uint8 and got.shape == (16,) and got.tolist() == list(range(16))
        pq.CRegisterPtr_Set(p, list(range(100, 116)), False)
        assert pq.CRegisterPtr_Get(p, 4, True, True).tolist() == [100, 101, 102, 103]
        pq.CRegisterPtr_Set(p, np.arange(32, dtype=np.uint8)[::2])          # not contiguous: copied first
        assert pq.CRegisterPtr_Get(p, 4, False).tolist() == [0, 2, 4, 6]
        assert pq.CRegisterPtr_Get(p, True).tolist() == [0]                # one byte
        assert errorcode(pq, pq.CRegisterPtr_Set, p, np.zeros(17, np.uint8)) == pq.GENICAM_ERR_OUT_OF_RANGE
    finally:
        pq.CRegisterPtr_Set(p, before)
    for bad, dims in (([[1]], 2), (np.array(3, np.uint8), 0)):
        with pytest.raises(TypeError) as e:
            pq.CRegisterPtr_Set(made("CRegisterPtr", valid=False), bad)   # before the null test
        assert str(e.value) == f"Array must have 1 dimensions.  Given array has {dims} dimensions"
    for args in ((5,), (None,)):
        with pytest.raises(NotImplementedError):
            pq.CRegisterPtr_Set(p, *args)
    for args in ((4.0,), (4, 1), ("4",)):
        with pytest.raises(NotImplementedError):
            pq.CRegisterPtr_Get(p, *args)
    with pytest.raises(ValueError):
        pq.CRegisterPtr_Get(p, -1)                        # NumPy refuses the array
    with pytest.raises(OverflowError):
        pq.CRegisterPtr_Get(p, 2**64)
    assert errorcode(pq, pq.CRegisterPtr_Get, made("CRegisterPtr", valid=False), 4) == -2005


def test_enumerations_by_value_entry_and_name(pq, nodes, ptrs, made):
    p = made("CEnumerationPtr")
    entries = pq.CEnumerationPtr_GetEntries(p)
    assert len(entries) == 18 and all(type(e) is nodes.INode for e in entries)
    assert pq.CEnumerationPtr_GetIntValue(p) == MONO8 and pq.CEnumerationPtr_ToString(p) == "Mono8"
    entry = pq.CEnumerationPtr_GetEntryByName(p, "Mono16")
    assert type(entry) is nodes.IEnumEntry and entry.this.own() == 0
    assert address(pq.CEnumerationPtr_GetEntryByName(p, b"Mono16")) == address(entry)
    assert address(pq.CEnumerationPtr_GetEntry(p, MONO16)) == address(entry)
    assert pq.CEnumerationPtr_GetEntryByName(p, "Mono16\0tail") is not None       # the name ends at the NUL
    assert pq.CEnumerationPtr_GetEntryByName(p, "Mono99") is None and pq.CEnumerationPtr_GetEntry(p, -1) is None
    with restored(pq.CEnumerationPtr_GetIntValue, pq.CEnumerationPtr_SetIntValue, p):
        assert pq.CEnumerationPtr_SetIntValue(p, MONO16) is None
        assert pq.CEnumEntryPtr_GetSymbolic(ptrs.CEnumEntryPtr(pq.CEnumerationPtr_GetCurrentEntry(p))) == "Mono16"
        pq.CEnumerationPtr_FromString(p, "Mono8")                               # by symbolic name
        assert pq.CEnumerationPtr_GetIntValue(p, True, True) == MONO8
        pq.CEnumerationPtr_SetIntValue(p, MONO16, False)
        assert pq.IEnumEntry_GetSymbolic(pq.CEnumerationPtr_GetCurrentEntry(p, True)) == "Mono16"
        assert errorcode(pq, pq.CEnumerationPtr_SetIntValue, p, 12345) == pq.GENICAM_ERR_OUT_OF_RANGE
        assert errorcode(pq, pq.CEnumerationPtr_FromString, p, "Mono99") == pq.GENICAM_ERR_INVALID_ARGUMENT
    for args in ((3, 0), (3.0,), (I64,), ()):
        with pytest.raises(NotImplementedError):
            pq.CEnumerationPtr_SetIntValue(p, *args)
    for bad, exc in ((I64, OverflowError), (1.5, TypeError)):
        with pytest.raises(exc) as e:
            pq.CEnumerationPtr_GetEntry(p, bad)
        assert str(e.value) == "in method 'CEnumerationPtr_GetEntry', argument 2 of type 'int64_t'"
    for bad in (None, 5):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.CEnumerationPtr_GetEntryByName(p, bad)
    # An entry through its own pointer.
    e = ptrs.CEnumEntryPtr(entry)
    assert (pq.CEnumEntryPtr_GetValue(e), pq.CEnumEntryPtr_GetSymbolic(e), pq.CEnumEntryPtr_GetNumericValue(e),
            pq.CEnumEntryPtr_IsSelfClearing(e)) == (MONO16, "Mono16", float(MONO16), False)
    assert type(pq.CEnumEntryPtr_GetNumericValue(e)) is float
    with pytest.raises(TypeError) as err:
        pq.CEnumEntryPtr_GetValue(e, 1)
    assert str(err.value).startswith("CEnumEntryPtr_GetValue expected 1 argument")
    with pytest.raises(TypeError) as err:
        pq.CEnumEntryPtr_GetSymbolic(p)
    assert str(err.value) == ("in method 'CEnumEntryPtr_GetSymbolic', argument 1 of type "
                              "'Quorvane::GenApi::CPointer< IEnumEntry,IBase > const *'")
    assert pq.CEnumEntryPtr_IsValid(ptrs.CEnumEntryPtr(pq.CEnumerationPtr___deref__(p))) is False


def test_commands_and_typed_enumerations(pq, ptrs, node, camera):
    """A software trigger through the pointers: trigger mode and source set by
    entry name, acquisition started, the command executed, one image."""
    mode, source = ptrs.CEnumerationPtr(node("TriggerMode")), ptrs.CEnumerationPtr(node("TriggerSource"))
    command = ptrs.CCommandPtr(node("TriggerSoftware"))
    with restored(pq.CEnumerationPtr_GetIntValue, pq.CEnumerationPtr_SetIntValue, mode), \
            restored(pq.CEnumerationPtr_GetIntValue, pq.CEnumerationPtr_SetIntValue, source):
        pq.CEnumerationPtr_SetIntValue(source, pq.IEnumEntry_GetValue(
            pq.CEnumerationPtr_GetEntryByName(source, "Software")))
        pq.CEnumerationPtr_FromString(mode, "On")
        pq._SWIG_CamPtr_BeginAcquisition(camera)
        try:
            assert pq.CCommandPtr_Execute(command) is None
            assert pq.CCommandPtr_IsDone(command) is True and pq.CCommandPtr_IsDone(command, False) is True
            image = pq._SWIG_CamPtr_GetNextImage(camera, 5000)
            assert pq._SWIG_ImgPtr_GetWidth(image) == 1280
            pq._SWIG_ImgPtr_Release(image)
            pq.CCommandPtr_Execute(command, False)
            pq._SWIG_ImgPtr_Release(pq._SWIG_CamPtr_GetNextImage(camera, 5000))
        finally:
            pq._SWIG_CamPtr_EndAcquisition(camera)
    for args in ((0,), (True, True)):
        with pytest.raises(NotImplementedError):
            pq.CCommandPtr_Execute(command, *args)
    with pytest.raises(NotImplementedError):
        pq.CCommandPtr_Execute(mode)


# ---------------------------------------------------------------------------
# Node maps, dynamic node maps and device information

SMALL = '<RegisterDescription ModelName="Small"><Integer Name="A"><Value>1</Value></Integer></RegisterDescription>'


def names(pq, p):
    return [pq.INode_GetName(n) for n in pq.CNodeMapDynPtr_GetNodes(p)]


def test_node_maps(pq, nodes, ptrs, made, node, testmap):
    p = made("CNodeMapPtr")
    listed = pq.CNodeMapPtr_GetNodes(p)
    assert len(listed) == pq.CNodeMapPtr_GetNumNodes(p) == len(described_names(CAMERA_XML))
    assert all(type(n) is nodes.INode for n in listed)
    assert address(pq.CNodeMapPtr_GetNode(p, "Width")) == address(node("Width"))
    assert address(pq.CNodeMapPtr_GetNode(p, b"Width")) == address(node("Width"))
    assert pq.CNodeMapPtr_GetNode(p, "NoSuchFeature") is None
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.CNodeMapPtr_GetNode(p, None)
    assert pq.CNodeMapPtr_InvalidateNodes(p) is None and pq.CNodeMapPtr_Poll(p, -1) is None
    for bad, exc in ((I64, OverflowError), (0.5, TypeError)):
        with pytest.raises(exc) as e:
            pq.CNodeMapPtr_Poll(p, bad)
        assert str(e.value) == "in method 'CNodeMapPtr_Poll', argument 2 of type 'int64_t'"
    own = ptrs.CNodeMapPtr(testmap)
    assert pq.CNodeMapPtr_Connect(own, None) is True and pq.CNodeMapPtr_Connect(own, None, "Device") is True
    assert pq.CNodeMapPtr_Connect(own, None, "Nope") is False
    for args in ((None, b"Device"), (object(),)):
        with pytest.raises(NotImplementedError):
            pq.CNodeMapPtr_Connect(own, *args)
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.CNodeMapPtr_Connect(own, None, None)


def test_dynamic_node_maps(pq, nodes, ptrs, hooks, tmp_path):
    own = hooks.new_node_map(SMALL)
    p = ptrs.CNodeMapDynPtr(own)
    assert pq.CNodeMapDynPtr_IsValid(p) and names(pq, p) == ["A"]
    pq.CNodeMapDynPtr_LoadXMLFromString(p, TEST_XML)
    assert names(pq, p)[:3] == ["Device", "Plain", "Other"]
    path = tmp_path / "small.xml"
    path.write_text(SMALL)
    pq.CNodeMapDynPtr_LoadXMLFromFile(p, str(path))
    assert names(pq, p) == ["A"]
    with pytest.raises(ValueError) as e:
        pq.CNodeMapDynPtr_LoadXMLFromFile(p, str(path) + "\0.other")
    assert str(e.value).startswith("embedded null character in method 'CNodeMapDynPtr_LoadXMLFromFile', argument 2")
    pq.CNodeMapDynPtr_ClearAllNodes(p)
    assert pq.CNodeMapDynPtr_GetNumNodes(p) == 0
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("d.xml", SMALL)
    data = buf.getvalue()
    pq.CNodeMapDynPtr_LoadXMLFromZIPData(p, data, len(data))
    assert names(pq, p) == ["A"]
    with pytest.raises(OverflowError) as e:
        pq.CNodeMapDynPtr_LoadXMLFromZIPData(p, data, len(data) + 1)      # never past the data's end
    assert str(e.value) == "in method 'CNodeMapDynPtr_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    with pytest.raises(TypeError):
        pq.CNodeMapDynPtr_LoadXMLFromZIPData(p, nodes.gcstring("PK"), 2)
    assert pq.CNodeMapDynPtr_GetSupportedSchemaVersions(p) == ["1.0", "1.1"]
    subtree = nodes.gcstring()
    assert pq.CNodeMapDynPtr_ExtractIndependentSubtree(p, TEST_XML, "", "Plain", subtree) is None
    assert 'Name="Other"' in pq.gcstring_c_str(subtree)
    out = tmp_path / "out.xml"
    pq.CNodeMapDynPtr_PreprocessXMLFromFile(p, str(path), "", str(out))
    assert 'Name="A"' in out.read_text()
    for args in ((str(path), "", str(out), -1), (str(path), "", str(out), 2**32), (b"a", "", "o")):
        with pytest.raises(NotImplementedError):
            pq.CNodeMapDynPtr_PreprocessXMLFromFile(p, *args)
    # The camera's own node map, reached as INodeMap, is a dynamic one too.
    assert pq.CNodeMapDynPtr_GetNumNodes(ptrs.CNodeMapDynPtr(pq.CNodeMapPtr___deref__(ptrs.CNodeMapPtr(own)))) == 1


def test_device_information(pq, nodes, made, ptrs, hooks):
    p = made("CDeviceInfoPtr")
    assert (pq.CDeviceInfoPtr_GetModelName(p), pq.CDeviceInfoPtr_GetVendorName(p),
            pq.CDeviceInfoPtr_GetStandardNameSpace(p)) == ("QV-Sim 1280", "Quorvane", "None")
    version = nodes.Version_t()
    fields = lambda: (pq.Version_t_Major_get(version), pq.Version_t_Minor_get(version),  # noqa: E731
                      pq.Version_t_SubMinor_get(version))
    assert pq.CDeviceInfoPtr_GetSchemaVersion(p, version) is None and fields() == (1, 1, 0)
    assert pq.CDeviceInfoPtr_GetDeviceVersion(p, version) is None and fields() == (2, 0, 147)
    with pytest.raises(TypeError) as e:
        pq.CDeviceInfoPtr_GetGenApiVersion(p, version, 0)
    assert str(e.value) == "in method 'CDeviceInfoPtr_GetGenApiVersion', argument 3 of type 'uint16_t &'"
    with pytest.raises(TypeError) as e:
        pq.CDeviceInfoPtr_GetModelName(p, 1)
    assert str(e.value).startswith("CDeviceInfoPtr_GetModelName expected 1 argument")
    # A node map without device information gives an empty pointer.
    assert pq.CDeviceInfoPtr_IsValid(ptrs.CDeviceInfoPtr(None)) is False
