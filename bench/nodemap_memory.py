"""Memory of node maps that are reloaded or deleted: what the process keeps.

Each loop runs in a fresh process and prints how much its resident set grew,
measured after the loop's proxies are gone:

  - reload: one map of a 3,000-node description loaded 300 times over (each
    load's nodes used through a few proxies, then let go of), then deleted;
  - fresh: 300 maps of that description made, used the same way, deleted;
  - every node handed out: the reload loop with all 3,000 nodes of each load
    handed out (INodeMap_GetNodes). The SDK cannot see when a borrowed node
    proxy dies, so every node object it ever handed out is kept, refusing use,
    for the life of the process: this loop shows that cost;
  - kept per node: 1,500 new maps of a 200-node description, every node
    handed out, each map deleted: what each node handed out still costs once
    its map is gone, in bytes per node;
  - camera: the first camera initialised and released 300 times, its node
    maps' nodes handed out each time (the camera keeps its maps: flat).

Target: the first two loops and the camera grow the process by less than 10 MB.

    /usr/bin/python3 bench/nodemap_memory.py [--build DIR]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

LOOP = """
import gc, sys
sys.path.insert(0, {build!r})
import _PyQuor as m

def rss_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024

NODES, ROUNDS = 3000, 300
X = ("<RegisterDescription>" + "".join(
    f'<Integer Name="N{{i}}"><Value>{{i}}</Value><ToolTip>node {{i}}</ToolTip></Integer>' for i in range(NODES))
    + "</RegisterDescription>")

def use(nm, every):
    # A few nodes read through proxies, or every node handed out.
    if every:
        return len(m.NodeMap_GetNodes(nm))
    total = 0
    for name in ("N0", "N1500", "N2999"):
        p = m.new_CIntegerPtr(m.NodeMap_GetNode(nm, name))
        total += m.CIntegerPtr_GetValue(p)
        m.delete_CIntegerPtr(p)
    return total

def growth(step, rounds):
    # How many MB the resident set grows over that many steps, after one to warm up.
    step()
    gc.collect()
    before = rss_mb()
    for _ in range(rounds):
        step()
    gc.collect()
    return rss_mb() - before

loop = sys.argv[1]
if loop == "kept":
    # Bytes per node handed out, kept once its map is gone.
    SMALL, MAPS = 200, 1500
    Y = ("<RegisterDescription>" + "".join(
        f'<Integer Name="N{{i}}"><Value>{{i}}</Value></Integer>' for i in range(SMALL)) + "</RegisterDescription>")
    def round_():
        nm = m.new_NodeMap()
        m.NodeMap_LoadXMLFromString(nm, Y)
        assert len(m.NodeMap_GetNodes(nm)) == SMALL
        m.delete_NodeMap(nm)
    grown = growth(round_, MAPS)
    print(f"{{grown:.1f}} {{grown * 1024 * 1024 / (SMALL * MAPS):.0f}}")
    sys.exit()
if loop == "camera":
    cam = m.ICameraList___getitem__(m._SWIG_SysPtr_GetCameras(m.System_GetInstance()), 0)
    def cycle():
        m._SWIG_CamPtr_Init(cam)
        for get in (m._SWIG_CamPtr_GetNodeMap, m._SWIG_CamPtr_GetTLDeviceNodeMap, m._SWIG_CamPtr_GetTLStreamNodeMap):
            m.INodeMap_GetNodes(get(cam))
        m._SWIG_CamPtr_DeInit(cam)
    print(f"{{growth(cycle, ROUNDS):.1f}}")
    sys.exit()
nm = m.new_NodeMap()
m.NodeMap_LoadXMLFromString(nm, X)
use(nm, False)
m.delete_NodeMap(nm)
gc.collect()
before = rss_mb()
if loop == "fresh":
    for _ in range(ROUNDS):
        nm = m.new_NodeMap()
        m.NodeMap_LoadXMLFromString(nm, X)
        use(nm, False)
        m.delete_NodeMap(nm)
else:
    nm = m.new_NodeMap()
    for _ in range(ROUNDS):
        m.NodeMap_LoadXMLFromString(nm, X)
        use(nm, loop == "every")
    m.delete_NodeMap(nm)
del nm
gc.collect()
print(f"{{rss_mb() - before:.1f}}")
"""

LOOPS = [
    ("reload", "300 reloads of a 3,000-node map, then delete"),
    ("fresh", "300 fresh 3,000-node maps made and deleted"),
    ("every", "300 reloads with every node handed out, then delete"),
    ("kept", "1,500 new 200-node maps, every node handed out, deleted"),
    ("camera", "camera initialised and released 300 times, nodes handed out"),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build"))
    a = ap.parse_args()
    code = LOOP.format(build=os.path.abspath(a.build))
    for loop, text in LOOPS:
        out = subprocess.run([sys.executable, "-c", code, loop], capture_output=True, text=True, timeout=600)
        if out.returncode:
            sys.exit(out.stderr)
        # The last line of figures (the proxy layer may print leak notes after it).
        growth, *per_node = [line for line in out.stdout.splitlines() if line.lstrip("-")[:1].isdigit()][-1].split()
        kept = f"  ({per_node[0]} bytes per node)" if per_node else ""
        print(f"{text:62s} {float(growth):+.1f} MB{kept}", flush=True)


if __name__ == "__main__":
    main()
