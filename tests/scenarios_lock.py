"""The program ends while threads are inside calls whose C++ takes the
interpreter lock during the call: copies of an image as arrays (GetNDArray,
GetData), statistics records and their histograms, image handlers copying
the frames they are given, directors being built. A thread that may no
longer have the lock once the program ends finishes without it, touching
nothing of Python: the process ends with status 0 and no fatal error.
Four threads at least, each calling over and over, so that some are always
inside the SDK's part of the call when the end comes."""
from scenarios import Scenario

PRELUDE = """
import ctypes, gc
import numpy
from helpers import DeviceClasses
lib = ctypes.CDLL(os.path.join({build!r}, "lib", "libQuorvane.so.2"))
pause = lib.quorvane_sim_pause_statistics
pause.argtypes, pause.restype = [ctypes.c_uint], ctypes.c_int64

def big_image():
    grey = m.Image_Create(2000, 2000, 0, 0, m.PixelFormat_Mono8, numpy.full(2000 * 2000, 9, numpy.uint8))
    return m._SWIG_ImgPtr_Convert(grey, m.PixelFormat_RGB8)

def in_threads(call, n=8):
    # n daemon threads call over and over; the program ends 0.3 s later.
    def loop():
        while True:
            try:
                call()
            except m.QuorvaneException:
                pass
    for _ in range(n):
        threading.Thread(target=loop, daemon=True).start()
    time.sleep(0.3)

class AtFinalisation:
    # Collected in the interpreter's last collection: the finalisation goes
    # on for a while with the lock released, while other threads' calls end.
    def __init__(self):
        self.cycle = self
    def __del__(self):
        time.sleep(0.3)
"""

SCENARIOS = {
    "image pointers copied as arrays": Scenario("""
        img = big_image()
        in_threads(lambda: m._SWIG_ImgPtr_GetNDArray(img))
        """),
    "images copied as arrays": Scenario("""
        img = big_image()
        image = m._SWIG_ImgPtr___deref__(img)
        in_threads(lambda: m.IImage_GetNDArray(image))
        """),
    "image bytes copied": Scenario("""
        img = big_image()
        image = m._SWIG_ImgPtr___deref__(img)
        in_threads(lambda: m._SWIG_ImgPtr_GetData(img), 4)
        in_threads(lambda: m.IImage_GetData(image), 4)
        """),
    "statistics records made": Scenario("""
        img = big_image()
        image = m._SWIG_ImgPtr___deref__(img)
        in_threads(lambda: m.new_ChannelStatistics(image, m.RED), 4)
        in_threads(lambda: m._SWIG_ImgPtr_CalculateChannelStatistics(img, m.GREY), 4)
        """),
    # The record's call is held inside the SDK until the interpreter
    # finalises; it then goes on to make the histogram's array.
    "a statistics record held inside the SDK at exit": Scenario("""
        img = big_image()
        gc.disable()
        AtFinalisation()
        pause(150)
        image = m._SWIG_ImgPtr___deref__(img)
        threading.Thread(target=lambda: m.new_ChannelStatistics(image, m.GREY), daemon=True).start()
        time.sleep(0.05)
        """),
    # Handlers copy each frame they are given on the SDK's delivery thread.
    "image handlers copying frames": Scenario("""
        dev = DeviceClasses(m)
        system = m.System_GetInstance()
        cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
        m._SWIG_CamPtr_Init(cam)
        copied = []
        class Copies(dev.ImageEventHandler):
            def OnImageEvent(self, image):
                copied.append(m._SWIG_ImgPtr_GetNDArray(image).shape)
                m._SWIG_ImgPtr_GetData(image)
                m.new_ChannelStatistics(m._SWIG_ImgPtr___deref__(image), m.GREY)
        handler = Copies()
        m._SWIG_CamPtr_RegisterEventHandler(cam, handler)
        m._SWIG_CamPtr_BeginAcquisition(cam)
        img = big_image()
        in_threads(lambda: m._SWIG_ImgPtr_GetNDArray(img), 4)
        assert copied
        """),
    # A delete from one thread while another's call uses the object leaves the
    # destroy to that call, which runs it on its way out and takes the lock
    # back once more.
    "destroys left to the calls that use the objects": Scenario("""
        grey = numpy.full(1000 * 1000, 9, numpy.uint8)
        made = []
        def use():
            p = m.Image_Create(1000, 1000, 0, 0, m.PixelFormat_Mono8, grey)
            made.append(p)
            m._SWIG_ImgPtr_GetNDArray(p)
        def delete():
            if made:
                m.delete_ImagePtr(made.pop())
        in_threads(use, 4)
        in_threads(delete, 4)
        """),
    "directors built and deleted": Scenario("""
        class Plain:
            pass
        def made():
            h = m.new_ImageEventHandler(Plain())
            m.delete_ImageEventHandler(h)
        in_threads(made)
        """),
}
