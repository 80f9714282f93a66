"""The module's footprint: the size of the stripped module and the time of
`import _PyQuor` with the SDK libraries and NumPy already loaded, against the
number of functions in its method table.

    /usr/bin/python3 bench/footprint.py [--build DIR]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

IMPORT = """
import ctypes, os, sys, time
build = sys.argv[1]
for lib in ("libQuorvane.so.2", "libQuorVideo.so.2", "libQuorUpdate.so.2"):
    ctypes.CDLL(os.path.join(build, "lib", lib), mode=ctypes.RTLD_GLOBAL)
import numpy
sys.path.insert(0, build)
start = time.perf_counter()
import _PyQuor
took = time.perf_counter() - start
print(took, sum(1 for v in vars(_PyQuor).values() if type(v).__name__ == "builtin_function_or_method"))
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=15)
    a = ap.parse_args()
    module = glob.glob(os.path.join(a.build, "_PyQuor.*.so"))[0]
    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "m.so")
        shutil.copy(module, stripped)
        subprocess.run(["strip", stripped], check=True)
        size = os.path.getsize(stripped)
    times, functions = [], 0
    for _ in range(a.runs):
        out = subprocess.run([sys.executable, "-c", IMPORT, a.build], capture_output=True, text=True, check=True)
        took, functions = out.stdout.split()
        times.append(float(took))
    functions = int(functions)
    best = min(times) * 1000
    print(f"functions in the method table   {functions}")
    print(f"stripped module                 {size / 2**20:.2f} MiB ({size / functions:.0f} bytes per function)")
    print(f"import, SDK and NumPy loaded    {best:.2f} ms best of {a.runs} ({best * 1000 / functions:.2f} us per function)")


if __name__ == "__main__":
    main()
