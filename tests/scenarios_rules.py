"""The rules of the end of the program, each pinned by an exit program: whom
the exit hook's refusal spares and whom it refuses, a callback held before
its admission while the program ends, and what the SDK's caller gets from a
director method with a result that the end refuses.

As in tests/scenarios_ending.py, an exit function registered before the
module's import (BEFORE) runs after the exit hooks of both modules (the test
module's runtime has its own), while the interpreter is still whole; the
programs print what they saw there, and each run must end with status 0, no
fatal error and no "terminate called". The unwind check is on."""
import re

from scenarios import Scenario
from scenarios_ending import BEFORE, REFUSAL

PRELUDE = f"REFUSAL = {REFUSAL!r}\n" + """
import numpy
os.environ["PYQUOR_BUILD"] = {build!r}   # the helpers' SDK hooks are the build's under test
import _PyQuorTest as tm
from helpers import DeviceClasses, director_class
dev = DeviceClasses(m)
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
TestSink = director_class(tm, "TestSink", ["Take", "Note"])
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)
width = m._SWIG_CamPtr_Width_get(cam)
small = m.Image_Create(16, 16, 0, 0, m.PixelFormat_Mono8, numpy.full(16 * 16, 9, numpy.uint8))
notes = {{}}                # what the threads saw, by name

def outcome(call, *args):
    # How a call ended, as a line.
    try:
        return f"returned {{call(*args)!r}}"
    except Exception as e:
        return f"raised {{type(e).__name__}}: {{e}}"

def after_hook():
    # Runs after the module's exit hook; the programs set their own.
    pass
"""

# ---------------------------------------------------------------------------
# The thread ending the program is not refused: after the exit hook, on that
# thread, a call of a row, a function written by hand that releases the lock
# and an installer of a native callback work, and a write runs its node
# callback there.
ENDING_THREAD = """
class Seen(NodeCallback):
    def CallbackFunction(self, node):
        print("the callback ran on the ending thread:",
              threading.current_thread() is threading.main_thread(), flush=True)

seen = Seen()
m.RegisterNodeCallback(width, seen)

def after_hook():
    print("a row", outcome(m._SWIG_ImgPtr_GetWidth, small), flush=True)
    print("a function written by hand", outcome(m.UpdateFirmwareConsole, ["/no/such/firmware.bin"]), flush=True)
    print("an installer of a native callback", outcome(m.QuorUpdate_SetMsgCallback, 0), flush=True)
    print("a write", outcome(m.IInteger_SetValue, width, 320), flush=True)
"""

# ---------------------------------------------------------------------------
# A callback's grant is the thread's only while the callback runs: a daemon
# thread whose own write ran a node callback on it, returned from it, and
# then calls the module after the exit hook outside any callback is refused.
GRANT_GIVEN_BACK = """
wrote, hook_ran = threading.Event(), threading.Event()

class Seen(NodeCallback):
    def CallbackFunction(self, node):
        notes["callback"] = threading.current_thread().name

seen = Seen()
m.RegisterNodeCallback(width, seen)

def worker():
    m.IInteger_SetValue(width, 320)      # the callback runs on this thread and returns
    wrote.set()
    hook_ran.wait(20)
    notes["after the hook"] = outcome(m._SWIG_ImgPtr_GetWidth, small)

thread = threading.Thread(target=worker, name="worker", daemon=True)
thread.start()
assert wrote.wait(20), "the write did not return"

def after_hook():
    hook_ran.set()
    thread.join(10)
    print("the callback ran on", notes.get("callback"), flush=True)
    print("the worker's call after the exit hook", notes.get("after the hook"), flush=True)
"""

# ---------------------------------------------------------------------------
# A callback held between its first look and its admission (the runtime's
# admission pause) until the program has reached a stage: it is not admitted,
# never runs Python (its method would end the process with status 7), and
# its thread comes back without entering; the exit hooks wait for nothing.
# Held until the interpreter finalises, the admission is asked while the
# interpreter's last collection runs a finaliser that gives the lock up.
HELD_BEFORE_ADMISSION = """
import gc

class Sink(TestSink):
    def Note(self, text):
        os._exit(7)              # Python entered after the end began

class AtFinalisation:
    # Collected in the interpreter's last collection, once it finalises.
    def __init__(self):
        self.cycle = self
    def __del__(self):
        time.sleep(1)
gc.disable()
AtFinalisation()

sink = Sink()
tm.hold_admission(sink, {until})
print("held", flush=True)
ended = time.monotonic()

def after_hook():
    # One write, as the held thread's line is: the two lines do not mix.
    took = time.monotonic() - ended
    os.write(1, f"the exit hooks waited for nothing: {{took < 0.5}} ({{took:.2f}} s)\\n".encode())
"""
HELD_UNTIL = {"the exit hook begins": 0, "the interpreter finalises": 1}

# ---------------------------------------------------------------------------
# A director method with a result that Python cannot be entered for at the
# end (called on a thread of the test module's own, which the end refuses,
# after the exit hooks): the caller gets the SDK's abort error and its text,
# for the test module's director and the device event handler's two methods.
# Before the end the same calls return what Python returned.
RESULT_REFUSED = """
class Sink(TestSink):
    def Take(self, *args):
        return 41
    def Note(self, text):
        pass

class Events(dev.DeviceEventHandler):
    def GetDeviceEventId(self):
        return 7
    def GetDeviceEventName(self):
        return m.new_gcstring("EventFrameStart")

sink, events = Sink(), Events()
CALLS = [("TestSink.Take", sink, 0), ("GetDeviceEventId", events, 1), ("GetDeviceEventName", events, 2)]
for name, handler, which in CALLS:
    print(name, "before the end:", tm.director_result_on_thread(handler, which), flush=True)

def after_hook():
    for name, handler, which in CALLS:
        print(name, "after the exit hook:", tm.director_result_on_thread(handler, which), flush=True)
"""

# The same method admitted before the exit hook, whose Python code meets the
# refusal once the hook's wait for it is over and lets it go on: refused, not
# failed, its caller gets the abort error too.
RESULT_REFUSED_INSIDE = """
inside = threading.Event()

class Refused(TestSink):
    def Take(self, *args):
        inside.set()
        while True:
            tm.echo_int(3)       # refused once the exit hook's wait is over
            time.sleep(0.002)
    def Note(self, text):
        pass

def worker():
    notes["take"] = tm.director_result_on_thread(Refused(), 0)

thread = threading.Thread(target=worker, daemon=True)
thread.start()
assert inside.wait(20), "the method did not start"

def after_hook():
    thread.join(5)
    print("the caller got", notes.get("take"), flush=True)
"""

ABORT = "-1012: Python is shutting down; the handler cannot be called."


def exactly(*lines):
    """A regular expression of the whole output: these lines, in this order."""
    return r"\A" + "".join(re.escape(line) + r"\n" for line in lines) + r"\Z"


SCENARIOS = {
    "the ending thread calls and runs its callback after the exit hook": Scenario(
        ENDING_THREAD, before=BEFORE, limit=20,
        expect=exactly("a row returned 16", "a function written by hand returned 2",
                       "an installer of a native callback returned None",
                       "the callback ran on the ending thread: True", "a write returned None")),
    "a thread that ran a callback is refused after the exit hook once it returned": Scenario(
        GRANT_GIVEN_BACK, before=BEFORE, limit=20,
        expect=exactly("the callback ran on worker",
                       "the worker's call after the exit hook raised RuntimeError: " + REFUSAL)),
    **{f"a callback held before its admission until {stage} never runs": Scenario(
        HELD_BEFORE_ADMISSION.format(until=until), before=BEFORE, limit=20,
        expect=r"(?ms)\Aheld\n(?=.*^left without entering$)(?=.*^the exit hooks waited for nothing: True )")
       for stage, until in HELD_UNTIL.items()},
    "a director method with a result refused at the end gives the abort error": Scenario(
        RESULT_REFUSED, before=BEFORE, limit=20,
        expect=exactly(*[f"{name} before the end: returned {value}" for name, value in (
            ("TestSink.Take", 41), ("GetDeviceEventId", 7), ("GetDeviceEventName", "EventFrameStart"))],
            *[f"{name} after the exit hook: {ABORT}" for name in (
                "TestSink.Take", "GetDeviceEventId", "GetDeviceEventName")])),
    "a director method with a result refused inside gives the abort error": Scenario(
        RESULT_REFUSED_INSIDE, before=BEFORE, limit=20, expect=exactly("the caller got " + ABORT)),
}
