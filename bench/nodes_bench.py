"""Per-call cost of the node layer's hot calls against hand-written floors.

Runs in one process on the simulated camera's node map and prints ratios,
which hold when the machine's speed drifts (best of several runs).

Each call is measured against two floors of the test module:
- the floor of the same SDK operation (the least a hand-written wrapper of
  that operation does: take the arguments, check the holder, make the SDK
  string of a text, release the lock around the SDK call, build the same
  result), entered as the module's rows are (a fast call: no argument tuple)
  -- the binding's own cost, which the targets hold;
- the runtime's trivial floor (floor_call, floor_call_text with one str
  argument: a one-line SDK method) -- what the call costs in all, SDK work
  and result object included, shown for reference.

Targets: IInteger_GetValue on a camera node and INodeMap_GetNode(nm, "Width")
within 1.15x of their floors; IEnumeration_GetEntryByName within 1.5x of its
floor. Exit status 1 when a target is missed.
"""
import ctypes
import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402

GENAPI = "Quorvane::GenApi::"


def best_of(stmts, env, number=100000, rounds=15):
    """Each statement's best time (ns per call), the statements measured in turn
    round after round, so that a drift of the machine's speed reaches all alike."""
    timers = [timeit.Timer(stmt, globals=env) for stmt in stmts]
    out = [float("inf")] * len(stmts)
    for _ in range(rounds):
        for k, t in enumerate(timers):
            out[k] = min(out[k], t.timeit(number) / number * 1e9)
    return out


def main():
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_node_as.argtypes = [ctypes.c_size_t, ctypes.c_char_p]
    lib.quorvane_sim_node_as.restype = ctypes.c_size_t
    like = pq.new_gcstring()                      # holders are made of the module's own holder type

    def typed(node, iface):
        return tm.holder_at(lib.quorvane_sim_node_as(int(node), iface.encode()), GENAPI + iface + " *", like)

    system = pq.System_GetInstance()
    cameras = pq._SWIG_SysPtr_GetCameras(system)
    camera = pq.ICameraList___getitem__(cameras, 0)
    pq._SWIG_CamPtr_Init(camera)
    nm = pq._SWIG_CamPtr_GetNodeMap(camera)
    width = typed(pq.INodeMap_GetNode(nm, "Width"), "IInteger")
    pixel = typed(pq.INodeMap_GetNode(nm, "PixelFormat"), "IEnumeration")
    base = tm.new_TestBase()
    env = dict(pq=pq, tm=tm, nm=nm, width=width, pixel=pixel, base=base)
    assert pq.IInteger_GetValue(width) == tm.floor_integer_value(width) == 1280
    assert int(pq.INodeMap_GetNode(nm, "Width")) == int(tm.floor_node_by_name(nm, "Width"))
    assert int(pq.IEnumeration_GetEntryByName(pixel, "Mono8")) == int(tm.floor_entry_by_name(pixel, "Mono8"))

    floors = {"call": "tm.floor_call(base)", "text": "tm.floor_call_text(base, 'Width')",
              "value": "tm.floor_integer_value(width)", "node": "tm.floor_node_by_name(nm, 'Width')",
              "entry": "tm.floor_entry_by_name(pixel, 'Mono8')"}
    rows = [
        ("IInteger_GetValue(width)", "pq.IInteger_GetValue(width)", "value", "call", 1.15),
        ("INodeMap_GetNode(nm, 'Width')", "pq.INodeMap_GetNode(nm, 'Width')", "node", "text", 1.15),
        ("IEnumeration_GetEntryByName(e, 'Mono8')", "pq.IEnumeration_GetEntryByName(pixel, 'Mono8')", "entry", "text",
         1.5),
    ]
    names = list(floors)
    times = best_of(list(floors.values()) + [stmt for _, stmt, *_ in rows], env)
    floor_ns = dict(zip(names, times))
    print("floors: " + ", ".join(f"{k} {v:.1f} ns" for k, v in floor_ns.items()))
    ok = True
    for (name, _, floor, trivial, target), t in zip(rows, times[len(names):]):
        ratio = t / floor_ns[floor]
        ok &= ratio <= target
        print(f"{name:42s} {t:7.1f} ns  {ratio:5.2f}x its floor (target {target}x)  "
              f"{t / floor_ns[trivial]:5.2f}x the trivial floor")
    base.disown()                                   # the bench's own objects: no proxy class frees them
    like.disown()
    pq._SWIG_CamPtr_DeInit(camera)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
