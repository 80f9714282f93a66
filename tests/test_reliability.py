"""The module under threads and signals: Ctrl-C during a blocking wait, handlers
that unregister each other, an explicit delete while another thread uses the
object, and borrowed results that outlive the last holder of their owner."""
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from helpers import BUILD, behind, slow_call_on

HERE = os.path.dirname(os.path.abspath(__file__))
PRELUDE = f"""
import ctypes, faulthandler, os, signal, sys, threading, time
sys.path.insert(0, {BUILD!r}); sys.path.insert(0, {HERE!r})
import _PyQuor as pq
from helpers import DeviceClasses
dev = DeviceClasses(pq)
lib = ctypes.CDLL(os.path.join({BUILD!r}, "lib", "libQuorvane.so.2"))
lib.quorvane_sim_set_feature.argtypes = [ctypes.c_uint64, ctypes.c_char_p, ctypes.c_char_p]
system = pq.System_GetInstance()
cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
pq._SWIG_CamPtr_Init(cam)
serial = int(pq._SWIG_CamPtr_GetUniqueID(cam).split("_")[-1])
"""


# The ThreadSanitizer build (its runtime preloaded, as tools/tsan.sh and
# tests/scenarios.py --thread have it) runs a program several times slower,
# far more on a busy machine: the Ctrl-C program takes 2 s on the normal
# build, 7 s under the sanitizer on a quiet machine and 9 to 23 s at load 20;
# the delete of an image pointer while it is read (threads trading the lock)
# took 67 s at load 23. Its programs get six times as long before they count
# as hung; the time bounds inside them (how soon a wait ends) stay as they are.
THREAD_SANITIZER = "libtsan" in os.environ.get("LD_PRELOAD", "")
SLOWER = 6 if THREAD_SANITIZER else 1


def run_program(body, timeout=30):
    # A program that hangs shows where each thread is before the time-out ends it.
    timeout *= SLOWER
    code = PRELUDE + f"faulthandler.dump_traceback_later({timeout - 5}, exit=True)\n" + textwrap.dedent(body)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout)
    assert "most recent call first" not in proc.stderr, proc.stderr
    return proc


def test_ctrl_c_interrupts_a_wait_for_the_next_image():
    # The camera waits for a software trigger that never comes: only Ctrl-C ends the wait.
    r = run_program("""
        # Ctrl-C as an interactive program has it, whatever the parent left (a
        # shell's background job starts with SIGINT ignored).
        signal.signal(signal.SIGINT, signal.default_int_handler)
        assert lib.quorvane_sim_set_feature(serial, b"TriggerMode", b"On") == 0
        assert lib.quorvane_sim_set_feature(serial, b"TriggerSource", b"Software") == 0
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        for args in ((), (2**64 - 1,), (10**9, 0)):
            threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
            start = time.monotonic()
            try:
                pq._SWIG_CamPtr_GetNextImage(cam, *args)
                print("no interrupt")
            except KeyboardInterrupt:
                # the signal comes after 0.3 s; the wait ends within a slice of it
                print("interrupted", 0.25 < time.monotonic() - start < 1.5)
            assert pq._SWIG_CamPtr_IsStreaming(cam)
        # a finite time-out still ends with the SDK's time-out error, on time
        start = time.monotonic()
        try:
            pq._SWIG_CamPtr_GetNextImage(cam, 350)
        except pq.QuorvaneException as e:
            print("timeout", pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_TIMEOUT,
                  0.3 < time.monotonic() - start < 1.0)
        # the camera is as it was: a trigger still gives one image
        assert lib.quorvane_sim_set_feature(serial, b"TriggerSoftware", b"") == 0
        img = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
        print("image", pq._SWIG_ImgPtr_GetFrameID(img))
        pq._SWIG_CamPtr_EndAcquisition(cam)
    """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.split("\n")
    assert lines[:3] == ["interrupted True"] * 3, r.stdout
    assert lines[3:5] == ["timeout True True", "image 0"], r.stdout


def test_handlers_that_unregister_each_other_do_not_deadlock():
    # An image handler (acquisition thread) and a log handler (event thread),
    # both inside their callbacks at once, unregister each other.
    r = run_program("""
        meet = threading.Barrier(2, timeout=10)
        done = []

        class Images(dev.ImageEventHandler):
            def OnImageEvent(self, image):
                if not done:
                    meet.wait()
                    pq._SWIG_SysPtr_UnregisterLoggingEventHandler(system, logs)
                    done.append("images")

        class Logs(dev.LoggingEventHandler):
            def OnLogEvent(self, record):
                if "started" in pq._SWIG_LogPtr_GetLogMessage(record) and not done:
                    meet.wait()
                    pq._SWIG_CamPtr_UnregisterEventHandler(cam, images)
                    done.append("logs")

        images, logs = Images(), Logs()
        pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_INFO)
        pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, logs)
        pq._SWIG_CamPtr_RegisterEventHandler(cam, images)
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        deadline = time.monotonic() + 10
        while len(done) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        pq._SWIG_CamPtr_EndAcquisition(cam)
        print(sorted(done))
    """, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "['images', 'logs']"


def test_delete_while_another_thread_uses_the_object(tm):
    for _ in range(3):
        obj = tm.new_TestDerived()
        live = tm.derived_live()
        got = []
        user = slow_call_on(tm, lambda: got.append(tm.TestBase_slow_field(obj, 30000)))
        assert tm.delete_TestDerived(obj) is None   # the call is using the object now, without the lock
        with pytest.raises(ValueError, match="invalid null reference in method 'TestBase_Value'"):
            tm.TestBase_Value(obj)               # gone for every later call
        assert tm.derived_live() == live         # ... but freed only by its last user
        tm.release_slow()
        user.join(5)
        assert got == [7]
        assert tm.derived_live() == live - 1
    assert tm.destroyed_while_busy() == 0


@pytest.mark.parametrize("name", ["slow_field_ptr", "slow_field_ref", "slow_field_voidp"])
def test_delete_while_another_thread_uses_the_object_as_an_argument(tm, name):
    # A call counts as a user of the holders of its later arguments too, given
    # or carried in "this": a delete meanwhile is left to the call's end.
    f = getattr(tm, name)
    freed_under_calls = tm.destroyed_while_busy()
    for given in (lambda h: h, lambda h: behind(h, 1)):
        obj = tm.new_TestBase()
        got = []
        user = slow_call_on(tm, lambda: got.append(f(30000, given(obj))))
        assert tm.delete_TestBase(obj) is None   # the call is using the object now, without the lock
        tm.release_slow()
        user.join(5)
        assert got == [7]
    assert tm.destroyed_while_busy() == freed_under_calls


# The two below crash the process when they fail: each runs in its own.

def test_delete_image_pointer_while_read():
    r = run_program("""
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        for _ in range(20):
            p = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
            stop = []

            def read():
                while not stop:
                    try:
                        pq._SWIG_ImgPtr_GetWidth(p)
                    except ValueError:
                        break
            t = threading.Thread(target=read)
            t.start()
            time.sleep(0.005)
            pq.delete__SWIG_ImgPtr(p)
            stop.append(1)
            t.join(5)
        pq._SWIG_CamPtr_EndAcquisition(cam)
        print("ok")
    """)
    assert r.returncode == 0 and r.stdout == "ok\n", r.stderr


def test_borrowed_results_keep_their_owner_alive():
    r = run_program("""
        live = lib.quorvane_sim_live_objects
        live.argtypes, live.restype = [ctypes.c_char_p], ctypes.c_int64
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        p = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
        pq._SWIG_CamPtr_EndAcquisition(cam)     # no other image comes or goes from here on
        width = pq._SWIG_ImgPtr_GetWidth(p)
        images = live(b"Image")
        borrowed = [pq._SWIG_ImgPtr___deref__(p), pq._SWIG_ImgPtr_get(p)]
        del p                                    # the pointer's last proxy
        print([pq.IImage_GetWidth(image) == width for image in borrowed], live(b"Image") == images)
        del borrowed
        print(live(b"Image") == images - 1)      # freed with the last borrowed proxy
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "[True, True] True\nTrue\n"


def test_device_event_names_do_not_leak():
    # The event name reaches a handler as an owned SDK string; with the string
    # class registered by the proxy layer, each is freed with its proxy. A
    # stream without handlers hands Python nothing.
    r = run_program("""
        from helpers import proxy_class
        proxy_class(pq, "gcstring")
        live = lib.quorvane_sim_live_objects
        live.argtypes, live.restype = [ctypes.c_char_p], ctypes.c_int64
        names = []

        class Events(dev.DeviceEventHandler):
            def OnDeviceEvent(self, name):
                names.append(pq.gcstring_c_str(name))

        strings = live(b"gcstring")
        h = Events()
        pq._SWIG_CamPtr_RegisterEventHandler(cam, h)
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        deadline = time.monotonic() + 10
        while len(names) <= 10 and time.monotonic() < deadline:
            time.sleep(0.02)
        pq._SWIG_CamPtr_EndAcquisition(cam)
        lib.quorvane_sim_flush_events()
        pq._SWIG_CamPtr_UnregisterEventHandler(cam, h)
        print(len(names) > 10, "EventFrameStart" in names, live(b"gcstring") == strings)
        pq._SWIG_CamPtr_BeginAcquisition(cam)   # no handler now
        time.sleep(0.2)
        pq._SWIG_CamPtr_EndAcquisition(cam)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "True True True\n"
