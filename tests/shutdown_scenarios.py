"""Programs that end while SDK threads deliver events into Python handlers.

Each scenario is a small program run in its own interpreter: it starts event
delivery on SDK threads (images, device events, log records, a burst of image
events) and then ends while the handlers run, by falling off the end or by
sys.exit from the main thread while a handler is inside Python. A scenario
passes when the module's exit hook returns within two seconds of the
program's end and the process ends with the expected status, printing no
fatal error.

    /usr/bin/python3 tests/shutdown_scenarios.py [--runs N] [--build DIR] [scenario ...]
"""
import argparse
import os
import re
import subprocess
import sys
import textwrap
import time

from scenarios import LEAK, stacks

HERE = os.path.dirname(os.path.abspath(__file__))

PRELUDE = """
import atexit, ctypes, os, sys, threading, time
# Registered before the module's import, this runs after the module's exit
# hook: the time of the hook's return.
atexit.register(lambda: print("hooked", time.monotonic(), flush=True))
sys.path.insert(0, {build!r}); sys.path.insert(0, {here!r})
import _PyQuor as pq
from helpers import DeviceClasses
dev = DeviceClasses(pq)
lib = ctypes.CDLL(os.path.join({build!r}, "lib", "libQuorvane.so.2"))
lib.quorvane_sim_image_event_burst.argtypes = [ctypes.c_uint64, ctypes.c_uint64]
lib.quorvane_sim_image_event_burst.restype = ctypes.c_int64
system = pq.System_GetInstance()
cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
pq._SWIG_CamPtr_Init(cam)
seen = []

class Images(dev.ImageEventHandler):
    def OnImageEvent(self, image):
        seen.append(pq._SWIG_ImgPtr_GetWidth(image))
        sum(range(2000))

class Slow(dev.ImageEventHandler):
    def OnImageEvent(self, image):
        seen.append(1)
        time.sleep(0.05)

class Events(dev.DeviceEventHandler):
    def OnDeviceEvent(self, name):
        seen.append(pq.DeviceEventHandler_GetDeviceEventName(self))

class Logs(dev.LoggingEventHandler):
    def OnLogEvent(self, record):
        seen.append(pq._SWIG_LogPtr_GetLogMessage(record))

def ending():
    print("ending", time.monotonic(), flush=True)

def started(handler, register):
    register(handler)
    pq._SWIG_CamPtr_BeginAcquisition(cam)
    deadline = time.time() + 5
    while not seen and time.time() < deadline:
        time.sleep(0.005)
"""

# name: (program body, expected exit status)
SCENARIOS = {
    "images, end of program": ("""
        h = Images()
        started(h, lambda h: pq._SWIG_CamPtr_RegisterEventHandler(cam, h))
        """, 0),
    "images, sys.exit while a handler runs": ("""
        h = Slow()
        started(h, lambda h: pq._SWIG_CamPtr_RegisterEventHandler(cam, h))
        time.sleep(0.02)
        ending()
        sys.exit(3)
        """, 3),
    "device events, end of program": ("""
        h = Events()
        started(h, lambda h: pq._SWIG_CamPtr_RegisterEventHandler(cam, h))
        """, 0),
    "log records, end of program": ("""
        h = Logs()
        pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_DEBUG)
        started(h, lambda h: pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, h))
        """, 0),
    "image burst, sys.exit": ("""
        h = Images()
        pq._SWIG_CamPtr_RegisterEventHandler(cam, h)
        serial = int(pq._SWIG_CamPtr_GetUniqueID(cam).split("_")[-1])
        threading.Thread(target=lib.quorvane_sim_image_event_burst, args=(serial, 10**6), daemon=True).start()
        while not seen:
            time.sleep(0.001)
        ending()
        sys.exit(0)
        """, 0),
}

# Seconds from the program's end to the exit hook's return: the hook waits
# only for the handlers' calls in progress, which are short.
TIME_LIMIT = 2.0
# Seconds from the program's end to the process's: the interpreter's own
# finalisation, which on the sanitizer build with two busy cores takes a few
# seconds.
END_LIMIT = 20.0
# Seconds before a run counts as hung: a run takes about five seconds on the
# sanitizer build with two cores shared five ways, and several times that on
# two cores running the whole suite.
HANG_LIMIT = 90


def run_once(build, name):
    body, status = SCENARIOS[name]
    code = PRELUDE.format(build=build, here=HERE) + textwrap.dedent(body) + "\nending()\n"
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=HANG_LIMIT)
    except subprocess.TimeoutExpired:
        where = stacks(proc.pid)
        proc.kill()
        out, err = proc.communicate()
        return f"hung: {err[-500:]}\n{where[-6000:]}"
    ended = time.monotonic()
    if proc.returncode != status:
        return f"exit status {proc.returncode} (expected {status}): {err[-800:]}"
    if "Fatal" in err or "FATAL" in err or "terminate called" in err:
        return f"fatal error printed: {err[-800:]}"
    # Leak lines of unregistered classes may be printed by other threads, even
    # in the middle of this line: they are taken out before it is read.
    out = LEAK.sub("", out)
    marks = [float(m) for m in re.findall(r"ending (\d+\.\d+)", out)]
    hooked = [float(m) for m in re.findall(r"hooked (\d+\.\d+)", out)]
    if not marks or not hooked:
        return f"the program did not reach its end (status {proc.returncode}): {out[-400:]} {err[-800:]}"
    if hooked[0] - marks[0] >= TIME_LIMIT:
        return f"the exit hook returned {hooked[0] - marks[0]:.2f} s after the program's end"
    took = ended - marks[0]
    return None if took < END_LIMIT else f"exit took {took:.2f} s after the program's end"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--build", default=os.environ.get("PYQUOR_BUILD") or os.path.join(os.path.dirname(HERE), "build"))
    ap.add_argument("scenarios", nargs="*", default=list(SCENARIOS))
    a = ap.parse_args()
    bad = 0
    for name in a.scenarios:
        failures = [f for f in (run_once(a.build, name) for _ in range(a.runs)) if f]
        bad += len(failures)
        print(f"{name:45s} {a.runs - len(failures):4d}/{a.runs} clean", flush=True)
        for f in failures[:3]:
            print("   ", f.replace("\n", "\n    "))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
