"""Node callbacks that reach another node map. Callbacks run inside their
node map's lock, so two of them on different maps that reach each other's
map would wait for each other forever; the SDK refuses the wait that closes
the cycle with GENICAM_ERR_ACCESS instead, and the programs end."""
from scenarios import Scenario

PRELUDE = """
from helpers import director_class
NodeCallback = director_class(m, "NodeCallback", ["CallbackFunction"])
X = '<RegisterDescription><Integer Name="V"><Value>0</Value></Integer></RegisterDescription>'
stop = time.monotonic() + 2.0
errors, refusals = [], [0]
lock = threading.Lock()

def new_map():
    nm = m.new_NodeMap()
    m.NodeMap_LoadXMLFromString(nm, X)
    return nm

def node(nm):
    return m.NodeMap_GetNode(nm, "V")

def value(n):
    return m.CIntegerPtr_GetValue(m.new_CIntegerPtr(n))

def write(n, v):
    m.CIntegerPtr_SetValue(m.new_CIntegerPtr(n), v)

def guarded(f):
    # Runs f; a refused wait counts, any other failure is kept.
    try:
        f()
    except m.QuorvaneException as e:
        if "deadlock" in str(e) and str(e).endswith(f"[{{m.GENICAM_ERR_ACCESS}}]"):
            with lock:
                refusals[0] += 1
        else:
            errors.append(repr(e))

def meet(barrier):
    # Both callbacks are inside their maps' locks before either goes on.
    try:
        barrier.wait(0.5)
    except threading.BrokenBarrierError:
        pass

def finish(threads, *extra):
    for t in threads:
        t.join(10)
    print("errors", errors[:3], "alive", any(t.is_alive() for t in threads), *extra)
"""

CLEAN = r"errors \[\] alive False"

SCENARIOS = {
    "callbacks on two cameras read each other's stream node": Scenario("""
        # Each camera's acquisition thread counts delivered frames in its
        # stream node map; the callback on each counter reads the other's
        # once both are inside their maps' locks.
        system = m.System_GetInstance()
        cams = m._SWIG_SysPtr_GetCameras(system)
        cams = [m.ICameraList___getitem__(cams, i) for i in range(2)]
        for c in cams:
            m._SWIG_CamPtr_Init(c)
        counters = [m.INodeMap_GetNode(m._SWIG_CamPtr_GetTLStreamNodeMap(c), "StreamDeliveredFrameCount")
                    for c in cams]
        calls = [0]

        class ReadsOther(NodeCallback):
            def __init__(self, other):
                super().__init__()
                self.other = other

            def CallbackFunction(self, n):
                calls[0] += 1
                try:
                    barrier.wait(0.2)
                except threading.BrokenBarrierError:
                    barrier.reset()
                guarded(lambda: value(self.other))

        barrier = threading.Barrier(2)

        cbs = [ReadsOther(counters[1]), ReadsOther(counters[0])]
        for n, cb in zip(counters, cbs):
            m.RegisterNodeCallback(n, cb)
        for c in cams:
            m._SWIG_CamPtr_BeginAcquisition(c)

        def grab(c):
            while time.monotonic() < stop:
                try:
                    m._SWIG_ImgPtr_Release(m._SWIG_CamPtr_GetNextImage(c, 1000))
                except m.QuorvaneException as e:
                    if not str(e).endswith(f"[{m.QUORVANE_ERR_TIMEOUT}]"):   # a slow machine's late frame
                        errors.append(repr(e))
        threads = [threading.Thread(target=grab, args=(c,)) for c in cams]
        for t in threads:
            t.start()
        finish(threads)
        for c in cams:
            m._SWIG_CamPtr_EndAcquisition(c)
        for cb in cbs:
            m.DeregisterNodeCallback(cb)
        for c in cams:
            m._SWIG_CamPtr_DeInit(c)
        print("calls", calls[0] > 0)
        """, limit=40, expect=CLEAN + r".*\ncalls True"),

    "two callbacks deregister each other across maps": Scenario("""
        a, b = new_map(), new_map()
        rounds = [0]

        class Removes(NodeCallback):
            def CallbackFunction(self, n):
                meet(barrier)
                guarded(lambda: m.DeregisterNodeCallback(self.other))

        ca, cb = Removes(), Removes()
        ca.other, cb.other = cb, ca
        while time.monotonic() < stop:
            barrier = threading.Barrier(2)
            m.RegisterNodeCallback(node(a), ca)
            m.RegisterNodeCallback(node(b), cb)
            threads = [threading.Thread(target=write, args=(node(a), 1)),
                       threading.Thread(target=write, args=(node(b), 1))]
            for t in threads:
                t.start()
            for t in threads:
                t.join(10)
            if any(t.is_alive() for t in threads):
                break
            rounds[0] += 1
            for c in (ca, cb):      # what the other did not take off
                try:
                    m.DeregisterNodeCallback(c)
                except m.QuorvaneException:
                    pass
        finish(threads, "rounds", rounds[0] > 5)
        """, limit=40, expect=CLEAN + " rounds True"),

    "main thread writes while a callback reads the other map": Scenario("""
        a, b = new_map(), new_map()

        class ReadsOther(NodeCallback):
            def __init__(self, other):
                super().__init__()
                self.other = other

            def CallbackFunction(self, n):
                meet(barrier)
                guarded(lambda: value(self.other))

        cbs = [ReadsOther(node(b)), ReadsOther(node(a))]
        m.RegisterNodeCallback(node(a), cbs[0])
        m.RegisterNodeCallback(node(b), cbs[1])
        rounds = 0
        while time.monotonic() < stop:
            barrier = threading.Barrier(2)
            t = threading.Thread(target=write, args=(node(b), rounds))
            t.start()
            guarded(lambda: write(node(a), rounds))   # from the main thread
            t.join(10)
            if t.is_alive():
                break
            rounds += 1
        finish([t], "rounds", rounds > 5, "refused", refusals[0] == rounds)
        """, limit=40, expect=CLEAN + " rounds True refused True"),
}
