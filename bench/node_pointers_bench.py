"""Node pointer figures, in one process run, against hand-written floors and
against the same calls wrapped by SWIG 4 and by pybind11 (a miniature of the
SDK's node pointer calls over the same SDK node: bench/peers, built here by
bench/peers/build.sh, never by the build or the tests).

The floors are entered as the module's rows are (a fast call: the arguments
as a vector, no tuple built).

Targets:
  - CIntegerPtr_GetValue within 1.25x of its floor and at most 0.8x of the
    SWIG peer's equivalent call;
  - IsReadable resolved by its integer overload (the 16-overload dispatch)
    within 1.5x of its floor and at most 0.25x of the SWIG peer's;
  - a node callback fired by a write from Python into an empty Python method
    (set, callback, return) at least 300,000 times per second.

Ratios are taken in one process, the statements timed in turn round after
round (best round); the machine may be shared, so absolute times drift but
ratios hold.
"""
import ctypes
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
PEERS = os.path.join(BUILD, "bench", "peers")
sys.path.insert(0, BUILD)
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, PEERS)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

subprocess.run(["bash", os.path.join(ROOT, "bench", "peers", "build.sh"), BUILD], check=True)

import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402
import floors  # noqa: E402
import peer_pybind  # noqa: E402
import peer_swig  # noqa: E402
from helpers import DeviceClasses, NodeClasses, director_class, proxy_class  # noqa: E402
from timing import best_interleaved  # noqa: E402

MAP = """<RegisterDescription ModelName="Bench"><Integer Name="Counter"><Value>0</Value><Min>0</Min>
<Max>1000000000</Max></Integer></RegisterDescription>"""


def main():
    DeviceClasses(pq)
    NodeClasses(pq)
    CIntegerPtr = proxy_class(pq, "CIntegerPtr")
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_node_map.argtypes, lib.quorvane_sim_node_map.restype = [ctypes.c_char_p], ctypes.c_size_t
    node_map = tm.holder_at(lib.quorvane_sim_node_map(MAP.encode()), "Quorvane::GenApi::INodeMap *", pq.new_gcstring())
    node = pq.INodeMap_GetNode(node_map, "Counter")

    p = CIntegerPtr(node)
    floors.setup(p.this)
    address = int(pq.CIntegerPtr___deref__(p).this)
    swig = peer_swig.NewIntegerPtr(address)
    pyb = peer_pybind.NewIntegerPtr(address)
    env = {"get": pq.CIntegerPtr_GetValue, "floor": floors.integer_get, "swig": peer_swig._peer_swig.CIntegerPtr_GetValue,
           "pyb": peer_pybind.CIntegerPtr.GetValue, "p": p, "h": p.this, "s": swig, "sh": swig.this, "b": pyb,
           "readable": pq.IsReadable, "floor_readable": floors.is_readable,
           "swig_readable": peer_swig._peer_swig.IsReadable, "pyb_readable": peer_pybind.IsReadable}
    assert pq.CIntegerPtr_GetValue(p) == floors.integer_get(p) == swig.GetValue() == pyb.GetValue() == 0
    # The camera's Width: a feature of a real device description (its value
    # depends on other features), the usual way to use one.
    cameras = pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance())
    camera = pq.ICameraList___getitem__(cameras, 0)
    pq._SWIG_CamPtr_Init(camera)
    width = CIntegerPtr(pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetNodeMap(camera), "Width"))
    env.update(w=width.this, sw=peer_swig.NewIntegerPtr(int(pq.CIntegerPtr___deref__(width).this)).this)
    assert pq.IsReadable(4) and floors.is_readable(4) and peer_swig.IsReadable(4) and peer_pybind.IsReadable(4)

    stmts = {s: s for s in ("get(p)", "floor(p)", "swig(s)", "pyb(b)", "get(h)", "floor(h)", "swig(sh)", "get(w)",
                            "floor(w)", "swig(sw)", "readable(4)", "floor_readable(4)", "swig_readable(4)",
                            "pyb_readable(4)")}
    best = best_interleaved(stmts, env, number=100000, rounds=15)
    rows = []
    print("CIntegerPtr_GetValue (the SDK's GetValue on the same node in every case):")
    for what, ours, floor, s, b in (("on a proxy", "get(p)", "floor(p)", "swig(s)", "pyb(b)"),
                                    ("on a holder", "get(h)", "floor(h)", "swig(sh)", None),
                                    ("on Width", "get(w)", "floor(w)", "swig(sw)", None)):
        t_ours, t_floor, t_swig = best[ours], best[floor], best[s]
        t_pyb = best[b] if b else None
        print(f"  {what:11s} module {t_ours:6.1f} ns   floor {t_floor:6.1f} ns   SWIG {t_swig:6.1f} ns"
              + (f"   pybind11 {t_pyb:6.1f} ns" if t_pyb else ""))
        rows.append((f"GetValue {what}: module / floor", t_ours / t_floor, 1.25))
        rows.append((f"GetValue {what}: module / SWIG", t_ours / t_swig, 0.8))
        if t_pyb:
            rows.append((f"GetValue {what}: module / pybind11", t_ours / t_pyb, None))

    print("IsReadable(RW), resolved by its integer overload:")
    t_ours, t_floor = best["readable(4)"], best["floor_readable(4)"]
    t_swig, t_pyb = best["swig_readable(4)"], best["pyb_readable(4)"]
    print(f"  module {t_ours:6.1f} ns (16 overloads)   floor {t_floor:6.1f} ns   SWIG {t_swig:6.1f} ns (2 overloads)"
          f"   pybind11 {t_pyb:6.1f} ns (2 overloads)")
    rows += [("IsReadable: module / floor", t_ours / t_floor, 1.5), ("IsReadable: module / SWIG", t_ours / t_swig, 0.25),
             ("IsReadable: module / pybind11", t_ours / t_pyb, None)]

    NodeCallback = director_class(pq, "NodeCallback", ["CallbackFunction"])

    class Empty(NodeCallback):
        def CallbackFunction(self, node):
            pass

    cb = Empty()
    pq.RegisterNodeCallback(node, cb)
    set_value, n = pq.CIntegerPtr_SetValue, 200000
    rates = []
    for _ in range(5):
        t = time.perf_counter()
        for i in range(n):
            set_value(p, i)
        rates.append(n / (time.perf_counter() - t))
    pq.DeregisterNodeCallback(cb)
    pq._SWIG_CamPtr_DeInit(camera)
    rate = max(rates)
    print(f"node callbacks fired by a write from Python into an empty method: {rate:,.0f}/s")

    ok = rate >= 300000
    print()
    for name, ratio, target in rows:
        mark = "" if target is None else (" ok" if ratio <= target else " MISSED")
        ok &= target is None or ratio <= target
        print(f"{name:40s} {ratio:5.2f}x" + (f"  (target {target}x){mark}" if target else ""))
    print(f"{'callbacks per second':40s} {rate:,.0f}  (target 300,000){' ok' if rate >= 300000 else ' MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
