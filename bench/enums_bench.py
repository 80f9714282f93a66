"""Per-call cost of the typed enumeration functions against hand-written floors.

Runs in one process on the simulated camera's node map, the pixel format's
typed node (the SDK's IEnumerationT< PixelFormatEnums >), and prints ratios,
which hold when the machine's speed drifts (statements timed in turn, best of
several rounds).

- IEnumerationT_PixelFormatEnums_GetValue(node): against the floor of the
  same SDK operation (a hand-written wrapper: unpack, check the holder, release
  the lock around GetValue(), make the int). Target 1.25x.
- IEnumerationT_PixelFormatEnums_SetValue(node, value), Verify left to its
  default: against the floor of SetValue(value) (the value an int of the
  signed 32-bit range), the SDK's own time taken off both sides. Target 1.5x.

The SDK's own time per call is measured separately, in C++ on the same node
in the same rounds; both ratios are printed for both calls ("without the SDK":
the binding's own cost against the floor's). The runtime's trivial floor (a
one-line method) is shown for reference.
Exit status 1 when a target is missed.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402
import timeit  # noqa: E402


def measure(stmts, env, node, number=100000, rounds=21):
    """Best nanoseconds per call of each statement and of the SDK's own calls
    (in C++), all measured in turn within each round."""
    timers = {name: timeit.Timer(stmt, globals=env) for name, stmt in stmts.items()}
    best = dict.fromkeys(list(stmts) + ["sdk get", "sdk set"], float("inf"))
    for _ in range(rounds):
        for name, timer in timers.items():
            best[name] = min(best[name], timer.timeit(number) / number * 1e9)
        best["sdk get"] = min(best["sdk get"], tm.sdk_enum_ns(node, False, number))
        best["sdk set"] = min(best["sdk set"], tm.sdk_enum_ns(node, True, number))
    return best


def main():
    like = pq.new_gcstring()                      # holders are made of the module's own holder type
    system = pq.System_GetInstance()
    cameras = pq._SWIG_SysPtr_GetCameras(system)
    camera = pq.ICameraList___getitem__(cameras, 0)
    pq._SWIG_CamPtr_Init(camera)
    nm = pq._SWIG_CamPtr_GetNodeMap(camera)
    node = tm.holder_at(tm.plain_typed_enum_PixelFormatEnums(nm),
                        "Quorvane::GenApi::IEnumerationT< PixelFormatEnums > *", like)
    base = tm.new_TestBase()
    mono8 = pq.PixelFormat_Mono8
    pq.IEnumerationT_PixelFormatEnums_SetValue(node, mono8)
    assert pq.IEnumerationT_PixelFormatEnums_GetValue(node) == tm.floor_enum_get_value(node) == mono8
    env = dict(pq=pq, tm=tm, node=node, base=base, mono8=mono8)
    times = measure({
        "get": "pq.IEnumerationT_PixelFormatEnums_GetValue(node)",
        "get floor": "tm.floor_enum_get_value(node)",
        "set": "pq.IEnumerationT_PixelFormatEnums_SetValue(node, mono8)",
        "set floor": "tm.floor_enum_set_value(node, mono8)",
        "trivial floor": "tm.floor_call(base)",
    }, env, node)
    sdk = {"get": times["sdk get"], "set": times["sdk set"]}
    print(f"SDK in C++: GetValue {sdk['get']:.1f} ns, SetValue {sdk['set']:.1f} ns; "
          f"trivial floor {times['trivial floor']:.1f} ns")
    ok = True
    # GetValue is held to its floor with the SDK's work on both sides (as the
    # node layer's reads are); SetValue, whose SDK work is most of the call,
    # to its floor with the SDK's work taken off both sides.
    for op, name, target, held in (("get", "IEnumerationT_PixelFormatEnums_GetValue(node)", 1.25, "ratio"),
                                   ("set", "IEnumerationT_PixelFormatEnums_SetValue(node, v)", 1.5, "own")):
        t, floor = times[op], times[op + " floor"]
        ratio = t / floor
        own = (t - sdk[op]) / (floor - sdk[op])
        ok &= (ratio if held == "ratio" else own) <= target
        print(f"{name:50s} {t:7.1f} ns (floor {floor:6.1f})  {ratio:5.2f}x its floor, "
              f"{own:5.2f}x without the SDK (target {target}x {'with' if held == 'ratio' else 'without'} the SDK)  "
              f"{t / times['trivial floor']:5.2f}x the trivial floor")
    base.disown()                                  # the bench's own objects: no proxy class frees them
    like.disown()
    tm.release_typed_enums()
    pq._SWIG_CamPtr_DeInit(camera)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
