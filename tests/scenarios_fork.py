"""Children made by fork while the SDK's threads call back into Python.

The parent's callbacks work on the SDK's acquisition threads of two
acquiring cameras while the parent forks children one after another. A child
uses only objects it makes itself: it creates a grey image, converts it,
saves the conversion to a file of its own, reads the file back and prints
what it found, exactly; then it exits normally (sys.exit: its exit hook and
the interpreter's finalisation run, and with them the destruction of the
proxies it inherited, the parent's callbacks among them). The parent waits
for each child with a bound; a child still running at the bound has its
native stacks taken (gdb) and printed on standard error before it is killed,
and no more children are made. A run is clean when every child printed its
line and exited with status 0 within its bound, and the callbacks worked on
both cameras.

The programs fork at two kinds of moment:
- anywhere in the work of image handlers that convert each image (each fork
  after a random pause): most forks find a handler converting (inside its
  Python code) or between images, a few find a call that has begun and
  waits for the interpreter lock;
- while a call on each camera surely waits for the interpreter lock (the
  parent holds the lock for longer than a frame takes to come before it
  forks), of an image handler or of a node callback on the stream's
  delivered-frame count. The SDK counts that call as in progress; in the
  child, whose finalisation destroys the image handler or deregisters the
  node callback (no Python code of it holds it there), neither waits for
  that call, whose thread is not in the child."""
import re

from scenarios import Scenario

PRELUDE = """
import numpy, random, select, shutil, signal, tempfile
import scenarios
from helpers import DeviceClasses, callback_of_kind, director_class
dev = DeviceClasses(m)
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
# Seconds a child may take, from its fork to its end. Most of a child's exit is
# its interpreter's finalisation, whose writes copy the pages it shares with
# the parent: one to three seconds with four programs side by side on eight
# busy cores (two to four on the sanitizer builds).
BOUND = 40.0 if SANITIZED else 25.0
folder = tempfile.mkdtemp(prefix="pyquor-fork-")
system = m.System_GetInstance()
listed = m._SWIG_SysPtr_GetCameras(system)
cams = [m.ICameraList___getitem__(listed, k) for k in range(2)]
handled = [0, 0]
both_working = threading.Event()

def work(k, image, converts):
    # A call of a callback of camera k: converts the image (checked), or only
    # counts.
    if converts:
        h, w = m._SWIG_ImgPtr_GetHeight(image), m._SWIG_ImgPtr_GetWidth(image)
        rgb = m._SWIG_ImgPtr_Convert(image, m.PixelFormat_RGB8)
        assert (m._SWIG_ImgPtr_GetHeight(rgb), m._SWIG_ImgPtr_GetWidth(rgb)) == (h, w)
    handled[k] += 1
    if all(handled):
        both_working.set()

def start(kind, converts):
    # A callback of the kind on each camera's acquisition thread, its
    # acquisition begun (helpers.callback_of_kind): an image handler
    # ("image") or a node callback on the stream's delivered-frame count
    # ("node_sdk").
    callbacks = []
    for k, cam in enumerate(cams):
        m._SWIG_CamPtr_Init(cam)
        callback, _ = callback_of_kind(m, dev, NodeCallback, cam, kind, lambda arg, k=k: work(k, arg, converts), None)
        callbacks.append(callback)
    assert both_working.wait(30), f"the callbacks did not work on both cameras: {{handled}}"
    return callbacks

def child(k):
    # Objects of the child's own: a grey image, its conversion, the file the
    # conversion is saved to, read back.
    width, height, value = 8 + k, 9 + k, 40 + k
    grey = m.Image_Create(width, height, 0, 0, m.PixelFormat_Mono8, numpy.full(width * height, value, numpy.uint8))
    bgr = m._SWIG_ImgPtr_Convert(grey, m.PixelFormat_BGR8)
    path = os.path.join(folder, f"child{{k}}.ppm")
    m._SWIG_ImgPtr_Save(bgr, path)
    with open(path, "rb") as f:
        saved = f.read()
    header = saved[:len(saved) - 3 * width * height]
    print(f"child {{k}}: {{m._SWIG_ImgPtr_GetWidth(bgr)}} x {{m._SWIG_ImgPtr_GetHeight(bgr)}},"
          f" pixel {{m._SWIG_ImgPtr_GetNDArray(bgr)[-1, -1].tolist()}}, saved {{len(saved)}} bytes,"
          f" header {{header!r}}, values {{sorted(set(saved[len(header):]))}}", flush=True)
    sys.exit(0)

def waited(pid, bound):
    # The child's exit status, or None when it still runs after `bound` seconds.
    fd = os.pidfd_open(pid)
    try:
        select.select([fd], [], [], bound)
    finally:
        os.close(fd)
    done, status = os.waitpid(pid, os.WNOHANG)
    return os.waitstatus_to_exitcode(status) if done else None

def hold_lock(seconds):
    # Keeps the interpreter lock on this thread for `seconds`: no other thread
    # gets it meanwhile (the switch interval is longer than that), so the
    # deliveries that begin meanwhile wait for it.
    sys.setswitchinterval(1000.0)
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        pass

def forked(k, hold):
    # Child k, forked (while this thread has kept the lock `hold` seconds, if
    # any): its exit status, or None when it hung (its stacks are printed
    # first, then it is killed).
    sys.stdout.flush()
    sys.stderr.flush()
    interval = sys.getswitchinterval()
    if hold:
        hold_lock(hold)
    pid = os.fork()
    if pid == 0:
        child(k)
    sys.setswitchinterval(interval)
    status = waited(pid, BOUND)
    if status is None:
        # Its stacks first: the runner kills the whole group only at its own limit.
        where = scenarios.stacks(pid)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print(f"child {{k}} hung: still running {{BOUND:.0f}} s after its fork", flush=True)
        print(f"child {{k}} (pid {{pid}}) hung; its stacks:\\n{{where}}", file=sys.stderr, flush=True)
    else:
        print(f"child {{k}} exit status: {{status}}", flush=True)
    return status
"""

# A program: callbacks of the kind that convert or only count, and
# `children` forks, each after a random pause up to `pause` seconds, and with
# the lock held `hold` seconds before it.
PARENT = """
callbacks = start({kind!r}, {converts})
clean = 0
for k in range({children}):
    time.sleep(random.uniform(0.0, {pause}))
    status = forked(k, {hold})
    if status is None:
        break
    clean += status == 0
for cam in cams:
    m._SWIG_CamPtr_EndAcquisition(cam)
shutil.rmtree(folder)
print(f"children clean: {{clean}} of {children}; handled on both cameras: {{all(handled)}}", flush=True)
sys.exit(0 if clean == {children} else 1)
"""


def child_line(k):
    """The exact line child k prints: its BGR8 image saved as a binary PPM."""
    width, height, value = 8 + k, 9 + k, 40 + k
    header = f"P6\n{width} {height}\n255\n".encode()
    return (f"child {k}: {width} x {height}, pixel {[value] * 3}, saved {len(header) + 3 * width * height} bytes,"
            f" header {header!r}, values {[value]}")


def forking(children, kind, converts, pause, hold):
    expect = "\\A" + "".join(re.escape(f"{child_line(k)}\nchild {k} exit status: 0\n") for k in range(children)) + \
        re.escape(f"children clean: {children} of {children}; handled on both cameras: True\n") + "\\Z"
    return Scenario(PARENT.format(children=children, kind=kind, converts=converts, pause=pause, hold=hold),
                    limit=300, expect=expect)


SCENARIOS = {
    "children forked while image handlers convert exit cleanly": forking(16, "image", True, 0.08, 0.0),
    # The frames of a camera come every 0.08 s or so: the lock held for 0.4 s
    # before a fork finds a call of each camera's callback waiting for it.
    "children forked while image handler calls wait for the interpreter lock exit cleanly":
        forking(4, "image", False, 0.05, 0.4),
    "children forked while node callback calls wait for the interpreter lock exit cleanly":
        forking(4, "node_sdk", False, 0.05, 0.4),
}
