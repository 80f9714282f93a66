"""Device-layer figures: the per-call cost of a camera method reached through
the camera pointer against the hand-written floor function, and the rate at
which events reach an empty Python handler through its director.

Event rates:
  - forwarding: Python threads call the handler's interface wrapper, which
    releases the interpreter lock and calls the SDK object's virtual method;
    the director takes the lock back with the per-thread state calls, makes
    the argument object and calls the Python method (target: >= 100,000/s);
  - SDK thread: log records that the SDK's own event thread delivers to a
    logging handler (made as fast as the main thread can make the SDK log).
"""
import ctypes
import os
import sys
import threading
import time
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
sys.path.insert(0, os.path.join(ROOT, "tests"))
import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402
from helpers import DeviceClasses  # noqa: E402


def best(stmt, env, number=200000, repeat=5):
    return min(timeit.repeat(stmt, number=number, repeat=repeat, globals=env)) / number * 1e9


def call_cost(cam):
    h = tm.new_TestBase()

    class Proxy:
        pass

    p = Proxy()
    p.this = h
    env = {"floor": tm.floor_call, "f": pq._SWIG_CamPtr_IsInitialized, "cam": cam, "h": h, "p": p,
           "holder": cam.this}
    floor_p, floor_h = best("floor(p)", env), best("floor(h)", env)
    via_proxy, via_holder = best("f(cam)", env), best("f(holder)", env)
    print(f"floor_call: holder {floor_h:.1f} ns, proxy {floor_p:.1f} ns")
    print(f"_SWIG_CamPtr_IsInitialized on a CameraPtr proxy {via_proxy:7.1f} ns  {via_proxy / floor_p:5.2f}x floor")
    print(f"_SWIG_CamPtr_IsInitialized on its holder        {via_holder:7.1f} ns  {via_holder / floor_h:5.2f}x floor")
    h.disown()


def forwarding_rate(dev, n_threads=1, calls=200000):
    class Empty(dev.DeviceArrivalEventHandler):
        def OnDeviceArrival(self, serial):
            pass

    h = Empty()
    f = pq.IDeviceArrivalEventHandler_OnDeviceArrival
    per = calls // n_threads

    def work():
        for i in range(per):
            f(h, i)

    threads = [threading.Thread(target=work) for _ in range(n_threads)]
    t = time.perf_counter()
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return per * n_threads / (time.perf_counter() - t)


def image_forwarding_rate(dev, cam, calls=100000):
    class Empty(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            pass

    pq._SWIG_CamPtr_BeginAcquisition(cam)
    image = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
    pq._SWIG_CamPtr_EndAcquisition(cam)
    h = Empty()
    f = pq.IImageEventHandler_OnImageEvent
    t = time.perf_counter()
    for _ in range(calls):
        f(h, image)
    return calls / (time.perf_counter() - t)


def image_event_burst_rate(dev, cam, count=200000):
    """Image events delivered on an SDK thread into an empty Python handler:
    the stand-in's burst hook hands one small image to the camera's image
    handlers `count` times from a thread of its own."""
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_image_event_burst.restype = ctypes.c_int64
    lib.quorvane_sim_image_event_burst.argtypes = [ctypes.c_uint64, ctypes.c_uint64]
    got = [0]

    class Empty(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            got[0] += 1

    h = Empty()
    # A simulated camera's unique id ends in its serial number ("QV-1300M_21000001").
    serial = int(pq._SWIG_CamPtr_GetUniqueID(cam).rsplit("_", 1)[1])
    pq._SWIG_CamPtr_RegisterEventHandler(cam, h)
    ns = lib.quorvane_sim_image_event_burst(serial, count)
    pq._SWIG_CamPtr_UnregisterEventHandler(cam, h)
    if ns <= 0 or got[0] != count:
        return None
    return count / (ns * 1e-9)


def sdk_thread_rate(dev, system, cam, records=20000):
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    got = [0]

    class Empty(dev.LoggingEventHandler):
        def OnLogEvent(self, ptr):
            got[0] += 1

    h = Empty()
    before = pq._SWIG_SysPtr_GetLoggingEventPriorityLevel(system)
    pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_DEBUG)
    pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, h)
    t = time.perf_counter()
    for _ in range(records):
        pq._SWIG_CamPtr_ForceIP(cam)      # logs one record each
    lib.quorvane_sim_flush_events()
    dt = time.perf_counter() - t
    pq._SWIG_SysPtr_UnregisterLoggingEventHandler(system, h)
    pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, before)
    return got[0], dt


def main():
    dev = DeviceClasses(pq)
    system = pq.System_GetInstance()
    cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
    pq._SWIG_CamPtr_Init(cam)
    call_cost(cam)
    one = forwarding_rate(dev, 1)
    four = forwarding_rate(dev, 4)
    print(f"events into an empty Python handler (serial argument): {one:,.0f}/s on one thread, "
          f"{four:,.0f}/s from four threads (target >= 100,000/s)")
    rate = image_forwarding_rate(dev, cam)
    if rate is None:
        print("image events: not measured (image pointers are not wrapped in this build)")
    else:
        print(f"image events into an empty Python handler: {rate:,.0f}/s (target >= 100,000/s)")
    burst = image_event_burst_rate(dev, cam)
    if burst is None:
        print("image events on an SDK thread: not measured")
    else:
        print(f"image events on an SDK thread into an empty Python handler: {burst:,.0f}/s (target >= 100,000/s)")
    n, dt = sdk_thread_rate(dev, system, cam)
    print(f"log records delivered on the SDK's event thread: {n} in {dt * 1e3:.0f} ms ({n / dt:,.0f}/s, "
          "bounded by the main thread making them)")
    pq._SWIG_CamPtr_DeInit(cam)
    return 0 if min(one, rate or one, burst or 0) >= 100000 else 1


if __name__ == "__main__":
    sys.exit(main())
