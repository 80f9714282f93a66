"""Callbacks that outlast the end of the program: the main thread returns
while a callback of each kind is working, and goes on working for longer
than the exit hook waits for it, calling functions whose C++ takes the
interpreter lock (copies of images as arrays, image bytes, statistics
records, conversions). Once the wait is over the callback is refused: its
next call fails with the refusal, which ends its loop (a callback that goes
on in Python code is ended by the interpreter at its next request for the
lock once it finalises, and unwinds through the module and the SDK); the
process exits with status 0, no fatal error and no sanitizer report.

The work a callback does after the main thread returned, until the wait is
over, must succeed with the right values: each program prints a line once a
whole round of it has, checked. A round is heavy (megapixel images) where two
fit well inside the wait, timed before the end, and light (the same calls on
a 16-pixel square) where they do not, as under ThreadSanitizer: the round must
be over before the wait is, whatever the build and the machine's load."""
from scenarios import Scenario

PRELUDE = """
import numpy
from helpers import DeviceClasses, callback_of_kind, director_class
dev = DeviceClasses(m)
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)
HEAVY, LIGHT = 1024, 16  # sides of the grey images a heavy and a light round work on
grey = {{side: m.Image_Create(side, side, 0, 0, m.PixelFormat_Mono8, numpy.full(side * side, 9, numpy.uint8))
        for side in (HEAVY, LIGHT)}}
OUTLAST = 3.0              # seconds the callbacks work on after the main thread returns
# The longest heavy round (seconds, measured before the end) that the rounds
# stay heavy with. The first round that begins after the end must be over
# within the exit hook's 2-s wait, and the round in progress at the end may
# take as long again: two rounds of 0.25 s take a quarter of the wait, room
# for the machine to get four times busier after the measurement. A heavy
# round takes about 0.02 s on the normal build on a quiet machine (0.1 to 0.3
# s at load 20, where it may go light), and 0.5 s to 4 s under
# ThreadSanitizer, where the rounds go light (0.001 to 0.03 s).
HEAVY_BOUND = 0.25
ended = []                 # when the main thread returned
finished = []              # when a callback's loop was over
inside = threading.Event()  # a callback is in its loop

def work(image, side):
    # One round of calls that take the lock from C++, each result checked: a
    # copy of the grey image of the side as an array, its bytes, two
    # statistics records of it, and a copy and a conversion to RGB of the
    # callback's own image (an image handler's camera image) in a heavy round,
    # of the grey image in a light one.
    source = grey[side]
    a = m._SWIG_ImgPtr_GetNDArray(source)
    assert a.shape == (side, side) and a[0, 0] == 9 and a[-1, -1] == 9, a.shape
    assert int(m._SWIG_ImgPtr_GetData(source).sum()) == 9 * side * side
    for stats in (m.new_ChannelStatistics(m._SWIG_ImgPtr___deref__(source), m.GREY),
                  m._SWIG_ImgPtr_CalculateChannelStatistics(source, m.GREY)):
        assert m.ChannelStatistics_pixel_value_mean_get(stats) == 9.0
        m.delete_ChannelStatistics(stats)
    if side == LIGHT or image is None:
        image = source
    h, w = m._SWIG_ImgPtr_GetHeight(image), m._SWIG_ImgPtr_GetWidth(image)
    pixels = m._SWIG_ImgPtr_GetNDArray(image)
    assert pixels.shape == (h, w), (pixels.shape, h, w)
    rgb = m._SWIG_ImgPtr_GetNDArray(m._SWIG_ImgPtr_Convert(image, m.PixelFormat_RGB8))
    assert rgb.shape == (h, w, 3) and (rgb == pixels[..., None]).all(), rgb.shape   # grey in every channel

def round_side():
    # The side the rounds work on, from the faster of two heavy rounds timed
    # before the end (the first also pays for first uses).
    times = []
    for _ in range(2):
        began = time.monotonic()
        work(None, HEAVY)
        times.append(time.monotonic() - began)
    return HEAVY if min(times) <= HEAVY_BOUND else LIGHT

def outlast(image=None, side=None):
    # The loop of a callback: works until OUTLAST seconds after the main thread
    # returned, noting the first round that began after it and succeeded. The
    # rounds work on the grey image of the side, sized by round_side() when
    # none is given, before the callback counts as in its loop (so before the
    # end). (A call on the main thread, such as the node callback that
    # BeginAcquisition's first counts fire, returns at once.)
    if threading.get_ident() == threading.main_thread().ident:
        return
    side = side or round_side()
    inside.set()
    noted = False
    while not ended or time.monotonic() < ended[0] + OUTLAST:
        began_after = bool(ended)
        work(image, side)
        if began_after and not noted:
            print("worked after the end", flush=True)
            noted = True
    finished.append(time.monotonic())

def start(kind, work):
    # A callback of the kind, whose every call runs work(its image or None),
    # registered and set going (helpers.callback_of_kind).
    callback, _ = callback_of_kind(m, dev, NodeCallback, cam, kind, lambda arg: work(arg if kind == "image" else None),
                                   lambda width: threading.Thread(target=m.IInteger_SetValue, args=(width, 640),
                                                                  daemon=True).start())
    kept.append(callback)
kept = []

def returns():
    # The main thread returns once a callback works.
    assert inside.wait(20), "no callback ran"
    ended.append(time.monotonic())
"""

DONE = "worked after the end"


KINDS = {"image": "an image handler on an SDK thread", "logging": "a logging handler",
         "device": "a device event handler on an SDK thread", "node_sdk": "a node callback on an SDK thread",
         "node_python": "a node callback on a Python thread"}

SCENARIOS = {
    **{name: Scenario(f"""
        start({kind!r}, outlast)
        returns()
        """, expect=DONE) for kind, name in KINDS.items()},
    # A callback that ends its work during the exit hook's wait: the hook
    # returns once it has, not at its bound.
    "an image handler ending during the exit hook's wait": Scenario("""
        OUTLAST = 1.0
        start("image", lambda image: outlast(image, LIGHT))
        returns()
        """, before="""
        import atexit, time
        def after_the_hook():
            now = time.monotonic()
            print("the hook returned after the callback:", finished[0] - ended[0] < 1.5 and now - finished[0] < 0.5,
                  flush=True)
        atexit.register(after_the_hook)
        """, expect=DONE + r"\n(.|\n)*the hook returned after the callback: True"),
    # Once the exit hook's wait is over, the callback is refused: its next
    # call fails, and it makes no call while the program goes on ending (an
    # exit handler that runs after the module's).
    "a callback past the exit hook's wait calls nothing more": Scenario("""
        def counts(image):
            inside.set()
            while True:
                m._SWIG_ImgPtr_GetWidth(image)
                calls[0] += 1
        start("image", counts)
        returns()
        """, before="""
        import atexit, time
        calls = [0]
        def after_the_hook():
            before = calls[0]
            time.sleep(0.3)
            print("calls after the hook:", calls[0] - before, "in all:", calls[0] > 0, flush=True)
        atexit.register(after_the_hook)
        """, expect=r"calls after the hook: 0 in all: True"),
}
