"""The program ends while a daemon thread is inside a call of the module: a
wait for an image that no trigger ends, a wait with a time-out, calls that
throw one after another, a Python override called by the module, a node
callback that is still running. Once the exit hook has run, a call the
thread starts is refused with an error; once the interpreter finalises, the
thread must never take the interpreter lock back, least of all while an
exception is being handled: the process ends with status 0 and no fatal
error."""
from scenarios import Scenario

PRELUDE = """
import ctypes, gc
import _PyQuorTest as tm
from helpers import DeviceClasses, director_class
DeviceClasses(m)
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)
serial = int(m._SWIG_CamPtr_GetUniqueID(cam).rsplit("_", 1)[1])
lib = ctypes.CDLL(os.path.join({build!r}, "lib", "libQuorvane.so.2"))

def feature(name):
    return getattr(m, "_SWIG_CamPtr_" + name + "_get")(cam)

def triggered():
    # Frames start only on a software trigger, which nothing fires.
    m.IEnumerationT_TriggerSelectorEnums_SetValue(feature("TriggerSelector"), m.TriggerSelector_FrameStart)
    m.IEnumerationT_TriggerModeEnums_SetValue(feature("TriggerMode"), m.TriggerMode_On)
    m.IEnumerationT_TriggerSourceEnums_SetValue(feature("TriggerSource"), m.TriggerSource_Software)
    m._SWIG_CamPtr_BeginAcquisition(cam)

class AtFinalisation:
    # Collected in the interpreter's last collection, once it finalises: runs
    # `then`, and the finalisation goes on for a while with the lock
    # released, while the daemon threads' calls end and look for the lock.
    def __init__(self, then=None):
        self.then, self.cycle = then, self
    def __del__(self):
        if self.then:
            self.then()
        time.sleep(0.3)
gc.disable()
AtFinalisation()

def busy_callback():
    # A node callback on Width that runs (taking the lock back over and
    # over) until the program ends.
    class Busy(director_class(m, "NodeCallback", ["CallbackFunction"])):
        def CallbackFunction(self, node):
            while True:
                time.sleep(0.001)
    cb = Busy()
    m.RegisterNodeCallback(m.INodeMap_GetNode(m._SWIG_CamPtr_GetNodeMap(cam), "Width"), cb)
    return cb

def daemon(body, *args):
    started = threading.Event()
    def run():
        started.set()
        body(*args)
    threading.Thread(target=run, daemon=True).start()
    started.wait()
    time.sleep(0.2)
"""

SCENARIOS = {
    "GetNextImage waiting forever on a triggered camera": Scenario("""
        triggered()
        daemon(m._SWIG_CamPtr_GetNextImage, cam)
        """),
    "GetNextImage waiting with a time-out on a triggered camera": Scenario("""
        triggered()
        daemon(m._SWIG_CamPtr_GetNextImage, cam, 5000)
        """),
    # The camera goes while the interpreter finalises: the wait ends with the
    # SDK's error at once.
    "GetNextImage ended by an error while the interpreter finalises": Scenario("""
        AtFinalisation(lambda: lib.quorvane_sim_remove_camera(serial))
        triggered()
        daemon(m._SWIG_CamPtr_GetNextImage, cam)
        """),
    # Each call throws the SDK's time-out error: the exit meets the thread
    # while an exception is on its way out of the SDK call.
    "GetNextImage timing out over and over": Scenario("""
        triggered()
        def again():
            while True:
                try:
                    m._SWIG_CamPtr_GetNextImage(cam, 20)
                except m.QuorvaneException:
                    pass
        daemon(again)
        """),
    "calls throwing from the SDK over and over": Scenario("""
        def again():
            while True:
                try:
                    tm.throw_sdk(-1002, "refused")
                except m.QuorvaneException:
                    pass
        daemon(again)
        daemon(again)
        """),
    # The module calls a Python override, which is still running (it takes
    # the lock back over and over) when the program ends.
    "a Python override running in a director call": Scenario("""
        class Sink(director_class(tm, "TestSink", ["Take", "Note"])):
            def Note(self, text):
                while True:
                    time.sleep(0.001)
        sink, base = Sink(), tm.new_TestBase()
        daemon(tm.sink_feed, sink, base, "text")
        """),
    "a node callback running when the program ends": Scenario("""
        cb = busy_callback()
        daemon(m.IInteger_SetValue, feature("Width"), 640)
        """),
    # A second thread waits for the node map's lock that a callback holds.
    "a thread waiting for a node map a callback holds": Scenario("""
        cb = busy_callback()
        daemon(m.IInteger_SetValue, feature("Width"), 640)
        daemon(m.IInteger_SetValue, feature("Width"), 320)
        """),
    # A delivery from a thread of its own, held after its look at the closing
    # flag until the exit hook has begun: it waits for the lock, which the
    # hook lets it have, and must leave without running Python.
    "a delivery waiting for the lock when the exit begins": Scenario("""
        class Sink(director_class(tm, "TestSink", ["Take", "Note"])):
            def Note(self, text):
                os._exit(7)          # Python entered after the exit began
        sink = Sink()
        tm.hold_delivery(sink)
        print("held", flush=True)
        """, expect=r"held\nleft without entering"),
    # A director destroyed on a thread of its own a second after the exit hook
    # began, while a later exit function keeps the program in its end: its
    # destructor requests no lock and runs no Python code (it overrides an
    # SDK class's noexcept destructor), so it completes on that thread; the
    # disowned object is given back later, by the thread ending the program.
    "a director destroyed on a thread of its own after the exit hook": Scenario("""
        class Sink(director_class(tm, "TestSink", ["Take", "Note"])):
            def Note(self, text):
                pass
            def __del__(self):
                print("given back on the ending thread:", threading.current_thread() is threading.main_thread(),
                      flush=True)
        sink = Sink()
        sink.this.disown()           # the C++ side deletes it
        tm.disown_TestSink(sink)     # and keeps the Python object alive until then
        tm.hold_destroy(sink, 1000)
        del sink
        print("held", flush=True)
        """, before="""
        import atexit, time
        def later():
            time.sleep(2)
            import _PyQuorTest
            _PyQuorTest.new_TestBase()   # a call of the ending thread gives back what destructors left
        atexit.register(later)
        """, expect=r"\Aheld\ndestroyed\ngiven back on the ending thread: True\n\Z"),
    # A thread outside any grant whose call returns after the exit hook has
    # run, while the program is still in its end (an atexit handler
    # registered before the import keeps it there): the call completes (with
    # its time-out error) and the Python code after it runs; its next call is
    # refused before it starts (it would wait past the end of the program).
    "a call returning after the exit hook outside any grant": Scenario("""
        triggered()
        def call():
            print("calling", flush=True)
            try:
                m._SWIG_CamPtr_GetNextImage(cam, 1500)   # times out after the exit hook
            except m.QuorvaneException as e:
                print("completed:", e, flush=True)
            try:
                m._SWIG_CamPtr_GetNextImage(cam, 1500)
            except RuntimeError as e:
                print("refused:", e, flush=True)
        daemon(call)
        print("ending", flush=True)
        """, before="""
        import atexit, time
        atexit.register(time.sleep, 2.5)
        """, expect=r"\Acalling\nending\ncompleted: Quorvane: No image arrived within the time-out\. \[-1011\]\n"
                    r"refused: The program is ending: no new call of the camera SDK starts on this thread\.\n\Z"),
    # A node callback running when the exit hook begins keeps its grant until
    # it returns (the hook waits for it): the arrays it makes meanwhile are
    # made, each with the image's bytes. (A callback of the module itself:
    # the test module's runtime has an exit hook of its own.)
    "a node callback making arrays while the exit hook waits for it": Scenario("""
        import atexit, numpy
        img = m.Image_Create(4, 3, 0, 0, m.PixelFormat_Mono8, numpy.arange(0, 84, 7, dtype=numpy.uint8))
        exiting = threading.Event()
        class Copying(director_class(m, "NodeCallback", ["CallbackFunction"])):
            def CallbackFunction(self, node):
                exiting.wait(20)
                time.sleep(0.2)      # the exit hook has begun and waits for this grant
                for _ in range(3):
                    try:
                        a = m._SWIG_ImgPtr_GetNDArray(img)
                        print("array", a.shape, a.ravel().tolist(), flush=True)
                    except Exception as e:
                        print("refused:", type(e).__name__, e, flush=True)
        cb = Copying()
        m.RegisterNodeCallback(m.INodeMap_GetNode(m._SWIG_CamPtr_GetNodeMap(cam), "Width"), cb)
        daemon(m.IInteger_SetValue, feature("Width"), 640)
        # Registered after the import: runs just before the module's exit hook.
        atexit.register(lambda: (print("exit begins", flush=True), exiting.set()))
        """, expect=r"\Aexit begins\n(array \(3, 4\) \[0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77\]\n){3}\Z"),
}
