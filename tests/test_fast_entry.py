"""Rows entered as fast calls (the arguments as a vector, no tuple built) look
to Python exactly as functions taking a positional tuple: the same errors for
keywords and counts, an empty **{} accepted, the same attributes, docstrings,
reduction and profile events. Each row is compared with its positional-tuple
twin (tm.tuple_twin: the same name, docstring and module, entered with
METH_VARARGS, its body the fast row's)."""
import bisect
import inspect
import pickle
import re
import subprocess
import sys

import pytest

from helpers import method_table, run_python

METH_VARARGS, METH_KEYWORDS, METH_O, METH_FASTCALL = 0x1, 0x2, 0x8, 0x80
FAST = METH_FASTCALL | METH_KEYWORDS


def test_every_row_enters_as_a_fast_call_but_the_first(pq, tm):
    rows = method_table(pq)
    assert rows[0][0] == "SWIG_PyInstanceMethod_New" and tm.entry_flags(rows[0][1]) == METH_O
    flags = {tm.entry_flags(f) for _, f in rows[1:]}
    assert flags == {FAST}
    assert tm.entry_flags(tm.floor_call_tuple) == METH_VARARGS


def outcome(f, args, kwargs):
    try:
        r = f(*args, **kwargs)
    except Exception as e:  # noqa: BLE001 - the exception is what is compared
        return type(e).__name__, str(e)
    if type(r).__name__ == "SwigPyObject" or hasattr(r, "this"):
        r.disown() if hasattr(r, "disown") else r.this.disown()
        return "object", type(r).__name__
    return "value", r


def profiled(f, args, kwargs):
    events = []

    def note(frame, event, arg):
        if event.startswith("c_"):
            events.append((event, getattr(arg, "__name__", None), getattr(arg, "__self__", None) is not None))

    sys.setprofile(note)
    try:
        outcome(f, args, kwargs)
    finally:
        sys.setprofile(None)
    return [e for e in events if e[1] != "setprofile"]


def attributes(f):
    def safe(get):
        try:
            return get()
        except Exception as e:  # noqa: BLE001
            return type(e).__name__, str(e)

    return dict(name=f.__name__, qualname=f.__qualname__, doc=f.__doc__, sig=f.__text_signature__,
                module=f.__module__, self=f.__self__, repr=repr(f), reduce=f.__reduce__(),
                reduce_ex=f.__reduce_ex__(2), signature=safe(lambda: str(inspect.signature(f))))


@pytest.fixture(scope="module")
def twins(pq, tm):
    """(fast row, twin) for rows of every kind: one overload, several, unchecked
    by count (defaults), a registration, a hand-written row, a delete, a text
    argument, and a row of the main module."""
    names = [(tm, "TestBase_Value"), (tm, "TestBase_pick"), (tm, "TestBase_swigregister"), (tm, "holder_at"),
             (tm, "delete_TestBase"), (tm, "echo_int"), (pq, "INodeMap_GetNode"), (pq, "ISystem_IsInUse"),
             (pq, "EventHandler_GetEventPayloadData"), (pq, "Camera_swigregister"), (pq, "new_gcstring"),
             (pq, "gcstring_size")]
    return [(getattr(m, n), tm.tuple_twin(getattr(m, n))) for m, n in names]


def calls(h):
    # (positional arguments, keyword arguments)
    return [((), {}), ((h,), {}), ((h, 5), {}), ((h, True), {}), ((h, "x"), {}), ((5,), {}), (("text",), {}),
            ((None,), {}), ((h,) * 9, {}), ((h,) * 20, {}), ((), {"x": 1}), ((h,), {"self": h}), ((h,), {}),
            ((h, 5), {"z": 1, "y": 2}), ((0x10, "TestBase *"), {}), ((1, 2, 3, 4), {})]


def test_calls_behave_as_through_a_positional_tuple(tm, twins):
    h = tm.new_TestBase()
    try:
        for fast, twin in twins:
            for args, kwargs in calls(h):
                acts = fast.__name__.startswith("delete_") or fast.__name__.endswith("_swigregister")
                if acts and len(args) == 1 and not kwargs:
                    continue  # would destroy the holder or register a class
                got, want = outcome(fast, args, kwargs), outcome(twin, args, kwargs)
                assert got == want, (fast.__name__, args, kwargs)
    finally:
        h.disown()


def test_keyword_and_count_texts(tm):
    h = tm.new_TestBase()
    try:
        with pytest.raises(TypeError) as e:
            tm.TestBase_Value(h, x=1)
        assert str(e.value) == "TestBase_Value() takes no keyword arguments"
        assert tm.TestBase_Value(h, **{}) == tm.TestBase_Value(*(h,), **{})
        with pytest.raises(TypeError) as e:
            tm.TestBase_Value()
        assert str(e.value) == "TestBase_Value expected 1 argument, got 0"
        with pytest.raises(TypeError) as e:
            tm.TestBase_swigregister(x=1)
        assert str(e.value) == "TestBase_swigregister() takes no keyword arguments"
        with pytest.raises(TypeError) as e:
            tm.TestBase_swigregister()
        assert str(e.value) == "swigregister expected 1 argument, got 0"
        with pytest.raises(TypeError) as e:
            tm.holder_at(1)
        assert str(e.value) == "holder_at expected at least 2 arguments, got 1"
    finally:
        h.disown()


def test_attributes_are_those_of_a_positional_tuple_function(twins):
    for fast, twin in twins:
        assert attributes(fast) == attributes(twin), fast.__name__
        assert pickle.loads(pickle.dumps(fast)) is fast  # pickled by name (the twin is not its module's)


def test_profile_events_are_those_of_a_positional_tuple_function(tm, twins):
    h = tm.new_TestBase()
    try:
        for fast, twin in twins[:2]:
            for args, kwargs in [((h,), {}), ((h, 5), {}), ((), {"x": 1}), ((), {})]:
                got, want = profiled(fast, args, kwargs), profiled(twin, args, kwargs)
                assert got == want and got, (fast.__name__, args, kwargs)
        # Calls through *args and **{} and as a method of a class (the proxies' way).
        value, twin = twins[0]

        class P:
            pass
        P.v, P.t = tm.SWIG_PyInstanceMethod_New(value), tm.SWIG_PyInstanceMethod_New(twin)
        p = P()
        p.this = h
        assert profiled(lambda: p.v(), (), {}) == profiled(lambda: p.t(), (), {})
        assert p.v() == p.t() == tm.TestBase_Value(h)
    finally:
        h.disown()


def test_destroy_functions_by_their_calling_convention():
    # A class's destroy function is called through the call protocol when it
    # takes more than one object (every delete row now), directly when it takes
    # one (METH_O): by this runtime's holders and by the holders of a second
    # module of the runtime, for objects of either module.
    r = run_python("""
        import _PyQuor as pq, _PyQuorTest as tm
        class TestDerived:
            __swig_destroy__ = tm.delete_TestDerived
        tm.TestDerived_swigregister(TestDerived)
        like_main, like_test = pq.new_gcstring(), tm.new_TestOther()
        out = []
        for like in (like_main, like_test, None):
            base = tm.derived_live()
            d = tm.new_TestDerived()
            if like is not None:
                # the same object in an owning holder of that module's holder type
                address = int(d)
                d.disown()
                d = tm.holder_at(address, "TestDerived *", like)
                d.this.acquire()
            out.append(tm.derived_live() - base)
            del d
            out.append(tm.derived_live() - base)
        # A destroy that takes one object is called directly.
        TestDerived.__swig_destroy__ = tm.destroy_one
        tm.TestDerived_swigregister(TestDerived)
        for like in (like_main, like_test):
            base = tm.derived_live()
            d = tm.new_TestDerived()
            address = int(d)
            d.disown()
            d = tm.holder_at(address, "TestDerived *", like)
            d.this.acquire()
            del d
            out.append(tm.derived_live() - base)
        print(out, tm.destroy_one_calls())
        like_test.disown()
        like_main.disown()
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0] == "[1, 0, 1, 0, 1, 0, 0, 0] 2"


def test_entry_points_leave_no_frame_the_unwinding_cannot_pass(pq):
    """The end of a thread inside a call (the interpreter's forced unwinding)
    unwinds through every frame to the thread's start: an entry point either
    hands its call on as a tail call (no frame of its own, as the normal build
    compiles them, without unwind tables) or has unwind tables (a sanitizer
    build keeps their frames). A frame with neither would end the unwinding
    there, skipping every destructor beyond it."""
    path = pq.__file__
    frames = subprocess.run(["readelf", "--debug-dump=frames", path], capture_output=True, text=True,
                            timeout=120).stdout
    # The unwinder reads .eh_frame alone (.debug_frame, from the line tables, is the debugger's).
    frames = "".join(re.findall(r"^Contents of the \.eh_frame section:\n(.*?)(?=^Contents of |\Z)", frames, re.M | re.S))
    covered = [(int(a, 16), int(b, 16)) for a, b in re.findall(r"FDE cie=\w+ pc=(\w+)\.\.(\w+)", frames)]
    covered.sort()
    starts = [a for a, _ in covered]
    code = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], capture_output=True, text=True,
                          timeout=120).stdout
    bare = []
    entries = 0
    for address, name, body in re.findall(r"^([0-9a-f]+) <(_Z\d+_wrap_\w+)>:\n((?:\s+[0-9a-f]+:.*\n)*)", code, re.M):
        entries += 1
        pc = int(address, 16)
        k = bisect.bisect_right(starts, pc) - 1
        if k >= 0 and covered[k][0] <= pc < covered[k][1]:
            continue
        if re.search(r"\scall\s", body) or not re.search(r"\sjmp\s", body):
            bare.append(name)
    assert entries > 6000
    assert bare == [], bare[:10]
