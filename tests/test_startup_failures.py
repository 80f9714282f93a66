"""A start-up that fails: the import fails with the error of the step that
failed (NumPy's C interface, a constant that cannot be stored), the module it
made is released, and the next import starts up cleanly."""
import os
import subprocess
import sys

import pytest

from helpers import BUILD, fake_numpy, run_python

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
# makes about 15,000 allocations; one failing early in the type table is
# ignored and the import completes).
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
