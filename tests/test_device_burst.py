"""Image events in volume on an SDK thread: every event reaches the Python
handler once, each as its own owned image pointer, and nothing leaks."""
import ctypes
import gc
import os
import sys

from helpers import BUILD


def burst(serial, count):
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_image_event_burst.restype = ctypes.c_int64
    lib.quorvane_sim_image_event_burst.argtypes = [ctypes.c_uint64, ctypes.c_uint64]
    return lib.quorvane_sim_image_event_burst(serial, count)


def test_burst_of_image_events_from_an_sdk_thread(pq, dev, camera):
    seen = []

    class Counter(dev.ImageEventHandler):
        def OnImageEvent(self, image):
            seen.append((type(image).__name__, image.this.own()))

    h = Counter()
    refs = sys.getrefcount(h)
    serial = int(pq._SWIG_CamPtr_GetUniqueID(camera).rsplit("_", 1)[1])
    pq._SWIG_CamPtr_RegisterEventHandler(camera, h)
    try:
        assert burst(serial, 5000) > 0
    finally:
        pq._SWIG_CamPtr_UnregisterEventHandler(camera, h)
    gc.collect()
    assert len(seen) == 5000
    assert set(seen) == {("ImagePtr", True)}
    assert sys.getrefcount(h) == refs
    assert burst(123, 1) == pq.QUORVANE_ERR_INVALID_ID
