"""The module's footprint: the size of the stripped module, and the time and
the minor page faults of `import _PyQuor` with the SDK libraries and NumPy
already loaded, against the number of functions in its method table; the
same for loading the shared object alone (before its init function runs).
Page faults are counted, so they hold on a noisy machine; a fault is costly
on a virtual machine.

With --peer, the same import figures of a SWIG module of about the module's
size (bench/peers/big_swig.py builds it: 6,000 functions).

    /usr/bin/python3 bench/footprint.py [--build DIR] [--runs N] [--peer]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# argv: build folder, folder of the module, module name, "load" or "import"
MEASURE = """
import ctypes, glob, os, resource, sys, time
build, where, name, what = sys.argv[1:]
for lib in ("libQuorvane.so.2", "libQuorVideo.so.2", "libQuorUpdate.so.2"):
    ctypes.CDLL(os.path.join(build, "lib", lib), mode=ctypes.RTLD_GLOBAL)
import numpy, importlib
sys.path.insert(0, where)
path = glob.glob(os.path.join(where, name + ".*.so"))[0]
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
start = time.perf_counter()
module = ctypes.CDLL(path) if what == "load" else importlib.import_module(name)
took = time.perf_counter() - start
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
functions = 0 if what == "load" else sum(1 for v in vars(module).values()
                                         if type(v).__name__ == "builtin_function_or_method")
print(took, faults, functions)
"""


def measure(build, where, name, what, runs):
    """(best time in ms, fewest faults, functions) over `runs` new processes."""
    times, faults, functions = [], [], 0
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", MEASURE, build, where, name, what], capture_output=True, text=True,
                             check=True)
        took, fault, functions = out.stdout.split()
        times.append(float(took) * 1000)
        faults.append(int(fault))
    return min(times), min(faults), int(functions)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--peer", action="store_true", help="also the SWIG module of about the same size")
    a = ap.parse_args()
    module = glob.glob(os.path.join(a.build, "_PyQuor.*.so"))[0]
    with tempfile.TemporaryDirectory() as tmp:
        stripped = os.path.join(tmp, "m.so")
        shutil.copy(module, stripped)
        subprocess.run(["strip", stripped], check=True)
        size = os.path.getsize(stripped)
    load_ms, load_faults, _ = measure(a.build, a.build, "_PyQuor", "load", a.runs)
    import_ms, import_faults, functions = measure(a.build, a.build, "_PyQuor", "import", a.runs)
    print(f"functions in the method table   {functions}")
    print(f"stripped module                 {size / 2**20:.2f} MiB ({size / functions:.0f} bytes per function)")
    print(f"load of the shared object       {load_ms:.2f} ms, {load_faults} minor page faults (best of {a.runs})")
    print(f"import, SDK and NumPy loaded    {import_ms:.2f} ms, {import_faults} minor page faults "
          f"({import_ms * 1000 / functions:.2f} us per function)")
    if a.peer:
        peers = os.path.join(a.build, "bench", "peers")
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "peers", "big_swig.py"), a.build], check=True)
        load_ms, load_faults, _ = measure(a.build, peers, "_peer_big", "load", a.runs)
        import_ms, import_faults, functions = measure(a.build, peers, "_peer_big", "import", a.runs)
        print(f"SWIG module of {functions} functions: load {load_ms:.2f} ms, {load_faults} faults; "
              f"import {import_ms:.2f} ms, {import_faults} faults ({import_ms * 1000 / functions:.2f} us per function)")


if __name__ == "__main__":
    main()
