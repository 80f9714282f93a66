"""NodeCallback: Python subclasses called when a node changes, by a write from
Python through a node pointer, by the camera's own acquisition thread and by
a callback that writes another node; registration and removal (newest first),
the director's failures and upcalls, and the repaired faults: a callback
object that dies or is deleted while registered is removed first and no
running call outlives it, registrations from several threads at once keep
the list and the reference counts exact, a null node is refused before the
SDK, and a failure on an SDK thread is reported as unraisable."""
import subprocess
import sys
import threading
import time

import pytest

from helpers import BUILD, GENAPI, address, check_docstring, doc_id
from scenarios import LEAK

METHOD_ERROR = "SWIG director method error. In method 'CallbackFunction': "
PURE = "SWIG director pure virtual method called NodeCallback::CallbackFunction"

@pytest.fixture
def Recorder(NodeCallback):
    class Recorder(NodeCallback):
        """Records the name of the node and the thread of each call."""

        def __init__(self, pq):
            super().__init__()
            self.pq, self.calls = pq, []

        def CallbackFunction(self, node):
            self.calls.append((self.pq.INode_GetName(node), threading.get_ident(), node))
            return "ignored"
    return Recorder


@pytest.fixture
def width(pq, ptrs, node):
    """The camera's Width as an integer pointer, restored afterwards."""
    p = ptrs.CIntegerPtr(node("Width"))
    before = pq.CIntegerPtr_GetValue(p)
    yield p
    pq.CIntegerPtr_SetValue(p, before)


def quor_error(pq, call, *args):
    with pytest.raises(pq.QuorvaneException):
        call(*args)
    return pq.QuorvaneException.errorcode, pq.QuorvaneException.message


# ---------------------------------------------------------------------------

DOCSTRINGS = [
    ("new_NodeCallback", "==",
     "\nnew_NodeCallback(arg2) -> NodeCallback\n\nParameters\n----------\nself: PyObject *\n\n"),
    ("delete_NodeCallback", "==", "\ndelete_NodeCallback(self)\n\nParameters\n----------\nself: NodeCallback *\n\n"),
    ("RegisterNodeCallback", "==", f"\nRegisterNodeCallback(pNode, f)\n\nParameters\n----------\n"
     f"pNode: {GENAPI}INode *\nf: NodeCallback &\n\n"),
    ("DeregisterNodeCallback", "==", "\nDeregisterNodeCallback(f)\n\nParameters\n----------\nf: NodeCallback &\n\n"),
    ("NodeCallback_CallbackFunction", "startswith",
     "\nNodeCallback_CallbackFunction(self, node)\n\nParameters\n----------\nself: NodeCallback *\n"
     f"node: {GENAPI}INode *\n\n"),
    ("NodeCallback_CallbackFunction", "in", "The callback used in node callbacks"),
    ("NodeCallback_CallbackFunction", "in", "The INode passed during the callback"),
    ("disown_NodeCallback", "none", None),
    ("NodeCallback_swigregister", "none", None),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_the_class_itself_cannot_be_made(pq):
    with pytest.raises(RuntimeError, match=r"^accessing abstract class or protected constructor$"):
        pq.new_NodeCallback(None)


def test_called_on_a_write_from_python(pq, nodes, Recorder, width, node):
    cb = Recorder(pq)
    assert pq.RegisterNodeCallback(node("Width"), cb) is None
    try:
        pq.CIntegerPtr_SetValue(width, 640)
        pq.CIntegerPtr_SetValue(width, 320)
        assert [c[0] for c in cb.calls] == ["Width", "Width"]
        assert all(c[1] == threading.get_ident() for c in cb.calls)
        first, second = cb.calls[0][2], cb.calls[1][2]
        assert type(first) is nodes.INode and first.this.own() == 0 and first is not second
        assert address(first) == address(node("Width"))
    finally:
        assert pq.DeregisterNodeCallback(cb) is None
    pq.CIntegerPtr_SetValue(width, 640)
    assert len(cb.calls) == 2


def test_a_dependent_node_receives_itself(pq, ptrs, Recorder, node):
    """A callback on WidthMax is called with WidthMax when binning changes it."""
    cb = Recorder(pq)
    pq.RegisterNodeCallback(node("WidthMax"), cb)
    binning = ptrs.CIntegerPtr(node("BinningHorizontal"))
    try:
        pq.CIntegerPtr_SetValue(binning, 2)
        assert [c[0] for c in cb.calls] == ["WidthMax"]
    finally:
        pq.CIntegerPtr_SetValue(binning, 1)
        pq.DeregisterNodeCallback(cb)


def test_newest_first_and_two_nodes(pq, ptrs, Recorder, width, node):
    exposure = ptrs._SWIG_CFltPtr(node("ExposureTime"))
    cb = Recorder(pq)
    pq.RegisterNodeCallback(node("Width"), cb)              # A
    pq.RegisterNodeCallback(node("ExposureTime"), cb)       # B
    pq.RegisterNodeCallback(node("ExposureTime"), cb)       # B again: called twice per change
    before = pq._SWIG_CFltPtr_GetValue(exposure)
    try:
        pq._SWIG_CFltPtr_SetValue(exposure, 20000.0)
        assert [c[0] for c in cb.calls] == ["ExposureTime", "ExposureTime"]
        pq.DeregisterNodeCallback(cb)
        pq.DeregisterNodeCallback(cb)                         # both of B's gone, A stays
        pq._SWIG_CFltPtr_SetValue(exposure, 10000.0)
        pq.CIntegerPtr_SetValue(width, 640)
        assert [c[0] for c in cb.calls] == ["ExposureTime", "ExposureTime", "Width"]
        pq.DeregisterNodeCallback(cb)
        assert quor_error(pq, pq.DeregisterNodeCallback, cb) == (-1002, "Callback function already deregistered.")
        assert "line 5424" in pq.QuorvaneException.fullmessage or "5424" in pq.QuorvaneException.fullmessage
        assert quor_error(pq, pq.DeregisterNodeCallback, cb)[0] == -1002
    finally:
        pq._SWIG_CFltPtr_SetValue(exposure, before)


def test_a_callback_that_writes_another_node(pq, ptrs, NodeCallback, Recorder, width, node):
    exposure = ptrs._SWIG_CFltPtr(node("ExposureTime"))
    before = pq._SWIG_CFltPtr_GetValue(exposure)
    seen = Recorder(pq)

    class Writer(NodeCallback):
        def CallbackFunction(self, n):
            pq._SWIG_CFltPtr_SetValue(exposure, 12345.0)       # the same thread, inside the node map's lock

    writer = Writer()
    pq.RegisterNodeCallback(node("Width"), writer)
    pq.RegisterNodeCallback(node("ExposureTime"), seen)
    try:
        pq.CIntegerPtr_SetValue(width, 640)
        assert [c[0] for c in seen.calls] == ["ExposureTime"] and pq._SWIG_CFltPtr_GetValue(exposure) == 12345.0
    finally:
        pq.DeregisterNodeCallback(writer)
        pq.DeregisterNodeCallback(seen)
        pq._SWIG_CFltPtr_SetValue(exposure, before)


def failing_class(NodeCallback, pq, how):
    """A callback class that fails: by raising `how`, by leaving the method
    to the class (pure), or by calling the class's method on itself (upcall)."""
    if how == "pure":
        return type("Silent", (NodeCallback,), {})

    def CallbackFunction(self, n):
        if how == "upcall":
            pq.NodeCallback_CallbackFunction(self, n)
        raise how
    return type("Failing", (NodeCallback,), {"CallbackFunction": CallbackFunction})


@pytest.mark.parametrize("how,text", [
    (ValueError("bad"), "ValueError: bad"), (KeyError, "KeyError: "), (ZeroDivisionError(), "ZeroDivisionError: "),
    ("pure", "RuntimeError: " + PURE), ("upcall", "RuntimeError: " + PURE),
], ids=["ValueError", "KeyError", "ZeroDivisionError", "pure", "upcall"])
def test_a_failing_callback(pq, NodeCallback, width, node, how, text):
    cb = failing_class(NodeCallback, pq, how)()
    pq.RegisterNodeCallback(node("Width"), cb)
    try:
        with pytest.raises(RuntimeError) as e:
            pq.CIntegerPtr_SetValue(width, 640)
        assert str(e.value) == METHOD_ERROR + text
        assert pq.CIntegerPtr_GetValue(width) == 640           # the change was made; the failure came after
    finally:
        pq.DeregisterNodeCallback(cb)
    if how in ("pure", "upcall"):
        with pytest.raises(RuntimeError) as e:
            pq.NodeCallback_CallbackFunction(cb, node("Width"))   # the object's own: an upcall
        assert str(e.value) == PURE


def test_a_failing_callback_cuts_off_the_write(pq, NodeCallback, Recorder, width, node):
    # Two callbacks on one node, called in the order of their registration:
    # the first fails, and its failure ends the write there; the second is
    # not called.
    first, second = failing_class(NodeCallback, pq, ValueError("the first fails"))(), Recorder(pq)
    pq.RegisterNodeCallback(node("Width"), first)
    pq.RegisterNodeCallback(node("Width"), second)
    try:
        with pytest.raises(RuntimeError) as e:
            pq.CIntegerPtr_SetValue(width, 640)
        assert (str(e.value), second.calls) == (METHOD_ERROR + "ValueError: the first fails", [])
    finally:
        pq.DeregisterNodeCallback(first)
        pq.DeregisterNodeCallback(second)


def test_called_through_the_wrapper(pq, nodes, Recorder, node):
    cb = Recorder(pq)
    # Through its holder the wrapper calls the object's method (the override).
    assert pq.NodeCallback_CallbackFunction(cb.this, node("Width")) is None
    assert [c[0] for c in cb.calls] == ["Width"]
    with pytest.raises(TypeError) as e:
        pq.NodeCallback_CallbackFunction(cb, 5)
    assert str(e.value) == f"in method 'NodeCallback_CallbackFunction', argument 2 of type '{GENAPI}INode *'"
    with pytest.raises(TypeError) as e:
        pq.NodeCallback_CallbackFunction(node("Width"), None)
    assert str(e.value) == "in method 'NodeCallback_CallbackFunction', argument 1 of type 'NodeCallback *'"
    with pytest.raises(ValueError):
        pq.NodeCallback_CallbackFunction(None, None)


def test_registration_refusals(pq, ptrs, Recorder, node):
    cb = Recorder(pq)
    with pytest.raises(ValueError) as e:
        pq.RegisterNodeCallback(node("Width"), None)
    assert str(e.value) == "invalid null reference in method 'RegisterNodeCallback', argument 2 of type 'NodeCallback &'"
    with pytest.raises(ValueError) as e:                         # a null node never reaches the SDK
        pq.RegisterNodeCallback(None, cb)
    assert str(e.value) == f"invalid null reference in method 'RegisterNodeCallback', argument 1 of type '{GENAPI}INode *'"
    for bad in (ptrs.CNodePtr(node("Width")), 5, cb):
        with pytest.raises(TypeError) as e:
            pq.RegisterNodeCallback(bad, cb)
        assert str(e.value) == f"in method 'RegisterNodeCallback', argument 1 of type '{GENAPI}INode *'"
    with pytest.raises(TypeError) as e:
        pq.RegisterNodeCallback(node("Width"), node("Width"))
    assert str(e.value) == "in method 'RegisterNodeCallback', argument 2 of type 'NodeCallback &'"
    with pytest.raises(ValueError) as e:
        pq.DeregisterNodeCallback(None)
    assert str(e.value) == "invalid null reference in method 'DeregisterNodeCallback', argument 1 of type 'NodeCallback &'"
    assert quor_error(pq, pq.DeregisterNodeCallback, cb)[0] == -1002
    with pytest.raises(TypeError) as e:                         # the raw hook takes no NodeCallback
        pq.CNodePtr_RegisterCallback(ptrs.CNodePtr(node("Width")), cb)
    assert str(e.value) == f"in method 'CNodePtr_RegisterCallback', argument 2 of type '{GENAPI}CNodeCallback *'"


def test_disown_adds_one_reference(pq, Recorder):
    cb = Recorder(pq)
    before = sys.getrefcount(cb)
    assert pq.disown_NodeCallback(cb) is None and pq.disown_NodeCallback(cb) is None
    assert sys.getrefcount(cb) == before + 1


# ---------------------------------------------------------------------------
# Callbacks from the camera's acquisition thread

def test_called_on_the_acquisition_thread(pq, Recorder, camera):
    stream = pq._SWIG_CamPtr_GetTLStreamNodeMap(camera)
    delivered = pq.INodeMap_GetNode(stream, "StreamDeliveredFrameCount")
    cb = Recorder(pq)
    pq.RegisterNodeCallback(delivered, cb)
    try:
        pq._SWIG_CamPtr_BeginAcquisition(camera)
        for _ in range(3):
            pq._SWIG_ImgPtr_Release(pq._SWIG_CamPtr_GetNextImage(camera, 5000))
        deadline = time.monotonic() + 5
        while len(cb.calls) < 3 and time.monotonic() < deadline:
            time.sleep(0.01)
        pq._SWIG_CamPtr_EndAcquisition(camera)
    finally:
        pq.DeregisterNodeCallback(cb)
    threads = {c[1] for c in cb.calls}
    assert len(cb.calls) >= 3 and {c[0] for c in cb.calls} == {"StreamDeliveredFrameCount"}
    # The acquisition thread's frames, and this thread's start and stop (which write the statistics too).
    assert threading.get_ident() in threads and len(threads) == 2


# ---------------------------------------------------------------------------
# Scenarios whose fault would end the process: each runs in a subprocess.

PRELUDE = r"""
import sys, threading, time, weakref
sys.path.insert(0, {build!r}); sys.path.insert(0, {tests!r})
import _PyQuor as pq
from helpers import DeviceClasses, NodeClasses, Pointers, director_class
DeviceClasses(pq); nodes = NodeClasses(pq); ptrs = Pointers(pq)
NodeCallback = director_class(pq, "NodeCallback", ["CallbackFunction"])
cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance()), 0)
pq._SWIG_CamPtr_Init(cam)
node_map = pq._SWIG_CamPtr_GetNodeMap(cam)
node = lambda name: pq.INodeMap_GetNode(node_map, name)
width = ptrs.CIntegerPtr(node("Width"))
"""


def run_scenario(body, timeout=90):
    import os
    import textwrap
    tests = os.path.dirname(os.path.abspath(__file__))
    code = PRELUDE.format(build=os.path.abspath(BUILD), tests=tests) + textwrap.dedent(body) + \
        "\npq._SWIG_CamPtr_DeInit(cam)\n"
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout)
    out = "\n".join(LEAK.sub("", proc.stdout).splitlines())
    assert proc.returncode == 0, proc.stderr[-3000:]
    return out


def test_a_failure_on_an_sdk_thread_is_reported_not_fatal():
    out = run_scenario("""
        reported = []
        sys.unraisablehook = lambda u: reported.append((type(u.exc_value).__name__, str(u.exc_value), u.object))

        class Failing(NodeCallback):
            def CallbackFunction(self, node):
                raise ValueError("bad")

        cb = Failing()
        # Registered while the camera acquires: starting and stopping write the
        # statistics on this thread, where the failure would come back to the caller.
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        delivered = pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetTLStreamNodeMap(cam), "StreamDeliveredFrameCount")
        pq.RegisterNodeCallback(delivered, cb)
        for _ in range(3):
            pq._SWIG_ImgPtr_Release(pq._SWIG_CamPtr_GetNextImage(cam, 5000))
        deadline = time.monotonic() + 5
        while len(reported) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        pq.DeregisterNodeCallback(cb)
        pq._SWIG_CamPtr_EndAcquisition(cam)
        print(sorted({(k, t) for k, t, _ in reported}), all(o is cb for _, _, o in reported), len(reported) >= 2)
    """)
    assert out == ("[('RuntimeError', \"SWIG director method error. In method 'CallbackFunction': ValueError: bad\")] "
                   "True True")


def test_deleted_while_registered():
    out = run_scenario("""
        state = {"calls": 0}

        class Counting(NodeCallback):
            def CallbackFunction(self, n):
                state["calls"] += 1

        # Handles are given out in turn: the one after the probe's is the object's.
        from helpers import Hooks
        import _PyQuorTest as tm
        probe = Hooks(pq, tm).register_callback(node("Width"))
        cb = Counting()
        pq.RegisterNodeCallback(node("Width"), cb)
        pq.CIntegerPtr_SetValue(width, 640)
        print(state["calls"])
        del cb                                            # the proxy dies: its registration goes first
        pq.CIntegerPtr_SetValue(width, 320)
        p = ptrs.CNodePtr(node("Width"))
        print(state["calls"], pq.CNodePtr_DeregisterCallback(p, probe + 1), pq.CNodePtr_DeregisterCallback(p, probe))
        cb = Counting()
        pq.RegisterNodeCallback(node("Width"), cb)
        pq.RegisterNodeCallback(node("Width"), cb)
        pq.delete_NodeCallback(cb)                        # an explicit delete: both registrations go
        pq.CIntegerPtr_SetValue(width, 640)
        print(state["calls"])
    """)
    assert out == "1\n1 False True\n1"


def test_deleted_while_another_thread_runs_it():
    """The deletion waits for the call running on the writing thread; once it
    returns, no call of the object is running and none starts."""
    out = run_scenario("""
        state = {"inside": 0, "calls": 0}

        class Slow(NodeCallback):
            def CallbackFunction(self, n):
                state["inside"] += 1
                time.sleep(0.002)
                state["calls"] += 1
                state["inside"] -= 1

        stop = threading.Event()

        def writer():
            p = ptrs.CIntegerPtr(node("Width"))
            v = 0
            while not stop.is_set():
                pq.CIntegerPtr_SetValue(p, 640 if v % 2 else 320)
                v += 1

        outcomes = []
        for round_ in range(5):
            cb = Slow()
            pq.RegisterNodeCallback(node("Width"), cb)
            stop.clear()
            t = threading.Thread(target=writer)
            t.start()
            while state["calls"] < 3 * (round_ + 1):
                time.sleep(0.001)
            while not state["inside"]:                      # delete while a call runs
                time.sleep(0.0002)
            if round_ % 2:
                pq.delete_NodeCallback(cb)
            else:                                            # the last reference: the proxy dies once the
                ref = weakref.ref(cb)                        # running call has let go of it
                del cb
                while ref() is not None:
                    time.sleep(0.0002)
            inside, calls = state["inside"], state["calls"]
            time.sleep(0.05)
            outcomes.append((inside, state["calls"] == calls))
            stop.set()
            t.join(30)
            assert not t.is_alive()
        print(outcomes)
    """)
    assert out == str([(0, True)] * 5)


def test_registration_from_several_threads():
    """Thousands of register and deregister cycles on one object from four
    threads, with writes firing it: the list stays exact (one extra removal
    finds it empty) and no reference to the object is kept."""
    out = run_scenario("""
        calls = []

        class Shared(NodeCallback):
            def CallbackFunction(self, n):
                calls.append(1)

        cb = Shared()
        refs = sys.getrefcount(cb)
        targets = [node("Width"), node("Height"), node("OffsetX")]
        errors = []

        def cycles(k):
            try:
                for i in range(1500):
                    pq.RegisterNodeCallback(targets[(i + k) % 3], cb)
                    if i % 100 == 0:
                        pq.CIntegerPtr_SetValue(width, 640 if i % 200 else 320)
                    pq.DeregisterNodeCallback(cb)
            except Exception as e:
                errors.append(e)

        threads = [threading.Thread(target=cycles, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        try:
            pq.DeregisterNodeCallback(cb)
        except pq.QuorvaneException:
            print("empty", pq.QuorvaneException.errorcode)
        fired = len(calls)
        pq.CIntegerPtr_SetValue(width, 1280)
        print(errors, any(t.is_alive() for t in threads), sys.getrefcount(cb) == refs, len(calls) == fired, fired > 0)
    """, timeout=120)
    assert out == "empty -1002\n[] False True True True"
