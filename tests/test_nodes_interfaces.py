"""The node interfaces IBase, ISelector, INode and IValue on the simulated
camera's node map, the selector digit, reference, enumeration-reference and
destroy interfaces, and the list results and out-parameter lists."""
import ctypes

import pytest

from helpers import GENAPI, address, check_doc, overload_text



def element_names(pq, tm, vector):
    """The names of a node_vector's elements (read through their slots)."""
    out = []
    for i in range(pq.node_vector_size(vector)):
        node = ctypes.c_size_t.from_address(int(pq.node_vector_at(vector, i))).value
        out.append(pq.INode_GetName(tm.holder_at(node, GENAPI + "INode *")) if node else None)
    return out


# feature: (access mode, name space, visibility, polling time, tool tip, event id, streamable,
#           principal interface, feature)
FEATURES = {
    "Width": (4, 1, 0, -1, "", "", True, 2, True),
    "WidthLimit": (3, 0, 3, -1, "", "", False, 2, False),
    "DeviceTemperatureRaw": (3, 0, 3, 1000, "", "", False, 2, False),
    "DeviceUserData": (4, 0, 2, -1, "", "", False, 7, True),
    "DeviceVendorName": (3, 1, 0, -1, "Name of the manufacturer", "", False, 6, True),
    "EventExposureEnd": (3, 1, 1, -1, "", "9001", False, 2, True),
    "Root": (3, 1, 0, -1, "", "", False, 8, True),
    "PixelFormat": (4, 1, 0, -1, "", "", True, 9, True),
}


@pytest.mark.parametrize("name", sorted(FEATURES))
def test_node_properties_on_the_camera(pq, node, name):
    n = node(name)
    got = (pq.IBase_GetAccessMode(n), pq.INode_GetNameSpace(n), pq.INode_GetVisibility(n), pq.INode_GetPollingTime(n),
           pq.INode_GetToolTip(n), pq.INode_GetEventID(n), pq.INode_IsStreamable(n),
           pq.INode_GetPrincipalInterfaceType(n), pq.INode_IsFeature(n))
    assert got == FEATURES[name]
    qualified = ("Std::" if got[1] == pq.Standard else "Cust::") + name
    assert (pq.INode_GetName(n), pq.INode_GetName(n, False), pq.INode_GetName(n, True)) == (name, name, qualified)
    assert pq.INode_GetDisplayName(n) == name and pq.INode_GetDescription(n) == ""
    assert pq.INode_GetDeviceName(n) == "QV-1300M_21000001"
    assert (pq.INode_GetDocuURL(n), pq.INode_IsDeprecated(n), pq.INode_GetAlias(n), pq.INode_GetCastAlias(n)) == (
        "", False, None, None)
    assert (pq.INode_IsCachable(n), pq.INode_GetCachingMode(n)) == (True, pq.WriteThrough)
    assert pq.INode_IsAccessModeCacheable(n) == (pq.No if name in ("Width", "PixelFormat") else pq.Yes)
    assert pq.INode_InvalidateNode(n) is None
    assert (pq.INode___eq__(n, 0), pq.INode___ne__(n, 0)) == (False, True)


def test_node_properties_of_a_description(pq, nodes, hooks, testmap):
    plain = pq.INodeMap_GetNode(testmap, "Plain")
    assert (pq.INode_GetToolTip(plain), pq.INode_GetDescription(plain), pq.INode_GetDisplayName(plain)) == (
        "tip", "A plain integer", "Plain Int")
    assert (pq.INode_GetDocuURL(plain), pq.INode_IsDeprecated(plain), pq.INode_GetPollingTime(plain)) == (
        "http://example.com/plain", True, -5)
    other = pq.INodeMap_GetNode(testmap, "Other")
    for alias in (pq.INode_GetAlias(plain), pq.INode_GetCastAlias(plain)):
        assert type(alias) is nodes.INode and address(alias) == address(other)
    assert pq.INode_GetName(plain, True) == "Cust::Plain"
    # Imposing only narrows; any int in 32 bits passes to the SDK.
    pq.INode_ImposeAccessMode(plain, pq.RO)
    assert pq.IBase_GetAccessMode(plain) == pq.RO
    pq.INode_ImposeVisibility(plain, pq.Guru)
    assert pq.INode_GetVisibility(plain) == pq.Guru
    with pytest.raises(pq.QuorvaneException):
        pq.INode_ImposeAccessMode(plain, 77)                 # the SDK refuses it
    for f, t in (("ImposeAccessMode", "EAccessMode"), ("ImposeVisibility", "EVisibility")):
        with pytest.raises(OverflowError) as e:
            getattr(pq, "INode_" + f)(plain, 2**31)
        assert str(e.value) == f"in method 'INode_{f}', argument 2 of type '{GENAPI}{t}'"
        with pytest.raises(TypeError):
            getattr(pq, "INode_" + f)(plain, "RO")


def test_name_and_comparison_errors(pq, node):
    n = node("Width")
    with pytest.raises(NotImplementedError) as e:
        pq.INode_GetName(n, 1)
    assert str(e.value) == overload_text("INode_GetName", GENAPI + "INode::GetName(bool) const",
                                         GENAPI + "INode::GetName() const")
    for f in ("__eq__", "__ne__"):
        with pytest.raises(TypeError) as e:
            getattr(pq, "INode_" + f)(n, None)
        assert str(e.value) == f"in method 'INode_{f}', argument 2 of type 'int'"
        with pytest.raises(pq.QuorvaneException):
            getattr(pq, "INode_" + f)(n, 1)                  # the SDK compares with null only


@pytest.mark.parametrize("link,children", [
    (None, ["SensorWidth", "BinningHorizontal"]), (0, ["WidthLimit", "OffsetXLimit"]),
    (1, ["SensorWidth", "BinningHorizontal"]), (2, []), (4, ["WidthLimit", "Width", "OffsetXLimit", "OffsetX",
                                                              "PayloadSize"]),
    (5, ["WidthMax"]),
])
def test_children_fill_the_given_vector(pq, tm, nodes, node, link, children):
    v = nodes.node_vector()
    args = () if link is None else (link,)
    assert pq.INode_GetChildren(node("WidthMax"), v, *args) is None
    assert element_names(pq, tm, v) == children


def test_parents_and_out_parameter_errors(pq, tm, nodes, node):
    v = nodes.node_vector()
    pq.INode_GetParents(node("Width"), v)
    assert element_names(pq, tm, v) == ["OffsetXLimit", "PayloadSize"]
    n = node("Width")
    for f in ("INode_GetChildren", "INode_GetParents"):
        with pytest.raises(ValueError) as e:
            getattr(pq, f)(n, None)
        assert str(e.value) == f"invalid null reference in method '{f}', argument 2 of type '{GENAPI}NodeList_t &'"
    with pytest.raises(TypeError) as e:
        pq.INode_GetParents(n, [])
    assert str(e.value) == f"in method 'INode_GetParents', argument 2 of type '{GENAPI}NodeList_t &'"
    protos = [GENAPI + "INode::GetChildren(Quorvane::GenApi::NodeList_t &,Quorvane::GenApi::ELinkType) const",
              GENAPI + "INode::GetChildren(Quorvane::GenApi::NodeList_t &) const"]
    for args in (([],), (v, 2**31), (nodes.value_vector(),)):
        with pytest.raises(NotImplementedError) as e:
            pq.INode_GetChildren(n, *args)
        assert str(e.value) == overload_text("INode_GetChildren", *protos)
    with pytest.raises(pq.QuorvaneException):
        pq.INode_GetChildren(n, v, 99)                        # the SDK knows no such link type
    for f in ("ISelector_GetSelectedFeatures", "ISelector_GetSelectingFeatures"):
        with pytest.raises(ValueError) as e:
            getattr(pq, f)(node("TriggerSelector"), None)
        assert str(e.value) == f"invalid null reference in method '{f}', argument 2 of type 'FeatureList_t &'"
        with pytest.raises(TypeError) as e:
            getattr(pq, f)(node("TriggerSelector"), nodes.value_vector())
        assert str(e.value) == f"in method '{f}', argument 2 of type 'FeatureList_t &'"


def test_selectors(pq, node):
    assert pq.ISelector_IsSelector(node("TriggerSelector")) is True
    assert pq.ISelector_IsSelector(node("Width")) is False


def test_properties(pq, nodes, node):
    n = node("Width")
    names = pq.INode_GetPropertyNames(n)
    assert names == ["Value", "Min", "pMax", "Inc", "Unit", "pIsLocked", "Streamable"]
    assert pq.INode_GetPropertyNames(n) is not names
    assert pq.INode_GetPropertyNames(node("TLParamsLocked")) == ["Value", "Min", "Max", "Visibility"]
    value, attribute = nodes.gcstring(), nodes.gcstring()
    assert pq.INode_GetProperty(n, "Min", value, attribute) is True
    assert (pq.gcstring_c_str(value), pq.gcstring_c_str(attribute)) == ("16", "")
    assert pq.INode_GetProperty(n, b"pMax", value, attribute) is True
    assert pq.gcstring_c_str(value) == "WidthLimit"
    assert pq.INode_GetProperty(n, "Nothing", value, attribute) is False
    assert pq.gcstring_c_str(value) == ""
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.INode_GetProperty(n, 5, None, None)               # the name is converted first
    with pytest.raises(ValueError) as e:
        pq.INode_GetProperty(n, "Min", None, attribute)
    assert str(e.value) == ("invalid null reference in method 'INode_GetProperty', argument 3 of type "
                            "'Quorvane::GenICam::gcstring &'")
    with pytest.raises(TypeError) as e:
        pq.INode_GetProperty(n, "Min", value, "x")
    assert str(e.value) == "in method 'INode_GetProperty', argument 4 of type 'Quorvane::GenICam::gcstring &'"


def test_callback_handles(pq, tm, hooks, node):
    """Handles cross as 32-bit ints: one the SDK made deregisters through the module."""
    n = node("Width")
    handle = hooks.register_callback(n)
    assert 0 < handle < 2**31
    assert pq.INode_DeregisterCallback(n, handle) is True
    assert pq.INode_DeregisterCallback(n, handle) is False
    assert pq.INode_DeregisterCallback(n, -1) is False
    with pytest.raises(OverflowError) as e:
        pq.INode_DeregisterCallback(n, 2**31)
    assert str(e.value) == f"in method 'INode_DeregisterCallback', argument 2 of type '{GENAPI}CallbackHandleType'"
    with pytest.raises(pq.QuorvaneException) as e:
        pq.INode_RegisterCallback(n, None)                    # a null callback is refused by the SDK
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    with pytest.raises(TypeError) as e:
        pq.INode_RegisterCallback(n, tm.new_TestOther())
    assert str(e.value) == f"in method 'INode_RegisterCallback', argument 2 of type '{GENAPI}CNodeCallback *'"


def test_values_as_text(pq, nodes, typed, hooks, testmap):
    width = typed("Width", "IValue")
    assert type(pq.IValue_GetNode(width)) is nodes.INode
    assert (pq.IValue_ToString(width), pq.IValue_ToString(width, True), pq.IValue_ToString(width, False, True)) == (
        "1280", "1280", "1280")
    assert pq.IValue_IsValueCacheValid(width) in (True, False)
    other = hooks.node_as(pq.INodeMap_GetNode(testmap, "Other"), "IValue")
    assert pq.IValue_FromString(other, "7") is None
    assert pq.IValue_ToString(other) == "7"
    pq.IValue_FromString(other, "8", False)
    assert pq.IValue_ToString(other) == "8"
    with pytest.raises(pq.QuorvaneException):
        pq.IValue_FromString(other, "11")                    # beyond the maximum
    protos = [GENAPI + "IValue::FromString(Quorvane::GenICam::gcstring const &,bool)",
              GENAPI + "IValue::FromString(Quorvane::GenICam::gcstring const &)"]
    for args in ((b"7",), ("7", 0), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.IValue_FromString(other, *args)
        assert str(e.value) == overload_text("IValue_FromString", *protos)
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.IValue_FromString(other, None)
    with pytest.raises(NotImplementedError) as e:
        pq.IValue_ToString(other, True, True, True)
    assert str(e.value) == overload_text("IValue_ToString", *[GENAPI + "IValue::ToString" + p
                                                              for p in ("(bool,bool)", "(bool)", "()")])
    with pytest.raises(NotImplementedError):
        pq.IValue_ToString(pq.INodeMap_GetNode(testmap, "Other"))   # an INode is no IValue


def test_selector_digits(pq, nodes, hooks, node, typed):
    digit = hooks.selector_digit(node("TriggerMode"))
    selector = typed("TriggerSelector", "IEnumeration")
    before = pq.IEnumeration___ref__(selector)
    assert pq.ISelectorDigit_SetFirst(digit) is True
    assert pq.ISelectorDigit_ToString(digit) == "TriggerSelector=AcquisitionStart"
    assert pq.ISelectorDigit_SetNext(digit) is True
    assert pq.ISelectorDigit_ToString(digit) == "TriggerSelector=FrameStart"
    assert pq.ISelectorDigit_SetNext(digit, True) is True
    assert pq.ISelectorDigit_SetNext(digit) is False        # the walk is over
    assert pq.ISelectorDigit_Restore(digit) is None
    assert pq.IEnumeration___ref__(selector) == before
    for args in ((), (False,), (True,)):
        got = pq.ISelectorDigit_GetSelectorList(digit, *args)
        assert [type(x) for x in got] == [nodes.IValue] and pq.INode_GetName(got[0]) == "TriggerSelector"
    for f, protos in (("SetNext", ["SetNext(bool)", "SetNext()"]),
                      ("GetSelectorList", ["GetSelectorList(Quorvane::GenApi::FeatureList_t &,bool)",
                                           "GetSelectorList(Quorvane::GenApi::FeatureList_t &)"])):
        for args in ((digit, 0), (digit, True, True), (node("TriggerMode"),)):
            with pytest.raises(NotImplementedError) as e:
                getattr(pq, "ISelectorDigit_" + f)(*args)
            assert str(e.value) == overload_text("ISelectorDigit_" + f, *[GENAPI + "ISelectorDigit::" + p for p in protos])
    with pytest.raises(TypeError, match=r"^in method 'ISelectorDigit_SetFirst', argument 1 of type "
                                        r"'Quorvane::GenApi::ISelectorDigit \*'$"):
        pq.ISelectorDigit_SetFirst(node("TriggerMode"))


def test_references_and_enumeration_references(pq, nodes, hooks, node, typed):
    pixel = typed("PixelFormat")
    before = pq.IEnumeration___ref__(pixel)
    mapped = hooks.typed_enum(node("PixelFormat"))          # a typed enumeration over PixelFormat
    ref = hooks.node_as(mapped, "IEnumReference")
    name = nodes.gcstring("Mono16")
    assert pq.IEnumReference_SetNumEnums(ref, 3) is None
    pq.IEnumReference_SetEnumReference(ref, 0, name)
    pq.IEnumReference_SetEnumReference(ref, 1, nodes.gcstring(before))
    pq.gcstring_assign(name, "Mono8")                      # the SDK got a copy
    assert hooks.typed_enum_value(mapped) == 1
    pq.IEnumeration_SetIntValue(pixel, pq.IEnumEntry_GetValue(pq.IEnumeration_GetEntryByName(pixel, "Mono16")))
    try:
        assert hooks.typed_enum_value(mapped) == 0
    finally:
        pq.IEnumeration_SetIntValue(pixel, pq.IEnumEntry_GetValue(pq.IEnumeration_GetEntryByName(pixel, before)))
    with pytest.raises(pq.QuorvaneException):
        pq.IEnumReference_SetNumEnums(ref, -1)              # passed on; the SDK refuses it
    for args, exc, text in (((0, "Mono8"), TypeError, "in method 'IEnumReference_SetEnumReference', argument 3 of "
                                                      "type 'Quorvane::GenICam::gcstring'"),
                            ((0, None), ValueError, "invalid null reference in method 'IEnumReference_SetEnumReference'"
                                                    ", argument 3 of type 'Quorvane::GenICam::gcstring'"),
                            ((2**31, name), OverflowError, "in method 'IEnumReference_SetEnumReference', argument 2 "
                                                           "of type 'int'")):
        with pytest.raises(exc) as e:
            pq.IEnumReference_SetEnumReference(ref, *args)
        assert str(e.value) == text
    with pytest.raises(OverflowError) as e:
        pq.IEnumReference_SetNumEnums(ref, 2**31)
    assert str(e.value) == "in method 'IEnumReference_SetNumEnums', argument 2 of type 'int'"
    # References: only None converts to the unqualified INode *.
    reference = hooks.node_as(mapped, "IReference")
    assert pq.IReference_SetReference(reference, None) is None
    assert hooks.typed_enum_value(mapped) == -1             # refers to nothing now
    with pytest.raises(pq.QuorvaneException):
        pq.IReference_SetReference(node("Width"), None)     # a node of a node map keeps its node
    with pytest.raises(TypeError) as e:
        pq.IReference_SetReference(reference, node("Width"))
    assert str(e.value) == "in method 'IReference_SetReference', argument 2 of type 'INode *'"
    with pytest.raises(TypeError, match=r"^in method 'IEnumReference_SetNumEnums', argument 1 of type "
                                        r"'Quorvane::GenApi::IEnumReference \*'$"):
        pq.IEnumReference_SetNumEnums(pixel, 1)


def test_destroy(pq, hooks, node, testmap):
    destroy = hooks.map_as(testmap, "IDestroy")
    assert pq.INodeMap_GetNumNodes(testmap) == 8             # the port, five nodes and two entries
    assert pq.IDestroy_Destroy(destroy) is None
    assert pq.INodeMap_GetNumNodes(testmap) == 0
    with pytest.raises(TypeError, match=r"^in method 'IDestroy_Destroy', argument 1 of type "
                                        r"'Quorvane::GenApi::IDestroy \*'$"):
        pq.IDestroy_Destroy(node("Width"))


# (function, signature lines, parameter lines of the last block)
DOCS = [
    ("IBase_GetAccessMode", ["IBase_GetAccessMode(self) -> Quorvane::GenApi::EAccessMode"],
     ["self: Quorvane::GenApi::IBase const *"]),
    ("ISelector_GetSelectedFeatures", ["ISelector_GetSelectedFeatures(self, arg3)"],
     ["self: Quorvane::GenApi::ISelector const *", "arg2: FeatureList_t &"]),
    ("INode_GetName", ["GetName(FullQualified=False) -> gcstring", "INode_GetName(self) -> gcstring"],
     ["self: Quorvane::GenApi::INode const *"]),
    ("INode_GetChildren", ["GetChildren(Children, LinkType)", "INode_GetChildren(self, Children)"],
     ["self: Quorvane::GenApi::INode const *", "Children: Quorvane::GenApi::NodeList_t &"]),
    ("INode_InvalidateNode", ["INode_InvalidateNode(self)"], ["self: Quorvane::GenApi::INode *"]),
    ("INode_RegisterCallback", ["INode_RegisterCallback(self, pCallback) -> Quorvane::GenApi::CallbackHandleType"],
     ["self: Quorvane::GenApi::INode *", "pCallback: Quorvane::GenApi::CNodeCallback *"]),
    ("INode_DeregisterCallback", ["INode_DeregisterCallback(self, hCallback) -> bool"],
     ["self: Quorvane::GenApi::INode *", "hCallback: Quorvane::GenApi::CallbackHandleType"]),
    ("INode_GetNodeMap", ["INode_GetNodeMap(self) -> INodeMap"], ["self: Quorvane::GenApi::INode const *"]),
    ("INode_GetPropertyNames", ["INode_GetPropertyNames(self)"], ["self: Quorvane::GenApi::INode const *"]),
    ("INode_GetProperty", ["INode_GetProperty(self, PropertyName, ValueStr, AttributeStr) -> bool"],
     ["self: Quorvane::GenApi::INode *", "PropertyName: Quorvane::GenICam::gcstring const &",
      "ValueStr: Quorvane::GenICam::gcstring &", "AttributeStr: Quorvane::GenICam::gcstring &"]),
    ("INode_ImposeAccessMode", ["INode_ImposeAccessMode(self, ImposedAccessMode)"],
     ["self: Quorvane::GenApi::INode *", "ImposedAccessMode: enum Quorvane::GenApi::EAccessMode"]),
    ("INode_GetAlias", ["INode_GetAlias(self) -> INode"], ["self: Quorvane::GenApi::INode const *"]),
    ("INode___eq__", ["INode___eq__(self, nullPtr) -> bool"], ["self: Quorvane::GenApi::INode const *", "nullPtr: int"]),
    ("IValue_ToString", ["ToString(Verify=False, IgnoreCache=False) -> gcstring", "ToString(Verify=False) -> gcstring",
                         "IValue_ToString(self) -> gcstring"], ["self: Quorvane::GenApi::IValue *"]),
    ("IValue_FromString", ["FromString(ValueStr, Verify=True)", "IValue_FromString(self, ValueStr)"],
     ["self: Quorvane::GenApi::IValue *", "ValueStr: Quorvane::GenICam::gcstring const &"]),
    ("IValue_GetNode", ["IValue_GetNode(self) -> INode"], ["self: Quorvane::GenApi::IValue *"]),
    ("ISelectorDigit_SetNext", ["SetNext(Tick=True) -> bool", "ISelectorDigit_SetNext(self) -> bool"],
     ["self: Quorvane::GenApi::ISelectorDigit *"]),
    ("ISelectorDigit_GetSelectorList", ["GetSelectorList(Incremental=False)", "ISelectorDigit_GetSelectorList(self)"],
     ["self: Quorvane::GenApi::ISelectorDigit *"]),
    ("IReference_SetReference", ["IReference_SetReference(self, pBase)"],
     ["self: Quorvane::GenApi::IReference *", "pBase: INode *"]),
    ("IEnumReference_SetEnumReference", ["IEnumReference_SetEnumReference(self, Index, Name)"],
     ["self: Quorvane::GenApi::IEnumReference *", "Index: int", "Name: Quorvane::GenICam::gcstring"]),
    ("IDestroy_Destroy", ["IDestroy_Destroy(self)"], ["self: Quorvane::GenApi::IDestroy *"]),
]


@pytest.mark.parametrize("name,sigs,params", DOCS)
def test_docstrings(pq, name, sigs, params):
    check_doc(getattr(pq, name).__doc__, sigs, params)
