"""Images through the module, against NumPy's own copies and the stand-in's
C++ figures, in one run (best of several rounds each; the machine is shared):

  - GetNDArray of a 2448 x 2048 Mono8 and RGB8 image, against NumPy copying
    the same number of bytes (throughput ratio; target at least 0.8);
  - an image made from a 2448 x 2048 array and read back, in units of one
    NumPy copy of its bytes (target: no more than one copy each way);
  - Convert BayerRG8 to RGB8 of that size into a destination image, against
    the stand-in's own C++ loop (build/bench/image_bench; target 0.9);
  - memory over 10,000 creations and copies (target: flat).

Run: /usr/bin/python3 bench/image_bench.py
"""
import gc
import os
import re
import subprocess
import sys
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
import _PyQuor as pq  # noqa: E402

W, H = 2448, 2048


def best(fn, rounds=7, reps=10):
    """The best time of one call, over rounds of reps calls."""
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        for _ in range(reps):
            fn()
        times.append((time.perf_counter() - t) / reps)
    return min(times)


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


# The proxy classes of the results, as the proxy layer registers them.
for _name in ("ImagePtr", "ChannelStatistics"):
    getattr(pq, _name + "_swigregister")(type(_name, (), {"__swig_destroy__": getattr(pq, "delete_" + _name)}))


def main():
    rng = np.random.default_rng(1)
    print(f"images of {W} x {H}")
    for name, shape in (("Mono8", (H, W)), ("RGB8", (H, W, 3))):
        pixels = rng.integers(0, 256, shape, dtype=np.uint8)
        image = pq.Image_Create(W, H, 0, 0, getattr(pq, "PixelFormat_" + name), pixels)
        numpy_copy = best(pixels.copy)
        module = best(lambda: pq._SWIG_ImgPtr_GetNDArray(image))
        print(f"  GetNDArray {name}: {pixels.nbytes / module / 1e9:.2f} GB/s, NumPy's copy "
              f"{pixels.nbytes / numpy_copy / 1e9:.2f} GB/s: ratio {numpy_copy / module:.2f} (target 0.8)")
        made = best(lambda: pq.Image_Create(W, H, 0, 0, getattr(pq, "PixelFormat_" + name), pixels))
        back = best(lambda: pq._SWIG_ImgPtr_GetNDArray(image))
        print(f"  {name} array to image {made / numpy_copy:.2f} copies, image to array {back / numpy_copy:.2f} "
              f"copies (target: at most one each way)")

    raw = rng.integers(0, 256, (H, W), dtype=np.uint8)
    bayer = pq.Image_Create(W, H, 0, 0, pq.PixelFormat_BayerRG8, raw)
    dest = pq.Image_Create()
    pq._SWIG_ImgPtr_Convert(bayer, dest, pq.PixelFormat_RGB8)
    cpp_fps, py_fps = [], []
    exe = os.path.join(BUILD, "bench", "image_bench")
    for _ in range(3):
        out = subprocess.run([exe, "30"], capture_output=True, text=True, timeout=600).stdout
        cpp_fps.append(float(re.search(r"algorithm \d+: ([\d.]+) frames/s", out).group(1)))
        py_fps.append(1.0 / best(lambda: pq._SWIG_ImgPtr_Convert(bayer, dest, pq.PixelFormat_RGB8), rounds=3, reps=10))
    print(f"  Convert BayerRG8 to RGB8 (default algorithm): module {max(py_fps):.1f} frames/s, C++ "
          f"{max(cpp_fps):.1f} frames/s: ratio {max(py_fps) / max(cpp_fps):.2f} (target 0.9)")

    small = rng.integers(0, 256, (64, 96, 3), dtype=np.uint8)

    def rounds(n):
        for _ in range(n):
            p = pq.Image_Create(96, 64, 0, 0, pq.PixelFormat_RGB8, small)
            pq._SWIG_ImgPtr_GetNDArray(p)
            pq._SWIG_ImgPtr_GetData(p)
            pq._SWIG_ImgPtr_DeepCopy(pq.Image_Create(), p)
            pq._SWIG_ImgPtr_CalculateChannelStatistics(p, pq.GREY)
    rounds(1000)
    gc.collect()
    before = rss_mib()
    rounds(10000)
    gc.collect()
    print(f"  memory over 10,000 creations and copies: {rss_mib() - before:+.1f} MiB (target: flat)")


if __name__ == "__main__":
    main()
