"""Module start-up: constants in their order, cvar, the exception class, the
NumPy import and its failures, and joining another module's runtime ring."""
import os
import sys
import textwrap

import pytest

from helpers import ROOT, fake_numpy, method_rows, run_python

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402  (the tables' one loader)

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]


def expected_constants():
    """The constant table, expanded: [(name, value)] in registration order, with
    ("@exception", None) where the exception class is made."""
    out = []
    for ev in tabledata.load_constants():
        if ev[0] == "const":
            out.append(ev[1:])
        elif ev[0] == "exception":
            out.append(("@exception", None))
    return out


def test_constants_in_order(pq):
    table = expected_constants()
    names = [n for n, _ in table if n != "@exception"]
    assert len(names) == 1986 and len(set(names)) == 1986
    module_names = [k for k in vars(pq) if k in set(names) or k in ("cvar", "QuorvaneException")]
    expected_order = ["cvar"] + [("QuorvaneException" if n == "@exception" else n) for n, _ in table]
    assert module_names == expected_order
    ints = strs = 0
    for name, value in table:
        if name == "@exception":
            continue
        got = getattr(pq, name)
        assert type(got) is type(value) and got == value, name
        if isinstance(value, str):
            strs += 1
        else:
            ints += 1
    assert (ints, strs) == (1980, 6)


@pytest.mark.parametrize("name,value", [
    ("LOG_LEVEL_OFF", -1), ("IMAGE_FILE_FORMAT_FORCE_32BITS", 2147483647), ("PLATFORM_NAME", "Linux32_i86"),
    ("__LINE_STR__", "242"), ("ZELK_QUORVANE_VERSION_BUILD", 147), ("QUORVANE_ERR_CUSTOM_ID", -10000),
    ("GENICAM_ERR_LOGICAL", -2005), ("ACTION_COMMAND_STATUS_ERROR", 36863), ("USE_TEMP_CACHE_FILE", 1),
    ("__WARN__", "../../include/QuorGenApi/GCUtilities(247) : WARNING : "),
])
def test_some_constants(pq, name, value):
    assert getattr(pq, name) == value


def test_cvar(pq):
    cv = pq.cvar
    assert cv.EVENT_TIMEOUT_NONE == 0
    assert cv.EVENT_TIMEOUT_INFINITE == 2**64 - 1
    assert cv.gcstring_npos == 2**64 - 1
    assert repr(cv) == "<Swig global variables>"
    assert str(cv) == "(gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE)"
    for name in ("EVENT_TIMEOUT_NONE", "EVENT_TIMEOUT_INFINITE", "gcstring_npos"):
        with pytest.raises(AttributeError) as info:
            setattr(cv, name, 5)
        assert str(info.value) == f"Variable {name} is read-only."
        with pytest.raises(AttributeError, match="is read-only"):
            delattr(cv, name)
    assert cv.EVENT_TIMEOUT_NONE == 0
    for name in ("foo", "__doc__"):
        with pytest.raises(AttributeError) as info:
            getattr(cv, name)
        assert str(info.value) == f"Unknown C global variable '{name}'"
    with pytest.raises(AttributeError, match="Unknown C global variable 'foo'"):
        cv.foo = 1


def test_exception_class_and_module_basics(pq):
    r = run_python("""
        import _PyQuor as m
        E = m.QuorvaneException
        print(issubclass(E, Exception), E.__module__, E.__name__)
        print(repr(E.__doc__))
        print(repr(E.errorcode), repr(E.message), repr(E.fullmessage))
        print(m.__doc__)
        print(type(m.SWIG_PyInstanceMethod_New(len)).__name__, m.SWIG_PyInstanceMethod_New.__doc__)
        try:
            m.SWIG_PyInstanceMethod_New(len, len)
        except TypeError:
            print("TypeError")
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "True _PyQuor QuorvaneException",
        "'Exception class for the PyQuor module. This class has these attributes: message, errorcode, fullmessage'",
        "0 '' ''",
        "None",
        "instancemethod None",
        "TypeError",
    ]


# Walks the runtime ring from the capsule with ctypes: the number of modules in
# it, the first module's record count and the length of the IBase cast list.
RING_PROBE = textwrap.indent("""\
import ctypes
P = ctypes.POINTER(ctypes.c_void_p)
get = ctypes.pythonapi.PyCapsule_GetPointer
get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
head = get(sys.modules["swig_runtime_data4"].type_pointer_capsule, b"swig_runtime_data4.type_pointer_capsule")
mods, m = 1, ctypes.cast(head, P)
while m[2] != head:
    mods, m = mods + 1, ctypes.cast(m[2], P)
size = ctypes.cast(head, P)[1]
recs = ctypes.cast(ctypes.cast(head, P)[0], P)
ibase = [ctypes.cast(recs[i], P) for i in range(size)
         if ctypes.string_at(ctypes.cast(recs[i], P)[0]) == b"_p_Quorvane__GenApi__IBase"][0]
n, c = 0, ctypes.cast(ibase[3], P)
while c:
    n, c = n + 1, ctypes.cast(c[2], P)
print("ring:", mods, size, n)
""", " " * 8)


@pytest.mark.parametrize("kwargs,printed", [
    (dict(core=False), "ImportError: numpy.core.multiarray failed to import"),
    (dict(api="'not a capsule'"), "RuntimeError: _ARRAY_API is not PyCapsule object"),
    (dict(abi=0x1000008), "RuntimeError: module compiled against ABI version 0x1000009 but this version of numpy is 0x1000008"),
    (dict(feature=11), "RuntimeError: module compiled against API version 0xc but this version of numpy is 0xb"),
    (dict(endian=0), "RuntimeError: FATAL: module compiled as unknown endian"),
    (dict(endian=2), "RuntimeError: FATAL: module compiled as little endian, but detected different endianness at runtime"),
])
def test_numpy_import_failures(tmp_path, kwargs, printed):
    path = fake_numpy(tmp_path, **kwargs)
    r = run_python("""
        import sys
        try:
            import _PyQuor
        except ImportError as e:
            print("raised:", e)
        fake = [p for p in sys.path if p.endswith(%r)]
        for p in fake:
            sys.path.remove(p)
        for k in [k for k in sys.modules if k == "numpy" or k.startswith("numpy.")]:
            del sys.modules[k]
        import _PyQuor                        # a suitable NumPy now: the second start-up succeeds
        print("second:", _PyQuor.LOG_LEVEL_OFF, type(_PyQuor.cvar).__name__)
%s
    """ % (os.path.basename(path), RING_PROBE), env_extra=path)
    assert r.returncode == 0, r.stderr
    assert printed in r.stderr
    assert "raised: numpy.core.multiarray failed to import" in r.stdout
    assert "second: -1 swigvarlink" in r.stdout
    assert "ring: 1 371 222" in r.stdout      # linked and built once


def test_missing_attribute_and_newer_feature_version(tmp_path):
    path = fake_numpy(tmp_path, api="None")
    r = run_python("import numpy.core.multiarray as m; del m._ARRAY_API\nimport _PyQuor", env_extra=path)
    assert "AttributeError: _ARRAY_API not found" in r.stderr
    path2 = fake_numpy(tmp_path / "v13", feature=13)
    r = run_python("import _PyQuor; print('ok')", env_extra=path2)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_second_module_joins_the_ring():
    r = run_python("""
        import sys
        import _PyQuor, _PyQuorTest
        caps = sys.modules["swig_runtime_data4"].type_pointer_capsule
        print(type(caps).__name__)
        # The test module's record of the SDK string is the main module's: its holders print the main spelling.
        g = _PyQuorTest.new_gcstring("x")
        g.disown()
        print(repr(g).split("'")[1])
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["PyCapsule", "Quorvane::GenICam::gcstring *"]


def test_runtime_alone_keeps_its_own_records():
    # Loaded first, the test module makes the capsule; the main module then joins its ring.
    r = run_python("""
        import _PyQuorTest, _PyQuor
        g = _PyQuorTest.new_gcstring("x")
        g.disown()
        print(repr(g).split("'")[1])
        print(_PyQuor.LOG_LEVEL_OFF)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["TestSpelling *", "-1"]


def test_capsule_survives_being_dropped(tm):
    r = run_python("""
        import sys, gc
        import _PyQuor, _PyQuorTest
        del sys.modules["swig_runtime_data4"].type_pointer_capsule
        gc.collect()
        o = _PyQuorTest.new_TestOther()
        o.disown()
        print(_PyQuorTest.echo_int(5), repr(o).split("'")[1])
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split()[0] == "5"


def test_method_table_shape(pq):
    funcs = method_rows(pq)
    assert funcs[0] == "SWIG_PyInstanceMethod_New" and funcs[-1] == "GetErrorMessage"
    assert pq.System_GetInstance.__doc__ == "System_GetInstance() -> SystemPtr"
    undocumented = {n for n in funcs if getattr(pq, n).__doc__ is None}
    assert undocumented == {n for n in funcs if n.endswith("_swigregister") or n.startswith("disown_")
                            or n == "SWIG_PyInstanceMethod_New"}
    for f in (pq.ISystem_IsInUse, pq.Camera_swigregister, pq.SWIG_PyInstanceMethod_New):
        with pytest.raises(TypeError, match="takes no keyword arguments"):
            f(x=1)
    names = {n for n, _ in expected_constants() if n != "@exception"}
    rest = [k for k in vars(pq) if k not in funcs and k not in names and k not in ("cvar", "QuorvaneException")]
    assert all(k.startswith("__") and k.endswith("__") for k in rest), rest


def test_base_class_data_does_not_flow_to_derived_records():
    r = run_python("""
        import _PyQuor, _PyQuorTest as tm
        tm.TestBase_swigregister(type("TestBase", (), {}))
        print(type(tm.borrow_derived()).__name__)
        tm.TestDerived_swigregister(type("TestDerived", (), {}))
        print(type(tm.borrow_derived()).__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["SwigPyObject", "TestDerived"]
