"""Loading the camera's description into a new NodeMap from Python, and a
feature bag's store and load of the camera's streamable features, each set
against the stand-in SDK's own C++ doing the same in the same process.

The C++ figures come from the test module (floor_load, floor_store,
floor_load_bag: the SDK calls in a C++ loop, timed there). Each round times
every statement once, in turn, so that a drift of the machine's speed reaches
all alike; each figure is the best round.

Target: a load from Python within 2x of the C++ load (exit status 1 when it
is missed). The bag figures are reported.
"""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
import _PyQuor as pq  # noqa: E402
import _PyQuorTest as tm  # noqa: E402

CAMERA_XML = os.path.join(ROOT, "sdk/share/descriptions/Camera.xml")


def proxy(name):
    """A class as the proxy layer makes it."""
    def __init__(self, *args):
        self.this = getattr(pq, "new_" + name)(*args)
    cls = type(name, (), {"__init__": __init__, "__swig_destroy__": getattr(pq, "delete_" + name)})
    getattr(pq, name + "_swigregister")(cls)
    return cls


def rss_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))


def best_rounds(stmts, rounds):
    """{name: best seconds per run} for {name: (run(count) -> seconds per run, count)}."""
    best = {name: float("inf") for name in stmts}
    for _ in range(rounds):
        for name, (run, count) in stmts.items():
            best[name] = min(best[name], run(count))
    return best


def timed(f):
    def run(count):
        start = time.perf_counter()
        for _ in range(count):
            f()
        return (time.perf_counter() - start) / count
    return run


def main():
    NodeMap, gcstring, CFeatureBag = proxy("NodeMap"), proxy("gcstring"), proxy("CFeatureBag")
    with open(CAMERA_XML, encoding="utf-8") as f:
        xml = f.read()
    path = gcstring(CAMERA_XML)

    def load_str():
        m = NodeMap()
        pq.NodeMap_LoadXMLFromString(m, xml)

    def load_file():
        m = NodeMap()
        pq.NodeMap_LoadXMLFromFile(m, path)

    nodes = pq.NodeMap_GetNumNodes((lambda m: (pq.NodeMap_LoadXMLFromString(m, xml), m)[1])(NodeMap()))
    count = 20
    load = best_rounds({
        "python": (timed(load_str), count),
        "python, from the file": (timed(load_file), count),
        "c++": (lambda n: tm.floor_load(xml, 1, n), count),
    }, rounds=9)
    ratio = load["python"] / load["c++"]
    print(f"Camera description ({len(xml)} bytes, {nodes} nodes) into a new NodeMap:")
    print(f"  from Python (str):   {load['python'] * 1e3:7.3f} ms")
    print(f"  from Python (file):  {load['python, from the file'] * 1e3:7.3f} ms")
    print(f"  the stand-in in C++: {load['c++'] * 1e3:7.3f} ms")
    print(f"  ratio {ratio:.2f}x (target 2x)")

    before = rss_kib()
    for _ in range(500):
        load_str()
    print(f"  memory per load and deletion (node objects kept to refuse use): {(rss_kib() - before) / 500:.1f} KiB")

    for name in ("SystemPtr", "CameraList", "CameraPtr"):
        proxy(name)
    system = pq.System_GetInstance()
    camera = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
    pq._SWIG_CamPtr_Init(camera)
    nm = pq._SWIG_CamPtr_GetNodeMap(camera)
    bag = CFeatureBag()
    entries = pq.CFeatureBag_StoreToBag(bag, nm)
    bag_count = 20
    bags = best_rounds({
        "store": (timed(lambda: pq.CFeatureBag_StoreToBag(bag, nm)), bag_count),
        "store c++": (lambda n: tm.floor_store(nm, 1, n), bag_count),
        "load": (timed(lambda: pq.CFeatureBag_LoadFromBag(bag, nm, False)), bag_count),
        "load c++": (lambda n: tm.floor_load_bag(nm, False, 1, n), bag_count),
        "load verified": (timed(lambda: pq.CFeatureBag_LoadFromBag(bag, nm)), bag_count),
        "load verified c++": (lambda n: tm.floor_load_bag(nm, True, 1, n), bag_count),
    }, rounds=9)
    print(f"Feature bag of the camera's streamable features ({entries} entries):")
    for what in ("store", "load", "load verified"):
        print(f"  {what:14s} {bags[what] * 1e3:7.3f} ms   C++ {bags[what + ' c++'] * 1e3:7.3f} ms   "
              f"ratio {bags[what] / bags[what + ' c++']:.2f}x")
    pq._SWIG_CamPtr_DeInit(camera)
    return 0 if ratio <= 2.0 else 1


if __name__ == "__main__":
    sys.exit(main())
