"""Instructions per call (valgrind --tool=callgrind), the robust figure on a
shared machine: for each statement, the instructions executed inside the
wrapper (the entry function and all it calls, 100,000 calls) and per iteration
of a Python loop running it (the loop's own cost included; the difference of
two loop lengths, so start-up cancels out).

    /usr/bin/python3 bench/call_instructions.py [--build DIR]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SETUP = """
import sys
sys.path.insert(0, {build!r})
import _PyQuor as pq, _PyQuorTest as tm
class Proxy: pass
h = tm.new_TestBase(); p = Proxy(); p.this = h
floor, tuple_floor = tm.floor_call, tm.floor_call_tuple
value, pick = tm.TestBase_Value, tm.TestBase_pick
def loop():
    for _ in range({n}):
        {stmt}
loop()
h.disown()
"""

# (statement, the entry function's name pattern for the inside count)
STATEMENTS = [("floor(h)", "_wrap_floor_call"), ("tuple_floor(h)", "floor_call_tuple"),
              ("value(h)", "_wrap_TestBase_Value"), ("floor(p)", "_wrap_floor_call"),
              ("value(p)", "_wrap_TestBase_Value"), ("pick(h, 5)", "_wrap_TestBase_pick")]


def instructions(build, shim, stmt, n, toggle=None):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
        if toggle:
            cmd += ["--collect-atstart=no", f"--toggle-collect={toggle}*"]
        code = SETUP.format(build=build, n=n, stmt=stmt)
        subprocess.run(cmd + [sys.executable, "-c", code], env=dict(os.environ, LD_PRELOAD=shim),
                       capture_output=True, check=True)
        with open(out) as f:
            return int(re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M).group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build"))
    a = ap.parse_args()
    shim = os.path.join(a.build, "bench", "rdtscp_shim.so")
    os.makedirs(os.path.dirname(shim), exist_ok=True)
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", os.path.join(ROOT, "bench", "callgrind", "rdtscp_shim.c"),
                    "-o", shim], check=True)
    print(f"{'statement':16s} {'inside the wrapper':>20s} {'per loop iteration':>20s}")
    for stmt, entry in STATEMENTS:
        inside = instructions(a.build, shim, stmt, 100000, entry) / 100000
        per = (instructions(a.build, shim, stmt, 110000) - instructions(a.build, shim, stmt, 10000)) / 100000
        print(f"{stmt:16s} {inside:20.0f} {per:20.0f}")


if __name__ == "__main__":
    main()
