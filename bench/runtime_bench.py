"""Per-call cost of the binding runtime against hand-written floor functions
and against the SWIG peer's getter.

The floors (tests/ext/testmod.cpp) do the least a wrapper of a one-line
method can do: take the argument, check the holder's type, release the lock
around the call, build the result. `floor_call` is entered as the module's
rows are (a fast call: the arguments as a vector, no tuple built);
`floor_call_tuple` is the same floor entered with a positional tuple
(METH_VARARGS), shown for reference. The SWIG peer (bench/peers, built here by
bench/peers/build.sh, never by the build or the tests) is the node pointer
miniature's getter on a holder: an integer node's virtual GetValue behind a
pointer, the lock released around it.

Runs in one process, the statements timed in turn round after round (best
round), and prints ratios, which hold when the machine's speed drifts.
Targets: a plain one-argument call within 1.3x of its floor and at most 0.7x
of the SWIG peer's getter; the same through a proxy carrying "this" within
1.4x of the floor through a proxy; an overloaded call resolved by its last
(integer) overload within 2x of the floor.
"""
import ctypes
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
sys.path.insert(0, os.path.join(BUILD, "bench", "peers"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

subprocess.run(["bash", os.path.join(ROOT, "bench", "peers", "build.sh"), BUILD], check=True)

import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402
import peer_swig  # noqa: E402
from timing import best_interleaved  # noqa: E402

MAP = """<RegisterDescription ModelName="Bench"><Integer Name="Counter"><Value>0</Value><Min>0</Min>
<Max>1000000000</Max></Integer></RegisterDescription>"""


class Proxy:
    pass


def swig_getter():
    """The SWIG peer's integer pointer (a holder) over a node of a simulated map."""
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_node_map.argtypes, lib.quorvane_sim_node_map.restype = [ctypes.c_char_p], ctypes.c_size_t
    lib.quorvane_sim_node_as.argtypes, lib.quorvane_sim_node_as.restype = [ctypes.c_size_t, ctypes.c_char_p], ctypes.c_size_t
    like = pq.new_gcstring()  # holders are made of the module's own holder type
    node_map = tm.holder_at(lib.quorvane_sim_node_map(MAP.encode()), "Quorvane::GenApi::INodeMap *", like)
    like.disown()  # the bench's own object: no proxy class frees it
    node = pq.INodeMap_GetNode(node_map, "Counter")
    return peer_swig.NewIntegerPtr(lib.quorvane_sim_node_as(int(node), b"IInteger")).this


def main():
    h = tm.new_TestBase()
    p = Proxy()
    p.this = h
    env = {"floor": tm.floor_call, "tuple": tm.floor_call_tuple, "value": tm.TestBase_Value,
           "pick": tm.TestBase_pick, "h": h, "p": p, "swig": peer_swig._peer_swig.CIntegerPtr_GetValue,
           "sh": swig_getter()}
    assert env["swig"](env["sh"]) == 0
    t = best_interleaved({"floor_h": "floor(h)", "floor_p": "floor(p)", "tuple_h": "tuple(h)", "plain": "value(h)",
                          "proxy": "value(p)", "over": "pick(h, 5)", "swig": "swig(sh)"}, env, rounds=15)
    rows = [
        ("plain call on a holder", t["plain"], t["floor_h"], 1.3),
        ("the same against the SWIG peer's getter", t["plain"], t["swig"], 0.7),
        ("call through a proxy's this", t["proxy"], t["floor_p"], 1.4),
        ("overloaded call, last (int) overload", t["over"], t["floor_h"], 2.0),
    ]
    print(f"floor: holder {t['floor_h']:.1f} ns, proxy {t['floor_p']:.1f} ns; "
          f"entered with a positional tuple {t['tuple_h']:.1f} ns; SWIG peer's getter {t['swig']:.1f} ns")
    ok = True
    for name, mine, against, target in rows:
        ratio = mine / against
        ok &= ratio <= target
        print(f"{name:42s} {mine:7.1f} ns  {ratio:5.2f}x (target {target}x){'' if ratio <= target else ' MISSED'}")
    h.disown()  # the bench's own object: no proxy class frees it
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
