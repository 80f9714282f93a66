"""Importing the module again.

In the same interpreter, an import after the module left sys.modules runs
start-up again (the interpreter keeps no copy of the module's namespace): the
new module has every name of the first, the same exception class and `cvar`,
whose variables are not linked twice, and the exit hook is not registered
again; so does such an import inside an exit function that runs after the
module's exit hook.

In another interpreter of the process the modules of the runtime refuse to
start with ImportError, their state being the first interpreter's: a host
program that finalises the interpreter and initialises a new one
(build/interpreter_again), and a sub-interpreter beside the first (the test
module is left out there: CPython gives a sub-interpreter a copy of the first
one's namespace of a module of size -1 without starting it). The first
interpreter's end of the program stays: frames the SDK still delivers to its
handler, on the camera's acquisition thread and in a burst on an SDK thread
while the second interpreter runs, are not handed to Python."""
import os
import signal
import subprocess
import sys

import pytest

from helpers import BUILD
from scenarios import FATAL, HERE, LEAK, stacks

pytestmark = pytest.mark.own_processes

PATHS = f"import sys\nsys.path[:0] = [{BUILD!r}, {HERE!r}]\n"

# A call through the call loop with NumPy both ways, and one of the test module.
PROBE = """
def probe(m, tm):
    import numpy
    image = m.Image_Create(4, 4, 0, 0, m.PixelFormat_Mono8, numpy.full(16, 9, numpy.uint8))
    return int(m._SWIG_ImgPtr_GetNDArray(image).sum()), tm.echo_int(5)
"""


def run(argv, limit=60):
    """(exit status, standard output without the leak lines, standard error) of
    a program given `limit` seconds; one still running then fails the test with
    its native stacks."""
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        where = stacks(proc.pid)
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        pytest.fail(f"no end after {limit} s: {out[-600:]}\n{err[-1500:]}\n{where[-6000:]}")
    return proc.returncode, LEAK.sub("", out), err


def python(code):
    return [sys.executable, "-c", PATHS + code]


def test_a_second_import_matches_the_first():
    status, out, err = run(python("""
import atexit
import _PyQuor as first
hooks = atexit._ncallbacks()
names = sorted(vars(first))
cvar = str(first.cvar)
del sys.modules["_PyQuor"]
import _PyQuor as second
print(second is not first, sorted(vars(second)) == names, len(names) > 8000)
print(second.QuorvaneException is first.QuorvaneException, second.cvar is first.cvar,
      str(second.cvar) == cvar, atexit._ncallbacks() == hooks)
print(cvar, second.cvar.gcstring_npos == 2**64 - 1)
"""))
    assert status == 0, err
    assert out.splitlines() == ["True True True", "True True True True",
                                "(gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE) True"], out


def test_a_second_import_inside_an_exit_function():
    # Registered before the import, the exit function runs after the module's hook.
    status, out, err = run(python(PROBE + """
import atexit
def again():
    del sys.modules["_PyQuor"]
    import _PyQuor as second, _PyQuorTest
    print("in the exit function:", second is not first, *probe(second, _PyQuorTest))
atexit.register(again)
import _PyQuor as first
"""))
    assert status == 0, err
    assert out.splitlines() == ["in the exit function: True 144 5"], out


BOTH = ("_PyQuor", "_PyQuorTest", "_PyQuor")


def refused(texts, names=BOTH):
    """The ImportError lines of the imports of the modules named, in order."""
    return [f"ImportError: {name} {texts}" for name in names]


IMPORTS = """
def imports(names):
    for name in names:
        try:
            __import__(name)
            print(name, "imported")
        except ImportError as e:
            print(type(e).__name__ + ":", e, flush=True)
"""

FINALISED = ("cannot be initialised again after the interpreter that loaded it was finalised (its state stays "
             "with that interpreter): a new interpreter needs a new process")
RUNNING = ("cannot be initialised in a second interpreter while the interpreter that loaded it runs (its state "
           "belongs to that interpreter): use it there, or in another process")

# The first interpreter works, and leaves a camera acquiring into an image
# handler that tells when it has a frame: both outlive the interpreter (a
# reference nothing gives back), so the SDK goes on delivering to the handler.
# A frame handed to it once an exit function that runs after the module's
# exit hook has begun prints a line (with objects bound while the interpreter
# lived). The camera's serial is left in the environment for the second round.
FIRST = PATHS + PROBE + """
import atexit, ctypes, os, threading
ended = []
atexit.register(ended.append, True)
import _PyQuor as m, _PyQuorTest as tm
from helpers import DeviceClasses
print("first:", *probe(m, tm))
delivered = threading.Event()
class Handler(DeviceClasses(m).ImageEventHandler):
    def OnImageEvent(self, image, ended=ended, write=os.write, delivered=delivered):
        if ended:
            write(1, b"a frame handed to Python after the end\\n")
        delivered.set()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(m.System_GetInstance()), 0)
m._SWIG_CamPtr_Init(cam)
handler = Handler()
m._SWIG_CamPtr_RegisterEventHandler(cam, handler)
m._SWIG_CamPtr_BeginAcquisition(cam)
os.environ["SERIAL"] = m._SWIG_CamPtr_GetUniqueID(cam).rsplit("_", 1)[1]
print("a frame delivered:", delivered.wait(20))
for kept in (cam, handler):
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(kept))
"""

# The second interpreter is refused, and a burst of frames goes to the first
# one's handler on an SDK thread.
SECOND = PATHS + IMPORTS + """
import ctypes, os, time
imports(%r)
burst = ctypes.CDLL(os.path.join(sys.path[0], "lib", "libQuorvane.so.2")).quorvane_sim_image_event_burst
burst.argtypes, burst.restype = [ctypes.c_uint64, ctypes.c_uint64], ctypes.c_int64
print("burst delivered:", burst(int(os.environ["SERIAL"]), 200) >= 0)
time.sleep(0.5)                          # the acquisition goes on delivering
""" % (BOTH,)

SUB_INTERPRETER = PROBE + IMPORTS + """
import _xxsubinterpreters as interpreters
import _PyQuor, _PyQuorTest
other = interpreters.create()
interpreters.run_string(other, %r)
interpreters.destroy(other)
print("first:", *probe(_PyQuor, _PyQuorTest))
""" % (PATHS + IMPORTS + "imports(('_PyQuor', '_PyQuor'))")


@pytest.mark.parametrize("argv,lines", [
    pytest.param([os.path.join(BUILD, "interpreter_again"), FIRST, SECOND],
                 ["first: 144 5", "a frame delivered: True", "round 1: ran 0, finalised 0",
                  *refused(FINALISED), "burst delivered: True", "round 2: ran 0, finalised 0"],
                 id="a new interpreter after the first was finalised"),
    pytest.param(python(SUB_INTERPRETER), [*refused(RUNNING, ("_PyQuor", "_PyQuor")), "first: 144 5"],
                 id="a sub-interpreter beside the first"),
])
def test_another_interpreter_is_refused(argv, lines):
    status, out, err = run(argv)
    assert (status, out.splitlines()) == (0, lines), err
    assert not [mark for mark in FATAL if mark in err], err
