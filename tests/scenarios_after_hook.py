"""The end of the program after the module's exit hook, seen from what the
hook leaves working: a refused worker that returns gives back what it held; a
director's destructor leaves its Python code (the disowned object's __del__)
to a frame that can unwind, from every path that destroys one; the thread
ending the program, threads an exit function starts and a child forked then
call the module as before the hook.

An exit function registered before the module's import (BEFORE) runs after
the module's exit hook, while the interpreter is still whole: there each
program looks at what happened (waiting for it, boundedly) and prints it,
with its times counted from the main thread's end, each with its check. A run
must end with status 0, no fatal error, no sanitizer report and no
"terminate called". The lock check is installed in each program, and the
unwind check is on (PYQUOR_UNWIND_CHECK=1)."""
import textwrap

from scenarios import Scenario
from scenarios_ending import REFUSAL, in_order

# Before the module's import: the unwind check is read at its start-up, the
# exit function registered here runs after the module's exit hook (each
# program defines after_hook), and the simulation makes as many cameras as a
# program asks for (CAMERAS, read when the SDK makes its world).
BEFORE = """
import atexit, os
os.environ.setdefault("PYQUOR_UNWIND_CHECK", "1")
os.environ["QUORVANE_SIM_CAMERAS"] = "{cameras}"
atexit.register(lambda: after_hook())
"""

# The first video stream of a file as FFmpeg's ffprobe reads it, run without
# the libraries preloaded into the program (a sanitizer's runtime): used by
# the exit functions and by the reader that runs after the program's end.
PROBE = """
def probe(path, env):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,nb_read_frames", "-of", "json", path],
                         capture_output=True, text=True, timeout=60, env=env)
    streams = json.loads(out.stdout)["streams"] if out.returncode == 0 and out.stdout else []
    if not streams:
        return "unreadable", -1
    return streams[0]["codec_name"], int(streams[0].get("nb_read_frames", -1))
"""

# The reader of the files a program wrote, in a process of its own: it waits
# until the program's end of a pipe closes (the program has exited), reads
# each file back, prints what it found on the program's standard output
# (which the runner reads to its end) and removes the folder.
AFTER_EXIT = "import json, os, shutil, subprocess, sys\n" + PROBE + """
fd, folder, appended = int(sys.argv[1]), sys.argv[2], json.loads(sys.argv[3])
try:
    while os.read(fd, 4096):
        pass
    for name, count in sorted(appended.items()):
        codec, frames = probe(os.path.join(folder, name), dict(os.environ))
        print("read back after the end:", name + ":", codec + ", frames as appended:", frames == count,
              "(" + str(frames), "of", str(count) + ")", flush=True)
finally:
    shutil.rmtree(folder, ignore_errors=True)
"""

PRELUDE = f"REFUSAL = {REFUSAL!r}\nAFTER_EXIT = {AFTER_EXIT!r}\n" + """
import ctypes, gc, json, subprocess, tempfile, weakref
import numpy
os.environ["PYQUOR_BUILD"] = {build!r}   # the helpers' SDK hooks are the build's under test
import _PyQuorTest as tm
tm.lock_check_install()
from helpers import DeviceClasses, director_class, proxy_class
dev = DeviceClasses(m)
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
system = m.System_GetInstance()
cameras = m._SWIG_SysPtr_GetCameras(system)
cam = m.ICameraList___getitem__(cameras, 0)
m._SWIG_CamPtr_Init(cam)
small = m.Image_Create(16, 16, 0, 0, m.PixelFormat_Mono8, numpy.full(16 * 16, 9, numpy.uint8))
TOOL_ENV = {{k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}}
ended = []                 # when the main thread returned
notes = {{}}                # what the threads saw

def since_end():
    return time.monotonic() - ended[0]

def returns():
    ended.append(time.monotonic())

def within(name, value, low, high):
    # A time (seconds) printed with its check.
    print(f"{{name}} in bounds: {{low <= value < high}} ({{value:.2f}} s, [{{low:.2f}}, {{high:.2f}}))", flush=True)

def on_main_thread():
    return threading.get_ident() == threading.main_thread().ident

def say(text, write=os.write, encode=str.encode):
    # A line on the standard output that also works while the interpreter
    # finalises (its modules' names may be gone by then).
    write(1, encode(text + "\\n"))

def unraisable(failure, say=say, current=threading.current_thread):
    say(f"unraisable: {{failure.exc_type.__name__}}: {{failure.exc_value}} on {{current().name}}")
    del_done.set()
sys.unraisablehook = unraisable

def width_callback(camera):
    # A node callback registered on the camera's Width that notes the name of
    # each thread it runs on: (the callback, the names).
    names = []
    class Counting(NodeCallback):
        def CallbackFunction(self, node):
            names.append(threading.current_thread().name)
    callback = Counting()
    m.RegisterNodeCallback(m._SWIG_CamPtr_Width_get(camera), callback)
    return callback, names

def after_hook():
    # Runs after the module's exit hook; the programs set their own.
    pass
""" + PROBE + """
# ---------------------------------------------------------------------------
# A director's disowned object and its __del__.
del_started = threading.Event()
del_done = threading.Event()

def run_del(behaviour, say=say, current=threading.current_thread, finalizing=sys.is_finalizing,
            monotonic=time.monotonic, sleep=time.sleep, started=del_started, done=del_done):
    # The body of the disowned object's __del__: it says where it runs, then
    # loops for ever, sleeps past the exit hook's waits (3 s), returns or raises.
    say(f"__del__ ran on {{current().name}}, finalising: {{finalizing()}}")
    started.set()
    if behaviour == "loops":
        while True:
            sleep(0.001)
    if behaviour == "sleeps":
        until = monotonic() + 3.5
        while monotonic() < until:
            sleep(0.001)
    if behaviour == "raises":
        raise ValueError("raised by __del__")
    say("__del__ returned")
    done.set()

def disowned(base, behaviour, **methods):
    # An object of a Python subclass of the director class `base`, disowned to
    # the C++ side: returns its holder. The object lives on in the director
    # alone, whose destroy gives it back (its __del__ then runs `behaviour`).
    def __del__(self, run=run_del):
        run(behaviour)
    obj = type("Mine", (base,), dict(methods, __del__=__del__))()
    getattr(m, "disown_" + base.__name__)(obj)
    return obj.this

def finished(behaviour):
    # Waits (boundedly) for a __del__ that ends to have ended.
    if behaviour != "loops":
        del_done.wait(10)

def after_del(behaviour):
    # An exit function: once a __del__ that ends has ended, prints when the
    # exit hook returned (it waits for no __del__).
    hook = since_end()
    finished(behaviour)
    within("the exit hook's return", hook, 0.0, 0.5)
"""


def scenario(body, expect, cameras=2, limit=30, **more):
    return Scenario(body, before=BEFORE.format(cameras=cameras), limit=limit, expect=in_order(*expect), **more)


# ---------------------------------------------------------------------------
# A refused worker that returns: a daemon thread makes its local and calls the
# module with it until a call is refused, catches the refusal and returns. The
# module keeps no reference to the refusal (whose traceback holds the
# worker's frame): the worker's frame goes when it returns, and its local
# with it, on the worker's thread. An exit function after the hook joins the
# worker and collects garbage: the local is gone (a weak reference to it is
# dead), and an object the frame referred to has its references as before.
# (a) A local whose __del__ says where it ran. (b) A video writer of each
# format the writer offers, appending frames: the writer's destroy, which
# the refused thread still runs, finishes the file, which ffprobe reads back
# with every frame appended, in the exit function and after the program's
# end.
REFUSED_WORKER = """
witness = object()         # referred to by the worker's frame alone
before = sys.getrefcount(witness)
working = threading.Event()

def worker():
    local, step = make()
    notes["local"] = weakref.ref(local)
    seen = witness  # noqa: F841 (a reference the frame holds)
    calls = 0
    while True:
        try:
            step(local)
        except RuntimeError as e:
            notes["refusal"] = (str(e) == REFUSAL, getattr(e, "_pyquor_refusal", False))
            return
        calls += 1
        if calls == 5:
            working.set()
        time.sleep(0.002)

{local}

thread = threading.Thread(target=worker, name="worker", daemon=True)
thread.start()
assert working.wait(20), "the worker's calls do not work"
returns()

def after_hook():
    thread.join(5)
    gc.collect()
    text, mark = notes.get("refusal", (False, False))
    print("joined:", not thread.is_alive(), "refused with the text:", text, "marked:", mark, flush=True)
    print("the local freed:", notes["local"]() is None, "the witness's references as before:",
          sys.getrefcount(witness) == before, flush=True)
    {check}
"""

OWN_DEL = dict(local="""
class Local:
    def __del__(self):
        print("the local's __del__ ran on", threading.current_thread().name, flush=True)

def make():
    return Local(), lambda local: m._SWIG_ImgPtr_GetWidth(small)
""", check="pass")

# (option record, its fields, the file's name, the codec ffprobe names)
VIDEO_FORMATS = {
    "AVI": ("AVIOption", {}, "clip.avi", "rawvideo"),
    "MJPG": ("MJPGOption", {"quality": 90}, "clip.avi", "mjpeg"),
    "H.264": ("H264Option", {"bitrate": 400000}, "clip.mp4", "h264"),
}

VIDEO = """
proxy_class(m, {record!r})
QuorVideo = proxy_class(m, "QuorVideo")
folder = tempfile.mkdtemp(prefix="pyquor-after-hook-")
frame = m.Image_Create(64, 48, 0, 0, m.PixelFormat_RGB8, numpy.full(64 * 48 * 3, 100, numpy.uint8))

def make():
    # A writer opened on a file of the format; each step appends a frame.
    option = m.new_{record}()
    m.{record}_frameRate_set(option, 15.0)
    for field, value in {fields!r}.items():
        getattr(m, f"{record}_{{field}}_set")(option, value)
    writer = QuorVideo()
    m.QuorVideo_Open(writer, os.path.join(folder, "clip"), option)
    return writer, append

def append(writer):
    m.QuorVideo_Append(writer, frame)
    notes["appended"] = notes.get("appended", 0) + 1
"""

VIDEO_CHECK = """codec, frames = probe(os.path.join(folder, {name!r}), TOOL_ENV)
    print("read back in the exit function: {name}:", codec + ", frames as appended:", frames == notes["appended"],
          f"({{frames}} of {{notes['appended']}})", flush=True)
    reading, kept_open = os.pipe()      # closed by the program's exit alone
    notes["pipe"] = kept_open
    subprocess.Popen([sys.executable, "-c", AFTER_EXIT, str(reading), folder, json.dumps({{{name!r}: notes["appended"]}})],
                     pass_fds=(reading,), env=TOOL_ENV)
    os.close(reading)"""


def refused_worker(local, check, first=(), then=()):
    return scenario(REFUSED_WORKER.format(local=local, check=check), [
        *first, "joined: True refused with the text: True marked: True",
        "the local freed: True the witness's references as before: True", *then], forbid_err="Traceback")


def video_worker(record, fields, name, codec):
    local = VIDEO.format(record=record, fields=fields)
    return refused_worker(local, VIDEO_CHECK.format(name=name), then=[
        f"read back in the exit function: {name}: {codec}, frames as appended: True",
        f"read back after the end: {name}: {codec}, frames as appended: True"])


# ---------------------------------------------------------------------------
# A director's disowned object whose __del__ runs past the exit hook's waits,
# from each path that destroys the director. The destructor (noexcept: it
# overrides an SDK class's) runs no Python code: it leaves the object to be
# given back where an unwinding can pass (the call loop after a call, the
# main thread between its bytecodes, the exit hook), so the interpreter's end
# of a thread still inside that __del__ passes every frame to the thread's
# start. Each path: (its program, where __del__ runs, whether it runs while
# the interpreter finalises, how __del__ outlasts the hook's waits: looping
# for ever on a thread the interpreter ends, sleeping 3.5 s on the thread
# ending the program, the lines its exit function prints). Each __del__ also
# returns normally, and raises (the error goes to sys.unraisablehook).
HOOK_IN_BOUNDS = ["the exit hook's return in bounds: True"]
DIRECTOR_PATHS = {
    # delete_ of the holder on a daemon thread: __del__ runs inside that call,
    # from its call loop, after the SDK's destroy.
    "delete_ on a daemon thread": ("""
        holder = disowned(dev.CameraList, {behaviour!r})
        threading.Thread(target=m.delete_CameraList, args=(holder,), name="deleter", daemon=True).start()
        assert del_started.wait(20), "no __del__ ran"
        returns()
        after_hook = lambda: after_del({behaviour!r})
        """, "deleter", False, "loops", HOOK_IN_BOUNDS),
    # The SDK's thread ends the last call of a node callback that deleted its
    # own holder inside that call (on the camera's acquisition thread, the
    # stream's delivered-frame count): the module frees the object when the
    # call has ended, on that thread, outside any call of Python. The main
    # thread gives the object back between its bytecodes, while it waits.
    "the SDK's thread, ending the call of a node callback that deleted itself": ("""
        def callback_function(self, node):
            if on_main_thread() or notes.get("deleted"):
                return             # a node callback fired by the main thread's own setup
            notes["deleted"] = True
            m.delete_NodeCallback(holder)   # the call running now frees the object when it ends
        holder = disowned(NodeCallback, {behaviour!r}, CallbackFunction=callback_function)
        stream = m._SWIG_CamPtr_GetTLStreamNodeMap(cam)
        m.RegisterNodeCallback(m.INodeMap_GetNode(stream, "StreamDeliveredFrameCount"), holder)
        m._SWIG_CamPtr_BeginAcquisition(cam)
        deadline = time.monotonic() + 20
        while not del_started.is_set() and time.monotonic() < deadline:
            time.sleep(0.01)         # bytecodes between which the main thread gives the object back
        returns()
        after_hook = lambda: after_del({behaviour!r})
        """, "MainThread", False, "sleeps", HOOK_IN_BOUNDS),
    # As above, while the exit hook waits for that call: the call deletes its
    # holder 0.3 s after the main thread's end and returns, the SDK's thread
    # frees the object, and the thread ending the program gives it back (the
    # exit hook after its wait, or its next call of the module).
    "the SDK's thread, ending that call during the exit hook": ("""
        inside = threading.Event()
        def callback_function(self, node):
            if on_main_thread() or notes.get("deleted"):
                return
            notes["deleted"] = True
            inside.set()
            while not ended or since_end() < 0.3:
                time.sleep(0.005)
            m.delete_NodeCallback(holder)
            notes["deleted at"] = since_end()
        holder = disowned(NodeCallback, {behaviour!r}, CallbackFunction=callback_function)
        stream = m._SWIG_CamPtr_GetTLStreamNodeMap(cam)
        m.RegisterNodeCallback(m.INodeMap_GetNode(stream, "StreamDeliveredFrameCount"), holder)
        m._SWIG_CamPtr_BeginAcquisition(cam)
        assert inside.wait(20), "no callback ran"
        returns()

        def after_hook():
            deadline = time.monotonic() + 10
            while not del_started.is_set() and time.monotonic() < deadline:
                assert m._SWIG_ImgPtr_GetWidth(small) == 16   # a call of the ending thread gives back what is left
                time.sleep(0.01)
            finished({behaviour!r})
            within("the delete", notes.get("deleted at", -1.0), 0.3, 0.8)
            within("the exit functions' end", since_end(), 0.3, 1.0 + 3.5 * ({behaviour!r} == "sleeps"))
        """, "MainThread", False, "sleeps", ["the delete in bounds: True", "the exit functions' end in bounds: True"]),
    # A daemon thread's write fires a node callback that deregisters itself
    # and deletes its holder: the object is freed as that call ends, on the
    # writing thread below the SDK's write (outside any delete_ call), and
    # given back by the write's call loop.
    "a write whose node callback deregisters and deletes itself": ("""
        def callback_function(self, node):
            m.DeregisterNodeCallback(holder)
            m.delete_NodeCallback(holder)
        holder = disowned(NodeCallback, {behaviour!r}, CallbackFunction=callback_function)
        width = m._SWIG_CamPtr_Width_get(cam)
        m.RegisterNodeCallback(width, holder)
        threading.Thread(target=m.IInteger_SetValue, args=(width, 640), name="writer", daemon=True).start()
        assert del_started.wait(20), "no __del__ ran"
        returns()
        after_hook = lambda: after_del({behaviour!r})
        """, "writer", False, "loops", HOOK_IN_BOUNDS),
    # A daemon thread that existed before the hook deletes the holder during
    # the exit functions: refused for any other call, its destroy still runs,
    # and __del__ runs on it, from the delete's call loop.
    "a daemon thread's delete_ during the exit functions": ("""
        holder = disowned(dev.CameraList, {behaviour!r})
        hook_began = threading.Event()
        def late():
            hook_began.wait()
            m.delete_CameraList(holder)
        threading.Thread(target=late, name="late deleter", daemon=True).start()
        returns()

        def after_hook():
            hook = since_end()
            hook_began.set()
            started = del_started.wait(10)
            finished({behaviour!r})
            print("__del__ started:", started, flush=True)
            within("the exit hook's return", hook, 0.0, 0.5)
        """, "late deleter", False, "loops", ["__del__ started: True"] + HOOK_IN_BOUNDS),
    # The interpreter's finalisation deletes the holder: an object in a cycle
    # (collection off) is collected in its last collection, and its __del__
    # calls delete_ on the thread ending the program; the disowned object's
    # __del__ runs in that call's call loop. A daemon thread loops on calls
    # of the module meanwhile (refused, then ended).
    "the interpreter's finalisation": ("""
        holder = disowned(dev.CameraList, {behaviour!r})
        class AtFinalisation:
            def __init__(self):
                self.cycle = self
            def __del__(self, delete=m.delete_CameraList, holder=holder, say=say):
                say("finalising: the holder is deleted")
                delete(holder)
        gc.disable()
        AtFinalisation()
        def calls():
            while True:
                try:
                    m._SWIG_ImgPtr_GetWidth(small)
                except RuntimeError:
                    pass
                time.sleep(0.001)
        threading.Thread(target=calls, name="caller", daemon=True).start()
        returns()

        def after_hook():
            within("the exit hook's return", since_end(), 0.0, 0.5)
        """, "MainThread", True, "sleeps", HOOK_IN_BOUNDS + ["finalising: the holder is deleted"]),
}


# What a __del__ says once it has run, by behaviour.
DEL_END = {"loops": [], "sleeps": ["__del__ returned"], "returns": ["__del__ returned"],
           "raises": ["unraisable: ValueError: raised by __del__ on {where}"]}


def director_path(name, behaviour):
    body, where, finalising, _, after_hook = DIRECTOR_PATHS[name]
    del_lines = [f"__del__ ran on {where}, finalising: {finalising}"] + [
        line.format(where=where) for line in DEL_END[behaviour]]
    # A __del__ that runs while the interpreter finalises does so after the exit functions.
    expect = after_hook + del_lines if finalising else del_lines + after_hook
    # No traceback: a __del__'s error goes to the program's unraisable hook, which prints one line.
    return scenario(textwrap.dedent(body).format(behaviour=behaviour), expect,
                    forbid_err="Traceback|Exception ignored")


# ---------------------------------------------------------------------------
# The thread ending the program, after the exit hook (an exit function
# registered before the import): its calls and the callbacks they run work as
# before the hook. (a) A node callback it registers runs on each of its
# writes; (b) an SDK function it calls reaches a Python subclass's override
# (CameraList::Append reads the other list through its virtual GetSize and
# GetByIndex; the interface's GetSize, too) and gets the override's result;
# (c) a row and the hand-written functions that release the lock (the
# updater's callback installers and its console update, whose native
# callbacks run on this thread) work.
ENDING = {
    "a node callback it registers runs on its writes": ("""
        def after_hook():
            callback, calls = width_callback(cam)
            width = m._SWIG_CamPtr_Width_get(cam)
            for value in (640, 320, 640):
                m.IInteger_SetValue(width, value)
            print("node callback calls:", calls, flush=True)
        """, ["node callback calls: ['MainThread', 'MainThread', 'MainThread']"]),
    "an SDK call reaches a Python override": ("""
        def after_hook():
            second = m.ICameraList___getitem__(cameras, 1)
            asked = []
            class One(dev.CameraList):
                def GetSize(self):
                    asked.append(("GetSize", threading.current_thread().name))
                    return 1
                def GetByIndex(self, index):
                    asked.append(("GetByIndex", index, threading.current_thread().name))
                    return second
            plain = dev.CameraList()
            try:
                print("the interface's GetSize:", m.ICameraList_GetSize(One()), flush=True)
                m.CameraList_Append(plain, One())
                print("appended:", [m._SWIG_CamPtr_GetUniqueID(m.ICameraList___getitem__(plain, k))
                                    for k in range(m.ICameraList___len__(plain))]
                      == [m._SWIG_CamPtr_GetUniqueID(second)], flush=True)
            except m.QuorvaneException as e:
                print("failed:", e, flush=True)
            print("the overrides asked:", asked, flush=True)
        """, ["the interface's GetSize: 1", "appended: True",
              "the overrides asked: [('GetSize', 'MainThread'), ('GetSize', 'MainThread'), "
              "('GetByIndex', 0, 'MainThread')]"]),
    "a row and the hand-written functions that release the lock work": ("""
        MESSAGE = ctypes.CFUNCTYPE(None, ctypes.c_char_p)
        PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int)

        def after_hook():
            messages, progress = [], []
            on_message = MESSAGE(lambda text: messages.append((text.decode(), threading.current_thread().name)))
            on_progress = PROGRESS(lambda text, *numbers: progress.append((text.decode(), *numbers)) or 0)
            print("a row:", m._SWIG_ImgPtr_GetWidth(small), m._SWIG_CamPtr_IsStreaming(cam), flush=True)
            print("the installers:", m.QuorUpdate_SetMsgCallback(ctypes.cast(on_message, ctypes.c_void_p).value),
                  m.QuorUpdate_SetProgCallback(ctypes.cast(on_progress, ctypes.c_void_p).value), flush=True)
            print("the update:", m.UpdateFirmwareConsole(["/no/such/firmware.bin"]), flush=True)
            print("its messages:", messages, flush=True)
            print("its progress:", progress, flush=True)
        """, ["a row: 16 False", "the installers: None None", "the update: 2",
              "its messages: [('Update failed: The firmware file does not exist: /no/such/firmware.bin', "
              "'MainThread')]", "its progress: [('Checking file', 0, 0, 0)]"]),
}

# ---------------------------------------------------------------------------
# Threads an exit function starts after the hook (registered before the
# import): four threads each stop one of four streaming cameras in parallel
# (EndAcquisition) and write its Width, and are joined: every stop works, the
# cameras stream no more, and each camera's node callback runs on the thread
# that stops it (once for the stop, which unlocks Width, once for the
# write). A daemon thread that existed before the hook is refused meanwhile.
# Then a thread started after the hook and not joined loops on calls that
# work, until the interpreter ends it as it finalises.
STARTED_AFTER = """
streaming = [m.ICameraList___getitem__(cameras, k) for k in range(m.ICameraList___len__(cameras))]
fired = {}
for k, camera in enumerate(streaming):
    m._SWIG_CamPtr_Init(camera)
    notes[k], fired[k] = width_callback(camera)
    m._SWIG_CamPtr_BeginAcquisition(camera)
    fired[k].clear()       # the call the main thread's own start fired
old = {"worked": [], "refused": []}

def old_worker():
    # Calls until the end; notes when each call that worked or was refused began.
    while True:
        began = since_end() if ended else -1.0
        try:
            m._SWIG_ImgPtr_GetWidth(small)
            old["worked"].append(began)
        except RuntimeError as e:
            old["refused"].append((began, str(e)))
        time.sleep(0.002)
threading.Thread(target=old_worker, name="old worker", daemon=True).start()
returns()

def after_hook():
    hook = since_end()
    stopped = {}
    def stop(k, camera):
        m._SWIG_CamPtr_EndAcquisition(camera)
        m.IInteger_SetValue(m._SWIG_CamPtr_Width_get(camera), 320)
        stopped[k] = m._SWIG_CamPtr_IsStreaming(camera)
    threads = [threading.Thread(target=stop, args=(k, camera), name=f"stop {k}") for k, camera in enumerate(streaming)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    print("cameras stopped:", sorted(stopped), "streaming:", any(stopped.values()), flush=True)
    print("node callbacks:", sorted(fired.items()), flush=True)
    print("the old worker refused after the hook:", any(t >= hook and text == REFUSAL for t, text in old["refused"]),
          "its calls that worked after the hook:", len([t for t in old["worked"] if t >= hook]), flush=True)
    calls = []
    def loops():
        while True:
            calls.append(m._SWIG_ImgPtr_GetWidth(small))
    threading.Thread(target=loops, name="not joined").start()
    deadline = time.monotonic() + 10
    while len(calls) < 100 and time.monotonic() < deadline:
        time.sleep(0.01)
    print("the unjoined thread's calls work:", len(calls) >= 100 and set(calls[:100]) == {16}, flush=True)
"""

# ---------------------------------------------------------------------------
# A child forked after the hook starts its end anew: its calls, a node
# callback on its own write, and (forked by the exit function on the main
# thread) a thread it starts and the image events of an acquisition it
# starts work; it returns from the exit function and
# ends as any program does, a daemon thread of its own looping on calls
# until its interpreter ends it. Forked by a daemon thread that existed
# before the hook (refused in the parent), the child's only thread is that
# one: its calls work too (it ends with os._exit, as a forked thread must).
# The parent reads the child's lines through a pipe and waits for its status,
# both boundedly, and prints them.
FORKED = """
import select
if {by_daemon}:
    # The parent is not to start threads of its own in the child: forked
    # with two threads, it starts none there (the thread sanitizer refuses that).
    hook_began = threading.Event()
    threading.Thread(target=lambda: (hook_began.wait(), fork_and_wait()), name="old daemon", daemon=True).start()
returns()

def in_child(out):
    callback, fired = width_callback(cam)
    width = m._SWIG_CamPtr_Width_get(cam)
    print("the child's call:", m._SWIG_ImgPtr_GetWidth(small), file=out, flush=True)
    m.IInteger_SetValue(width, 320)
    if not {by_daemon}:
        calls = []
        def calling():
            calls.append(m._SWIG_ImgPtr_GetWidth(small))
            m.IInteger_SetValue(width, 640)
        thread = threading.Thread(target=calling, name="child's thread")
        thread.start()
        thread.join(10)
        print("its thread's call:", calls, file=out, flush=True)
    print("its node callback ran on:", fired, file=out, flush=True)
    if {by_daemon}:
        return
    m.DeregisterNodeCallback(callback)
    images = threading.Event()
    class Images(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            notes["images"] = notes.get("images", 0) + 1
            if notes["images"] == 3:
                images.set()
    handler = Images()
    m._SWIG_CamPtr_RegisterEventHandler(cam, handler)
    m._SWIG_CamPtr_BeginAcquisition(cam)
    print("its acquisition thread's image events run:", images.wait(10), file=out, flush=True)
    m._SWIG_CamPtr_EndAcquisition(cam)
    m._SWIG_CamPtr_UnregisterEventHandler(cam, handler)
    def loops():
        while True:
            m._SWIG_ImgPtr_GetWidth(small)
    threading.Thread(target=loops, daemon=True).start()

def fork_and_wait():
    sys.stdout.flush()
    reading, writing = os.pipe()
    forked = time.monotonic()
    child = os.fork()
    if child == 0:
        os.close(reading)
        with os.fdopen(writing, "w") as out:
            in_child(out)
        if {by_daemon}:
            os._exit(0)
        return
    os.close(writing)
    said = b""
    while time.monotonic() < forked + 20:
        ready, _, _ = select.select([reading], [], [], 0.1)
        chunk = os.read(reading, 4096) if ready else b""
        if ready and not chunk:
            break
        said += chunk
    os.close(reading)
    status = None
    while status is None and time.monotonic() < forked + 20:
        pid, waited = os.waitpid(child, os.WNOHANG)
        status = os.waitstatus_to_exitcode(waited) if pid else None
        time.sleep(0.005)
    print("the child said:", said.decode().replace("\\n", " | "), flush=True)
    print("the child's exit status:", status, flush=True)
    notes["done"] = True

def after_hook():
    if not {by_daemon}:
        fork_and_wait()
        return
    hook_began.set()
    deadline = time.monotonic() + 30
    while "done" not in notes and time.monotonic() < deadline:
        time.sleep(0.01)
"""


def forked(by_daemon):
    # The child's lines, as the parent prints them.
    ran_on = ["old daemon"] if by_daemon else ["MainThread", "child's thread"]
    lines = ["the child's call: 16"] + ([] if by_daemon else ["its thread's call: [16]"])
    lines.append(f"its node callback ran on: {ran_on!r}")
    lines += [] if by_daemon else ["its acquisition thread's image events run: True"]
    return scenario(FORKED.format(by_daemon=by_daemon), [
        "the child said: " + " | ".join(lines) + " | ", "the child's exit status: 0"], limit=60)


SCENARIOS = {
    "a refused worker that returns frees its local": refused_worker(
        **OWN_DEL, first=["the local's __del__ ran on worker"]),
    **{f"a refused worker that returns finishes its {name} video file": video_worker(*fmt)
       for name, fmt in VIDEO_FORMATS.items()},
    **{f"a disowned director's __del__ that {behaviour}, destroyed by {name}": director_path(name, behaviour)
       for name, (_, _, _, outlasting, _) in DIRECTOR_PATHS.items()
       for behaviour in (outlasting, "returns", "raises")},
    **{f"the thread ending the program after the hook: {name}": scenario(textwrap.dedent(body), expect)
       for name, (body, expect) in ENDING.items()},
    "threads an exit function starts stop cameras in parallel; a thread left running is ended": scenario(
        STARTED_AFTER, ["cameras stopped: [0, 1, 2, 3] streaming: False",
                        "node callbacks: " + repr([(k, [f"stop {k}"] * 2) for k in range(4)]),
                        "the old worker refused after the hook: True its calls that worked after the hook: 0",
                        "the unjoined thread's calls work: True"], cameras=4),
    **{f"a child forked after the hook by {who} calls the module": forked(by_daemon)
       for who, by_daemon in (("the exit function", False), ("a daemon thread from before the hook", True))},
}
