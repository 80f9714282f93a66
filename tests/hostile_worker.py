"""Calls every function of a module's method table with hostile arguments.

Run by test_hostile.py in a subprocess:
    hostile_worker.py MODULE START STOP PROGRESS [REPORT]
calls the functions START <= index < STOP of the method table. Before each
function it writes the function's index and name to PROGRESS, so that the
parent can tell which call killed or hung the process; when it is done it
writes "done". REPORT, when given, receives what the run covered: one line per
kind of object in the argument pool ("pool <type string>"), and one line per
function that no argument list reached beyond argument checking ("unreached
<name>").

The argument pool holds an object of every kind the module makes: holders
from the constructors, the system, interfaces, a simulated camera and its node
maps, nodes of every class (also the concrete node classes and typed
enumeration nodes through the test module), an image and its pointer,
records, strings, vectors, lists, empty smart pointers, dead holders (after
their delete_ call), the test module's objects, both as proxy instances and as
bare holders, and hostile scalars. Each function is called:

  * with no arguments, too many, keyword arguments and a table of mixed lists;
  * for each signature in its docstring, with every pool object in every
    position while the other positions hold arguments that convert (learnt
    from earlier calls: the first object that got past a position of a
    declared type), so that each position is reached with a valid prefix;
  * for a sample of functions, from a second thread at the same time;
  * with long texts (511, 512, 513 and 70,000 bytes, as str and as bytes) in
    each text or file-name position, the other positions as learnt;
  * and a borrowed object it hands out kept with its owner (the rows the
    build's manifest marks KEEP_SELF: what a pointer's __deref__ gives,
    transport-layer sets, chunk data, ...) is claimed with own(1), then given
    to its class's delete_ function or dropped, and the function called
    again: the object is its owner's and must outlive the claim.

Run with the dynamic linker's audit library of tests/audit (LD_AUDIT, and
PYQUOR_LOCK_GRANTS naming its counter file), the worker also notes which
functions took the interpreter lock from C++ during a call of its thread, and
with which arguments (by their pool labels): REPORT receives a line "grants"
and a JSON object {"name": ..., "args": [label or null, ...]} for each.
REPORT also receives the steps that built the first pool ("recipes" and a
JSON list): a program run with HOSTILE_RECIPES naming a file of that list
builds the same pool by those steps alone (seconds less of each program).

    hostile_worker.py exit MODULE LIST [KIND]

is a program of its own: it builds the pool, starts one daemon thread per
line of LIST (such JSON objects) that calls the function with those
arguments over and over, and ends while they run. With KIND (one of
CALLBACK_KINDS) callbacks of that kind call them instead, and go on calling
for longer than the module's exit hook waits for them.

    hostile_worker.py end MODULE LIST KIND[,KIND...]

ends the thread of a callback of each KIND at each request for the interpreter
lock that a call of each function of LIST makes, in turn, and checks that
it left nothing behind (see end_in_callbacks; run with the audit library,
LD_BIND_NOW=1 and a counter file of 64 bytes).

    hostile_worker.py inside MODULE PLACE CASE[,CASE...]

ends a thread in Python code that a call of the module runs, or in a
destructor of the module that runs Python code, as the interpreter would once
it finalises: each case of INSIDE_CASES named, in turn, on a Python thread or
in a callback on an SDK thread (PLACE: "thread" or a kind of callback), and
checks after each what the thread left behind (see end_in_python_code).
"""
import faulthandler
import itertools
import json
import os
import re
import signal
import sys
import threading
import time

from helpers import method_table

BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                        "build")
sys.path.insert(0, BUILD)

SIG = re.compile(r"^([A-Za-z_]\w*)\((.*)\)(?: -> .*)?$")
ARGUMENT = re.compile(r"argument (\d+) of type")
OVERLOAD = "Wrong number or type of arguments for overloaded function"
SCHEMA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                      "sdk", "tests", "descriptions", "SchemaCamera_1_1.xml")
# Interface classes that no operation returns: the pool holds a view of a
# pool object as that base.
BASE_VIEWS = ["Quorvane::GenApi::%s *" % c for c in (
    "IBase", "ISelector", "IReference", "IEnumReference", "IValue", "INode", "IRegister", "IFloat", "IEnumeration",
    "ICategory", "IPersistScript", "INodeMapDyn", "IDeviceInfo", "IBoolean", "IInteger", "IString", "ICommand",
    "IEnumEntry", "INodeMap")] + ["Quorvane::%s *" % c for c in (
    "EventHandler", "IImageEventHandler", "ILoggingEventHandler", "IDeviceEventHandler", "IDeviceArrivalEventHandler",
    "IDeviceRemovalEventHandler", "IInterfaceEventHandler", "ICameraList", "IInterfaceList", "ICameraBase",
    "CameraBase", "IChunkData", "IImage", "ISystem", "IInterface")]
# Getters that wait for an image are not used to fill the pool.
WAITS = re.compile(r"GetNextImage")
DEBUG = os.environ.get("HOSTILE_DEBUG")
THREAD_SAMPLE = 13          # every n-th function is also called from a second thread
REBUILD_EVERY = 200         # functions between two fresh pools
# Declared types of the parameters that take a text (names of nodes, files, ...).
TEXT = re.compile(r"^(char const \*|std::string( const &)?|Quorvane::GenICam::gcstring( const)?( [&*])?)$")
LONG_TEXTS = [t for n in (511, 512, 513, 70000) for t in ("n" * n, b"n" * n)]
# Functions after which the pool is made afresh: they may end or empty pool objects.
DESTRUCTIVE = re.compile(r"^(delete_|disown_)|ReleaseInstance|DeInit|_Clear$|_Remove|Unregister")


class Plain:
    pass


class SelfThis:
    @property
    def this(self):
        return self


class Raising:
    @property
    def this(self):
        raise RuntimeError("no holder here")


def sim_hooks():
    """The stand-in SDK's test hooks (addresses as ints)."""
    import ctypes
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    for name, args in (("node_map_as", [ctypes.c_size_t, ctypes.c_char_p]), ("selector_digit", [ctypes.c_size_t])):
        f = getattr(lib, "quorvane_sim_" + name)
        f.argtypes, f.restype = args, ctypes.c_size_t
    return lib


class Grants:
    """The counter of tests/audit/lock_grants.cpp: the interpreter lock taken
    from C++ by the module on the thread that watches."""

    def __init__(self, path):
        import mmap
        with open(path, "r+b") as f:
            self.words = mmap.mmap(f.fileno(), 64)
        self.words[8:16] = threading.get_native_id().to_bytes(8, "little")

    def counts(self):
        """(callbacks that entered Python, takings back of the lock)."""
        return int.from_bytes(self.words[0:8], "little"), int.from_bytes(self.words[40:48], "little")

    def took_lock(self, before):
        """Whether the C++ of a call took the lock since `before` (counts()):
        a callback entered Python, or the lock was taken back more often than
        the call loop's one taking back after the SDK call."""
        entered, restored = self.counts()
        return entered > before[0] or restored > before[1] + 1

    @staticmethod
    def from_environment():
        path = os.environ.get("PYQUOR_LOCK_GRANTS")
        return Grants(path) if path and os.environ.get("LD_AUDIT") else None


def signatures(name, doc):
    """The declared parameter types of each signature a docstring lists, with
    self in front where the function is a method: [[type, ...], ...]."""
    if not doc:
        return []
    lines = doc.split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        m = SIG.match(lines[i])
        if not m:
            i += 1
            continue
        params = [p.split("=")[0] for p in m.group(2).split(", ")] if m.group(2) else []
        types = {}
        j = i + 1
        if j + 2 < len(lines) and lines[j] == "" and lines[j + 1] == "Parameters":
            j += 3
            while j < len(lines) and lines[j]:
                pname, _, ptype = lines[j].partition(": ")
                types[pname] = ptype
                j += 1
        blocks.append((m.group(1), [types.get(p, "?") for p in params], params))
        i = j
    if not blocks:
        return []
    last_name, last_types, last_params = blocks[-1]
    method = last_name == name and last_params[:1] == ["self"]
    out = []
    for bname, types, params in blocks:
        if method and bname != name:
            types = [last_types[0]] + types
        if types not in out:
            out.append(types)
    return out


def holder_of(obj):
    this = getattr(obj, "this", None) if type(obj).__name__ != "SwigPyObject" else obj
    return this if type(this).__name__ == "SwigPyObject" else None


def type_string(obj):
    h = holder_of(obj)
    if h is None:
        return None
    text = repr(h)
    return text[text.index("'") + 1:text.rindex("'")]


class World:
    """The argument pool: (label, object, learnable) triples."""

    def __init__(self, pq, tm, funcs):
        self.pq, self.tm, self.funcs = pq, tm, dict(funcs)
        self.items = []
        self.kinds = {}
        self.keep = []
        self.recipes = []
        self.tick = None         # called before each call the building makes (see main)

    def add(self, label, obj, learnable=True):
        if obj is None:
            return
        kind = type_string(obj)
        if kind is not None:
            self.kinds.setdefault(kind, label)
        self.items.append((label, obj, learnable))
        h = holder_of(obj)
        if h is not None and h is not obj:
            self.items.append((label + ".this", h, learnable))

    def by_kind(self, kind):
        label = self.kinds.get(kind)
        return next((o for l, o, _ in self.items if l == label), None)

    def call(self, name, *args):
        f = self.funcs.get(name) or getattr(self.tm, name, None)
        if f is None:
            return None
        if self.tick:
            self.tick()
        try:
            return f(*args)
        except BaseException:
            return None

    def build(self, recipes=None):
        pq, tm, call = self.pq, self.tm, self.call
        # Objects the constructors make without arguments (also directors around a Python object).
        for name in list(self.funcs):
            if not name.startswith("new_"):
                continue
            made = call(name)
            if made is None:
                made = call(name, None)
            self.add(name, made)
            if name[4:] in ("NodeCallback", "CameraList", "InterfaceList") or name.endswith("EventHandler"):
                self.add(name + "(director)", call(name, Plain()))
            # A dead holder: made, then given to its destroy function.
            dead = call(name) or call(name, None)
            if dead is not None and ("delete_" + name[4:]) in self.funcs:
                call("delete_" + name[4:], dead)
                self.add("dead " + name, dead, learnable=False)
        # The simulated world: the system, its interfaces, a camera and its node maps.
        system = call("System_GetInstance")
        self.add("system", system)
        ifaces = call("_SWIG_SysPtr_GetInterfaces", system)
        self.add("interface list", ifaces)
        iface = call("IInterfaceList___getitem__", ifaces, 0)
        self.add("interface", iface)
        for label, prefix, owner, tl in (("system", "_SWIG_SysPtr_", system, "TLSystem_get"),
                                         ("interface", "_SWIG_IFacePtr_", iface, "TLInterface_get")):
            for what in ("___deref__", tl, "GetTLNodeMap"):
                self.add("%s %s" % (label, what), call(prefix + what, owner))
        cams = call("_SWIG_SysPtr_GetCameras", system)
        self.add("camera list", cams)
        cam = call("ICameraList___getitem__", cams, 0)
        call("_SWIG_CamPtr_Init", cam)
        self.add("camera", cam)
        camera = call("_SWIG_CamPtr___deref__", cam)
        self.add("camera*", camera)
        self.add("camera TL device", call("_SWIG_CamPtr_TLDevice_get", cam))
        self.add("camera TL stream", call("_SWIG_CamPtr_TLStream_get", cam))
        maps = [call("_SWIG_CamPtr_" + m, cam) for m in ("GetNodeMap", "GetTLDeviceNodeMap", "GetTLStreamNodeMap")]
        for i, m in enumerate(maps):
            self.add("camera map %d" % i, m)
        nodemap = maps[0]
        # The SDK's own views of the map and of a selector, through its test hooks.
        sim = sim_hooks()
        m = holder_of(nodemap)
        if m is not None and int(m):
            for iface in ("INodeMapDyn", "IDestroy"):
                address = sim.quorvane_sim_node_map_as(int(m), iface.encode())
                if address:
                    self.add("map as " + iface, call("holder_at", address, "Quorvane::GenApi::%s *" % iface))
        # An image, its pointer and what it holds.
        if call("_SWIG_CamPtr_BeginAcquisition", cam) is None:
            image = call("_SWIG_CamPtr_GetNextImage", cam, 2000)
            call("_SWIG_CamPtr_EndAcquisition", cam)
            self.add("image pointer", image)
            self.add("image", call("_SWIG_ImgPtr___deref__", image))
            self.add("chunk data", call("_SWIG_ImgPtr_GetChunkData", image))
            self.add("converted", call("_SWIG_ImgPtr_Convert", image, 0))
            self.add("statistics", call("new_ImageStatistics"))
            self.add("channel statistics", call("_SWIG_ImgPtr_CalculateChannelStatistics", image, 0))
        # Nodes of every class the camera's map holds, as interfaces and as concrete classes.
        nodes = list(call("INodeMap_GetNodes", nodemap) or [])
        # A schema-style description has the node classes the camera's lacks (float
        # registers); its map stays out of the pool's reach, so its nodes live.
        self.schema = call("new_NodeMap")
        call("NodeMap_LoadXMLFromFile", self.schema, call("new_gcstring", SCHEMA))
        nodes += list(call("NodeMap_GetNodes", self.schema) or [])
        seen = set()
        concrete = [n for n in dir(tm) if n.startswith("node_as_")]
        for node in nodes:
            if seen.issuperset(concrete):
                break
            kind = type_string(node)
            for conv in concrete:
                got = call(conv, node) if conv not in seen else None
                if got is not None and conv not in seen:
                    seen.add(conv)
                    self.add(conv, got)
                    self.add("node " + conv, node)
                    self.add("selector set", call("new_selector_set", node))
            if kind not in seen:
                seen.add(kind)
                self.add("node %s" % kind, node)
        self.add("node list", nodes)
        node = holder_of(next((o for label, o, _ in self.items if label.startswith("node node_as_")), None))
        if node is not None and int(node):
            address = sim.quorvane_sim_selector_digit(int(node))
            if address:
                self.add("selector digit", call("holder_at", address, "Quorvane::GenApi::ISelectorDigit *"))
        # Typed enumeration nodes over the camera's map, and feature members where they exist.
        for name in dir(tm):
            if name.startswith("typed_enum_") and name not in ("typed_enum_calls", "typed_enum_fail"):
                e = name[len("typed_enum_"):]
                address = call(name, nodemap)
                if address:
                    self.add("typed " + e, call("holder_at", address, "Quorvane::GenApi::IEnumerationT< %s > *" % e))
        # Node pointers and other objects built over a pool object, then what the accessors hand out.
        self.harvest([camera, cam, system, iface] + [o for _, o, _ in self.items[:]], recipes)
        self.harvest([o for _, o, _ in self.items[:]], recipes, second=True)
        # Holders of the interface classes no operation returns: a pool object seen as its base.
        # The system and images are objects of the SDK's concrete classes, which
        # start with their interface: the same address seen as the class. The
        # pointers that keep them alive stay out of the pool's reach.
        own_system = call("System_GetInstance")
        import numpy
        own_image = call("Image_Create", 64, 48, 0, 0, 0, numpy.zeros(64 * 48, numpy.uint8))
        for ptr, deref, cls in ((own_system, "_SWIG_SysPtr___deref__", "System"),
                                (own_image, "_SWIG_ImgPtr___deref__", "Image")):
            obj = holder_of(call(deref, ptr))
            if obj is not None and int(obj):
                self.add("%s*" % cls, call("holder_at", int(obj), "Quorvane::%s *" % cls))
        self.keep = [own_system, own_image]
        for kind in BASE_VIEWS:
            if kind not in self.kinds:
                for label, obj, _ in list(self.items):
                    view = call("as_base", obj, kind)
                    if view is not None:
                        # The view's object must outlive it: the pool's delete_
                        # calls leave an object its holder does not own.
                        holder_of(obj).disown()
                        self.add("%s as %s" % (label, kind), view)
                        break
        # The test module's own objects.
        for name in ("new_TestOther", "make_derived", "new_TestBase", "null_derived", "borrow_derived"):
            self.add("test " + name, call(name))
        self.add("test port", call("new_TestPort", 64))
        self.add("test director", call("new_TestDirector", Plain()))

    def harvest(self, owners, recipes, second=False):
        """One object of each kind the accessors and constructors hand out
        (node pointers, feature members, records): every getter and one-argument
        constructor is tried on the pool until it gives one. `recipes` lists
        the (function, owner index) pairs that gave a new kind in the first pool:
        a later pool takes the same steps only."""
        getter = re.compile(r"(_get|___deref__|_Get[A-Za-z]*|^new_\w+)$")
        if recipes is not None:
            steps = [(name, [i]) for name, i, again in recipes if again == second and i < len(owners)]
        else:
            steps = [(name, range(len(owners))) for name in self.funcs
                     if getter.search(name) and not WAITS.search(name)]
        for name, indices in steps:
            f = self.funcs[name]
            for i in indices:
                if self.tick:
                    self.tick()
                try:
                    got = f(owners[i])
                except BaseException:
                    continue
                kind = type_string(got)
                if kind is not None and kind not in self.kinds:
                    self.add(name, got)
                    if recipes is None:
                        self.recipes.append((name, i, second))
                break


class Setup:
    """The module, the proxy classes registered, and the argument pool with
    the hostile scalars beside it."""

    def __init__(self, modname):
        self.module = module = __import__(modname)
        import _PyQuorTest as tm
        self.tm = tm
        self.funcs = method_table(module)
        self.registrations = [(n, f) for n, f in self.funcs if n.endswith("_swigregister")]
        # Under AddressSanitizer an allocation too large to make ends the process
        # (its operator new does not throw): counts that ask for gigabytes are left
        # to the normal build there.
        huge = [] if "libasan" in os.environ.get("LD_PRELOAD", "") else [2**31 - 1, 2**31, 2**32]
        self.scalars = [None, 0, 1, -1, True, False] + huge + [
            -2**31 - 1, 2**63 - 1, 2**63, 2**64, -2**63 - 1, 10**30, 0.5, float("nan"), float("inf"), "", "x",
            "\udcff", "a\0b", b"", b"x", bytearray(b"xy"), [], [1, 2], (), {}, Plain(), SelfThis(), Raising(),
            object, len]
        self.state = {}
        # The first pool's steps, as a worker of the harness noted them in
        # its report ("recipes" line): a program given them builds the same
        # pool without trying every getter on every object again.
        recipes = os.environ.get("HOSTILE_RECIPES")
        if recipes:
            with open(recipes) as f:
                self.state["recipes"] = [tuple(step) for step in json.load(f)]

    def register(self):
        # The proxy layer's classes: results come back as their instances.
        for name, f in self.registrations:
            cls = name[:-len("_swigregister")]
            ns = {}
            destroy = getattr(self.module, "delete_" + cls, None)
            if destroy is not None:
                ns["__swig_destroy__"] = destroy
            f(type(cls, (object,), ns))

    def fresh(self, tick=None):
        state = self.state
        self.register()
        w = World(self.module, self.tm, self.funcs)
        w.tick = tick
        w.build(state.get("recipes"))
        state.setdefault("recipes", w.recipes)
        items = w.items + [("scalar %r" % (s,), s, s is not None) for s in self.scalars]
        state.update(world=w, items=items, by_label={label: obj for label, obj, _ in items})
        state.setdefault("learnt", {})
        return w


def attempt(f, args):
    try:
        f(*args)
    except BaseException as e:  # noqa: B902  (every error is an answer; only a crash or a hang is not)
        return e
    return None


def listed_calls(setup, listing):
    """The calls of LIST (JSON lines) over this pool: (name, function,
    arguments) each. A label the pool lacks ends the program: the call would
    only fail its argument checks."""
    by_label, funcs = setup.state["by_label"], dict(setup.funcs)
    with open(listing) as f:
        calls = [json.loads(line) for line in f if line.strip()]
    missing = sorted({label for c in calls for label in c["args"] if label is not None and label not in by_label})
    if missing:
        sys.exit("not in the pool: %s" % ", ".join(missing))
    return [(c["name"], funcs[c["name"]], [None if label is None else by_label[label] for label in c["args"]])
            for c in calls]


def exit_program(modname, listing):
    """Daemon threads call the functions of LIST over and over; the program
    ends while they run."""
    setup = Setup(modname)
    setup.fresh()
    KEPT.append(setup)          # the pool owns what the borrowed arguments point into
    calls = listed_calls(setup, listing)

    go = threading.Event()

    def loop(f, args):
        go.wait()
        while True:
            attempt(f, args)

    # All started before any calls: busy threads would leave the main thread
    # little of the interpreter lock to start the others with.
    for _, f, args in calls:
        threading.Thread(target=loop, args=(f, args), daemon=True).start()
    go.set()
    import time
    time.sleep(0.3)
    print("ending", len(calls), flush=True)


# The kinds of callback the exit programs run the functions in, and the
# threads each runs on: an image handler, a device event handler and a node
# callback on the cameras' acquisition threads (SDK threads), a logging
# handler on the SDK's event thread, and a node callback on a Python thread
# (a daemon thread's write into a node map of its own).
CALLBACK_KINDS = ("image", "logging", "device", "node_sdk", "node_python")
CAMERAS = 6                 # cameras whose acquisition threads run the callbacks of a kind
PYTHON_THREADS = 12         # Python threads whose writes run node callbacks
KEPT = []
SMALL_MAP = '<RegisterDescription><Integer Name="V"><Value>0</Value></Integer></RegisterDescription>'


def exit_in_callbacks(modname, listing, kind):
    """Callbacks of one kind call the functions of LIST over and over, each
    callback a share of them in turn (one share per thread the kind runs on:
    the SDK's one event thread for logging handlers); the program ends while
    they run, and they run on for longer than the exit hook waits."""
    import ctypes
    import time
    from helpers import director_class
    setup = Setup(modname)
    setup.fresh()
    KEPT.append(setup)          # the pool owns what the borrowed arguments point into
    pq = setup.module
    calls = [(f, args) for _, f, args in listed_calls(setup, listing)]
    count = min({"logging": 1, "node_python": PYTHON_THREADS}.get(kind, CAMERAS), len(calls))
    shares = [calls[k::count] for k in range(count)]
    # What the callbacks use lives as long as the program: dropped on the way
    # out of this function, a node map would wait for its callback, which
    # never returns.
    inside, lock, keep, starts = set(), threading.Lock(), KEPT, []

    def run(k):
        # The loop of a callback, which never returns. The first call of a
        # camera's node callback, fired on the main thread, returns at once.
        if threading.get_ident() == threading.main_thread().ident:
            return
        with lock:
            inside.add(k)
        while True:
            for f, args in shares[k]:
                attempt(f, args)

    def callback(cls, method, k):
        made = type("Runs", (director_class(pq, cls, [method]),), {method: lambda self, *a: run(k)})()
        keep.append(made)
        return made

    system = pq.System_GetInstance()
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_add_camera.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    lib.quorvane_sim_add_camera.restype = ctypes.c_int64

    def new_camera():
        serial = lib.quorvane_sim_add_camera(None, 0)
        cam = pq.ICameraList_GetBySerial(pq._SWIG_SysPtr_GetCameras(system), str(serial))
        pq._SWIG_CamPtr_Init(cam)
        keep.append(cam)
        return cam

    for k in range(count):
        if kind == "logging":
            pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_DEBUG)
            pq._SWIG_SysPtr_RegisterLoggingEventHandler(system, callback("LoggingEventHandler", "OnLogEvent", k))
            new_camera()            # its records reach the handler
        elif kind == "node_python":
            nm = pq.new_NodeMap()
            pq.NodeMap_LoadXMLFromString(nm, SMALL_MAP)
            node = pq.NodeMap_GetNode(nm, "V")
            pq.RegisterNodeCallback(node, callback("NodeCallback", "CallbackFunction", k))
            pointer = pq.new_CIntegerPtr(node)
            keep.extend((nm, pointer))
            starts.append(lambda p=pointer: threading.Thread(target=pq.CIntegerPtr_SetValue, args=(p, 1),
                                                            daemon=True).start())
        else:
            cam = new_camera()
            if kind == "image":
                pq._SWIG_CamPtr_RegisterEventHandler(cam, callback("ImageEventHandler", "OnImageEvent", k))
            elif kind == "device":
                pq._SWIG_CamPtr_RegisterEventHandler(cam, callback("DeviceEventHandler", "OnDeviceEvent", k),
                                                     "EventExposureEnd")
            else:
                counter = pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetTLStreamNodeMap(cam), "StreamDeliveredFrameCount")
                pq.RegisterNodeCallback(counter, callback("NodeCallback", "CallbackFunction", k))
            starts.append(lambda c=cam: pq._SWIG_CamPtr_BeginAcquisition(c))
    # Started once everything is made: the busy callbacks leave the main
    # thread little of the interpreter lock.
    for start in starts:
        start()
    deadline = time.monotonic() + 30
    while len(inside) < count and time.monotonic() < deadline:
        time.sleep(0.01)
    print("ending", len(calls), "in", len(inside), "of", count, kind, "callbacks", flush=True)


class Ending:
    """The ending words of tests/audit/lock_grants.cpp: the watched thread is
    ended at its request number n for the interpreter lock (none when n is
    0), and its requests made after its end are counted."""

    def __init__(self, path):
        import mmap
        with open(path, "r+b") as f:
            self.words = mmap.mmap(f.fileno(), 64)

    def word(self, i, value=None):
        if value is None:
            return int.from_bytes(self.words[8 * i:8 * i + 8], "little")
        self.words[8 * i:8 * i + 8] = value.to_bytes(8, "little")

    def watch(self, n):
        """Watches this thread: ended at its request n."""
        self.word(3, 0)
        self.word(1, threading.get_native_id())
        self.word(2, n)

    def stop(self):
        self.word(2, 0)

    def begin(self):
        """A new case: nothing ended, nothing asked after an end."""
        self.word(4, 0)
        self.word(6, 0)

    def ended(self):
        """Whether the watched thread was ended."""
        return self.word(4) != 0

    def asked_after_end(self):
        """The requests for the lock the watched thread made after its end."""
        return self.word(6)


class Site:
    """Where the code of a case runs: a callback of one kind on a camera of
    its own (an image or device event handler or a node callback on the
    camera's acquisition thread, a logging handler on the SDK's event thread,
    a node callback on a daemon thread's write into a node map of its own),
    or, for "thread", a daemon thread. The handler's method, or the thread,
    calls run(site, *its arguments) once per trigger(); settle() takes back
    what a thread ended there must have given back, as each step would wait
    for it: the camera stops, the node map is written, the registration is
    removed and made again (a new handler when the case deleted its own)."""

    HANDLERS = {"image": ("ImageEventHandler", "OnImageEvent"), "device": ("DeviceEventHandler", "OnDeviceEvent"),
                "logging": ("LoggingEventHandler", "OnLogEvent")}

    def __init__(self, pq, kind, run):
        from helpers import director_class
        self.pq, self.kind, self.run = pq, kind, run
        self.system = system = pq.System_GetInstance()
        self.handler, self.spent, self.written = None, False, 0
        if kind == "thread":
            return
        self.cam = cam = small_camera(pq)
        cls, self.method = self.HANDLERS.get(kind, ("NodeCallback", "CallbackFunction"))
        self.base = director_class(pq, cls, [self.method])
        if kind == "logging":
            pq._SWIG_SysPtr_SetLoggingEventPriorityLevel(system, pq.LOG_LEVEL_DEBUG)
        elif kind == "node_sdk":
            self.node = pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetTLStreamNodeMap(cam), "StreamDeliveredFrameCount")
        elif kind == "node_python":
            self.map = pq.new_NodeMap()
            pq.NodeMap_LoadXMLFromString(self.map, SMALL_MAP)
            self.node = pq.NodeMap_GetNode(self.map, "V")
            self.pointer = pq.new_CIntegerPtr(self.node)
        self.renew()

    def renew(self):
        """A new handler, registered."""
        site = self
        self.handler = type("Ends", (self.base,), {self.method: lambda handler, *a: site.run(site, *a)})()
        self.spent = False
        self.register()

    def register(self):
        pq, cam, handler = self.pq, getattr(self, "cam", None), self.handler
        if self.kind in ("image", "device"):
            pq._SWIG_CamPtr_RegisterEventHandler(cam, handler, *(("EventExposureEnd",) if self.kind == "device" else ()))
        elif self.kind == "logging":
            pq._SWIG_SysPtr_RegisterLoggingEventHandler(self.system, handler)
        elif self.kind != "thread":
            pq.RegisterNodeCallback(self.node, handler)

    def unregister(self):
        pq, handler = self.pq, self.handler
        if self.kind in ("image", "device"):
            pq._SWIG_CamPtr_UnregisterEventHandler(self.cam, handler)
        elif self.kind == "logging":
            pq._SWIG_SysPtr_UnregisterLoggingEventHandler(self.system, handler)
        elif self.kind != "thread":
            pq.DeregisterNodeCallback(handler)

    def write(self):
        self.written += 1
        self.pq.CIntegerPtr_SetValue(self.pointer, self.written)

    def trigger(self):
        pq = self.pq
        if self.kind == "thread":
            threading.Thread(target=self.run, args=(self,), daemon=True).start()
        elif self.kind == "logging":
            pq._SWIG_CamPtr_DeInit(self.cam)
            pq._SWIG_CamPtr_Init(self.cam)       # records of the camera's
        elif self.kind == "node_python":
            threading.Thread(target=self.write, daemon=True).start()
        else:
            pq._SWIG_CamPtr_BeginAcquisition(self.cam)

    def settle(self):
        if self.kind == "thread":
            return
        if self.kind in ("image", "device", "node_sdk"):
            self.pq._SWIG_CamPtr_EndAcquisition(self.cam)
        if self.kind == "node_python":
            self.write()                         # the map's lock
        if self.spent:
            self.renew()
        else:
            self.unregister()
            self.register()

    def close(self):
        if self.kind == "thread":
            return
        if not self.spent:
            self.unregister()
        self.pq._SWIG_CamPtr_DeInit(self.cam)


def small_camera(pq):
    """A simulated camera of its own, plugged in and initialised, whose frames
    are small (those an ended thread leaks)."""
    import ctypes
    lib = ctypes.CDLL(os.path.join(BUILD, "lib", "libQuorvane.so.2"))
    lib.quorvane_sim_add_camera.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    lib.quorvane_sim_add_camera.restype = ctypes.c_int64
    serial = lib.quorvane_sim_add_camera(None, 0)
    cam = pq.ICameraList_GetBySerial(pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance()), str(serial))
    pq._SWIG_CamPtr_Init(cam)
    for name, value in (("Width", 64), ("Height", 64)):
        pq.IInteger_SetValue(getattr(pq, "_SWIG_CamPtr_%s_get" % name)(cam), value)
    return cam


def case_clock(timeout=30):
    """The current case's name and start, and a watchdog thread: a step that
    waits for what an ended thread left behind never ends, so the program
    says which case it was in and exits with status 3."""
    import time
    case = {"name": None, "started": time.monotonic()}
    done = threading.Event()

    def watchdog():
        while not done.wait(0.5):
            if time.monotonic() - case["started"] > timeout:
                print("stuck:", case["name"], flush=True)
                os._exit(3)

    threading.Thread(target=watchdog, daemon=True).start()
    return case, done


def end_in_callbacks(modname, listing, kinds):
    """For each function of LIST, a callback of each of KINDS (a comma-
    separated list, one kind after another) calls it once, with its thread
    ended at its first request for the interpreter lock, then at its
    second, and so on until a call makes no more; then once more ended in
    the callback's Python code, without the lock, as the interpreter ends a
    thread in its own request, and once at the first request after its
    Python code returned. After each ending the thread must have left
    nothing behind: its registration is removed and made again (no delivery
    or call of it is left in flight), its node map is written (its lock was
    given back), its camera stops and starts again, and it asked nothing of
    the interpreter as it unwound (a line "asked after its end" otherwise);
    at the end the exit hook has no grant left to wait for. The lock check
    is on: Python memory used without the lock stops the program."""
    import atexit
    import ctypes
    import time
    ending = Ending(os.environ["PYQUOR_LOCK_GRANTS"])
    # Registered before the module's exit hook, so run after it.
    atexit.register(lambda: print("exit hook waited %.2f s" % (time.monotonic() - returned_at[0]), flush=True))
    returned_at = [None]
    setup = Setup(modname)
    setup.tm.lock_check_install()
    setup.fresh()
    pq = setup.module
    calls = listed_calls(setup, listing)
    exit_thread = ctypes.CDLL(None).PyThread_exit_thread     # called without the lock (a CDLL function)
    main_ident = threading.get_ident()
    pending, returned = [], threading.Event()

    def run(site, *_):
        # The callback: runs the case armed, once, on a thread other than the main one.
        if threading.get_ident() == main_ident or not pending:
            return
        f, args, n = pending.pop()
        if n == "python":
            ending.watch(0)
            ending.word(4, 1)
            exit_thread()
        if n == "after":
            # Ended at the first request once its Python code has returned:
            # giving back its arguments (a proxy's destroy takes the lock back).
            returned.set()
            ending.watch(1)
            return
        ending.watch(n)
        attempt(f, args)
        ending.stop()
        returned.set()

    case, done = case_clock()

    def run_kind(kind):
        site = Site(pq, kind, run)
        cases = ended = 0
        for name, f, args in calls + [("python code", None, "python"), ("its return", None, "after")]:
            for n in ([args] if f is None else range(1, 100)):
                case["name"], case["started"] = "%s in %s callbacks (request %s)" % (name, kind, n), time.monotonic()
                ending.begin()
                returned.clear()
                pending.append((f, args, n))
                site.trigger()
                while not returned.is_set() and not ending.ended():
                    time.sleep(0.001)
                site.settle()
                ending.stop()
                cases += 1
                if ending.asked_after_end():
                    print("asked after its end: %d requests, %s" % (ending.asked_after_end(), case["name"]),
                          flush=True)
                if not ending.ended():
                    break
                ended += 1
        site.close()
        print("ended", ended, "of", cases, "cases of", len(calls), "functions in", kind, "callbacks", flush=True)

    for kind in kinds.split(","):
        run_kind(kind)
    done.set()
    returned_at[0] = time.monotonic()


# ---------------------------------------------------------------------------
# Threads ended in Python code that a call of the module runs

class Ender:
    """Ends the thread it is armed for where Python code run inside a call
    says here(): as the interpreter ends a thread at its request for the lock
    once it finalises, by PyThread_exit_thread without the lock (a ctypes
    call of a plain CDLL function gives the lock up first). Notes the thread
    and whether a frame of the module was on its stack (the ending was inside
    a call of the module), and tells the audit library's words (when given)
    that the thread has ended, so that its requests from then on are
    counted."""

    def __init__(self, ending):
        import ctypes
        self.exit_thread = ctypes.CDLL(None).PyThread_exit_thread
        self.ending = ending
        self.armed = None
        self.ended = threading.Event()
        self.tid, self.inside = 0, False

    def arm(self):
        """Called on the thread to end: its next here() ends it."""
        self.tid, self.inside = 0, False
        self.ended.clear()
        if self.ending:
            self.ending.watch(0)
        self.armed = threading.get_ident()

    def here(self):
        if self.armed != threading.get_ident():
            return
        self.armed = None
        self.tid, self.inside = threading.get_native_id(), module_on_stack(DEBUG == "stack")
        if self.ending:
            self.ending.word(4, 1)
        self.ended.set()
        self.exit_thread()


def module_on_stack(show=False):
    """Whether a frame of the module's own library is on this thread's native
    stack (printed to stderr with `show`)."""
    import ctypes

    class Info(ctypes.Structure):
        _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p), ("sname", ctypes.c_char_p),
                    ("saddr", ctypes.c_void_p)]

    libc = ctypes.CDLL(None)
    libc.dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(Info)]
    frames = (ctypes.c_void_p * 256)()
    info = Info()
    n = libc.backtrace(frames, 256)
    if show:
        libc.backtrace_symbols_fd(frames, n, 2)
    for address in frames[:n]:
        if libc.dladdr(address, ctypes.byref(info)) and info.fname and b"/_PyQuor." in info.fname:
            return True
    return False


class Inside:
    """What the cases of end_in_python_code use: the module, the ender, and
    objects made afresh for each case, whose use and destroy are checked
    once the case has ended its thread."""

    def __init__(self, pq, tm, ender):
        import numpy
        import tempfile
        from helpers import live
        self.pq, self.tm, self.ender, self.numpy, self.live = pq, tm, ender, numpy, live
        self.held = False        # see hold_main
        self.bases = {}          # the proxy classes of the directors, by class
        self.folder = tempfile.mkdtemp()
        system = pq.System_GetInstance()
        cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(system), 0)
        pq._SWIG_CamPtr_Init(cam)
        self.nodemap = pq._SWIG_CamPtr_GetNodeMap(cam)
        self.node = pq.INodeMap_GetNode(self.nodemap, "Width")
        self.register_node = pq.INodeMap_GetNode(self.nodemap, "DeviceUserData")
        self.used = []

    # Objects of the case, each noted with how it is used and destroyed.
    def gcstring(self, text="a"):
        return self.note(self.pq.new_gcstring(text), "gcstring", self.pq.gcstring_c_str, self.pq.delete_gcstring)

    def image(self):
        pq = self.pq
        made = pq.Image_Create(8, 8, 0, 0, pq.PixelFormat_Mono8, self.numpy.full(64, 5, self.numpy.uint8))
        return self.note(made, "ImagePtr", pq._SWIG_ImgPtr_GetWidth, pq.delete_ImagePtr)

    def register_pointer(self):
        pq = self.pq
        return self.note(pq.new_CRegisterPtr(self.register_node), None, pq.CRegisterPtr_GetLength,
                         pq.delete_CRegisterPtr)

    def option(self):
        pq = self.pq
        return self.note(pq.new_PNGOption(), None, pq.PNGOption_compressionLevel_get, pq.delete_PNGOption)

    def device_handler(self, result):
        """A device event handler whose GetDeviceEventId returns result()."""
        from helpers import director_class
        base = director_class(self.pq, "DeviceEventHandler", ["GetDeviceEventId"])
        made = type("Answers", (base,), {"GetDeviceEventId": lambda handler: result()})()
        return self.note(made, None, self.pq.IDeviceEventHandler_GetDeviceEventId,
                         self.pq.delete_DeviceEventHandler)

    def small_node(self):
        """The node of a node map of the case's own."""
        pq = self.pq
        nodemap = pq.new_NodeMap()
        pq.NodeMap_LoadXMLFromString(nodemap, SMALL_MAP)
        self.note(nodemap, None, lambda m: pq.NodeMap_GetNode(m, "V"), pq.delete_NodeMap)
        return pq.NodeMap_GetNode(nodemap, "V")

    def camera(self):
        """A camera of the case's own (small frames), stopped and released after the case."""
        pq = self.pq
        stop = lambda cam: pq._SWIG_CamPtr_IsStreaming(cam) and pq._SWIG_CamPtr_EndAcquisition(cam)
        return self.note(small_camera(pq), None, stop, pq._SWIG_CamPtr_DeInit)

    def director(self, name, methods=None, owned=False, on_del=None):
        """A director of the module's class NAME (a Python subclass with
        METHODS) whose Python object is disowned to the C++ side: the
        director keeps it alive until the director is destroyed (disown_NAME)
        and, when `owned`, its holder owns the C++ object no more either. The
        Python side keeps nothing else of the object, whose __del__ runs
        on_del (by default it ends the armed thread). Returns the holder."""
        from helpers import director_class
        if name not in self.bases:
            self.bases[name] = director_class(self.pq, name, [])
        ending = on_del or self.ender.here
        made = type("Disowned" + name, (self.bases[name],), dict(methods or {}, __del__=lambda obj: ending()))()
        getattr(self.pq, "disown_" + name)(made)
        holder = made.this
        if owned:
            holder.disown()
        return holder

    def sdk_callback(self, node, holder):
        """The holder of an SDK callback object over the node that owns the
        module's node callback object of the holder (the test module's
        owning_node_callback): INode_RegisterCallback hands it to the SDK."""
        address = self.tm.owning_node_callback(int(holder_of(node)), int(holder))
        return self.tm.holder_at(address, "Quorvane::GenApi::CNodeCallback *")

    def gives_back(self, name):
        """Noted: after the case a director of the class NAME whose Python
        object was disowned, deleted from the main thread, gives its object
        back inside that delete_ call (the module's list of references to
        give back works on after the thread's end)."""
        def use(_):
            ran = []
            getattr(self.pq, "delete_" + name)(self.director(name, on_del=lambda: ran.append(threading.get_ident())))
            if ran != [threading.get_ident()]:
                raise AssertionError("the object was given back %s" % ("on another thread" if ran else "after it"))
        self.note(name, None, use, lambda _: None, label="a director of " + name)

    def hold_main(self):
        """The case's body runs while the main thread is held (see MainHold):
        what a director's destructor leaves is given back by a call of the
        body's thread, never by the main thread between two bytecodes."""
        self.held = True

    def note(self, obj, live_kind, use, destroy, label=None):
        self.used.append((obj, live_kind, use, destroy, label))
        return obj

    def left(self):
        """Uses and destroys the objects of the case from this thread: what
        failed, and the objects whose destroy did not run (a call of theirs
        is still counted: the destroy waits for it)."""
        failed, kept = [], []
        for obj, live_kind, use, destroy, label in self.used:
            label = label or live_kind or type(obj).__name__
            try:
                use(obj)
            except BaseException as e:  # noqa: B902
                failed.append("%s unusable: %s: %s" % (label, type(e).__name__, e))
            before = self.live(live_kind) if live_kind else None
            try:
                destroy(obj)
            except BaseException as e:  # noqa: B902
                failed.append("%s not destroyed: %s: %s" % (label, type(e).__name__, e))
            if before is not None and self.live(live_kind) != before - 1:
                kept.append(label)
        self.used = []
        return failed, kept


# The hostile objects: each runs the ender's here() in Python code that a call
# of the module runs.

class EndsInThis:
    """A proxy whose "this" is a property: ends the thread, else the holder."""

    def __init__(self, ender, held):
        self.ender, self.held = ender, held

    @property
    def this(self):
        self.ender.here()
        return self.held


class FreshThis:
    """A proxy whose "this" is a fresh object on each read: the call's frame
    holds the only reference of the one it reads."""

    def __init__(self, make):
        self.make = make

    @property
    def this(self):
        return self.make()


class EndsInSequence:
    """A sequence of bytes whose __len__ or __getitem__ (NumPy reads both)
    ends the thread."""

    def __init__(self, ender, where, data=b"\x01\x02\x03\x04"):
        self.ender, self.where, self.data = ender, where, data

    def __len__(self):
        if self.where == "__len__":
            self.ender.here()
        return len(self.data)

    def __getitem__(self, i):
        if self.where == "__getitem__":
            self.ender.here()
        return self.data[i]


class EndsInNumber:
    """A number by __index__ and __float__, which no converter of the
    module calls (ints and floats only): passing it ends nothing."""

    def __init__(self, ender):
        self.ender = ender

    def __index__(self):
        self.ender.here()
        return 1

    def __float__(self):
        self.ender.here()
        return 1.0


def ending_proxy(c, name, where):
    """Registers a proxy class for `name` whose __new__ or __setattr__ (both
    run when a result's proxy is made; __init__ is not) ends the thread.
    Returns how to register the plain class again."""
    pq, ender = c.pq, c.ender
    ns = {"__swig_destroy__": getattr(pq, "delete_" + name)}
    if where == "__new__":
        ns["__new__"] = lambda cls, *a: (ender.here(), object.__new__(cls))[1]
    else:
        ns["__setattr__"] = lambda self, key, value: (ender.here(), object.__setattr__(self, key, value))
    register = getattr(pq, name + "_swigregister")
    register(type(name, (object,), ns))
    return lambda: register(type(name, (object,), {"__swig_destroy__": ns["__swig_destroy__"]}))


class Collected:
    """Garbage in a reference cycle whose __del__ ends the thread: collected
    by the garbage collection an allocation of the call starts."""

    def __init__(self, ender):
        self.ender, self.cycle = ender, self

    def __del__(self):
        self.ender.here()


def collected_inside(c, call):
    """A body that leaves a cycle with __del__ as garbage just before the call,
    the collection set to start at the next allocation of a tracked object:
    the call's own, unless another thread's came first (its collection
    finalises the cycle there, which ends nothing): then again, a few times."""
    import gc
    threshold = gc.get_threshold()
    c.after.append(lambda: gc.set_threshold(*threshold))

    def body():
        for _ in range(20):
            gc.collect()
            gc.disable()
            gc.set_threshold(1)
            Collected(c.ender)
            gc.enable()
            call()
    return body


class EndingInt(int):
    """A director method's result whose __del__, when the result is given
    back, ends the thread."""
    ender = None

    def __del__(self):
        self.ender.here()


# The cases. Each makes its objects on the main thread and returns the body
# run on the thread to end (armed first). "calls" run where a Python thread
# or an image handler on an acquisition thread calls the module; the
# destructor cases where their destructor runs. A case whose kind of Python
# code no call runs (numbers) expects its thread to return.
CALLS = ("thread", "image")


def case_this_after_holder(c):
    # The first holder is counted as the call's while the second's "this" is read.
    a, b = c.gcstring("a"), c.gcstring("b")
    return lambda: c.pq.gcstring_swap(a, EndsInThis(c.ender, b))


def case_this_after_fresh(c):
    # The frame holds the only reference of the first argument's holder.
    b = c.gcstring("b")
    return lambda: c.pq.gcstring_swap(FreshThis(lambda: c.pq.new_gcstring("x")), EndsInThis(c.ender, b))


def case_this_after_text(c):
    # A node, a text and a gcstring are held; the second gcstring's "this" ends.
    value, attribute = c.gcstring(), c.gcstring()
    return lambda: c.pq.INode_GetProperty(c.node, "Name", value, EndsInThis(c.ender, attribute))


def case_this_in_overload_choice(c):
    # Overloads of one count: "this" is read while their checks run, after a path.
    image, option = c.image(), c.option()
    path = os.path.join(c.folder, "ended.png")
    return lambda: c.pq._SWIG_ImgPtr_Save(image, path, EndsInThis(c.ender, option))


def case_this_of_self(c):
    # The first argument's "this": nothing is held yet.
    a, b = c.gcstring("a"), c.gcstring("b")
    return lambda: c.pq.gcstring_find(EndsInThis(c.ender, a), b)


def sequence_case(where, pointer):
    # NumPy reads the sequence into the array the call holds after the register.
    def case(c):
        # The register through its pointer, or the pointer's object itself.
        target = c.register_pointer()
        f = c.pq.CRegisterPtr_Set
        if not pointer:
            target, f = c.pq.CRegisterPtr___deref__(target), c.pq.IRegister_Set
        return lambda: f(target, EndsInSequence(c.ender, where))
    return case


def result_case(where):
    # The proxy of the call's new gcstring, made after the SDK call.
    def case(c):
        a = c.gcstring("abc")
        restore = ending_proxy(c, "gcstring", where)
        c.after.append(restore)
        return lambda: c.pq.gcstring_substr(a, 1, 1)
    return case


def case_result_image(c):
    # The proxy of a new image pointer, the image it was converted from held.
    image = c.image()
    c.after.append(ending_proxy(c, "ImagePtr", "__setattr__"))
    return lambda: c.pq._SWIG_ImgPtr_Convert(image, c.pq.PixelFormat_Mono8)


def case_collected_in_result(c):
    # The result's proxy is the call's first tracked allocation.
    image = c.image()
    return collected_inside(c, lambda: c.pq._SWIG_ImgPtr_Convert(image, c.pq.PixelFormat_Mono8))


def case_collected_in_list(c):
    # The list of nodes is.
    return collected_inside(c, lambda: c.pq.INodeMap_GetNodes(c.nodemap))


def case_index(c):
    a = c.gcstring("abc")
    return lambda: c.pq.gcstring_substr(a, EndsInNumber(c.ender))


def case_float(c):
    option = c.note(c.pq.new_MJPGOption(), None, c.pq.MJPGOption_frameRate_get, c.pq.delete_MJPGOption)
    return lambda: c.pq.MJPGOption_frameRate_set(option, EndsInNumber(c.ender))


def case_director_result(c):
    # ~DirectorResult gives the Python method's result back: its __del__ ends the thread.
    EndingInt.ender = c.ender
    handler = c.device_handler(lambda: EndingInt(7))
    return lambda: c.pq.IDeviceEventHandler_GetDeviceEventId(handler)


def case_statistics_deleted(c):
    # The record's destroy runs without the lock; ~ChannelStatistics takes it
    # to give the histogram back, whose __del__ ends the thread there.
    pq = c.pq
    record = pq._SWIG_ImgPtr_CalculateChannelStatistics(c.image(), pq.GREY)
    histogram = Collected(c.ender)
    histogram.cycle = None                   # freed when its last reference goes
    pq.ChannelStatistics_histogram_set(record, histogram)
    del histogram
    return lambda: pq.delete_ChannelStatistics(record)


def case_thread_state(c):
    # A node callback on an SDK thread fails; the failure goes to
    # sys.unraisablehook, which keeps an object in a threading.local. The
    # thread's Python state made for the report is deleted when ~PythonLock
    # gives the lock back: the object's __del__ ends the thread there.
    local = threading.local()
    kept = sys.unraisablehook

    def hook(unraisable):
        local.dying = Collected(c.ender)
        local.dying.cycle = None

    sys.unraisablehook = hook
    c.after.append(lambda: setattr(sys, "unraisablehook", kept))

    def body():
        raise RuntimeError("reported on the SDK thread")
    return body


def case_node_callback_deleted(c):
    # The node callback deletes its own object while its call runs (the call
    # is to free it when it ends), then its thread ends in its Python code.
    def body():
        c.site.spent = True
        try:
            c.pq.delete_NodeCallback(c.site.handler)
        except c.pq.QuorvaneException:
            pass                            # the SDK refuses to wait for this very call
        c.ender.here()
    return body


# A director whose Python object was disowned to the C++ side dies: its
# destructor (noexcept) hands the object to the module's list, and a call of
# the module gives it back afterwards, in a frame that can unwind (at the end
# of the call loop's run): the object's __del__ ends the thread there. The
# main thread is held meanwhile (MainHold): its pending call would give the
# object back between two bytecodes instead.

def deleted_director(name):
    # delete_NAME on the body's thread gives the object back after the destroy.
    def case(c):
        holder = c.director(name)
        if name == "NodeCallback":
            c.pq.RegisterNodeCallback(c.small_node(), holder)    # its delete removes the registration first
        c.gives_back(name)
        c.hold_main()
        return lambda: getattr(c.pq, "delete_" + name)(holder)
    return case


def case_unregistered(c):
    # The SDK destroys the callback object it owns as its registration is
    # removed, and with it the director; the unregistration's call gives the
    # object back.
    node = c.small_node()
    handle = c.pq.INode_RegisterCallback(node, c.sdk_callback(node, c.director("NodeCallback", owned=True)))
    c.gives_back("NodeCallback")
    c.hold_main()
    return lambda: c.pq.INode_DeregisterCallback(node, handle)


def dropped_on_an_sdk_thread(c, register):
    # The director dies on another camera's acquisition thread, the SDK's
    # (register(node) sets that up on the camera's count of delivered
    # frames; the count's reset as the body starts the camera calls it on the
    # body's thread, where it does nothing): the body starts the camera, then
    # calls the module until a call gives the object back (10 s at most).
    pq = c.pq
    cam = c.camera()
    register(pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetTLStreamNodeMap(cam), "StreamDeliveredFrameCount"))
    text = c.gcstring("the next call")
    c.gives_back("NodeCallback")
    c.hold_main()

    def body():
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        started = time.monotonic()
        while time.monotonic() - started < 10:
            pq.gcstring_c_str(text)
            time.sleep(0.001)
    return body


def case_dropped_by_the_sdk(c):
    # The SDK's callback object that owns the director removes its own
    # registration in its first call; the SDK lets go of the object, and so
    # of the director, as that call returns, on its thread.
    def register(node):
        handle = []

        def removes(director, changed):
            if handle and threading.get_ident() != c.ender.armed:
                c.pq.INode_DeregisterCallback(node, handle.pop())
        owned = c.director("NodeCallback", {"CallbackFunction": removes}, owned=True)
        handle.append(c.pq.INode_RegisterCallback(node, c.sdk_callback(node, owned)))
    return dropped_on_an_sdk_thread(c, register)


def case_freed_by_the_sdks_call(c):
    # A node callback deletes its own object in its first call: the SDK's call
    # of it frees the object as the call returns, on its thread.
    def register(node):
        def deletes(director, changed):
            if threading.get_ident() != c.ender.armed:
                c.pq.delete_NodeCallback(director)
        c.pq.RegisterNodeCallback(node, c.director("NodeCallback", {"CallbackFunction": deletes}))
    return dropped_on_an_sdk_thread(c, register)


ENDED = "ended inside the module"
LAST, ALONE, END = "last", "alone", "end"
# Where the cases of the end of the program run: on a thread started since
# the exit hook, and in a node callback fired by such a thread's write (the
# SDK's threads deliver nothing to Python then).
AFTER_HOOK = ("thread", "node_python")
# name: (where it runs, how the case is made, its outcome, how it shares a
# program). A case marked LAST ends a program: a thread ended inside a
# garbage collection leaves the collector marked as running (no collection
# runs again in that process). One marked ALONE has a program of its own,
# so that what it may leave (a grant the exit hook waits for) is its own.
# Those marked END run together in a program of their own once its exit hook
# has run.
INSIDE_CASES = {
    "this after a holder": (CALLS, case_this_after_holder, ENDED, None),
    "this after a fresh holder": (CALLS, case_this_after_fresh, ENDED, None),
    "this after a text": (CALLS, case_this_after_text, ENDED, None),
    "this in the overload choice": (CALLS, case_this_in_overload_choice, ENDED, None),
    "this of self": (CALLS, case_this_of_self, ENDED, None),
    "sequence __len__ after a register": (CALLS, sequence_case("__len__", False), ENDED, None),
    "sequence __getitem__ after a pointer": (CALLS, sequence_case("__getitem__", True), ENDED, None),
    "result __new__": (CALLS, result_case("__new__"), ENDED, None),
    "result __setattr__": (CALLS, result_case("__setattr__"), ENDED, None),
    "image result __setattr__": (CALLS, case_result_image, ENDED, None),
    "__index__ of a size": (CALLS, case_index, "returned: NotImplementedError: Wrong number or type of arguments "
                            "for overloaded function 'gcstring_substr'.", None),
    "__float__ of a float": (CALLS, case_float, "returned: TypeError: in method 'MJPGOption_frameRate_set', "
                             "argument 2 of type 'float'", None),
    "~DirectorResult": (CALLS, case_director_result, ENDED, None),
    "~ChannelStatistics": (CALLS, case_statistics_deleted, ENDED, None),
    "Calls::Run": (("node_sdk", "node_python"), case_node_callback_deleted, ENDED, None),
    "~PythonLock": (("node_sdk",), case_thread_state, ENDED, ALONE),
    "collected in a result": (CALLS, case_collected_in_result, ENDED, LAST),
    "collected in a list": (CALLS, case_collected_in_list, ENDED, LAST),
    "director deleted (an event handler)": (CALLS, deleted_director("DeviceEventHandler"), ENDED, None),
    "director deleted (a node callback)": (CALLS, deleted_director("NodeCallback"), ENDED, None),
    "director dropped by the SDK on its thread": (CALLS, case_dropped_by_the_sdk, ENDED, None),
    "director freed by the SDK's call on its thread": (CALLS, case_freed_by_the_sdks_call, ENDED, None),
    "director unregistered": (CALLS, case_unregistered, ENDED, None),
    "director deleted after the exit hook": (AFTER_HOOK, deleted_director("DeviceEventHandler"), ENDED, END),
    "director unregistered after the exit hook": (AFTER_HOOK, case_unregistered, ENDED, END),
}


def inside_programs(where):
    """The programs that run the cases of a place (lists of case names): the
    cases that share one, ended by the first case marked LAST; then each
    other case marked LAST or ALONE in one of its own; then those marked END
    together."""
    cases = [(name, how) for name, (places, _, _, how) in INSIDE_CASES.items() if where in places]
    shared = [name for name, how in cases if how is None]
    own = [[name] for name, how in cases if how in (LAST, ALONE)]
    end = [name for name, how in cases if how == END]
    if own and INSIDE_CASES[own[0][0]][3] == LAST:
        shared.append(own.pop(0)[0])
    return ([shared] if shared else []) + own + ([end] if end else [])


class MainHold:
    """The main thread held inside a call of the test module, which runs no
    Python code, while a case's body runs: no pending call of the
    interpreter runs on the main thread meanwhile, so what a director's
    destructor leaves to give back is given back by a call of the body's
    thread (or no one's), not by the main thread between two bytecodes."""

    def __init__(self, tm):
        self.tm, self.base = tm, tm.new_TestBase()

    def body(self, body):
        """The body, run once the main thread is held."""
        def held():
            while not self.tm.slow_waiting():
                time.sleep(0.001)
            body()
        return held

    def hold(self, *until):
        """Holds the main thread until one of the events is set (20 s at most)."""
        def release():
            started = time.monotonic()
            while not any(e.is_set() for e in until) and time.monotonic() - started < 20:
                time.sleep(0.001)
            self.tm.release_slow()
        threading.Thread(target=release, daemon=True).start()
        self.tm.TestBase_slow_field(self.base, 20000)


def end_in_python_code(modname, where, names):
    """Runs the cases NAMES (comma-separated keys of INSIDE_CASES) where
    WHERE says (a Site kind): each ends its thread in Python code that a call
    of the module runs (or a destructor of the module), as the interpreter
    would once it finalises. After each the program goes on: the thread
    unwound to its end and asked nothing of the interpreter on the way, the
    camera stops and starts, the registration is removed and made again, and
    the objects the call used are used and destroyed from the main thread.
    Cases marked END run once the module's exit hook has run (in an exit
    function registered before the import), on threads started since.
    Prints a line per case:
        case NAME: ended inside the module | ended outside the module | returned [: error]
    then "fault NAME: ..." lines for what it left behind, and
        left counted NAME: LABELS
    for objects whose destroy did not run (a call of theirs is still
    counted). The lock check is on."""
    import atexit
    # Registered before the import, so run after the module's exit hook: the
    # hook's wait is timed first, then the cases of the end run.
    atexit.register(lambda: at_end and finish(at_end))
    atexit.register(lambda: print("exit hook waited %.2f s" % (time.monotonic() - returned_at[0]), flush=True))
    returned_at = [time.monotonic()]
    setup = Setup(modname)
    setup.tm.lock_check_install()
    setup.register()
    pq = setup.module
    path = os.environ.get("PYQUOR_LOCK_GRANTS")
    ending = Ending(path) if path and os.environ.get("LD_AUDIT") else None
    ender = Ender(ending)
    c = Inside(pq, setup.tm, ender)
    main_hold = MainHold(setup.tm)
    main_ident = threading.get_ident()
    pending, returned, errors = [], threading.Event(), []

    def run(site, *_):
        if threading.get_ident() == main_ident or not pending:
            return
        body = pending.pop()
        ender.arm()
        try:
            body()
        except BaseException as e:  # noqa: B902
            errors.append(e)
            # A node callback on an SDK thread that fails has its failure
            # reported there (the thread state's case).
            if site.kind == "node_sdk":
                raise
        finally:
            returned.set()

    def run_case(name):
        case["name"], case["started"] = name, time.monotonic()
        c.after, errors[:] = [], []
        c.held = False
        if ending:
            ending.begin()
        returned.clear()
        ender.ended.clear()
        body = INSIDE_CASES[name][1](c)
        pending.append(main_hold.body(body) if c.held else body)
        site.trigger()
        if c.held:
            main_hold.hold(ender.ended, returned)
        # A case that ends its thread may do so after its body returned (in
        # the report of its failure, or as its lock is given back).
        ends = INSIDE_CASES[name][2] == ENDED
        while not ender.ended.is_set():
            if returned.is_set() and (not ends or time.monotonic() - case["started"] > 10):
                break
            time.sleep(0.001)
        ender.armed = None
        faults = []
        if ender.ended.is_set():
            # The thread unwinds to its end.
            task = "/proc/self/task/%d" % ender.tid
            while os.path.exists(task) and time.monotonic() - case["started"] < 20:
                time.sleep(0.001)
            if os.path.exists(task):
                faults.append("the ended thread is still there")
            outcome = "ended %s the module" % ("inside" if ender.inside else "outside")
        else:
            outcome = "returned" + "".join(": %s: %s" % (type(e).__name__, str(e).split("\n")[0]) for e in errors[:1])
        site.settle()
        for restore in c.after:
            restore()
        if ending and ending.asked_after_end():
            faults.append("asked for the lock %d times after its end" % ending.asked_after_end())
        failed, kept = c.left()
        faults += failed
        print("case %s: %s" % (name, outcome), flush=True)
        for fault in faults:
            print("fault %s: %s" % (name, fault), flush=True)
        if kept:
            print("left counted %s: %s" % (name, ", ".join(kept)), flush=True)

    def finish(names):
        for name in names:
            run_case(name)
        site.close()
        done.set()

    case, done = case_clock()
    c.site = site = Site(pq, where, run)
    names = names.split(",")
    at_end = [name for name in names if INSIDE_CASES[name][3] == END]
    for name in names:
        if name not in at_end:
            run_case(name)
    if not at_end:
        finish([])
    returned_at[0] = time.monotonic()


# ---------------------------------------------------------------------------
# A step of a call that needs the interpreter lock, reached while the
# interpreter finalises

# Calls held inside the SDK by the stand-in's statistics pause, whose next
# step needs the lock (the record's histogram array, made under rt::CallLock
# once the SDK's calculation has returned): made with the module and an image
# pointer, each a function of no arguments.
FINALISING_CALLS = {
    "new_ChannelStatistics": lambda pq, img: lambda image=pq._SWIG_ImgPtr___deref__(img): pq.new_ChannelStatistics(
        image, pq.GREY),
    "_SWIG_ImgPtr_CalculateChannelStatistics": lambda pq, img: lambda: pq._SWIG_ImgPtr_CalculateChannelStatistics(
        img, pq.GREY),
}


def finalising(modname, name):
    """A daemon thread calls NAME (a key of FINALISING_CALLS), held inside the
    SDK until the interpreter finalises: an object collected in the
    interpreter's last collection releases it and waits for the thread's end
    (10 s at most). The step that needs the lock is refused to it then
    (rt::ProgramEnding), and the thread ends where the call would take the
    lock back, asking nothing of the interpreter. Prints "held" before the
    end, then, from the finalisation, what it saw:
        released while the interpreter finalises: True
        thread gone: True
    and, with the audit library's words, the thread's requests for the lock
    since it was held inside the SDK, those after its end, and whether the
    module ended it itself (its PyThread_exit_thread):
        requests since held: N
        requests after its end: N
        ended by the module: True
    A call that returned prints "the call returned"."""
    import ctypes
    import gc
    import numpy
    from helpers import sim_hook
    pq = __import__(modname)
    img = pq.Image_Create(64, 48, 0, 0, pq.PixelFormat_Mono8, numpy.full(64 * 48, 5, numpy.uint8))
    call = FINALISING_CALLS[name](pq, img)
    pause = sim_hook("pause_statistics", [ctypes.c_uint], ctypes.c_int64)
    paused = sim_hook("statistics_paused", [], ctypes.c_int)
    release = sim_hook("release_statistics", [], None)
    path = os.environ.get("PYQUOR_LOCK_GRANTS")
    ending = Ending(path) if path and os.environ.get("LD_AUDIT") else None
    tid = []

    def inside():
        tid.append(threading.get_native_id())
        if ending:
            ending.watch(0)
        call()
        os.write(1, b"the call returned\n")

    pause(60000)           # the next calculation waits (a minute at most) until released
    threading.Thread(target=inside, daemon=True).start()
    started = time.monotonic()
    while not paused() and time.monotonic() - started < 20:
        time.sleep(0.001)
    if ending:
        ending.begin()
        ending.word(0, 0)
        ending.word(5, 0)

    class AtFinalisation:
        # Garbage from the start, collected in the interpreter's last
        # collection (the collector is off until then); what __del__ uses is
        # bound at its definition, the modules being torn down by then.
        def __init__(self):
            self.cycle = self
            self.kept = img, call

        def __del__(self, write=os.write, exists=os.path.exists, sleep=time.sleep, clock=time.monotonic,
                    finalizing=sys.is_finalizing):
            lines = ["released while the interpreter finalises: %s" % finalizing()]
            release()
            task = "/proc/self/task/%d" % tid[0]
            started = clock()
            while exists(task) and clock() - started < 10:
                sleep(0.001)
            lines.append("thread gone: %s" % (not exists(task)))
            if ending:
                lines += ["requests since held: %d" % (ending.word(0) + ending.word(5)),
                          "requests after its end: %d" % ending.asked_after_end(),
                          "ended by the module: %s" % ending.ended()]
            write(1, "".join(line + "\n" for line in lines).encode())

    gc.disable()
    AtFinalisation()
    print("held", flush=True)


def main():
    modname, start, stop, progress = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    # The parent asks for the threads' stacks before it ends a worker that hangs.
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    report = sys.argv[5] if len(sys.argv) > 5 else None
    fd = os.open(progress, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)

    def note(text):
        # One fixed-size record rewritten in place: the parent strips the padding.
        os.pwrite(fd, text.encode().ljust(256)[:256], 0)

    setup = Setup(modname)
    module, funcs, state, scalars = setup.module, setup.funcs, setup.state, setup.scalars
    register, fresh = setup.register, setup.fresh
    grants = Grants.from_environment()
    took = {}

    # The first pool's building notes its calls: on a busy machine it takes
    # minutes, and the parent's clock counts time without progress.
    built = itertools.count()
    world = fresh(tick=lambda: note("setup %d" % next(built)))
    if report:
        with open(report, "w") as r:
            for kind, label in sorted(world.kinds.items()):
                r.write("pool %s\n" % kind)
            r.write("recipes %s\n" % json.dumps(state["recipes"]))
    mixed = [()]
    objects = [o for _, o, _ in state["items"][:60]]
    mixed += [(o, x) for o in objects[:40] for x in scalars[:16]]
    mixed += [tuple([None] * 8), tuple([1] * 9), (None, None, None, None, None)]

    def passed(error, position):
        """Whether a call got past argument `position` (from 0)."""
        if error is None:
            return True
        text = str(error)
        m = ARGUMENT.search(text)
        if m:
            return int(m.group(1)) > position + 1
        return OVERLOAD not in text and "Input not of type str." not in text and not isinstance(error, TypeError)

    def counted(f, args, labels):
        """attempt(), noting the function's first call that took the lock from
        C++; its result is dropped after the count (a result's destroy is a
        call of its own)."""
        if not grants:
            return attempt(f, args)
        before, result = grants.counts(), []
        try:
            result.append(f(*args))
            e = None
        except BaseException as error:  # noqa: B902  (every error is an answer)
            e = error
        if f.__name__ not in took and grants.took_lock(before):
            took[f.__name__] = labels
        return e

    flips = [0]

    # The manifest: a line per row of the method table; a generated function's holds its overloads.
    with open(os.path.join(BUILD, "gen", "manifest.jsonl"), encoding="utf-8") as m:
        kept = {row["name"] for row in map(json.loads, m)
                if any("KEEP_SELF" in o["policy"] for o in row.get("overloads", ()))}

    def claim_borrowed(f, args):
        """Claims a borrowed result kept with its owner with own(1), then
        deletes or drops it (in turn) and calls the function again."""
        if f.__name__ not in kept:
            return
        try:
            got = f(*args)
        except BaseException:  # noqa: B902
            return
        h = holder_of(got)
        if h is None or h.own() or not int(h):
            return
        h.own(1)
        flips[0] += 1
        if flips[0] % 2:
            cls = type(got).__name__ if got is not h else type_string(got).split("::")[-1].rstrip(" *")
            attempt(getattr(module, "delete_" + cls, None) or (lambda o: None), [got])
        del got, h
        attempt(f, args)

    since_rebuild = 0
    unreached = []
    for index in range(start, min(stop, len(funcs))):
        name, f = funcs[index]
        note(f"{index} {name}")
        items = state["items"]
        learnt, by_label = state["learnt"], state["by_label"]
        sample_thread = None
        stop_thread = threading.Event()
        sigs = signatures(name, f.__doc__) or [["?"]]
        if index % THREAD_SAMPLE == 0:
            first = [by_label.get(learnt.get(t)) for t in sigs[0]]

            def other_thread(f=f, first=first):
                n = 0
                while not stop_thread.is_set() and n < 2000:
                    for _, obj, _ in items[:50]:
                        attempt(f, [obj] + first[1:])
                        n += 1
            sample_thread = threading.Thread(target=other_thread, daemon=True)
            sample_thread.start()
        for args in mixed:
            attempt(f, args)
        for kw in ({"x": 1}, {"self": None}):
            attempt(lambda *a: f(*a, **kw), ())
            attempt(lambda *a: f(*a, **kw), (items[0][1],))
        reached = False
        for types in sigs:
            if not types:
                e = counted(f, (), [])
                reached = reached or passed(e, -1)
            labels = [learnt.get(t) for t in types]
            fill = [by_label.get(label) for label in labels]
            for p in range(len(types)):
                for label, obj, learnable in items:
                    args = fill[:p] + [obj] + fill[p + 1:]
                    e = counted(f, args, labels[:p] + [label] + labels[p + 1:])
                    if DEBUG == name:
                        print(p, label, type(e).__name__, str(e)[:100], passed(e, p))
                    if passed(e, p):
                        if p == len(types) - 1:
                            reached = True
                        if learnable and types[p] not in learnt:
                            learnt[types[p]] = label
                            fill[p], labels[p] = obj, label
        for types in sigs:
            fill = [by_label.get(learnt.get(t)) for t in types]
            for p in range(len(types)):
                if TEXT.match(types[p]):
                    for text in LONG_TEXTS:
                        attempt(f, fill[:p] + [text] + fill[p + 1:])
            if not DESTRUCTIVE.search(name):
                claim_borrowed(f, fill)
        if sample_thread is not None:
            stop_thread.set()
            sample_thread.join()
        if not reached and f.__doc__:
            unreached.append(name)
        since_rebuild += 1
        if name.endswith("_swigregister"):
            register()
        if DESTRUCTIVE.search(name) or since_rebuild >= REBUILD_EVERY:
            fresh()
            since_rebuild = 0
    if report:
        with open(report, "a") as r:
            for name in unreached:
                r.write("unreached %s\n" % name)
            for name, labels in took.items():
                r.write("grants %s\n" % json.dumps({"name": name, "args": labels}))
    note("done")


if __name__ == "__main__":
    if sys.argv[1] == "inside":
        end_in_python_code(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "end":  # kinds: comma-separated
        end_in_callbacks(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "finalising":
        finalising(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "exit" and len(sys.argv) > 4:
        exit_in_callbacks(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "exit":
        exit_program(sys.argv[2], sys.argv[3])
    else:
        main()
