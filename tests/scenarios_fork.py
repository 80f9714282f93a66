"""Children made by fork while the SDK's threads work.

The parent's image event handlers convert every image of two acquiring
cameras (on the SDK's acquisition threads) while the parent forks sixteen
children one after another, each at a random moment of that work. A child
uses only objects it makes itself: it creates a grey image, converts it,
saves the conversion to a file of its own, reads the file back and prints
what it found, exactly; then it exits normally (sys.exit: its exit hook and
the interpreter's finalisation run, and with it the destruction of the
proxies it inherited from the parent). The parent waits for each child with
a bound; a child still running at the bound has its native stacks taken
(gdb) and printed on standard error before it is killed, and no more
children are made. A run is clean when every child printed its line and
exited with status 0 within its bound, and the parent's handlers converted
images on both cameras."""
import re

from scenarios import Scenario

CHILDREN = 16

PRELUDE = """
import numpy, random, select, shutil, signal, tempfile
import scenarios
from helpers import DeviceClasses
dev = DeviceClasses(m)
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
# Seconds a child may take, from its fork to its end. Most of a child's exit is
# its interpreter's finalisation, whose writes copy the pages it shares with
# the parent: one to three seconds with four programs side by side on eight
# busy cores (two to four on the sanitizer builds).
BOUND = 40.0 if SANITIZED else 25.0
"""

PARENT = """
folder = tempfile.mkdtemp(prefix="pyquor-fork-")
system = m.System_GetInstance()
listed = m._SWIG_SysPtr_GetCameras(system)
cams = [m.ICameraList___getitem__(listed, k) for k in range(2)]
converted = [0, 0]
both_working = threading.Event()

def converter(k):
    # An image handler converting each image of camera k, checked.
    def on_image(self, image):
        h, w = m._SWIG_ImgPtr_GetHeight(image), m._SWIG_ImgPtr_GetWidth(image)
        rgb = m._SWIG_ImgPtr_Convert(image, m.PixelFormat_RGB8)
        assert (m._SWIG_ImgPtr_GetHeight(rgb), m._SWIG_ImgPtr_GetWidth(rgb)) == (h, w)
        converted[k] += 1
        if all(converted):
            both_working.set()
    return type("Converter", (dev.ImageEventHandler,), {{"OnImageEvent": on_image}})()

handlers = [converter(k) for k in range(2)]
for cam, handler in zip(cams, handlers):
    m._SWIG_CamPtr_Init(cam)
    m._SWIG_CamPtr_RegisterEventHandler(cam, handler)
    m._SWIG_CamPtr_BeginAcquisition(cam)
assert both_working.wait(30), f"the handlers did not convert on both cameras: {{converted}}"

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

clean = 0
for k in range({children}):
    time.sleep(random.uniform(0.0, 0.08))   # the fork lands anywhere in the handlers' work
    sys.stdout.flush()
    sys.stderr.flush()
    forked = time.monotonic()
    pid = os.fork()
    if pid == 0:
        child(k)
    status = waited(pid, BOUND)
    if status is None:
        # Its stacks first: the runner kills the whole group only at its own limit.
        where = scenarios.stacks(pid)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print(f"child {{k}} hung: still running {{BOUND:.0f}} s after its fork", flush=True)
        print(f"child {{k}} (pid {{pid}}) hung; its native stacks:\\n{{where or '(gdb could not attach)'}}",
              file=sys.stderr, flush=True)
        break
    print(f"child {{k}} exit status: {{status}}", flush=True)
    clean += status == 0
for cam in cams:
    m._SWIG_CamPtr_EndAcquisition(cam)
shutil.rmtree(folder)
print(f"children clean: {{clean}} of {children}; converted on both cameras: {{all(converted)}}", flush=True)
sys.exit(0 if clean == {children} else 1)
"""


def child_line(k):
    """The exact line child k prints: its BGR8 image saved as a binary PPM."""
    width, height, value = 8 + k, 9 + k, 40 + k
    header = f"P6\n{width} {height}\n255\n".encode()
    return (f"child {k}: {width} x {height}, pixel {[value] * 3}, saved {len(header) + 3 * width * height} bytes,"
            f" header {header!r}, values {[value]}")


EXPECT = "\\A" + "".join(re.escape(f"{child_line(k)}\nchild {k} exit status: 0\n") for k in range(CHILDREN)) + \
    re.escape(f"children clean: {CHILDREN} of {CHILDREN}; converted on both cameras: True\n") + "\\Z"

SCENARIOS = {
    "children forked while image handlers convert exit cleanly": Scenario(
        PARENT.format(children=CHILDREN), limit=300, expect=EXPECT),
}
