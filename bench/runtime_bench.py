"""Per-call cost of the binding runtime against a hand-written floor function.

Runs in one process and prints ratios (runtime / floor), which hold when the
machine's speed drifts. Targets: a plain one-argument call within 1.25x of the
floor, the same through a proxy object carrying "this" within 1.5x, and an
overloaded call resolved by its last (integer) overload within 2x.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build"))
import _PyQuor  # noqa: E402,F401
import _PyQuorTest as tm  # noqa: E402


class Proxy:
    pass


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_interleaved  # noqa: E402


def main():
    h = tm.new_TestBase()
    p = Proxy()
    p.this = h
    env = {"floor": tm.floor_call, "value": tm.TestBase_Value, "pick": tm.TestBase_pick, "h": h, "p": p}
    t = best_interleaved({"floor_h": "floor(h)", "floor_p": "floor(p)", "plain": "value(h)", "proxy": "value(p)",
                          "over": "pick(h, 5)"}, env)
    floor_h, floor_p, plain, proxy, over = t["floor_h"], t["floor_p"], t["plain"], t["proxy"], t["over"]
    rows = [
        ("plain call on a holder", plain, floor_h, 1.25),
        ("call through a proxy's this", proxy, floor_p, 1.5),
        ("overloaded call, last (int) overload", over, floor_h, 2.0),
    ]
    print(f"floor: holder {floor_h:.1f} ns, proxy {floor_p:.1f} ns")
    ok = True
    for name, t, f, target in rows:
        ratio = t / f
        ok &= ratio <= target
        print(f"{name:40s} {t:7.1f} ns  {ratio:5.2f}x floor (target {target}x)")
    h.disown()  # the bench's own object: no proxy class frees it
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
