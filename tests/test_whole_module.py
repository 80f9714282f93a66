"""Checks over the whole module: the constants in their groups with the
committed tables' types and values, the module's namespace, a registration
function for every proxy class, and the docstring layout of every function of
the method table (module-wide rules, and the rules of the families a
function's name tells: member accessors, constructors, destructors)."""
import os
import re
import subprocess
import sys
import textwrap

import pytest

from helpers import BUILD, ROOT, method_rows

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402  (the tables' one loader)

# The module when it is complete.
FUNCTIONS, REGISTRATIONS, DOCUMENTED, BARE, CONSTANTS, INT_CONSTANTS, STR_CONSTANTS = 6066, 330, 5726, 26, 1986, 1980, 6

# (first number, count, first name, last name) of each group of constants.
GROUPS = [
    (1, 43, "QUORVANE_ERR_SUCCESS", "QUORVANE_ERR_CUSTOM_ID"),
    (44, 7, "QUORVANE_EVENT_ARRIVAL_REMOVAL", "QUORVANE_EVENT_INTERFACE_ARRIVAL_REMOVAL"),
    (51, 6, "QUORVANE_PIXELFORMAT_NAMESPACE_UNKNOWN", "QUORVANE_PIXELFORMAT_NAMESPACE_CUSTOM_ID"),
    (57, 11, "DEFAULT", "WEIGHTED_DIRECTIONAL_FILTER"),
    (68, 11, "FROM_FILE_EXT", "IMAGE_FILE_FORMAT_FORCE_32BITS"),
    (79, 14, "IMAGE_UNKNOWN_ERROR", "IMAGE_NO_SYSTEM_RESOURCES"),
    (93, 8, "TIFFOption_NONE", "TIFFOption_JPEG"),
    (101, 8, "GREY", "NUM_STATISTICS_CHANNELS"),
    (109, 10, "LOG_LEVEL_OFF", "LOG_LEVEL_NOTSET"),
    (119, 13, "PAYLOAD_TYPE_UNKNOWN", "PAYLOAD_TYPE_EXTENDED_CHUNK"),
    (132, 5, "ACTION_COMMAND_STATUS_OK", "ACTION_COMMAND_STATUS_ERROR"),
    (137, 13, "IntType_UINT8", "IntType_UNKNOWN"),
    (150, 2, "BUFFER_OWNERSHIP_SYSTEM", "BUFFER_OWNERSHIP_USER"),
    (152, 237, "LUTSelector_LUT1", "NUM_USERSETDEFAULT"),
    (389, 558, "SerialPortBaudRate_Baud300", "NUM_COUNTERRESETACTIVATION"),
    (947, 490, "DeviceType_Transmitter", "NUM_ENCODERRESETACTIVATION"),
    (1437, 380, "SoftwareSignalSelector_SoftwareSignal0", "NUM_CXPPOCXPSTATUS"),
    (1817, 84, "Signed", "_Undefined"),
    (1901, 7, "USE_TEMP_CACHE_FILE", "__TODO__"),
    (1908, 72, "StreamType_GigEVision", "NUMTLTYPE"),
    (1980, 3, "INFERENCE_BOX_TYPE_RECTANGLE", "INFERENCE_BOX_TYPE_ROTATED_RECTANGLE"),
    (1983, 4, "ZELK_QUORVANE_VERSION_MAJOR", "ZELK_QUORVANE_VERSION_BUILD"),
]

# The functions whose docstring is the bare signature line, with its text.
BARE_FORM = {f"new_{c}": f"new_{c}() -> {c}" for c in (
    "LibraryVersion", "ActionCommandResult", "Version_t", "ESignClass", "EEndianessClass", "ERepresentationClass",
    "EVisibilityClass", "EAccessModeClass", "ECachingModeClass", "ENameSpaceClass", "EYesNoClass",
    "EStandardNameSpaceClass", "ESlopeClass", "EDisplayNotationClass", "EInputDirectionClass",
    "EGenApiSchemaVersionClass", "InferenceBoxRect", "InferenceBoxCircle", "InferenceBoxRotatedRect",
    "InferenceBoundingBox")}
BARE_FORM.update({
    "gcstring__npos": "gcstring__npos() -> size_t",
    "NodeMap_ClearXMLCache": "NodeMap_ClearXMLCache() -> bool",
    "IImage_GetDefaultColorProcessing": "IImage_GetDefaultColorProcessing() -> Quorvane::ColorProcessingAlgorithm",
    "Image_GetDefaultColorProcessing": "Image_GetDefaultColorProcessing() -> Quorvane::ColorProcessingAlgorithm",
    "System_GetInstance": "System_GetInstance() -> SystemPtr",
    "GetErrorMessage": "GetErrorMessage() -> char const *",
})


def table_constants():
    """[(name, value)] of the committed table, in registration order."""
    return [ev[1:] for ev in tabledata.load_constants() if ev[0] == "const"]


@pytest.fixture(scope="module")
def rows(pq):
    return method_rows(pq)


# ---------------------------------------------------------------- constants

def test_constants_groups(pq):
    table = table_constants()
    names = [n for n in vars(pq) if n in dict(table)]
    assert names == [n for n, _ in table]                   # the module's order is the table's
    assert sum(count for _, count, _, _ in GROUPS) == len(table)
    for first, count, first_name, last_name in GROUPS:
        assert (names[first - 1], names[first + count - 2]) == (first_name, last_name), first
    for name, value in table:
        got = getattr(pq, name)
        assert type(got) is type(value) and got == value, name
        if type(got) is int:
            assert -2**31 <= got < 2**31, name


def test_constants_total(pq):
    table = table_constants()
    assert len(table) == CONSTANTS
    assert sum(type(v) is int for _, v in table) == INT_CONSTANTS
    assert sum(type(v) is str for _, v in table) == STR_CONSTANTS
    assert len({n for n, _ in table}) == CONSTANTS


def test_namespace(pq, rows):
    """Besides the interpreter's own attributes: the functions, the constants,
    cvar and QuorvaneException, and nothing else."""
    constants = {n for n, _ in table_constants()}
    rest = set(vars(pq)) - set(rows) - constants
    assert {n for n in rest if not (n.startswith("__") and n.endswith("__"))} == {"cvar", "QuorvaneException"}
    assert type(pq.cvar).__name__ == "swigvarlink"
    assert str(pq.cvar) == "(gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE)"
    assert pq.QuorvaneException.__bases__ == (Exception,)
    assert pq.QuorvaneException.__module__ == "_PyQuor"
    assert not set(rows) & constants
    assert len(set(rows)) == len(rows)


def test_method_table_total(pq, rows):
    assert (len(rows), sum(r.endswith("_swigregister") for r in rows),
            sum(getattr(pq, r).__doc__ is not None for r in rows),
            sum(r in BARE_FORM for r in rows)) == (FUNCTIONS, REGISTRATIONS, DOCUMENTED, BARE)


# ---------------------------------------------------------------- registration

def test_one_registration_per_proxy_class(pq, rows):
    records = {r.proxy: r for r in tabledata.load_types() if r.proxy}
    registered = [r[:-len("_swigregister")] for r in rows if r.endswith("_swigregister")]
    assert len(set(registered)) == len(registered)
    assert sorted(set(registered) - set(records)) == []      # each names a proxy class of the type table
    # A class whose constructor, destructor or methods are in the table has its registration.
    for cls in records:
        own = [r for r in rows if r in ("new_" + cls, "delete_" + cls) or r.startswith(cls + "_")
               and not any(r.startswith(other + "_") for other in records if len(other) > len(cls)
                           and other.startswith(cls + "_"))]
        assert not own or cls in registered, (cls, own[:3])
    for name in registered:
        f = getattr(pq, name + "_swigregister")
        assert f.__doc__ is None
        for args in ((), (object, object)):
            with pytest.raises(TypeError):
                f(*args)


def test_registration_functions_register(pq, rows):
    """In a fresh interpreter every registration function takes a class,
    returns None, and results of its type come back as its instances."""
    names = [r for r in rows if r.endswith("_swigregister")]
    code = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {BUILD!r})
        import _PyQuor as pq
        out = set()
        for name in {names!r}:
            cls = type(name[:-13], (), {{}})
            out.add(repr(getattr(pq, name)(cls)))
        print(sorted(out))
        print(type(pq.System_GetInstance()).__name__, type(pq.new_gcstring("x")).__name__)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    out = [line for line in r.stdout.splitlines() if not line.startswith("swig/python detected a memory leak")]
    # a constructor's result (flag 3) stays a bare holder for the proxy to take
    assert out == ["['None']", "SystemPtr SwigPyObject"]


# ---------------------------------------------------------------- docstrings

SIG = re.compile(r"^([A-Za-z_]\w*)\(((?:[A-Za-z_]\w*(?:=(?:True|False|None|0|-1))?)"
                 r"(?:, [A-Za-z_]\w*(?:=(?:True|False|None|0|-1))?)*)?\)(?: -> (\S.*))?$")
PARAM = re.compile(r"^[A-Za-z_]\w*: \S.*$")


def blocks(doc):
    """The signature blocks of a block-form docstring, [(name, parameters,
    declared types, result or None)], and the text after them; ValueError names
    the first departure from the layout."""
    if not doc.startswith("\n"):
        raise ValueError("a block-form docstring starts with a line break")
    lines = doc[1:].split("\n")
    out = []
    i = 0
    while i < len(lines):
        m = SIG.match(lines[i])
        if not m:
            break
        params = [p.split("=")[0] for p in m.group(2).split(", ")] if m.group(2) else []
        i += 1
        types = []
        if params:
            if lines[i:i + 3] != ["", "Parameters", "-" * 10]:
                raise ValueError("no parameter section after %r" % m.group(0))
            i += 3
            while i < len(lines) and PARAM.match(lines[i]):
                types.append(lines[i].partition(": ")[2])
                i += 1
            if len(types) != len(params):
                raise ValueError("%d parameter lines for %r" % (len(types), m.group(0)))
            if i >= len(lines) or lines[i] != "":
                raise ValueError("the parameter section of %r is not closed by an empty line" % m.group(0))
            i += 1
        out.append((m.group(1), params, types, m.group(3)))
    if not out:
        raise ValueError("no signature line")
    return out, "\n".join(lines[i:])


def layout_faults(name, doc):
    """What departs from the module-wide layout and the rules of the function's family."""
    if name in BARE_FORM:
        return [] if doc == BARE_FORM[name] else [f"bare form {doc!r}"]
    if doc is None:
        return [] if name.endswith("_swigregister") or name.startswith("disown_") or \
            name == "SWIG_PyInstanceMethod_New" else ["no docstring"]
    if name.endswith("_swigregister") or name.startswith("disown_"):
        return ["a docstring"]
    try:
        found, rest = blocks(doc)
    except ValueError as e:
        return [str(e)]
    faults = []
    last_name, params, types, result = found[-1]
    if last_name != name:
        faults.append(f"the last block names {last_name}")
    if rest.strip() and SIG.match(rest.strip().split("\n")[0]) and rest.strip().split("\n")[0].startswith(name + "("):
        faults.append("a signature after the SDK text")
    if name.endswith("_get") and not (params == ["self"] and result):
        faults.append("a getter is (self) -> type")
    if name.endswith("_set") and not (len(params) == 2 and params[0] == "self" and result is None):
        faults.append("a setter is (self, value) without result")
    if name.startswith("delete_") and not (params == ["self"] and result is None and types[0].endswith("*")):
        faults.append("a destructor is (self) with self's pointer type")
    if name.startswith("new_") and result != name[4:]:
        faults.append("a constructor returns its class")
    if params[:1] == ["self"] and not name.startswith("new_") and not types[0].endswith("*"):
        faults.append("self is a pointer")
    return faults


def test_docstring_layout(pq, rows):
    faults = {name: f for name in rows if (f := layout_faults(name, getattr(pq, name).__doc__))}
    assert faults == {}


@pytest.mark.parametrize("doc,fault", [
    ("\nf(a)\nParameters\n----------\na: int\n\n", "no parameter section after 'f(a)'"),
    ("\nf(a, b)\n\nParameters\n----------\na: int\n\n", "1 parameter lines for 'f(a, b)'"),
    ("\nf(a)\n\nParameters\n----------\na: int\nSDK text", "the parameter section of 'f(a)' is not closed"),
    ("f(a)\n", "a block-form docstring starts with a line break"),
    ("\nf(a=2)\n\nParameters\n----------\na: int\n\n", "no signature line"),
    ("\ng(self)\n\nParameters\n----------\nself: X *\n\n", "the last block names g"),
    ("\nf_get(self)\n\nParameters\n----------\nself: X *\n\n", "a getter is (self) -> type"),
])
def test_layout_check_finds_faults(doc, fault):
    name = "f_get" if "f_get" in doc else "f"
    assert any(f.startswith(fault) for f in layout_faults(name, doc)), layout_faults(name, doc)
