"""Camera feature member figures: _SWIG_CamPtr_Width_get on a CameraPtr holder
and on its proxy against the hand-written floor (bench/peers/floors.cpp:
camera_width, built by bench/peers/build.sh), which checks the holder, calls
operator-> and hands out the node as the module makes results.

Target: _SWIG_CamPtr_Width_get on a CameraPtr holder within 1.2x of its floor
(entered as the module's rows are: a fast call, no argument tuple).
Ratios are taken in one process, interleaved and best of several rounds; the
machine may be shared, so absolute times drift but ratios hold.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(BUILD, "bench", "peers"))

subprocess.run(["bash", os.path.join(ROOT, "bench", "peers", "build.sh"), BUILD], check=True)

import _PyQuor as pq  # noqa: E402
import floors  # noqa: E402
from helpers import DeviceClasses, NodeClasses  # noqa: E402
from timing import best_interleaved  # noqa: E402

TARGET = 1.2


def main():
    DeviceClasses(pq)
    NodeClasses(pq)
    cameras = pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance())
    camera = pq.ICameraList___getitem__(cameras, 0)
    get = pq._SWIG_CamPtr_Width_get
    floors.camera_setup(camera.this, get(camera))
    mine, floor = get(camera.this), floors.camera_width(camera.this)
    assert type(mine) is type(floor) and int(mine.this) == int(floor.this)
    env = {"get": get, "floor": floors.camera_width, "h": camera.this, "p": camera}
    t = best_interleaved({"holder": "get(h)", "floor holder": "floor(h)", "proxy": "get(p)",
                          "floor proxy": "floor(p)"}, env, number=100000, rounds=9)
    ratio_h, ratio_p = t["holder"] / t["floor holder"], t["proxy"] / t["floor proxy"]
    print("_SWIG_CamPtr_Width_get (a proxy of the camera's Width node, borrowed):")
    print(f"  on a holder  module {t['holder']:6.1f} ns   floor {t['floor holder']:6.1f} ns   {ratio_h:4.2f}x"
          f"  (target {TARGET}x){' ok' if ratio_h <= TARGET else ' MISSED'}")
    print(f"  on a proxy   module {t['proxy']:6.1f} ns   floor {t['floor proxy']:6.1f} ns   {ratio_p:4.2f}x")
    return 0 if ratio_h <= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
