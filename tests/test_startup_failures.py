"""A start-up that fails: the import fails with the error of the step that
failed (NumPy's C interface, the runtime's capsule, a constant that cannot be
stored), the module it made is released, and the next import starts up
cleanly."""
import os
import subprocess
import sys

import pytest

from helpers import BUILD, ROOT, fake_numpy, run_python
from scenarios import LEAK

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402  (the tables' one loader)

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]

# Counts the module objects of _PyQuor still alive once garbage is collected.
ALIVE = """
import gc, sys, types
def alive():
    gc.collect()
    return sum(type(o) is types.ModuleType and o.__name__ == "_PyQuor" for o in gc.get_objects())
"""


def broken_numpy(tmp_path):
    """A NumPy whose core module fails to import with its own ImportError."""
    path = fake_numpy(tmp_path, core=False)
    (tmp_path / "numpy" / "core" / "__init__.py").write_text("")
    (tmp_path / "numpy" / "core" / "multiarray.py").write_text("raise ImportError('multiarray: broken build')\n")
    return path


@pytest.mark.parametrize("make,cause", [
    (lambda p: fake_numpy(p, core=False), "ModuleNotFoundError: No module named 'numpy.core.multiarray'"),
    (broken_numpy, "ImportError: multiarray: broken build"),
    (lambda p: fake_numpy(p, api="'not a capsule'"), "RuntimeError: _ARRAY_API is not PyCapsule object"),
    (lambda p: fake_numpy(p, abi=0x1000008),
     "RuntimeError: module compiled against ABI version 0x1000009 but this version of numpy is 0x1000008"),
    (lambda p: fake_numpy(p, endian=0), "RuntimeError: FATAL: module compiled as unknown endian"),
])
def test_numpy_failure_is_the_cause(tmp_path, make, cause):
    path = make(tmp_path)
    r = run_python(ALIVE + """
try:
    import _PyQuor
except ImportError as e:
    print("raised:", type(e).__name__, e)
    print("cause:", type(e.__cause__).__name__ + ":", e.__cause__)
print("alive after the failure:", alive())
sys.path[:] = [p for p in sys.path if p != %r]
for k in [k for k in sys.modules if k == "numpy" or k.startswith("numpy.")]:
    del sys.modules[k]
import _PyQuor
print("second:", _PyQuor.LOG_LEVEL_OFF, str(_PyQuor.cvar), _PyQuor.QuorvaneException.__name__, alive())
""" % path, env_extra=path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "raised: ImportError numpy.core.multiarray failed to import",
        "cause: " + cause,
        "alive after the failure: 0",
        "second: -1 (gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE) QuorvaneException 1",
    ]
    # Standard error shows the cause, then the import's own error.
    assert cause in r.stderr
    assert r.stderr.index(cause) < r.stderr.index("ImportError: numpy.core.multiarray failed to import")


# The runtime's capsule read fails for want of memory (the runtime module
# replaced by one whose capsule attribute raises MemoryError), with no other
# module of the runtime loaded or with the test module's ring published: the
# import fails with that error and publishes nothing (no second ring), and the
# next import, the runtime module back, publishes or joins the ring and links
# its type table (holders typed by the ring's records, refused where another
# type is wanted).
CAPSULE_FAILURE = """
import sys
if sys.argv[1] == "joining":
    sys.modules["_PyQuor"] = None      # the test module starts up alone: its ring is the only one
    import _PyQuorTest
    del sys.modules["_PyQuor"]
runtime = sys.modules.get("swig_runtime_data4")
capsule = getattr(runtime, "type_pointer_capsule", None)

class Failing:
    def __getattr__(self, name):
        if name == "type_pointer_capsule":
            raise MemoryError
        raise AttributeError(name)

sys.modules["swig_runtime_data4"] = failing = Failing()
try:
    import _PyQuor
    print("first: imported", flush=True)
except MemoryError:
    print("first: MemoryError", flush=True)
print("nothing published:", sys.modules["swig_runtime_data4"] is failing, flush=True)
if runtime:
    sys.modules["swig_runtime_data4"] = runtime
else:
    sys.modules.pop("swig_runtime_data4", None)
import _PyQuor as m
print("capsule:", "kept" if sys.modules["swig_runtime_data4"].type_pointer_capsule is capsule else "new", flush=True)
s = m.new_gcstring("abc")
print("types:", repr(s).split("'")[1], m.gcstring_c_str(s), flush=True)
print("a NodeMap as its interface:", m.INodeMap_GetNumNodes(m.new_NodeMap()), flush=True)
try:
    m.INodeMap_GetNumNodes(s)
except TypeError as e:
    print("refused:", e, flush=True)
"""


@pytest.mark.parametrize("case,capsule,spelling", [
    ("alone", "new", "Quorvane::GenICam::gcstring *"),
    ("joining", "kept", "TestSpelling *"),     # the test module's record, first in the ring
])
def test_capsule_read_failing_for_memory_fails_the_import_and_the_next_links(case, capsule, spelling):
    env = dict(os.environ, PYTHONPATH=BUILD)
    r = subprocess.run([sys.executable, "-c", CAPSULE_FAILURE, case], capture_output=True, text=True, env=env,
                       timeout=60)
    assert (r.returncode, LEAK.sub("", r.stdout).splitlines()) == (0, [
        "first: MemoryError",
        "nothing published: True",
        "capsule: " + capsule,
        f"types: {spelling} abc",
        "a NodeMap as its interface: 0",
        "refused: in method 'INodeMap_GetNumNodes', argument 1 of type 'Quorvane::GenApi::INodeMap const *'",
    ]), r.stderr[-3000:]


# Start-up with one memory allocation made to fail (CPython's _testcapi fault
# injection), the allocations counted from the call into start-up. Each probe
# runs in a child forked from one prepared state (NumPy imported, the library
# loaded), so that the same number names the same allocation in every probe.
# A child reports how start-up ended, whether the exception class was made by
# then, and how many of the module objects it made stay alive once the young
# garbage is collected.
PROBES = """
import ctypes, gc, importlib.util, os, sys, types, weakref, _imp, _testcapi, numpy
module_place = importlib.util.find_spec("_PyQuor")
ctypes.CDLL(module_place.origin, mode=os.RTLD_NOW)
gc.collect()

def probe(n):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        gc.disable()
        _testcapi.set_nomemory(n, n + 1)
        try:
            _imp.create_dynamic(module_place)
            outcome = "imported"
        except BaseException as e:
            outcome = e
        _testcapi.remove_mem_hooks()
        if outcome != "imported":
            outcome = type(outcome).__name__
        late = any(c.__module__ == "_PyQuor" for c in Exception.__subclasses__())
        made = [weakref.ref(o) for o in gc.get_objects(0) if type(o) is types.ModuleType and o.__name__ == "_PyQuor"]
        gc.collect(0)
        os.write(w, f"{outcome} {late} {sum(m() is not None for m in made)}".encode())
        os._exit(0)
    os.close(w)
    with os.fdopen(r) as f:
        report = f.read().split()
    os.waitpid(pid, 0)
    return report[0], report[1] == "True", int(report[2])

# A failure after the exception class was made, found by a coarse scan (start-up
# makes about 15,000 allocations; a few failing while the import system looks
# for another module's type table are absorbed there, and the import completes).
first = next((n for n in range(0, 60000, 500) if probe(n)[:2] == ("MemoryError", True)), None)
print("found:", first is not None)
# There start-up stores the constants: each failure must fail the import (a
# constant not stored is not a module without it) and leave no module alive.
print("outcomes:", sorted({probe(n) for n in range(first or 0, (first or 0) + 10)}))
m = _imp.create_dynamic(module_place)
print("clean:", m.LOG_LEVEL_OFF, m.ZELK_QUORVANE_VERSION_BUILD, m.PLATFORM_NAME, str(m.cvar),
      m.QuorvaneException.__name__)
"""


def test_constant_that_cannot_be_stored_fails_the_import():
    env = dict(os.environ, PYTHONPATH=BUILD, OPENBLAS_NUM_THREADS="1")
    r = subprocess.run([sys.executable, "-c", PROBES], capture_output=True, text=True, env=env, timeout=240)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "found: True",
        "outcomes: [('MemoryError', True, 0)]",
        "clean: -1 147 Linux32_i86 (gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE) QuorvaneException",
    ]


# Every step of start-up with one allocation made to fail, start-up entered
# directly (PyInit__PyQuor through ctypes, the interpreter's lock held), so the
# allocations counted are start-up's own and none of the import system's after
# it. The steps are found with every allocation from n on made to fail (what
# the failed start-up left tells how far it got: the type table published, the
# type of `cvar` readied, the exception class made, the whole import) and then
# probed one allocation at a time: around each step's start and through the
# end (`gcstring_npos`, the constants after it, the exit hook); the long loops
# (the method table's rows, the constants) one allocation in many. A probe must end
# in a module whole as a clean start-up makes it, or in MemoryError (the NumPy
# step's ImportError caused by it) with none of its module objects alive; and a
# start-up after it, with memory, must make a whole module.
STEP_PROBES = r"""
import atexit, ctypes, gc, importlib.util, os, signal, sys, types, zlib, _testcapi, numpy
init = ctypes.PyDLL(importlib.util.find_spec("_PyQuor").origin, mode=os.RTLD_NOW).PyInit__PyQuor
init.restype = ctypes.py_object
gc.collect()


# What a module is made of: its names in order, cvar's variables, the exception
# class, the published type table and the exit hook.
def whole(m):
    return (zlib.crc32(" ".join(vars(m)).encode()), str(m.cvar), m.cvar.gcstring_npos, m.cvar.EVENT_TIMEOUT_NONE,
            m.QuorvaneException.__name__,
            type(getattr(sys.modules.get("swig_runtime_data4"), "type_pointer_capsule", None)).__name__,
            atexit._ncallbacks())


def child(n, stop):
    # A start-up that hangs ends the child (an empty report). With every
    # allocation failing (stop 0), the import system's own code may loop for
    # ever while start-up looks for another module's type table: such a child
    # gives up soon, and reports only how far start-up got.
    signal.alarm(120 if stop else 5)
    gc.disable()
    m = error = None
    _testcapi.set_nomemory(n, stop)
    try:
        m = init()
    except BaseException as e:
        error = e
    _testcapi.remove_mem_hooks()
    outcome = "imported" if m is not None else type(error).__name__ + (
        f"<{type(error.__cause__).__name__}" if error.__cause__ else "")
    error = None
    reached = ("swig_runtime_data4" in sys.modules, any(c.__name__ == "swigvarlink" for c in object.__subclasses__()),
               any(c.__module__ == "_PyQuor" for c in Exception.__subclasses__()), m is not None)
    if not stop:
        return outcome, None, None, None, reached
    first = whole(m) if m is not None else None
    m = None
    gc.collect()
    alive = sum(type(o) is types.ModuleType and o.__name__ == "_PyQuor" for o in gc.get_objects())
    try:
        again = whole(init())
    except BaseException as e:
        again = repr(e)
    return outcome, alive, first, again, reached


# {n: report} of children forked from this prepared state, three at a time; a
# child that crashed or hung reports None.
def probes(ns, stop=None):
    ns, running, out = sorted(set(ns), reverse=True), {}, {}
    while ns or running:
        while ns and len(running) < 3:
            n = ns.pop()
            r, w = os.pipe()
            pid = os.fork()
            if pid == 0:
                try:
                    os.write(w, repr(child(n, n + 1 if stop is None else stop)).encode())
                finally:
                    os._exit(0)
            os.close(w)
            running[pid] = (n, os.fdopen(r))
        pid, _ = os.wait()
        n, f = running.pop(pid)
        text = f.read()
        f.close()
        out[n] = eval(text) if text else None
    return out


# The first n from which failing every allocation still lets start-up reach
# step k (see `reached`; a child that gave up reached none): a search that
# splits the range in four, its three probes side by side.
def first_reaching(k, lo, hi):
    while lo < hi:
        points = sorted({lo + (hi - lo) * j // 4 for j in (1, 2, 3)})
        reports = probes(points, stop=0)
        for p in points:
            if reports[p] and reports[p][4][k]:
                hi = p
                break
            lo = p + 1
    return lo


clean = probes([10**9])[10**9][2]
end = first_reaching(3, 1000, 10**6)
ring = first_reaching(0, 1000, end)
cvar_type = first_reaching(1, ring, end)
exception = first_reaching(2, cvar_type, end)
print("steps in order:", 1000 < ring <= cvar_type < exception < end)
tail = int(sys.argv[1])   # at least the allocations from gcstring_npos on
where = {n: "rows" for n in range(1000, ring, 1000)}
where.update({n: "first constants" for n in range(cvar_type, exception, 20)})
where.update({n: "constants" for n in range(exception, end - tail, 150)})
where.update({n: "type table, NumPy, cvar" for n in range(ring - 10, cvar_type + 20)})
where.update({n: "exception class" for n in range(exception - 20, exception + 10)})
where.update({n: "last constants, npos, exit hook" for n in range(end - tail, end + 2)})
reports = probes(where)
good = {"MemoryError", "ImportError<MemoryError"}
wrong = [(n, where[n], r and r[:4]) for n, r in sorted(reports.items())
         if r is None or r[1] != 0 or r[3] != clean or (r[2] != clean if r[0] == "imported" else r[0] not in good)]
print("probes:", len(reports) > 250)
print("wrong:", wrong[:5])
# each step failed somewhere, as a failure of the import
print("failed:", sorted({where[n] for n, r in reports.items() if r and r[0] in good}))
"""


def test_every_step_of_start_up_with_an_allocation_failing():
    # The last probes cover the constants linked after gcstring_npos: two
    # allocations each at the most (value and name), and the exit hook's.
    kinds = [ev[0] for ev in tabledata.load_constants()]
    tail = 2 * (len(kinds) - kinds.index("npos")) + 20
    env = dict(os.environ, PYTHONPATH=BUILD, OPENBLAS_NUM_THREADS="1")
    r = subprocess.run([sys.executable, "-c", STEP_PROBES, str(tail)], capture_output=True, text=True, env=env,
                       timeout=280)
    assert r.returncode == 0, r.stderr[-3000:]
    assert r.stdout.splitlines() == [
        "steps in order: True",
        "probes: True",
        "wrong: []",
        "failed: ['constants', 'exception class', 'first constants', 'last constants, npos, exit hook', 'rows', "
        "'type table, NumPy, cvar']",
    ], r.stdout
