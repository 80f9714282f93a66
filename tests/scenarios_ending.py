"""The end of the program seen from the threads it does not end: callbacks
that outlast the exit hook's wait and then fail, exit functions that join
their workers, the hook's second wait, a child forked while a callback holds
its grant, and the refusal of new calls.

An exit function registered before the module's import (BEFORE) runs after
the module's exit hook, while the interpreter is still whole: there each
program looks at what its other threads did (waiting for them, boundedly)
and prints it, with its times counted from the main thread's end, each with
its check. A run must end with status 0, no fatal error, no sanitizer report
and no "terminate called"; a callback that fails with the refusal, unchanged,
is not reported as failed. The lock check is installed in each program, and
the unwind check is on (PYQUOR_UNWIND_CHECK=1)."""
import re
import textwrap

from scenarios import Scenario

REFUSAL = "The program is ending: no new call of the camera SDK starts on this thread."

# Before the module's import: the unwind check is read at its start-up, and
# the exit function registered here runs after the module's exit hook (each
# program defines after_hook).
BEFORE = """
import atexit, os
os.environ.setdefault("PYQUOR_UNWIND_CHECK", "1")
atexit.register(lambda: after_hook())
"""

PRELUDE = f"REFUSAL = {REFUSAL!r}\n" + """
import ctypes, numpy
os.environ["PYQUOR_BUILD"] = {build!r}   # the helpers' SDK hooks are the build's under test
import _PyQuorTest as tm
tm.lock_check_install()
from helpers import DeviceClasses, callback_of_kind, director_class, live
dev = DeviceClasses(m)
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)
small = m.Image_Create(16, 16, 0, 0, m.PixelFormat_Mono8, numpy.full(16 * 16, 9, numpy.uint8))
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
PAST = 2.3                 # seconds after the main thread's end at which a callback fails
ended = []                 # when the main thread returned
inside = threading.Event()  # a callback is at work
kept = []                  # callbacks and threads the program keeps
notes = {{}}                # what the threads saw, by name

def since_end():
    return time.monotonic() - ended[0]

def returns():
    # The main thread returns once a callback works.
    assert inside.wait(20), "no callback ran"
    ended.append(time.monotonic())

def within(name, value, low, high):
    # A time (seconds) printed with its check.
    print(f"{{name}} in bounds: {{low <= value < high}} ({{value:.2f}} s, [{{low:.2f}}, {{high:.2f}}))", flush=True)

def on_main_thread():
    return threading.get_ident() == threading.main_thread().ident

def holds_until(seconds):
    # Python code that gives the lock up and takes it back every few
    # milliseconds until `seconds` after the main thread's end.
    while not ended or since_end() < seconds:
        time.sleep(0.005)

def calls_until_refused():
    # Calls of the module until one is refused: notes when, after how many
    # calls and with what text, and lets the refusal go on unchanged.
    calls = 0
    while True:
        try:
            assert m._SWIG_ImgPtr_GetWidth(small) == 16
        except RuntimeError as e:
            notes["refused"] = (since_end() if ended else -1.0, calls, str(e))
            raise
        calls += 1
        time.sleep(0.002)

def refusal_then(error):
    # Catches the refusal and fails with an error of its own.
    try:
        calls_until_refused()
    except RuntimeError:
        raise error

# How a callback fails once it has worked past the exit hook's wait.
FAILURES = {{
    "RuntimeError": lambda: (holds_until(PAST), RuntimeError(REFUSAL)),  # the refusal's text, not the refusal
    "ValueError": lambda: (holds_until(PAST), ValueError("the callback's own failure")),
    "SystemExit": lambda: (holds_until(PAST), SystemExit(3)),
    "refusal": calls_until_refused,
    "own error on the refusal": lambda: refusal_then(ValueError("raised on the refusal")),
    "copy of the refusal": lambda: refusal_then(RuntimeError(REFUSAL)),  # its own error, of the same text
}}

def failing(failure):
    # The body of a callback that is running when the main thread returns and
    # fails after the exit hook has begun.
    def body(*args):
        if on_main_thread():
            return 0           # a node callback fired by the main thread's own setup
        inside.set()
        _, error = FAILURES[failure]()
        notes["failed"] = since_end()
        raise error
    return body

def daemon(name, call, *args):
    # A daemon thread that makes one call and notes how it ended.
    def run():
        try:
            result = call(*args)
            notes[name] = f"returned {{result!r}}"
        except BaseException as e:
            notes[name] = f"raised {{type(e).__name__}}: {{e}}"
    thread = threading.Thread(target=run, daemon=True)
    kept.append(thread)
    thread.start()
    return thread

MESSAGE = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int)

def set_going(kind, body):
    # A callback of the kind, whose every call runs body, registered and set
    # going; returns the daemon thread that makes the call it runs in, if
    # any. Directors: an image or device event handler or a node callback
    # on the camera's acquisition thread, a logging handler on the SDK's
    # event thread, a node callback on a daemon thread's write of Width.
    # The updater's native callbacks (ctypes functions, not the module's) on
    # the daemon thread that runs an update (of a file that does not exist:
    # the progress callback is called first, the message callback with the
    # failure).
    if kind.startswith("updater"):
        message = kind == "updater_message"
        function = MESSAGE(body) if message else PROGRESS(lambda *a: body() or 0)
        kept.append(function)
        install = m.QuorUpdate_SetMsgCallback if message else m.QuorUpdate_SetProgCallback
        install(ctypes.cast(function, ctypes.c_void_p).value)
        return daemon("update", m.UpdateFirmwareConsole, ["/no/such/firmware.bin"])
    callback, writing = callback_of_kind(m, dev, NodeCallback, cam, kind, body,
                                         lambda width: daemon("write", m.IInteger_SetValue, width, 640))
    kept.append(callback)
    return writing

def report_failing(kind, failure, hook):
    # What a failing callback's program saw: the exit hook returns once the
    # callback has (a director's grant is waited for; an updater's callback
    # is no grant of the module, and is refused at once), when the callback
    # failed, how the call it ran in ended, and when the exit functions were
    # done (after their 0.2 s).
    director = not kind.startswith("updater")
    refused = "refusal" in failure
    # When the callback fails: at the refusal (once the hook's first wait is
    # over, or at once), or at PAST with its own error.
    fails = (2.0 if director else 0.0) if refused else PAST
    within("the exit hook's return", hook, *((fails, fails + 0.5) if director else (0.0, 0.5)))
    if refused:
        when, calls, text = notes.get("refused", (-1.0, 0, "no refusal"))
        within("the refusal", when, fails, fails + 0.5)
        print("the refusal's text:", text == REFUSAL, "calls before it:", calls > 0 or not director, flush=True)
    else:
        within("the failure", notes.get("failed", -1.0), PAST, PAST + 0.3)
    for name in ("write", "update"):
        if name in notes:
            print(f"the {{name}} {{notes[name]}}", flush=True)
    within("the exit functions' end", since_end(), fails, fails + 1.0)

def after_hook():
    # Runs after the module's exit hook; the programs set their own.
    pass
"""

# ---------------------------------------------------------------------------
# Callbacks that fail after the exit hook has begun: the kinds, and the
# failures each is run with. Where a failure is reported depends on the kind:
# an image or device handler's failure goes to the SDK's log (whose handlers
# are no longer called), a node callback's on an SDK thread to the unraisable
# hook (which the module no longer enters), a logging handler's to the SDK's
# line on stderr, a node callback's on a Python thread back to the write
# that fired it, an updater callback's to ctypes' own report.
KINDS = {
    "image": ("RuntimeError", "ValueError", "SystemExit", "refusal", "own error on the refusal"),
    "device": ("ValueError", "refusal"),
    "logging": ("RuntimeError", "ValueError", "SystemExit", "refusal", "own error on the refusal",
                "copy of the refusal"),
    "node_sdk": ("ValueError", "SystemExit", "refusal"),
    "node_python": ("RuntimeError", "ValueError", "SystemExit", "refusal", "own error on the refusal",
                    "copy of the refusal"),
    "updater_message": ("ValueError", "SystemExit", "refusal"),
    "updater_progress": ("RuntimeError", "ValueError", "refusal"),
}
# The text of each failure as Python prints it.
FAILED_WITH = {"RuntimeError": "RuntimeError: " + REFUSAL, "ValueError": "ValueError: the callback's own failure",
               "SystemExit": "SystemExit: 3", "refusal": "RuntimeError: " + REFUSAL,
               "own error on the refusal": "ValueError: raised on the refusal",
               "copy of the refusal": "RuntimeError: " + REFUSAL}
METHOD = {"logging": "OnLogEvent", "node_python": "CallbackFunction"}

FAILING = """
thread = set_going({kind!r}, failing({failure!r}))
returns()
def after_hook():
    hook = since_end()
    if thread:
        thread.join(4)
    time.sleep(0.2)      # a failure's report on stderr, from an SDK thread
    report_failing({kind!r}, {failure!r}, hook)
"""


def in_order(*lines):
    """A regular expression of the lines, in this order, anything between."""
    return "(?s)" + ".*".join(re.escape(line) for line in lines)


def failing(kind, failure):
    refused = failure == "refusal"
    lines = ["the exit hook's return in bounds: True"]
    lines += (["the refusal in bounds: True", "the refusal's text: True calls before it: True"]
              if "refusal" in failure else ["the failure in bounds: True"])
    director_error = f"SWIG director method error. In method '{METHOD.get(kind)}': {FAILED_WITH[failure]}"
    if kind == "node_python":
        # A refused callback returned, as one skipped; a failed one fails the write.
        lines.append("the write returned None" if refused else "the write raised RuntimeError: " + director_error)
    elif kind.startswith("updater"):
        # The file is missing (2); a progress callback that failed returned
        # what ctypes left in its result.
        lines.append("the update returned " + ("2" if kind == "updater_message" else ""))
    lines.append("the exit functions' end in bounds: True")
    expect_err = forbid_err = ""
    if kind == "logging" and not refused:
        expect_err = re.escape("Quorvane: a logging event handler failed: " + director_error)
    elif kind.startswith("updater"):
        # ctypes reports every failure of its callbacks, the refusal too.
        expect_err = re.escape("Exception ignored on calling ctypes callback function") + "(?s:.*)" + \
            re.escape(FAILED_WITH[failure])
    else:
        forbid_err = "handler failed|Exception ignored|Traceback"
    return Scenario(FAILING.format(kind=kind, failure=failure), before=BEFORE, limit=20, expect=in_order(*lines),
                    expect_err=expect_err, forbid_err=forbid_err)


# ---------------------------------------------------------------------------
# An exit function that joins its worker: the worker's call started before
# the exit hook completes, its next one is refused (the worker catches the
# refusal and goes on until it is asked to stop), and the join returns at
# once. (a) A worker waiting for images on an acquiring camera (the hook has
# no callback to wait for); (b) a worker whose write fires a node callback
# that calls the module until it is asked to stop (the hook waits its two
# seconds and one more for it).
JOINED = """
stop = threading.Event()
refusals = set()
refused = threading.Event()

def refused_or(call, *args):
    # A call, or the refusal's text (the worker goes on after it).
    try:
        return call(*args)
    except RuntimeError as e:
        refusals.add(str(e))
        refused.set()
        time.sleep(0.002)

{worker}

thread = threading.Thread(target=worker, daemon=True)
thread.start()
returns()

def after_hook():
    hook = since_end()
    refused.wait(2)      # the worker goes on after a refusal until asked to stop
    asked = time.monotonic()
    stop.set()
    thread.join(3)
    within("the exit hook's return", hook, {hook_low}, {hook_low} + 0.5)
    print("joined:", not thread.is_alive(), "work done:", notes.get("work", 0) > 0,
          "refusals:", sorted(refusals), flush=True)
    within("the join", time.monotonic() - asked, 0.0, 1.0)
    within("the exit functions' end", since_end(), {hook_low}, {hook_low} + 1.0)
"""

WORKERS = {
    "a worker waiting for images": ("""
        m._SWIG_CamPtr_BeginAcquisition(cam)
        def next_image():
            try:
                return m._SWIG_CamPtr_GetNextImage(cam, 200)
            except m.QuorvaneException:
                return None      # no image within the time-out (a slow build)
        def worker():
            while not stop.is_set():
                image = refused_or(next_image)
                if image is not None:
                    refused_or(m._SWIG_ImgPtr_Release, image)
                    notes["work"] = notes.get("work", 0) + 1
                    inside.set()
        """, 0.0),
    "a worker whose write runs a node callback": ("""
        class Loops(NodeCallback):
            def CallbackFunction(self, node):
                if on_main_thread():
                    return
                inside.set()
                while not stop.is_set():
                    if refused_or(m._SWIG_ImgPtr_GetWidth, small) == 16:
                        notes["work"] = notes.get("work", 0) + 1
        width = m._SWIG_CamPtr_Width_get(cam)
        kept.append(Loops())
        m.RegisterNodeCallback(width, kept[-1])
        def worker():
            values = (640, 320)
            while not stop.is_set():
                refused_or(m.IInteger_SetValue, width, values[0])
                values = values[::-1]
        """, 2.9),
}


def joined(worker, hook_low):
    return Scenario(JOINED.format(worker=textwrap.dedent(worker).strip("\n"), hook_low=hook_low), before=BEFORE,
                    limit=20, expect=in_order("the exit hook's return in bounds: True",
                                              f"joined: True work done: True refusals: {[REFUSAL]!r}",
                                              "the join in bounds: True", "the exit functions' end in bounds: True"))


# ---------------------------------------------------------------------------
# The exit hook's second wait: a callback refused once the first wait is
# over spends a while more in Python (catching the refusal) and returns; the
# hook waits for it, so an exit function after the hook finds it returned.
SECOND_WAIT = """
def body(image):
    if on_main_thread():
        return
    inside.set()
    try:
        calls_until_refused()
    except RuntimeError:
        holds_until(notes["refused"][0] + 0.3)
    notes["returned"] = since_end()

set_going("image", body)
returns()

def after_hook():
    now = since_end()
    print("the callback had returned:", notes.get("returned", now + 1) <= now, flush=True)
    within("the refusal", notes.get("refused", [-1.0])[0], 2.0, 2.5)
    within("the exit hook's return", now, 2.3, 2.8)
"""

# ---------------------------------------------------------------------------
# A child forked while a callback (an image handler on the acquisition
# thread) holds its grant: in the child that callback does not exist, and its
# exit (a normal one, through its exit hook) does not wait for it. The
# child's exit hook returns at once (it would wait three seconds for the
# parent's grant); the parent times the child's whole exit and prints the
# time the child used.
FORKED = """
import resource
go_on = threading.Event()

def body(image):
    if on_main_thread():
        return
    inside.set()
    go_on.wait(20)

set_going("image", body)
assert inside.wait(20), "no callback ran"
sys.stdout.flush()
sys.stderr.flush()
forked = time.monotonic()
child = os.fork()
if child == 0:
    def after_hook():
        within("the child's exit hook's return", time.monotonic() - exiting, 0.0, 0.5)
    exiting = time.monotonic()
    sys.exit(0)
status = None
while status is None and time.monotonic() < forked + 20:
    pid, waited = os.waitpid(child, os.WNOHANG)
    status = os.waitstatus_to_exitcode(waited) if pid else None
    time.sleep(0.005)
print("the child's exit status:", status, flush=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"the child's time: user {used.ru_utime:.2f} s, system {used.ru_stime:.2f} s, page faults {used.ru_minflt}", flush=True)
# The child's whole exit is mostly its interpreter's finalisation, which
# writes to the memory it shares with the parent: each page written is
# copied then (some 5,000 pages, 8,000 on the AddressSanitizer build, each a
# costly fault on a virtual machine), which with four programs side by side
# takes one to three seconds on eight cores (the sanitizer builds: two to
# four) and up to four on two cores running the rest of the suite. Its exit
# hook's part, where the parent's grant would be waited for, is the one
# bounded tightly above; this bound only says the rest waits for nothing.
within("the child's end", time.monotonic() - forked, 0.0, 12.0 if SANITIZED else 8.0)
go_on.set()
"""

# ---------------------------------------------------------------------------
# Refusals. A daemon thread calls the module while the exit hook waits for a
# callback and after the hook: each call is refused at once with the exact
# text, whatever its kind (a call of a row, a constructor, a wait, a call
# written by hand, an installer of a native callback, a record's plain field,
# which keeps the lock through its call). A thread refused
# still gives objects back: the images it drops are destroyed (no failure of
# their destroy reported), and the SDK's count of them goes down.
REFUSED_CALLS = """
record = m._SWIG_ImgPtr_CalculateChannelStatistics(small, m.GREY)
CALLS = [("a row", m._SWIG_ImgPtr_GetWidth, small),
         ("a constructor", m.Image_Create, 4, 4, 0, 0, m.PixelFormat_Mono8, numpy.zeros(16, numpy.uint8)),
         ("a wait", m._SWIG_CamPtr_GetNextImage, cam, 10),
         ("a call written by hand", m.UpdateFirmwareConsole, []),
         ("an installer of a native callback", m.QuorUpdate_SetMsgCallback, 0),
         ("a plain field", m.ChannelStatistics_pixel_value_mean_get, record)]
refusals = {name: [] for name, *_ in CALLS}
let_through = []           # calls that ran once the first was refused
dropped = {}
images = [m.Image_Create(8, 8, 0, 0, m.PixelFormat_Mono8, numpy.full(64, k, numpy.uint8)) for k in range(5)]

def caller():
    while True:
        for name, call, *args in CALLS:
            try:
                call(*args)
                if any(refusals.values()):
                    let_through.append(name)
            except RuntimeError as e:
                refusals[name].append((since_end(), str(e)))
            except m.QuorvaneException:
                pass             # the wait's time-out before the end
        if refusals["a row"] and images:
            before = live("ImagePtr"), live("Image")
            images.clear()   # destroyed on the refused thread
            dropped["count"] = tuple(b - a for b, a in zip(before, (live("ImagePtr"), live("Image"))))
        time.sleep(0.005)

set_going("image", lambda image: None if on_main_thread() else (inside.set(), holds_until(PAST)))
threading.Thread(target=caller, daemon=True).start()
returns()

def after_hook():
    # Waits (boundedly) until each kind has been refused after the hook too.
    hook = since_end()
    deadline = time.monotonic() + 10
    while (time.monotonic() < deadline
           and not all(any(t > hook for t, _ in seen) for seen in refusals.values())):
        time.sleep(0.01)
    for name, seen in refusals.items():
        # At once: when the hook began, long before its 2 s wait for the callback ends.
        print(name, "refused:", bool(seen) and all(text == REFUSAL for _, text in seen),
              "first at once:", bool(seen) and seen[0][0] < 1.0, "after the hook:", any(t > hook for t, _ in seen),
              flush=True)
    print("let through after a refusal:", sorted(set(let_through)), flush=True)
    print("images given back:", dropped.get("count"), flush=True)
"""


SCENARIOS = {
    **{f"past the wait: {kind}, {failure}": failing(kind, failure)
       for kind, failures in KINDS.items() for failure in failures},
    **{f"an exit function joins {name}": joined(worker, hook_low) for name, (worker, hook_low) in WORKERS.items()},
    "the exit hook waits for a refused callback to return": Scenario(
        SECOND_WAIT, before=BEFORE, limit=20,
        expect=in_order("the callback had returned: True", "the refusal in bounds: True",
                        "the exit hook's return in bounds: True")),
    "a child forked while a callback holds its grant exits at once": Scenario(
        FORKED, before=BEFORE, limit=40,
        expect=in_order("the child's exit hook's return in bounds: True", "the child's exit status: 0",
                        "the child's end in bounds: True")),
    "calls refused during and after the exit hook, destroys not": Scenario(
        REFUSED_CALLS, before=BEFORE, limit=20, forbid_err="Exception ignored",
        expect=in_order(*[f"{name} refused: True first at once: True after the hook: True" for name in (
            "a row", "a constructor", "a wait", "a call written by hand", "an installer of a native callback",
            "a plain field")],
            "let through after a refusal: []", "images given back: (5, 5)")),
}
