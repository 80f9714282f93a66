"""The tests' fixtures: the built modules, the proxy layer's classes
registered once for the session (tests/helpers.py imitates them), the
simulated camera, its node map and nodes, and the SDK's test hooks."""
import gc
import sys
import types

import pytest

# The helpers' asserts report their operands as the tests' own do.
pytest.register_assert_rewrite("helpers")
from helpers import (BUILD, KIND_OF, POINTER_FEATURE, POINTER_MAPS, TEST_XML, DeviceClasses, Hooks, NodeClasses,
                     NodeMapClasses, Pointers, Sim, camera_xml, director_class, proxy_class)  # noqa: E402

# The lock check (PYQUOR_LOCK_CHECK=1) and the last time-out of every test.
pytest_plugins = ("lockcheck", "hangguard")

sys.path.insert(0, BUILD)


def pytest_configure(config):
    config.addinivalue_line("markers", "runs_long: the file's tests run programs of their own for tens of "
                                       "seconds; such files are started first")
    config.addinivalue_line("markers", "own_processes: the file's tests run the module in processes of their "
                                       "own, out of reach of the lock check (which lives in the pytest "
                                       "process): its pass leaves them out")
    config.addinivalue_line("markers", "any_build: the test's outcome does not depend on the build it is "
                                       "given (it runs the generator, reads the tables or runs the installed "
                                       "module): the sanitizer build's pass leaves it out")


# Before pytest-xdist's own hook, which names each test's group in its id.
@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(items):
    """The long files first: when test files run side by side, the run ends
    soon after its longest file only if that file did not start last. Run
    side by side (tools/test.sh: --dist loadgroup), a file is one group, run
    whole by one worker (its fixtures made once), unless its tests name groups
    of their own (the scenario programs, a few scenarios a group)."""
    for item in items:
        if item.get_closest_marker("xdist_group") is None:
            item.add_marker(pytest.mark.xdist_group(item.nodeid.split("::")[0]))
    items.sort(key=lambda item: item.get_closest_marker("runs_long") is None)


@pytest.fixture(scope="session")
def pq():
    import _PyQuor
    return _PyQuor


@pytest.fixture(scope="session")
def tm(pq):
    import _PyQuorTest
    return _PyQuorTest


@pytest.fixture
def make_proxy():
    return proxy_class


# ---------------------------------------------------------------------------
# The device layer

@pytest.fixture(scope="session")
def dev(pq):
    """The device layer's proxy classes, registered."""
    return DeviceClasses(pq)


@pytest.fixture(scope="session")
def sim():
    return Sim()


@pytest.fixture
def system(pq, dev):
    return pq.System_GetInstance()


@pytest.fixture
def camera(pq, system):
    """The first camera, initialised; released and stopped afterwards."""
    cams = pq._SWIG_SysPtr_GetCameras(system)
    cam = pq.ICameraList___getitem__(cams, 0)
    pq._SWIG_CamPtr_Init(cam)
    yield cam
    if pq._SWIG_CamPtr_IsStreaming(cam):
        pq._SWIG_CamPtr_EndAcquisition(cam)
    pq._SWIG_CamPtr_DeInit(cam)


@pytest.fixture
def acquiring(pq, camera):
    """The first camera, acquiring; stopped afterwards."""
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    yield camera
    gc.collect()
    pq._SWIG_CamPtr_EndAcquisition(camera)


# ---------------------------------------------------------------------------
# Nodes

@pytest.fixture(scope="session")
def nodes(pq, dev):
    """The node layer's proxy classes, registered."""
    return NodeClasses(pq)


@pytest.fixture(scope="session")
def hooks(pq, tm, nodes):
    h = Hooks(pq, tm)
    yield h
    h.sim["release_node_objects"]()


@pytest.fixture
def nodemap(pq, nodes, camera):
    """The initialised first camera's own node map."""
    return pq._SWIG_CamPtr_GetNodeMap(camera)


@pytest.fixture
def node(pq, nodemap):
    """node(name) -> the INode proxy of the camera's feature."""
    def get(name):
        n = pq.INodeMap_GetNode(nodemap, name)
        assert n is not None, name
        return n
    return get


@pytest.fixture
def typed(node, hooks):
    """typed(name, iface=None) -> the feature as its own interface (IInteger, ...)."""
    def get(name, iface=None):
        return hooks.node_as(node(name), iface or KIND_OF[name])
    return get


@pytest.fixture
def testmap(hooks):
    """A node map of its own, loaded from TEST_XML (an INodeMap)."""
    return hooks.new_node_map(TEST_XML)


@pytest.fixture(scope="session")
def ptrs(pq, nodes):
    """The node pointer classes, registered."""
    return Pointers(pq)


@pytest.fixture
def made(pq, ptrs, node, nodemap):
    """made(cls, valid=True) -> a pointer of the class, on its camera feature
    (the node map for the map classes), or without pointee."""
    def get(cls, valid=True):
        if not valid:
            return getattr(ptrs, cls)()
        return getattr(ptrs, cls)(nodemap if cls in POINTER_MAPS else node(POINTER_FEATURE[cls][0]))
    return get


@pytest.fixture(scope="session")
def NodeCallback(pq, nodes):
    """The node callback's director class."""
    return director_class(pq, "NodeCallback", ["CallbackFunction"])


@pytest.fixture(scope="session")
def classes(pq, tm, nodes):
    """The node map subsystem's proxy classes, registered."""
    return NodeMapClasses(pq, tm)


@pytest.fixture
def loaded(pq, classes):
    """loaded(xml=camera) -> a new NodeMap with the description loaded."""
    def make(xml=None):
        m = classes.NodeMap()
        pq.NodeMap_LoadXMLFromString(m, xml if xml is not None else camera_xml())
        return m
    return make


# ---------------------------------------------------------------------------
# Images

# The inference records by name (their fields are the tests' business).
INFERENCE_CLASSES = ["InferenceBoxRect", "InferenceBoxCircle", "InferenceBoxRotatedRect", "InferenceBoundingBox",
                     "InferenceBoundingBoxResult"]


@pytest.fixture(scope="session")
def inf(pq):
    """The registered proxy classes of the inference records and result."""
    return types.SimpleNamespace(**{n: proxy_class(pq, n) for n in INFERENCE_CLASSES})


# The camera in chunk mode

SELECTABLE = "CRC FrameID OffsetX OffsetY Width Height ExposureTime Gain BlackLevel PixelFormat Timestamp".split()
SETTINGS = {"Width": "640", "Height": "480", "OffsetX": "32", "OffsetY": "16", "ExposureTime": "2500",
            "Gain": "6.5", "BlackLevel": "1.25"}


def features(tm, nodemap, values):
    """Sets the features; returns their old values."""
    old = {}
    for name, value in values.items():
        old[name] = tm.get_feature(nodemap, name)
        tm.set_feature(nodemap, name, value)
    return old


@pytest.fixture
def chunky(pq, tm, dev, camera):
    """The first camera with chunk mode on, every chunk enabled and known
    settings, acquiring; all of it undone afterwards."""
    nodemap = pq._SWIG_CamPtr_GetNodeMap(camera)
    old = features(tm, nodemap, SETTINGS)
    tm.set_feature(nodemap, "ChunkModeActive", "1")
    for entry in SELECTABLE:
        tm.set_feature(nodemap, "ChunkSelector", entry)
        tm.set_feature(nodemap, "ChunkEnable", "1")
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    yield camera
    gc.collect()
    pq._SWIG_CamPtr_EndAcquisition(camera)
    for entry in SELECTABLE:
        tm.set_feature(nodemap, "ChunkSelector", entry)
        tm.set_feature(nodemap, "ChunkEnable", "0")
    tm.set_feature(nodemap, "ChunkModeActive", "0")
    features(tm, nodemap, dict(reversed(old.items())))   # offsets back before the sizes
