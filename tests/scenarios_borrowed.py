"""An explicit delete of an owner from one thread while another thread's call
runs on an object borrowed from it (the image of an image pointer): the
delete returns at once and makes the borrowed object dead for later calls,
but the owner's object is destroyed only when the running call is done, as
for a call on the owner itself. The stand-in holds the call inside the SDK
(quorvane_sim_pause_statistics) until the test has acted, and counts images
destroyed under it."""
from scenarios import Scenario

PRELUDE = """
import ctypes
lib = ctypes.CDLL(os.path.join({build!r}, "lib", "libQuorvane.so.2"))
pause = lib.quorvane_sim_pause_statistics
pause.argtypes, pause.restype = [ctypes.c_uint], ctypes.c_int64
paused = lib.quorvane_sim_statistics_paused
paused.argtypes, paused.restype = [], ctypes.c_int
release = lib.quorvane_sim_release_statistics
release.argtypes, release.restype = [], None
live = lib.quorvane_sim_live_objects
live.argtypes, live.restype = [ctypes.c_char_p], ctypes.c_int64
system = m.System_GetInstance()
cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(system), 0)
m._SWIG_CamPtr_Init(cam)

def image():
    m._SWIG_CamPtr_BeginAcquisition(cam)
    p = m._SWIG_CamPtr_GetNextImage(cam, 5000)
    m._SWIG_CamPtr_EndAcquisition(cam)      # no other image comes or goes from here on
    return p

def mean(img, how):
    return m.ChannelStatistics_pixel_value_mean_get(how(img, m.GREY))

def delete_under_call(lend, how, delete):
    # A call on the borrowed image waits inside the SDK while the owner is deleted.
    p = image()
    img = lend(p)
    want = mean(img, how)
    got = []
    pause(30000)                             # released below, once the owner is deleted
    user = threading.Thread(target=lambda: got.append(mean(img, how)))
    user.start()
    deadline = time.monotonic() + 30
    while not paused():
        assert user.is_alive() and time.monotonic() < deadline, "the call never reached the SDK's pause"
        time.sleep(0.005)
    images = live(b"Image")
    assert delete(p) is None
    try:
        m.IImage_GetWidth(img)
        dead = False
    except ValueError:
        dead = True                          # the borrowed object died with its owner ...
    kept = live(b"Image") == images          # ... but its object waits for the running call
    release()
    user.join(10)
    return dead, kept, got == [want], live(b"Image") == images - 1, pause(0)
"""

SCENARIOS = {
    "a delete of an image pointer waits for a call on its image": Scenario("""
        for lend in (m._SWIG_ImgPtr___deref__, m._SWIG_ImgPtr_get):
            for how in (m.IImage_CalculateChannelStatistics, m.new_ChannelStatistics):
                print(*delete_under_call(lend, how, m.delete__SWIG_ImgPtr))
        print("done")
        """, expect=r"^(True True True True 0\n){4}done\n$"),
}
