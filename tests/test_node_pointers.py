"""Node pointers: every function of the sixteen classes in its place, the
template's operations (construction from nodes and node maps, destruction,
the node back three ways, validity, comparisons with their overload orders and
NotImplemented rules), the forwarding frame over every member of every class
(self types in the messages, argument errors before the null test, the
pointer's exception with its source line), docstrings, the node state tests
and the interface name lookup."""
import pytest

from helpers import BUILD, GENAPI, address, check_docstring, doc_id, method_rows, overload_text, quor_error
from helpers import POINTER_CLASSES as CLASSES, POINTER_FEATURE as FEATURE, POINTER_MAPS as MAPS

I32, I64 = 2**31, 2**63
NAMES = list(CLASSES)
OVERLOADED = {"GetName", "GetChildren", "ToString", "FromString", "SetValue", "GetListOfValidValues", "Set", "Get",
              "SetIntValue", "GetIntValue", "GetCurrentEntry", "Execute", "IsDone", "Connect", "PreprocessXMLFromFile",
              "PreprocessXMLFromZIPFile"}


def overloaded(cls, op):
    # The entry's GetValue has one form; every other GetValue has defaults.
    return op in OVERLOADED or (op == "GetValue" and cls != "CEnumEntryPtr")


def self_type(cls, const):
    return f"{GENAPI}{CLASSES[cls][2]}{' const' if const else ''} *"


# ---------------------------------------------------------------------------
# Places in the method table

def class_rows(cls):
    rows = ["new_" + cls, "delete_" + cls] + [f"{cls}_{f}" for f in (
        "__ref__", "__call__", "__deref__", "IsValid", "__nonzero__", "__eq__", "__ne__")]
    return rows + [f"{cls}_{op}" for op, _ in CLASSES[cls][3]] + [cls + "_swigregister"]


def test_every_function_in_its_place(pq):
    rows = method_rows(pq)
    expected = (class_rows("_SWIG_CFltPtr") + ["new_CFloatPtr", "CFloatPtr_GetIntAlias", "CFloatPtr_GetEnumAlias",
                                                "CFloatPtr_swigregister", "GetInterfaceName"] +
                [r for c in NAMES[1:9] for r in class_rows(c)] +
                [r for c in NAMES[9:13] for r in class_rows(c)] +
                ["IsAvailable", "IsReadable", "IsWritable", "IsImplemented"] +
                [r for c in MAPS for r in class_rows(c)])
    assert len(expected) == len(set(expected)) == 671
    # Group by group.
    assert len(class_rows("CEnumerationPtr")) + 52 + 14 + 50 + 4 + 17 + 29 + 19 == 240
    assert [len(class_rows(c)) for c in NAMES[:9]] == [62, 11, 44, 48, 49, 50, 59, 51, 52]
    start = rows.index("new__SWIG_CFltPtr")
    assert rows[start:start + 671] == expected
    assert rows.index("new_CEnumerationPtr") == start + 431
    n = rows.index("new_NodeCallback")
    assert rows[n:n + 7] == ["new_NodeCallback", "delete_NodeCallback", "NodeCallback_CallbackFunction",
                             "disown_NodeCallback", "NodeCallback_swigregister", "RegisterNodeCallback",
                             "DeregisterNodeCallback"]


# ---------------------------------------------------------------------------
# The template's operations

@pytest.mark.parametrize("cls", NAMES + ["CFloatPtr"])
def test_construction_validity_and_the_node_back(pq, nodes, ptrs, made, hooks, node, nodemap, cls):
    base = "_SWIG_CFltPtr" if cls == "CFloatPtr" else cls
    t = CLASSES[base][0]
    f = lambda op, *a: getattr(pq, f"{base}_{op}")(*a)  # noqa: E731
    p = getattr(ptrs, cls)(nodemap if cls in MAPS else node(FEATURE[base][0]))
    assert type(p.this).__name__ == "SwigPyObject" and p.this.own() == 1
    assert (f("IsValid", p), f("__nonzero__", p)) == (True, True)
    expected = hooks.map_as(nodemap, t) if base in MAPS else hooks.node_as(node(FEATURE[base][0]), t)
    for op in ("__ref__", "__call__", "__deref__"):
        got = f(op, p)
        assert type(got) is getattr(nodes, t) and got.this.own() == 0 and address(got) == address(expected)
    for empty in (getattr(ptrs, cls)(), getattr(ptrs, cls)(None)):
        assert (f("IsValid", empty), f("__nonzero__", empty)) == (False, False)
        for op, where in (("__ref__", "126, operator*"), ("__call__", "143, operator()"),
                          ("__deref__", "160, operator->")):
            assert quor_error(pq, getattr(pq, f"{base}_{op}"), empty) == (-2005, where)
        assert pq.QuorvaneException.message == "LogicalErrorException NULL pointer dereferenced"
    wrong = FEATURE.get(base, (None, None))[1]
    if wrong:                                              # a node of another kind: no pointee, no error
        assert f("IsValid", getattr(ptrs, cls)(node(wrong))) is False


@pytest.mark.parametrize("cls", NAMES + ["CFloatPtr"])
def test_construction_refusals(pq, ptrs, made, cls, nodemap, node):
    new = getattr(pq, "new_" + cls)
    t, b, spelled, _ = CLASSES.get(cls, ("IFloat", "IBase", None, None))
    head = f"{GENAPI}CFloatPtr::CFloatPtr" if cls == "CFloatPtr" else f"{GENAPI}{spelled}::CPointer"
    text = overload_text("new_" + cls, head + "()", f"{head}({GENAPI}{b} *)")
    other = made("CNodePtr")
    for args in ((5,), (other,), (other.this,), (nodemap, nodemap), ("Width",)):
        with pytest.raises(NotImplementedError) as e:
            new(*args)
        assert str(e.value) == text
    if b == "IBase":
        with pytest.raises(NotImplementedError):
            new(nodemap)                                    # a node map is no node
    else:
        with pytest.raises(NotImplementedError):
            new(node("Width"))                              # a node is no node map


@pytest.mark.parametrize("cls", NAMES)
def test_destruction(pq, ptrs, made, cls):
    delete = getattr(pq, "delete_" + cls)
    assert delete(None) is None
    other = made("CEnumEntryPtr" if cls == "CEnumerationPtr" else "CEnumerationPtr")
    with pytest.raises(TypeError) as e:
        delete(other)
    assert str(e.value) == f"in method 'delete_{cls}', argument 1 of type '{self_type(cls, False)}'"
    p = made(cls)
    assert delete(p) is None and p.this.own() == 0
    with pytest.raises(ValueError):                         # the object is gone: refused, never read
        getattr(pq, cls + "_IsValid")(p)


def test_float_pointer_takes_the_derived_class(pq, ptrs, node):
    p = ptrs.CFloatPtr(node("ExposureTime"))
    assert type(p.this).__name__ == "SwigPyObject"
    assert pq._SWIG_CFltPtr_IsValid(p) and pq._SWIG_CFltPtr_GetDisplayName(p) == "ExposureTime"
    assert pq.delete__SWIG_CFltPtr(p) is None and p.this.own() == 0
    plain = ptrs._SWIG_CFltPtr(node("ExposureTime"))
    for f in ("CFloatPtr_GetIntAlias", "CFloatPtr_GetEnumAlias"):
        with pytest.raises(TypeError) as e:
            getattr(pq, f)(plain)                           # nothing converts towards the derived class
        assert str(e.value) == f"in method '{f}', argument 1 of type '{GENAPI}CFloatPtr *'"
        assert quor_error(pq, getattr(pq, f), ptrs.CFloatPtr()) == (-2005, "160, operator->")


# ---------------------------------------------------------------------------
# Comparisons: forms tried pointer first, NotImplemented when none fits.

LINES = {"eq": "209, operator==", "ne32": "259, operator!=", "ne64": "242, operator!="}


@pytest.mark.parametrize("cls", NAMES)
def test_comparisons(pq, ptrs, made, cls):
    eq, ne = getattr(pq, cls + "___eq__"), getattr(pq, cls + "___ne__")
    p, same, empty = made(cls), made(cls), made(cls, valid=False)
    pointee = getattr(pq, cls + "___ref__")(p)
    other = made("CEnumEntryPtr" if cls == "CEnumerationPtr" else "CEnumerationPtr")
    for a, b, equal in ((p, same, True), (p, pointee, True), (p, 0, False), (p, False, False),
                        (empty, 0, True), (empty, made(cls, valid=False), True), (empty, p, False),
                        (empty, pointee, False)):
        assert (eq(a, b), ne(a, b)) == (equal, not equal), (a, b)
    assert eq(p, None) is False and eq(empty, None) is True
    with pytest.raises(ValueError) as e:
        ne(p, None)
    assert str(e.value) == (f"invalid null reference in method '{cls}___ne__', argument 2 of type "
                            f"'{GENAPI}CPointer< {GENAPI}{CLASSES[cls][0]},{GENAPI}{CLASSES[cls][1]} > const &'")
    for value in (True, 5, -1):
        assert quor_error(pq, eq, p, value) == (-2005, LINES["eq"])
        assert quor_error(pq, ne, empty, value) == (-2005, LINES["ne32"])
    assert pq.QuorvaneException.message == "LogicalErrorException argument must be NULL"
    assert eq(p, I32) is NotImplemented and quor_error(pq, ne, p, 2**40) == (-2005, LINES["ne64"])
    for value in (2**70, -2**70, 1.0, "x", other, other.this, []):
        assert (eq(p, value), ne(p, value)) == (NotImplemented, NotImplemented), value
    # The first object must be a pointer of the class; one or three objects fit no form.
    assert eq(other, p) is NotImplemented and ne(pointee, p) is NotImplemented
    assert eq(p) is NotImplemented and ne(p, p, p) is NotImplemented


def test_float_comparisons_take_the_derived_class(pq, ptrs, node):
    derived, plain = ptrs.CFloatPtr(node("ExposureTime")), ptrs._SWIG_CFltPtr(node("ExposureTime"))
    assert pq._SWIG_CFltPtr___eq__(derived, plain) is True and pq._SWIG_CFltPtr___eq__(plain, derived) is True
    assert pq._SWIG_CFltPtr___ne__(derived, ptrs.CFloatPtr()) is True


def test_a_pointer_class_never_registered_reports_its_leak(pq):
    import subprocess
    import sys
    code = ("import sys; sys.path.insert(0, %r); import _PyQuor as pq; h = pq.new_CNodePtr(); del h; "
            "h = pq.new_CNodePtr(); h.own(0)" % BUILD)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60).stdout
    assert out == ("swig/python detected a memory leak of type 'Quorvane::GenApi::CPointer< INode,IBase > *', "
                   "no destructor found.\n")


# ---------------------------------------------------------------------------
# The forwarding frame over every member of every class: a self of another
# class is refused with the member's own self type (or, where the member is
# overloaded, with its overload error), and an empty pointer given good
# arguments raises the pointer's exception from operator->, line 160.

def good_arguments(pq, nodes, cls, op):
    gcs = nodes.gcstring
    by_op = {
        "ImposeAccessMode": (4,), "ImposeVisibility": (0,), "DeregisterCallback": (1,), "RegisterCallback": (None,),
        "SetReference": (None,), "GetProperty": ("Name", gcs(), gcs()), "FromString": ("1",),
        "ImposeMin": (1,), "ImposeMax": (1,), "Set": ([1],), "Get": (1,), "SetIntValue": (1,),
        "GetEntryByName": ("Mono8",), "GetEntry": (1,), "GetNode": ("Width",) if cls in MAPS else (),
        "Connect": (None,), "Poll": (0,), "LoadXMLFromFile": ("x.xml",), "LoadXMLFromFileInject": ("a", "b"),
        "LoadXMLFromString": ("<x/>",), "LoadXMLFromStringInject": ("<x/>", "<y/>"),
        "PreprocessXMLFromFile": ("a", "b", "c"), "PreprocessXMLFromZIPFile": ("a", "b", "c"),
        "MergeXMLFiles": ("a", "b", "c"), "ExtractIndependentSubtree": ("a", "b", "c", gcs()),
        "LoadXMLFromZIPFile": ("x.zip",), "LoadXMLFromZIPData": (None, 0), "GetSchemaVersion": (nodes.Version_t(),),
        "GetDeviceVersion": (nodes.Version_t(),),
    }
    if op == "SetValue":
        return {"_SWIG_CFltPtr": (1.5,), "CIntegerPtr": (1,), "CBooleanPtr": (True,), "CStringPtr": ("x",)}[cls]
    return by_op.get(op, ())


# Members that no Python argument lets reach the SDK: their argument error comes first.
ALWAYS_REFUSED = {"GetSelectedFeatures": (ValueError, 2, "FeatureList_t &"),
                  "GetSelectingFeatures": (ValueError, 2, "FeatureList_t &"),
                  "GetSymbolics": (ValueError, 2, f"{GENAPI}StringList_t &"),
                  "GetGenApiVersion": (ValueError, 3, "uint16_t &")}

MEMBERS = [(cls, op, const) for cls in NAMES for op, const in CLASSES[cls][3]]


@pytest.mark.parametrize("cls,op,const", MEMBERS, ids=[f"{c}_{o}" for c, o, _ in MEMBERS])
def test_forwarding_frame(pq, nodes, ptrs, made, cls, op, const):
    f = getattr(pq, f"{cls}_{op}")
    args = good_arguments(pq, nodes, cls, op)
    foreign = made("CEnumEntryPtr" if cls == "CEnumerationPtr" else "CEnumerationPtr")
    if op in ALWAYS_REFUSED:
        exc, pos, t = ALWAYS_REFUSED[op]
        extra = (nodes.Version_t(),) if op == "GetGenApiVersion" else ()
        args = extra + (None,)
        for p in (made(cls), made(cls, valid=False)):
            with pytest.raises(exc) as e:
                f(p, *extra, None)
            assert str(e.value) == f"invalid null reference in method '{cls}_{op}', argument {pos} of type '{t}'"
            with pytest.raises(TypeError) as e:
                f(p, *extra, [])
            assert str(e.value) == f"in method '{cls}_{op}', argument {pos} of type '{t}'"
    else:
        assert quor_error(pq, f, made(cls, valid=False), *args) == (-2005, "160, operator->")
    if overloaded(cls, op):
        with pytest.raises(NotImplementedError) as e:
            f(foreign, *args)
        assert str(e.value).startswith(f"Wrong number or type of arguments for overloaded function '{cls}_{op}'.\n")
    else:
        with pytest.raises(TypeError) as e:
            f(foreign, *args)
        assert str(e.value) == f"in method '{cls}_{op}', argument 1 of type '{self_type(cls, const == 'c')}'"
        with pytest.raises(TypeError) as e:
            f(made(cls), *args, None, None, None, None)     # the interpreter's own count error
        assert str(e.value).startswith(f"{cls}_{op} expected ")
    # Docstrings list self with the type the messages name.
    assert f"\nself: {self_type(cls, const == 'c')}\n" in f.__doc__
    assert f.__doc__.startswith("\n")


@pytest.mark.parametrize("cls", [c for c in NAMES if c not in ("CBasePtr", "CSelectorPtr") + MAPS])
def test_argument_errors_come_before_the_null_test(pq, ptrs, made, cls):
    empty = made(cls, valid=False)
    f = lambda op, *a: getattr(pq, f"{cls}_{op}")(empty, *a)  # noqa: E731
    for op, bad, exc, t in (("ImposeAccessMode", "RO", TypeError, "EAccessMode"),
                            ("ImposeVisibility", I32, OverflowError, "EVisibility")):
        with pytest.raises(exc) as e:
            f(op, bad)
        assert str(e.value) == f"in method '{cls}_{op}', argument 2 of type '{GENAPI}{t}'"
    with pytest.raises(ValueError) as e:
        f("GetProperty", 5, None, None)
    assert str(e.value) == "Input not of type str."
    with pytest.raises(NotImplementedError):
        f("GetName", 1)
    with pytest.raises(NotImplementedError):
        f("GetChildren", I32)
    with pytest.raises(TypeError) as e:
        f("SetReference", pq.CNodePtr___deref__(made("CNodePtr")))
    assert str(e.value) == f"in method '{cls}_SetReference', argument 2 of type 'INode *'"


def test_none_as_self_is_refused(pq):
    for f in ("CNodePtr_GetName", "CNodePtr_GetAccessMode", "CNodePtr___deref__", "CNodePtr_IsValid",
              "CIntegerPtr_SetValue", "CFloatPtr_GetIntAlias", "CDeviceInfoPtr_GetModelName"):
        args = (None, 1) if f.endswith("SetValue") else (None,)
        with pytest.raises((ValueError, NotImplementedError)):
            getattr(pq, f)(*args)


# ---------------------------------------------------------------------------
# Docstrings: known texts, character by character.

SELF_C = "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > const *\n"
FULL = "Quorvane::GenApi::CPointer< Quorvane::GenApi::IEnumeration,Quorvane::GenApi::IBase > const &"
TEMPLATE_DOCSTRINGS = [
    ("new_CEnumerationPtr", "==",
     "\nCEnumerationPtr()\nnew_CEnumerationPtr(pB) -> CEnumerationPtr\n\nParameters\n----------\n"
     "pB: Quorvane::GenApi::IBase *\n\n\nQuorvane::GenApi::CPointer< T, B >::CPointer(B *pB)\n\n"
     "Constructor from INode pointer type. \n"),
    ("delete_CEnumerationPtr", "==", "\ndelete_CEnumerationPtr(self)\n\nParameters\n----------\n"
     "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\n\n\n"
     "virtual Quorvane::GenApi::CPointer< T, B >::~CPointer(void) \n"),
    ("CEnumerationPtr_IsValid", "==", f"\nCEnumerationPtr_IsValid(self) -> bool\n\nParameters\n----------\n{SELF_C}\n\n"
     "bool\nQuorvane::GenApi::CPointer< T, B >::IsValid() const  throw () true if\nthe pointer is valid \n"),
    ("CEnumerationPtr___nonzero__", "==",
     f"\nCEnumerationPtr___nonzero__(self) -> bool\n\nParameters\n----------\n{SELF_C}\n"),
    ("CEnumerationPtr___eq__", "==",
     "\n__eq__(pT) -> bool\n\nParameters\n----------\npT: Quorvane::GenApi::IEnumeration *\n\n"
     f"__eq__(rT) -> bool\n\nParameters\n----------\nrT: {FULL}\n\n"
     f"CEnumerationPtr___eq__(self, nMustBeNull) -> bool\n\nParameters\n----------\n{SELF_C}nMustBeNull: int\n\n"),
    ("CEnumerationPtr___ne__", "==", f"\n__ne__(rT) -> bool\n\nParameters\n----------\nrT: {FULL}\n\n"
     "__ne__(pT) -> bool\n\nParameters\n----------\npT: Quorvane::GenApi::IEnumeration *\n\n"
     "__ne__(nMustBeNull) -> bool\n\nParameters\n----------\nnMustBeNull: long const\n\n"
     "__ne__(nMustBeNull) -> bool\n\nParameters\n----------\nnMustBeNull: int const\n\n"
     f"CEnumerationPtr___ne__(self, nullPtr) -> bool\n\nParameters\n----------\n{SELF_C}"
     "nullPtr: std::nullptr_t const\n\n"),
    ("new__SWIG_CFltPtr", "startswith", "\n_SWIG_CFltPtr()\nnew__SWIG_CFltPtr(pB) -> _SWIG_CFltPtr\n"),
    ("new_CFloatPtr", "==",
     "\nCFloatPtr()\nnew_CFloatPtr(pB) -> CFloatPtr\n\nParameters\n----------\npB: Quorvane::GenApi::IBase *\n\n\n"
     "Quorvane::GenApi::CFloatPtr::CFloatPtr(IBase *pB)\n\nConstructor from IBase pointer type. \n"),
    ("CFloatPtr_GetIntAlias", "startswith",
     "\nCFloatPtr_GetIntAlias(self) -> IInteger\n\nParameters\n----------\nself: Quorvane::GenApi::CFloatPtr *\n\n\n"
     "IInteger* Quorvane::GenApi::CFloatPtr::GetIntAlias()\n\n"),
    ("CFloatPtr_swigregister", "none", None),
    *[(f"CEnumerationPtr_{op}", "==",
       f"\nCEnumerationPtr_{op}(self) -> IEnumeration\n\nParameters\n----------\n{SELF_C}\n")
      for op in ("__ref__", "__call__", "__deref__")],
]


@pytest.mark.parametrize("case", TEMPLATE_DOCSTRINGS, ids=doc_id)
def test_docstrings_of_the_template_operations(pq, case):
    check_docstring(pq, *case)


EXAMPLES = {
    "CEnumerationPtr_FromString": (
        "\nFromString(ValueStr, Verify=True)\n\nParameters\n----------\nValueStr: Quorvane::GenICam::gcstring const &\n"
        "Verify: bool\n\nCEnumerationPtr_FromString(self, ValueStr)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\nValueStr: Quorvane::GenICam::gcstring const &\n\n"),
    "CEnumerationPtr_GetSymbolics": (
        "\nCEnumerationPtr_GetSymbolics(self, Symbolics)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\nSymbolics: Quorvane::GenApi::StringList_t &\n\n"),
    "CEnumerationPtr_GetEntries": (
        "\nCEnumerationPtr_GetEntries(self)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\n\n"),
    "CEnumerationPtr_SetIntValue": (
        "\nSetIntValue(Value, Verify=True)\n\nParameters\n----------\nValue: int64_t\nVerify: bool\n\n"
        "CEnumerationPtr_SetIntValue(self, Value)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\nValue: int64_t\n\n"),
    "CEnumerationPtr_GetIntValue": (
        "\nGetIntValue(Verify=False, IgnoreCache=False) -> int64_t\n\nParameters\n----------\nVerify: bool\n"
        "IgnoreCache: bool\n\nGetIntValue(Verify=False) -> int64_t\n\nParameters\n----------\nVerify: bool\n\n"
        "CEnumerationPtr_GetIntValue(self) -> int64_t\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\n\n"),
    "CEnumerationPtr_GetEntryByName": (
        "\nCEnumerationPtr_GetEntryByName(self, Symbolic) -> IEnumEntry\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\nSymbolic: Quorvane::GenICam::gcstring const &\n\n"),
    "CEnumerationPtr_GetEntry": (
        "\nCEnumerationPtr_GetEntry(self, IntValue) -> IEnumEntry\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\nIntValue: int64_t const\n\n"),
    "CEnumerationPtr_GetCurrentEntry": (
        "\nGetCurrentEntry(Verify=False, IgnoreCache=False) -> IEnumEntry\n\nParameters\n----------\nVerify: bool\n"
        "IgnoreCache: bool\n\nGetCurrentEntry(Verify=False) -> IEnumEntry\n\nParameters\n----------\nVerify: bool\n\n"
        "CEnumerationPtr_GetCurrentEntry(self) -> IEnumEntry\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumeration,IBase > *\n\n"),
    "CEnumEntryPtr_GetSymbolic": (
        "\nCEnumEntryPtr_GetSymbolic(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumEntry,IBase > const *\n\n"),
    "CEnumEntryPtr_GetNumericValue": (
        "\nCEnumEntryPtr_GetNumericValue(self) -> double\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IEnumEntry,IBase > *\n\n"),
    "CCommandPtr_Execute": (
        "\nExecute(Verify=True)\n\nParameters\n----------\nVerify: bool\n\nCCommandPtr_Execute(self)\n\n"
        "Parameters\n----------\nself: Quorvane::GenApi::CPointer< ICommand,IBase > *\n\n"),
    "CCommandPtr_IsDone": (
        "\nIsDone(Verify=True) -> bool\n\nParameters\n----------\nVerify: bool\n\nCCommandPtr_IsDone(self) -> bool\n\n"
        "Parameters\n----------\nself: Quorvane::GenApi::CPointer< ICommand,IBase > *\n\n"),
    "CSelectorPtr_GetSelectedFeatures": (
        "\nCSelectorPtr_GetSelectedFeatures(self, arg3)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< ISelector,IBase > const *\narg2: FeatureList_t &\n\n"),
    "CSelectorPtr_GetAccessMode": (
        "\nCSelectorPtr_GetAccessMode(self) -> Quorvane::GenApi::EAccessMode\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< ISelector,IBase > const *\n\n"),
    "CDeviceInfoPtr_GetGenApiVersion": (
        "\nCDeviceInfoPtr_GetGenApiVersion(self, Version, Build)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IDeviceInfo,INodeMap > *\nVersion: Quorvane::GenICam::Version_t &\n"
        "Build: uint16_t &\n\n"),
    "CDeviceInfoPtr_GetSchemaVersion": (
        "\nCDeviceInfoPtr_GetSchemaVersion(self, Version)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IDeviceInfo,INodeMap > *\nVersion: Quorvane::GenICam::Version_t &\n\n"),
    "CDeviceInfoPtr_GetModelName": (
        "\nCDeviceInfoPtr_GetModelName(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IDeviceInfo,INodeMap > *\n\n"),
    "CNodeMapPtr_Connect": (
        "\nConnect(pPort, PortName) -> bool\n\nParameters\n----------\npPort: IPort *\n"
        "PortName: Quorvane::GenICam::gcstring const &\n\nCNodeMapPtr_Connect(self, pPort) -> bool\n\n"
        "Parameters\n----------\nself: Quorvane::GenApi::CPointer< INodeMap,INodeMap > const *\npPort: IPort *\n\n"),
    "CNodeMapDynPtr_PreprocessXMLFromFile": (
        "\nPreprocessXMLFromFile(XMLFileName, StyleSheetFileName, OutputFileName, XMLValidation)\n\nParameters\n"
        "----------\nXMLFileName: Quorvane::GenICam::gcstring const &\nStyleSheetFileName: Quorvane::GenICam::gcstring"
        " const &\nOutputFileName: Quorvane::GenICam::gcstring const &\nXMLValidation: uint32_t const\n\n"
        "CNodeMapDynPtr_PreprocessXMLFromFile(self, XMLFileName, StyleSheetFileName, OutputFileName)\n\n"
        "Parameters\n----------\nself: Quorvane::GenApi::CPointer< INodeMapDyn,INodeMap > *\n"
        "XMLFileName: Quorvane::GenICam::gcstring const &\nStyleSheetFileName: Quorvane::GenICam::gcstring const &\n"
        "OutputFileName: Quorvane::GenICam::gcstring const &\n\n"),
    "CNodeMapPtr_GetNumNodes": (
        "\nCNodeMapPtr_GetNumNodes(self) -> uint64_t\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INodeMap,INodeMap > const *\n\n"),
    "CNodePtr_GetName": (
        "\nGetName(FullQualified=False) -> gcstring\n\nParameters\n----------\nFullQualified: bool\n\n"
        "CNodePtr_GetName(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INode,IBase > const *\n\n"),
    "CNodePtr_GetChildren": (
        "\nGetChildren(LinkType)\n\nParameters\n----------\nLinkType: enum Quorvane::GenApi::ELinkType\n\n"
        "CNodePtr_GetChildren(self)\n\nParameters\n----------\nself: Quorvane::GenApi::CPointer< INode,IBase > const *\n\n"),
    "CValuePtr_ToString": (
        "\nToString(Verify=False, IgnoreCache=False) -> gcstring\n\nParameters\n----------\nVerify: bool\n"
        "IgnoreCache: bool\n\nToString(Verify=False) -> gcstring\n\nParameters\n----------\nVerify: bool\n\n"
        "CValuePtr_ToString(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IValue,IBase > *\n\n"),
    "CNodePtr_GetProperty": (
        "\nCNodePtr_GetProperty(self, PropertyName, ValueStr, AttributeStr) -> bool\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INode,IBase > *\nPropertyName: Quorvane::GenICam::gcstring const &\n"
        "ValueStr: Quorvane::GenICam::gcstring &\nAttributeStr: Quorvane::GenICam::gcstring &\n\n"),
    "CNodePtr_RegisterCallback": (
        "\nCNodePtr_RegisterCallback(self, pCallback) -> Quorvane::GenApi::CallbackHandleType\n\nParameters\n"
        "----------\nself: Quorvane::GenApi::CPointer< INode,IBase > *\npCallback: Quorvane::GenApi::CNodeCallback *\n\n"),
    "CNodePtr_DeregisterCallback": (
        "\nCNodePtr_DeregisterCallback(self, hCallback) -> bool\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INode,IBase > *\nhCallback: Quorvane::GenApi::CallbackHandleType\n\n"),
    "CNodePtr_ImposeAccessMode": (
        "\nCNodePtr_ImposeAccessMode(self, ImposedAccessMode)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INode,IBase > *\nImposedAccessMode: enum Quorvane::GenApi::EAccessMode\n\n"),
    "CNodePtr_SetReference": (
        "\nCNodePtr_SetReference(self, pBase)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< INode,IBase > *\npBase: INode *\n\n"),
    "_SWIG_CFltPtr_SetValue": (
        "\nSetValue(Value, Verify=True)\n\nParameters\n----------\nValue: double\nVerify: bool\n\n"
        "_SWIG_CFltPtr_SetValue(self, Value)\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< Quorvane::GenApi::IFloat,Quorvane::GenApi::IBase > *\nValue: double\n\n"),
    "_SWIG_CFltPtr_GetListOfValidValues": (
        "\nGetListOfValidValues(bounded=True) -> double_autovector_t\n\nParameters\n----------\nbounded: bool\n\n"
        "_SWIG_CFltPtr_GetListOfValidValues(self) -> double_autovector_t\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< Quorvane::GenApi::IFloat,Quorvane::GenApi::IBase > *\n\n"),
    "CStringPtr_GetValue": (
        "\nGetValue(Verify=False, IgnoreCache=False) -> gcstring\n\nParameters\n----------\nVerify: bool\n"
        "IgnoreCache: bool\n\nGetValue(Verify=False) -> gcstring\n\nParameters\n----------\nVerify: bool\n\n"
        "CStringPtr_GetValue(self) -> gcstring\n\nParameters\n----------\n"
        "self: Quorvane::GenApi::CPointer< IString,IBase > *\n\n"),
    "GetInterfaceName": (
        "\nGetInterfaceName(pBase) -> gcstring\n\nParameters\n----------\npBase: Quorvane::GenApi::IBase *\n\n\n"
        "GenICam::gcstring Quorvane::GenApi::GetInterfaceName(IBase *pBase)\n\n"
        "Returns the name of the main interface as string DEPRICATED, use\n"
        "IBase::GetPrincipalInterfaceType() instead \n"),
}


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_docstring_examples(pq, name):
    assert getattr(pq, name).__doc__ == EXAMPLES[name]


REGISTER_DOCSTRINGS = [
    ("CRegisterPtr_Set", "startswith",
     "\nSet(pBuffer, Verify=True)\n\nParameters\n----------\npBuffer: uint8_t const *\nVerify: bool\n\n"
     "CRegisterPtr_Set(self, pBuffer)\n"),
    ("CRegisterPtr_Set", "in",
     "Set the register's contents with the contents (as 8-bit unsigned ints) of the given array."),
    ("CRegisterPtr_Get", "in", "Gets a NumPy array representing the contents of the register, as 8-bit unsigned ints."),
]


@pytest.mark.parametrize("case", REGISTER_DOCSTRINGS, ids=doc_id)
def test_register_docstrings_carry_the_module_description(pq, case):
    check_docstring(pq, *case)


# ---------------------------------------------------------------------------
# Overload errors: the prototypes name the interface that declares the member.

PROTOTYPES = {
    "GetName": ["INode::GetName(bool) const", "INode::GetName() const"],
    "GetChildren": ["INode::GetChildren(Quorvane::GenApi::NodeList_t &,Quorvane::GenApi::ELinkType) const",
                    "INode::GetChildren(Quorvane::GenApi::NodeList_t &) const"],
    "ToString": ["IValue::ToString(bool,bool)", "IValue::ToString(bool)", "IValue::ToString()"],
    "FromString": ["IValue::FromString(Quorvane::GenICam::gcstring const &,bool)",
                   "IValue::FromString(Quorvane::GenICam::gcstring const &)"],
}
SPECIFIC = {
    ("_SWIG_CFltPtr", "GetValue"): ["IFloat::GetValue(bool,bool)", "IFloat::GetValue(bool)", "IFloat::GetValue()"],
    ("_SWIG_CFltPtr", "SetValue"): ["IFloat::SetValue(double,bool)", "IFloat::SetValue(double)"],
    ("_SWIG_CFltPtr", "GetListOfValidValues"): ["IFloat::GetListOfValidValues(bool)",
                                                "IFloat::GetListOfValidValues()"],
    ("CIntegerPtr", "GetValue"): ["IInteger::GetValue(bool,bool)", "IInteger::GetValue(bool)",
                                  "IInteger::GetValue()"],
    ("CIntegerPtr", "SetValue"): ["IInteger::SetValue(int64_t,bool)", "IInteger::SetValue(int64_t)"],
    ("CIntegerPtr", "GetListOfValidValues"): ["IInteger::GetListOfValidValues(bool)",
                                              "IInteger::GetListOfValidValues()"],
    ("CBooleanPtr", "SetValue"): ["IBoolean::SetValue(bool,bool)", "IBoolean::SetValue(bool)"],
    ("CBooleanPtr", "GetValue"): ["IBoolean::GetValue(bool,bool) const", "IBoolean::GetValue(bool) const",
                                  "IBoolean::GetValue() const"],
    ("CStringPtr", "SetValue"): ["IString::SetValue(Quorvane::GenICam::gcstring const &,bool)",
                                 "IString::SetValue(Quorvane::GenICam::gcstring const &)"],
    ("CStringPtr", "GetValue"): ["IString::GetValue(bool,bool)", "IString::GetValue(bool)", "IString::GetValue()"],
    ("CRegisterPtr", "Set"): ["IRegister::Set(uint8_t const *,int64_t,bool)", "IRegister::Set(uint8_t const *,int64_t)"],
    ("CRegisterPtr", "Get"): ["IRegister::Get(uint8_t *,int64_t,bool,bool)", "IRegister::Get(uint8_t *,int64_t,bool)",
                              "IRegister::Get(uint8_t *,int64_t)"],
    ("CEnumerationPtr", "SetIntValue"): ["IEnumeration::SetIntValue(int64_t,bool)",
                                         "IEnumeration::SetIntValue(int64_t)"],
    ("CEnumerationPtr", "GetIntValue"): ["IEnumeration::GetIntValue(bool,bool)", "IEnumeration::GetIntValue(bool)",
                                         "IEnumeration::GetIntValue()"],
    ("CEnumerationPtr", "GetCurrentEntry"): ["IEnumeration::GetCurrentEntry(bool,bool)",
                                             "IEnumeration::GetCurrentEntry(bool)",
                                             "IEnumeration::GetCurrentEntry()"],
    ("CCommandPtr", "Execute"): ["ICommand::Execute(bool)", "ICommand::Execute()"],
    ("CCommandPtr", "IsDone"): ["ICommand::IsDone(bool)", "ICommand::IsDone()"],
    ("CNodeMapPtr", "Connect"): ["INodeMap::Connect(IPort *,Quorvane::GenICam::gcstring const &) const",
                                 "INodeMap::Connect(IPort *) const"],
    ("CNodeMapDynPtr", "PreprocessXMLFromZIPFile"): [
        "INodeMapDyn::PreprocessXMLFromZIPFile(Quorvane::GenICam::gcstring const &,Quorvane::GenICam::gcstring const "
        "&,Quorvane::GenICam::gcstring const &,uint32_t const)",
        "INodeMapDyn::PreprocessXMLFromZIPFile(Quorvane::GenICam::gcstring const &,Quorvane::GenICam::gcstring const "
        "&,Quorvane::GenICam::gcstring const &)"],
}
OVERLOAD_CASES = ([(c, op, PROTOTYPES[op]) for c in NAMES for op, _ in CLASSES[c][3] if op in PROTOTYPES] +
                  [(c, op, protos) for (c, op), protos in SPECIFIC.items()])


@pytest.mark.parametrize("cls,op,protos", OVERLOAD_CASES, ids=[f"{c}_{o}" for c, o, _ in OVERLOAD_CASES])
def test_overload_errors(pq, made, cls, op, protos):
    with pytest.raises(NotImplementedError) as e:
        getattr(pq, f"{cls}_{op}")(made(cls), object(), object(), object(), object(), object())
    assert str(e.value) == overload_text(f"{cls}_{op}", *[GENAPI + p for p in protos])
    with pytest.raises(NotImplementedError):
        getattr(pq, f"{cls}_{op}")()


# ---------------------------------------------------------------------------
# The node state tests

TESTS = {"IsAvailable": "Available", "IsReadable": "readable", "IsWritable": "Writable",
         "IsImplemented": "Implemented"}
# access mode: (available, readable, writable, implemented)
MODE_CASES = [(0, (False, False, False, False)), (1, (False, False, False, True)), (2, (True, False, True, True)),
              (3, (True, True, False, True)), (4, (True, True, True, True)), (5, (True, False, False, True)),
              (6, (True, False, False, True)), (-1, (True, False, False, True)), (True, (False, False, False, True)),
              (False, (False, False, False, False)), (2**31 - 1, (True, False, False, True)),
              (-2**31, (True, False, False, True))]
MODES = dict(MODE_CASES[:8])
STATE_ORDER = ["IBase", "INode", "IValue", "ICategory", "IBoolean", "IInteger", "IString", "IRegister", "IEnumeration",
               "IEnumEntry", "ISelector", "ICommand", "IFloat"]


@pytest.mark.parametrize("mode,expected", MODE_CASES, ids=[repr(m) for m, _ in MODE_CASES])
def test_state_tests_of_access_modes(pq, mode, expected):
    assert tuple(getattr(pq, name)(mode) for name in TESTS) == expected


def test_state_tests_of_nodes_and_pointers(pq, ptrs, made, node, hooks, nodemap, testmap):
    for name in TESTS:
        f = getattr(pq, name)
        assert f(None) is False
        for cls in NAMES:
            if cls in MAPS:
                for p in (made(cls), made(cls, valid=False)):
                    with pytest.raises(NotImplementedError):
                        f(p)
                continue
            mode = pq.IBase_GetAccessMode(node(FEATURE[cls][0]))
            assert f(made(cls)) is MODES[mode][list(TESTS).index(name)], (name, cls)
            assert f(made(cls, valid=False)) is False
        assert f(ptrs.CFloatPtr(node("ExposureTime"))) is True and f(ptrs.CFloatPtr()) is False
        assert f(hooks.node_as(node("DeviceModelName"), "IString")) is MODES[3][list(TESTS).index(name)]
    # A node whose access mode is undefined: available and implemented, neither readable nor writable.
    assert (pq.IsReadable(ptrs.CNodePtr(node("Width"))), pq.IsWritable(node("DeviceModelName"))) == (True, False)


@pytest.mark.parametrize("name", list(TESTS))
def test_state_test_refusals(pq, name, nodemap, ptrs):
    protos = ([f"{GENAPI}{name}({GENAPI}EAccessMode)", f"{GENAPI}{name}({GENAPI}IBase const *)",
               f"{GENAPI}{name}({GENAPI}IBase const &)"] +
              [f"{GENAPI}{name}< {t},IBase >({GENAPI}CPointer< {GENAPI}{t},{GENAPI}IBase > const &)"
               for t in STATE_ORDER])
    for args in ((2**31,), (-2**31 - 1,), (1.0,), ("RW",), (), (1, 2), (nodemap,), (ptrs.CNodeMapPtr(),)):
        with pytest.raises(NotImplementedError) as e:
            getattr(pq, name)(*args)
        assert str(e.value) == overload_text(name, *protos)
    doc = getattr(pq, name).__doc__
    blocks = [f"{name}(AccessMode) -> bool\n\nParameters\n----------\nAccessMode: enum {GENAPI}EAccessMode\n",
              f"{name}(p) -> bool\n\nParameters\n----------\np: {GENAPI}IBase const *\n",
              f"{name}(r) -> bool\n\nParameters\n----------\nr: {GENAPI}IBase const &\n"] + [
        f"{name}(ptr) -> bool\n\nParameters\n----------\nptr: {GENAPI}CPointer< {GENAPI}{t},{GENAPI}IBase > const &\n"
        for t in STATE_ORDER]
    split = "< T,\nB > &ptr)" if name == "IsImplemented" else "< T, B\n> &ptr)"
    assert doc == ("\n" + "\n".join(blocks) + f"\n\nbool\n{GENAPI}{name}(const {GENAPI}CPointer{split}\n\n"
                   f"Checks if a node is {TESTS[name]} \n")


# ---------------------------------------------------------------------------
# The interface name lookup

@pytest.mark.parametrize("feature,iface,expected", [
    ("Width", "INode", "IInteger"), ("Width", "IValue", "IInteger"), ("Width", "IInteger", "IInteger"),
    ("ExposureTime", "IFloat", "IFloat"), ("PixelFormat", "INode", "IEnumeration"), ("ReverseX", "INode", "IBoolean"),
    ("TriggerSoftware", "INode", "ICommand"), ("DeviceUserID", "INode", "IString"),
    ("DeviceUserData", "INode", "IRegister"), ("Root", "ICategory", "ICategory"),
    ("EnumEntry_PixelFormat_Mono8", "INode", "IEnumEntry"), ("Width", "IBase", "IInteger"),
])
def test_interface_names(pq, hooks, node, feature, iface, expected):
    assert pq.GetInterfaceName(hooks.node_as(node(feature), iface)) == expected


def test_interface_name_refusals(pq, ptrs, node):
    assert quor_error(pq, pq.GetInterfaceName, None) == (-2005, "160, operator->")
    p = ptrs.CIntegerPtr(node("Width"))
    for bad in (p, 5, "Width"):
        with pytest.raises(TypeError) as e:
            pq.GetInterfaceName(bad)
        assert str(e.value) == "in method 'GetInterfaceName', argument 1 of type 'Quorvane::GenApi::IBase *'"
    assert pq.GetInterfaceName(pq.CIntegerPtr___deref__(p)) == "IInteger"
    with pytest.raises(TypeError):
        pq.GetInterfaceName()
