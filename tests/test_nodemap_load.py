"""The node map class NodeMap: construction, loading the camera's description
each way (file, string, bytes, zip file, zip data, with injection) compared
feature by feature, hostile and malformed descriptions refused in bounded time
and memory, ports, polling, look-up, device information, the _Ptr member, and
what becomes of node proxies when their node map is reloaded or deleted."""
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import numpy as np
import pytest

from helpers import (ADDRESS_SANITIZER, BUILD, CAMERA_XML, GENAPI, SCHEMA_10, SCHEMA_11, address, camera_xml, check_doc,
                     check_docstring, doc_id, gcs, method_rows, overload_text, zipped)
from scenarios import LEAK


def described(path):
    """The node names a description declares, in its order (entries after their enumeration)."""
    out = []

    def walk(parent):
        for e in parent:
            tag = e.tag.split("}")[-1]
            if tag == "Group":
                walk(e)
            elif tag == "StructReg":
                out.extend(s.get("Name") for s in e if s.tag.split("}")[-1] == "StructEntry")
            else:
                out.append(e.get("Name"))
                out.extend(f"EnumEntry_{e.get('Name')}_{x.get('Name')}" for x in e if x.tag.split("}")[-1] == "EnumEntry")
    walk(ET.parse(path).getroot())
    return out


def features(pq, hooks, node_map, nodelist=None):
    """Every node of a node map as (name, interface, access mode, its text when readable)."""
    out = []
    for n in nodelist if nodelist is not None else pq.NodeMap_GetNodes(node_map):
        mode = pq.IBase_GetAccessMode(hooks.node_as(n, "IBase"))
        kind = pq.INode_GetPrincipalInterfaceType(n)
        value = None
        if mode in (pq.RO, pq.RW) and kind not in (pq.intfICategory, pq.intfIBase, pq.intfIPort):
            value = pq.IValue_ToString(hooks.node_as(n, "IValue"))
        out.append((pq.INode_GetName(n), kind, mode, value))
    return out


# ---------------------------------------------------------------------------
# Rows

ROWS = ["new_NodeMap", "delete_NodeMap"] + ["NodeMap_" + n for n in (
    "Destroy", "LoadXMLFromFile", "LoadXMLFromZIPFile", "LoadXMLFromZIPData", "LoadXMLFromFileInject",
    "LoadXMLFromString", "LoadXMLFromStringInject", "GetSupportedSchemaVersions", "GetDeviceName", "Poll",
    "ClearXMLCache", "GetNodes", "GetNode", "InvalidateNodes", "Connect", "GetNumNodes", "_Ptr_set", "_Ptr_get",
    "GetNodeMapHandle", "GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace", "GetGenApiVersion",
    "GetSchemaVersion", "GetDeviceVersion", "GetProductGuid", "GetVersionGuid", "swigregister")]


def test_rows_stand_in_their_place(pq):
    rows = method_rows(pq)
    at = rows.index("new_NodeMap")
    assert rows[at:at + len(ROWS)] == ROWS
    assert rows[at - 1] == "StringRegNode_swigregister"
    assert rows[at + len(ROWS)] == "delete_CSelectorSet"


NM, NMC = GENAPI + "NodeMap *", GENAPI + "NodeMap const *"
GCS, GCSR = "Quorvane::GenICam::gcstring", "Quorvane::GenICam::gcstring const &"
DOCS = [
    ("new_NodeMap", ["NodeMap(DeviceName)", "new_NodeMap() -> NodeMap"], [], True),
    ("delete_NodeMap", ["delete_NodeMap(self)"], ["self: " + NM], True),
    ("NodeMap_Destroy", ["NodeMap_Destroy(self)"], ["self: " + NM], True),
    ("NodeMap_LoadXMLFromFile", ["NodeMap_LoadXMLFromFile(self, FileName)"], ["self: " + NM, "FileName: " + GCS], True),
    ("NodeMap_LoadXMLFromZIPFile", ["NodeMap_LoadXMLFromZIPFile(self, ZipFileName)"],
     ["self: " + NM, "ZipFileName: " + GCS], True),
    ("NodeMap_LoadXMLFromZIPData", ["NodeMap_LoadXMLFromZIPData(self, zipData, zipSize)"],
     ["self: " + NM, "zipData: void const *", "zipSize: size_t"], True),
    ("NodeMap_LoadXMLFromFileInject", ["NodeMap_LoadXMLFromFileInject(self, TargetFileName, InjectFileName)"],
     ["self: " + NM, "TargetFileName: " + GCS, "InjectFileName: " + GCS], True),
    ("NodeMap_LoadXMLFromString", ["NodeMap_LoadXMLFromString(self, XMLData)"], ["self: " + NM, "XMLData: " + GCSR],
     True),
    ("NodeMap_LoadXMLFromStringInject", ["NodeMap_LoadXMLFromStringInject(self, TargetXMLDataconst, InjectXMLData)"],
     ["self: " + NM, "TargetXMLDataconst: " + GCSR, "InjectXMLData: " + GCSR], True),
    ("NodeMap_GetSupportedSchemaVersions", ["NodeMap_GetSupportedSchemaVersions(self)"], ["self: " + NM], True),
    ("NodeMap_GetDeviceName", ["NodeMap_GetDeviceName(self) -> gcstring"], ["self: " + NM], True),
    ("NodeMap_Poll", ["NodeMap_Poll(self, ElapsedTime)"], ["self: " + NM, "ElapsedTime: int64_t"], True),
    ("NodeMap_GetNodes", ["NodeMap_GetNodes(self)"], ["self: " + NMC], True),
    ("NodeMap_GetNode", ["NodeMap_GetNode(self, key) -> INode"], ["self: " + NMC, "key: " + GCSR], True),
    ("NodeMap_InvalidateNodes", ["NodeMap_InvalidateNodes(self)"], ["self: " + NMC], True),
    ("NodeMap_Connect", ["Connect(pPort, PortName) -> bool", "NodeMap_Connect(self, pPort) -> bool"],
     ["self: " + NMC, "pPort: IPort *"], True),
    ("NodeMap_GetNumNodes", ["NodeMap_GetNumNodes(self) -> uint64_t"], ["self: " + NMC], True),
    ("NodeMap__Ptr_set", ["NodeMap__Ptr_set(self, _Ptr)"], ["self: " + NM, "_Ptr: " + GENAPI + "INodeMap *"], False),
    ("NodeMap__Ptr_get", ["NodeMap__Ptr_get(self) -> INodeMap"], ["self: " + NM], False),
    ("NodeMap_GetNodeMapHandle", ["NodeMap_GetNodeMapHandle(self) -> void *"], ["self: " + NMC], True),
    ("NodeMap_GetGenApiVersion", ["NodeMap_GetGenApiVersion(self, Version, Build)"],
     ["self: " + NM, "Version: Quorvane::GenICam::Version_t &", "Build: uint16_t &"], True),
    ("NodeMap_GetSchemaVersion", ["NodeMap_GetSchemaVersion(self, Version)"],
     ["self: " + NM, "Version: Quorvane::GenICam::Version_t &"], True),
] + [("NodeMap_" + n, [f"NodeMap_{n}(self) -> gcstring"], ["self: " + NM], True)
     for n in ("GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace", "GetProductGuid",
               "GetVersionGuid")]


@pytest.mark.parametrize("name,sigs,params,sdk", DOCS, ids=[d[0] for d in DOCS])
def test_docstrings(pq, name, sigs, params, sdk):
    doc = getattr(pq, name).__doc__
    if params:
        check_doc(doc, sigs, params, sdk_text=sdk)
    else:
        assert [line for line in doc.split("\n\n\n\n")[0].splitlines() if "(" in line and ":" not in line] == sigs
    if sdk:
        assert doc.split("\n\n\n\n")[1].startswith(("Quorvane::GenApi::NodeMap::", "virtual ", "void ", "bool ",
                                                    "uint64_t "))


DOCSTRINGS_WITHOUT_TEXT = [
    ("NodeMap_ClearXMLCache", "==", "NodeMap_ClearXMLCache() -> bool"),
    ("NodeMap_swigregister", "none", None),
    ("NodeMap_Destroy", "in", "Destroys the node map"),
]


@pytest.mark.parametrize("case", DOCSTRINGS_WITHOUT_TEXT, ids=doc_id)
def test_docstrings_without_text(pq, case):
    check_docstring(pq, *case)


# ---------------------------------------------------------------------------
# Construction

def test_construction(pq, nodes, classes):
    assert pq.NodeMap_GetDeviceName(classes.NodeMap()) == "Device"
    assert pq.NodeMap_GetDeviceName(classes.NodeMap(gcs(nodes, "Cam 1"))) == "Cam 1"
    bare = pq.new_NodeMap()
    assert type(bare).__name__ == "SwigPyObject" and bare.own() is True
    pq.delete_NodeMap(bare)
    protos = [GENAPI + "NodeMap::NodeMap(Quorvane::GenICam::gcstring)", GENAPI + "NodeMap::NodeMap()"]
    for args in (("Cam",), (b"Cam",), (gcs(nodes, "a"), gcs(nodes, "b")), (5,)):
        with pytest.raises(NotImplementedError) as e:
            pq.new_NodeMap(*args)
        assert str(e.value) == overload_text("new_NodeMap", *protos)
    with pytest.raises(ValueError) as e:
        pq.new_NodeMap(None)
    assert str(e.value) == "invalid null reference in method 'new_NodeMap', argument 1 of type 'Quorvane::GenICam::gcstring'"
    assert pq.NodeMap_GetNumNodes(classes.NodeMap()) == 0
    assert pq.NodeMap_GetNodes(classes.NodeMap()) == []


# ---------------------------------------------------------------------------
# Loading: every way gives the same node map

def test_loading_each_way_gives_the_same_features(pq, nodes, hooks, classes, camera, tmp_path):
    xml = camera_xml()
    archive = tmp_path / "camera.zip"
    archive.write_bytes(zipped(xml))
    plain = tmp_path / "camera.xml"
    plain.write_text(xml, encoding="utf-8")
    data = zipped(xml)
    ways = {
        "file": lambda m: pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, str(plain))),
        "zip file by its name": lambda m: pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, str(archive))),
        "zip file": lambda m: pq.NodeMap_LoadXMLFromZIPFile(m, gcs(nodes, str(archive))),
        "zip data": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, data, len(data)),
        "zip bytearray": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, bytearray(data), len(data)),
        "zip memoryview": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, memoryview(b"xx" + data)[2:], len(data)),
        "zip array": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, np.frombuffer(data, np.uint8), len(data)),
        "str": lambda m: pq.NodeMap_LoadXMLFromString(m, xml),
        "bytes": lambda m: pq.NodeMap_LoadXMLFromString(m, xml.encode()),
        "file with injection": lambda m: pq.NodeMap_LoadXMLFromFileInject(m, gcs(nodes, str(plain)), gcs(nodes, str(plain))),
        "string with injection": lambda m: pq.NodeMap_LoadXMLFromStringInject(m, xml, xml),
    }
    results = {}
    for way, load in ways.items():
        m = classes.NodeMap()
        assert load(m) is None, way
        results[way] = features(pq, hooks, m)
    reference = results.pop("str")
    assert [f[0] for f in reference] == described(CAMERA_XML)
    for way, got in results.items():
        assert got == reference, way
    # The camera's own node map is made from the same description: the same
    # nodes of the same kinds in the same order.
    own = pq.INodeMap_GetNodes(pq._SWIG_CamPtr_GetNodeMap(camera))
    assert [(pq.INode_GetName(n), pq.INode_GetPrincipalInterfaceType(n)) for n in own] == [f[:2] for f in reference]
    # Registers without a connected port are not available; the rest reads its described values.
    by_name = {f[0]: f for f in reference}
    assert by_name["DeviceVendorName"][3] == "Quorvane" and by_name["DeviceUserID"][2] == pq.NA
    assert by_name["Width"][3] == "1280" and by_name["PixelFormat"][3] == "Mono8"


def test_schema_style_descriptions_load(pq, nodes, hooks, classes):
    for path, model, count in ((SCHEMA_11, "SchemaCam 11", len(described(SCHEMA_11))),
                               (SCHEMA_10, "SchemaCam 10", len(described(SCHEMA_10)))):
        m = classes.NodeMap()
        pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, path))
        assert pq.NodeMap_GetModelName(m) == model
        assert [pq.INode_GetName(n) for n in pq.NodeMap_GetNodes(m)] == described(path)
        assert pq.NodeMap_GetNumNodes(m) == count


def test_loading_refusals(pq, nodes, classes, tmp_path):
    m = classes.NodeMap()
    pq.NodeMap_LoadXMLFromString(m, '<RegisterDescription><Integer Name="A"><Value>1</Value></Integer></RegisterDescription>')
    for name in ("NodeMap_LoadXMLFromFile", "NodeMap_LoadXMLFromZIPFile"):
        for arg, exc, text in (("camera.xml", TypeError, ""), (b"camera.xml", TypeError, ""),
                               (None, ValueError, "invalid null reference ")):
            with pytest.raises(exc) as e:
                getattr(pq, name)(m, arg)
            assert str(e.value) == f"{text}in method '{name}', argument 2 of type 'Quorvane::GenICam::gcstring'"
    with pytest.raises(TypeError) as e:
        pq.NodeMap_LoadXMLFromFileInject(m, gcs(nodes, "a.xml"), "b.xml")
    assert str(e.value) == "in method 'NodeMap_LoadXMLFromFileInject', argument 3 of type 'Quorvane::GenICam::gcstring'"
    for bad in (5, None, ["<x/>"]):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.NodeMap_LoadXMLFromString(m, bad)
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.NodeMap_LoadXMLFromStringInject(m, "<x/>", bad)
    cases = [
        (lambda: pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, str(tmp_path / "missing.xml"))), pq.GENICAM_ERR_RUN_TIME),
        (lambda: pq.NodeMap_LoadXMLFromString(m, "<RegisterDescription><Integer Name='A'>"), pq.GENICAM_ERR_RUN_TIME),
        (lambda: pq.NodeMap_LoadXMLFromString(m, "<RegisterDescription><Integer Name='B'><pValue>Gone</pValue>"
                                                 "</Integer></RegisterDescription>"), pq.GENICAM_ERR_RUN_TIME),
        # A gcstring holding a NUL names another file: refused, not cut short.
        (lambda: pq.NodeMap_LoadXMLFromFile(m, nodes.gcstring(f"{CAMERA_XML}\0.bak", len(CAMERA_XML) + 5)),
         pq.GENICAM_ERR_INVALID_ARGUMENT),
    ]
    for call, code in cases:
        with pytest.raises(pq.QuorvaneException):
            call()
        assert pq.QuorvaneException.errorcode == code
    with pytest.raises(pq.QuorvaneException):
        pq.NodeMap_LoadXMLFromString(m, "<RegisterDescription><Integer Name='B'><pValue>Gone</pValue></Integer>"
                                        "</RegisterDescription>")
    assert "node 'B' refers to the unknown node 'Gone'" in pq.QuorvaneException.message
    # A failed load keeps the nodes of the last good one.
    assert [pq.INode_GetName(n) for n in pq.NodeMap_GetNodes(m)] == ["A"]


def test_zip_data_is_read_within_its_length(pq, nodes, classes):
    m = classes.NodeMap()
    data = zipped(camera_xml())
    with pytest.raises(OverflowError) as e:
        pq.NodeMap_LoadXMLFromZIPData(m, data, len(data) + 1)
    assert str(e.value) == "in method 'NodeMap_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    for size in (-1, 2**64):
        with pytest.raises(OverflowError) as e:
            pq.NodeMap_LoadXMLFromZIPData(m, data, size)
        assert str(e.value) == "in method 'NodeMap_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    # Memory behind a holder has no known length: holders are refused.
    for holder in (nodes.gcstring("x"), classes.NodeMap(), 5, "text"):
        with pytest.raises(TypeError) as e:
            pq.NodeMap_LoadXMLFromZIPData(m, holder, 0)
        assert str(e.value) == "in method 'NodeMap_LoadXMLFromZIPData', argument 2 of type 'void const *'"
    with pytest.raises(TypeError) as e:
        pq.NodeMap_LoadXMLFromZIPData(m, data, 1.0)
    assert str(e.value) == "in method 'NodeMap_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    with pytest.raises(pq.QuorvaneException):
        pq.NodeMap_LoadXMLFromZIPData(m, None, 0)
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    for n in (0, 10, len(data) // 2, len(data) - 1):
        with pytest.raises(pq.QuorvaneException):
            pq.NodeMap_LoadXMLFromZIPData(m, data, n)   # the archive cut short at n bytes
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_RUN_TIME
    assert pq.NodeMap_GetNumNodes(m) == 0


# Hostile descriptions, each loaded in a fresh interpreter under a memory
# limit (not under AddressSanitizer, whose shadow memory needs the address
# space): each is refused, quickly, without exhausting memory.
HOSTILE = textwrap.dedent("""
    import io, os, resource, sys, time, zipfile
    sys.path.insert(0, {build!r})
    if {limit}:
        resource.setrlimit(resource.RLIMIT_AS, (700 << 20, 700 << 20))
    import _PyQuor as pq

    class NodeMap:
        def __init__(self):
            self.this = pq.new_NodeMap()
        __swig_destroy__ = pq.delete_NodeMap
    pq.NodeMap_swigregister(NodeMap)
    class gcs:
        def __init__(self, text):
            self.this = pq.new_gcstring(text)
        __swig_destroy__ = pq.delete_gcstring
    pq.gcstring_swigregister(gcs)

    # A description that inflates to 512 MiB, made without holding it in memory.
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("camera.xml", "w") as f:
            f.write(b"<RegisterDescription>")
            for _ in range(512):
                f.write(b" " * (1 << 20))
            f.write(b"</RegisterDescription>")
    bomb = buf.getvalue()

    laughs = '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
    for i in range(1, 10):
        laughs += '<!ENTITY lol%d "%s">' % (i, ("&lol%s;" % ("" if i == 1 else i - 1)) * 10)
    laughs += ']><RegisterDescription><String Name="S"><Value>&lol9;</Value></String></RegisterDescription>'
    big = os.path.join({tmp!r}, "big.xml")
    with open(big, "wb") as f:
        f.truncate(40 << 20)
    cases = {{
        "billion laughs": lambda m: pq.NodeMap_LoadXMLFromString(m, laughs),
        "external entity": lambda m: pq.NodeMap_LoadXMLFromString(m,
            '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
            '<RegisterDescription><String Name="S"><Value>&x;</Value></String></RegisterDescription>'),
        "DTD include": lambda m: pq.NodeMap_LoadXMLFromString(m,
            '<?xml version="1.0"?><!DOCTYPE r SYSTEM "http://example.invalid/genapi.dtd"><RegisterDescription/>'),
        "parameter entity": lambda m: pq.NodeMap_LoadXMLFromString(m,
            '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY % p SYSTEM "file:///etc/hostname"> %p;]><RegisterDescription/>'),
        "zip bomb in memory": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, bomb, len(bomb)),
        "zip bomb on disk": lambda m: pq.NodeMap_LoadXMLFromZIPFile(m, gcs(os.path.join({tmp!r}, "bomb.zip"))),
        "oversized file": lambda m: pq.NodeMap_LoadXMLFromFile(m, gcs(big)),
        "truncated zip": lambda m: pq.NodeMap_LoadXMLFromZIPData(m, bomb[:len(bomb) // 2], len(bomb) // 2),
    }}
    with open(os.path.join({tmp!r}, "bomb.zip"), "wb") as f:
        f.write(bomb)
    for name, load in cases.items():
        m = NodeMap()
        start = time.monotonic()
        try:
            load(m)
            print(name, "LOADED")
        except pq.QuorvaneException:
            print(name, pq.QuorvaneException.errorcode, round(time.monotonic() - start, 1) < 20.0,
                  pq.NodeMap_GetNumNodes(m))
""")


def test_hostile_descriptions_are_refused_within_bounds(tmp_path):
    script = HOSTILE.format(build=BUILD, limit=not ADDRESS_SANITIZER, tmp=str(tmp_path))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = LEAK.sub("", out.stdout).splitlines()
    assert lines == [f"{name} -2004 True 0" for name in (
        "billion laughs", "external entity", "DTD include", "parameter entity", "zip bomb in memory",
        "zip bomb on disk", "oversized file", "truncated zip")]


# ---------------------------------------------------------------------------
# Ports, polling and look-up

def test_connect_poll_and_look_up(pq, tm, hooks, classes):
    m = classes.NodeMap()
    pq.NodeMap_LoadXMLFromFile(m, gcs_of(pq, SCHEMA_11))
    width = pq.NodeMap_GetNode(m, "Width")
    assert type(width).__name__ == "INode" and width.this.own() == 0
    assert pq.INode_GetName(width) == "Width"
    assert address(pq.NodeMap_GetNode(m, b"Width")) == address(width)
    assert pq.NodeMap_GetNode(m, "NoSuchNode") is None
    for bad in (5, None):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.NodeMap_GetNode(m, bad)
    # Ports: None connects nothing; named ports by str only.
    assert pq.NodeMap_Connect(m, None) is True
    assert pq.NodeMap_Connect(m, None, "Device") is True
    assert pq.NodeMap_Connect(m, None, "ChunkPort") is False      # a chunk port takes no device port
    assert pq.NodeMap_Connect(m, None, "Width") is False
    protos = [GENAPI + "NodeMap::Connect(IPort *,Quorvane::GenICam::gcstring const &) const",
              GENAPI + "NodeMap::Connect(IPort *) const"]
    for args in ((None, b"Device"), (width,), (), (None, "Device", 1)):
        with pytest.raises(NotImplementedError) as e:
            pq.NodeMap_Connect(m, *args)
        assert str(e.value) == overload_text("NodeMap_Connect", *protos)
    # A real port: the registers read its memory.
    port = classes.TestPort(0x2000)
    tm.TestPort_put(port, 0x100, np.array([0, 0, 2, 128], np.uint8))
    assert tm.connect_port(pq.NodeMap__Ptr_get(m), port, "Device") is True
    assert pq.IValue_ToString(hooks.node_as(width, "IValue")) == "640"
    # Polling invalidates the polled registers: the next read reaches the port.
    temperature = hooks.node_as(pq.NodeMap_GetNode(m, "DeviceTemperatureRaw"), "IValue")
    pq.IValue_ToString(temperature)
    reads = tm.TestPort_reads(port)
    pq.IValue_ToString(temperature)
    assert tm.TestPort_reads(port) == reads + 1                   # NoCache: every read
    assert pq.NodeMap_Poll(m, 100) is None and pq.NodeMap_Poll(m, -5) is None
    for bad, exc in ((1.0, TypeError), (2**63, OverflowError), (None, TypeError)):
        with pytest.raises(exc) as e:
            pq.NodeMap_Poll(m, bad)
        assert str(e.value) == "in method 'NodeMap_Poll', argument 2 of type 'int64_t'"
    assert pq.NodeMap_InvalidateNodes(m) is None
    assert pq.NodeMap_ClearXMLCache() is True
    with pytest.raises(TypeError):
        pq.NodeMap_ClearXMLCache(m)
    assert pq.NodeMap_GetSupportedSchemaVersions(m) == ["1.0", "1.1"]
    assert pq.NodeMap_GetNumNodes(m) == len(described(SCHEMA_11))


def gcs_of(pq, text):
    """A bare gcstring holder (no class registered needed for an argument)."""
    return pq.new_gcstring(text)


# ---------------------------------------------------------------------------
# Device information, _Ptr and the handle

def test_device_information(pq, nodes, classes):
    m = classes.NodeMap(gcs(nodes, "SchemaCam"))
    pq.NodeMap_LoadXMLFromFile(m, gcs(nodes, SCHEMA_11))
    assert [getattr(pq, "NodeMap_" + n)(m) for n in (
        "GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace", "GetProductGuid", "GetVersionGuid",
        "GetDeviceName")] == ["SchemaCam 11", "Schema Vendor", "A camera described in the schema's own style", "GEV",
                              "0f3b7a2e-6c1d-4e8f-9a01-23456789abcd", "a1b2c3d4-e5f6-4789-8abc-def012345678",
                              "SchemaCam"]
    v = nodes.Version_t()
    assert pq.NodeMap_GetSchemaVersion(m, v) is None
    assert (pq.Version_t_Major_get(v), pq.Version_t_Minor_get(v), pq.Version_t_SubMinor_get(v)) == (1, 1, 0)
    pq.NodeMap_GetDeviceVersion(m, v)
    assert (pq.Version_t_Major_get(v), pq.Version_t_Minor_get(v), pq.Version_t_SubMinor_get(v)) == (3, 4, 5)
    for name in ("NodeMap_GetSchemaVersion", "NodeMap_GetDeviceVersion"):
        with pytest.raises(ValueError) as e:
            getattr(pq, name)(m, None)
        assert str(e.value) == f"invalid null reference in method '{name}', argument 2 of type 'Quorvane::GenICam::Version_t &'"
        with pytest.raises(TypeError) as e:
            getattr(pq, name)(m, 5)
        assert str(e.value) == f"in method '{name}', argument 2 of type 'Quorvane::GenICam::Version_t &'"
    for build in (0, 5, v, nodes.gcstring("x")):
        with pytest.raises(TypeError) as e:
            pq.NodeMap_GetGenApiVersion(m, v, build)
        assert str(e.value) == "in method 'NodeMap_GetGenApiVersion', argument 3 of type 'uint16_t &'"
    with pytest.raises(ValueError) as e:
        pq.NodeMap_GetGenApiVersion(m, v, None)
    assert str(e.value) == "invalid null reference in method 'NodeMap_GetGenApiVersion', argument 3 of type 'uint16_t &'"


def test_ptr_member_and_handle(pq, nodes, classes, nodemap):
    m = classes.NodeMap()
    first = pq.NodeMap__Ptr_get(m)
    assert type(first).__name__ == "INodeMap" and first.this.own() == 0
    assert pq.NodeMap__Ptr_get(m) is not first and address(pq.NodeMap__Ptr_get(m)) == address(first)
    assert pq.NodeMap__Ptr_set(m, nodemap) is None
    assert address(pq.NodeMap__Ptr_get(m)) == address(nodemap)
    pq.NodeMap__Ptr_set(m, None)
    assert pq.NodeMap__Ptr_get(m) is None
    # An owning holder given to the setter stops owning.
    other = classes.NodeMap()
    owning = pq.new_NodeMap()
    assert owning.own()
    holder_proxy = type("P", (), {"this": owning})()
    with pytest.raises(TypeError) as e:
        pq.NodeMap__Ptr_set(m, 5)
    assert str(e.value) == "in method 'NodeMap__Ptr_set', argument 2 of type 'Quorvane::GenApi::INodeMap *'"
    pq.NodeMap__Ptr_set(m, holder_proxy)
    assert owning.own() is False                                   # the SDK side keeps it from now on
    pq.NodeMap__Ptr_set(m, other)
    handle = pq.NodeMap_GetNodeMapHandle(m)
    assert type(handle).__name__ == "SwigPyObject" and "void *" in repr(handle) and handle.own() is False
    assert int(pq.NodeMap_GetNodeMapHandle(m)) == int(handle) != int(pq.NodeMap_GetNodeMapHandle(other))
    with pytest.raises(TypeError) as e:
        pq.NodeMap_GetNodes(nodemap)
    assert str(e.value) == "in method 'NodeMap_GetNodes', argument 1 of type 'Quorvane::GenApi::NodeMap const *'"


# ---------------------------------------------------------------------------
# Lifetime: nodes of a reloaded, destroyed or deleted node map refuse use

def test_nodes_of_a_gone_node_map_refuse_use(pq, nodes, hooks, classes, loaded):
    m = loaded()
    width = pq.NodeMap_GetNode(m, "Width")
    value = hooks.node_as(width, "IValue")
    assert pq.IValue_ToString(value) == "1280"
    pq.NodeMap_LoadXMLFromString(m, camera_xml())
    for use in (lambda: pq.IValue_ToString(value), lambda: pq.INode_GetName(width)):
        with pytest.raises(pq.QuorvaneException):
            use()
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    assert pq.IValue_ToString(hooks.node_as(pq.NodeMap_GetNode(m, "Width"), "IValue")) == "1280"
    width = pq.NodeMap_GetNode(m, "Width")
    assert pq.NodeMap_Destroy(m) is None
    assert pq.NodeMap_GetNumNodes(m) == 0 and pq.NodeMap_GetNode(m, "Width") is None
    with pytest.raises(pq.QuorvaneException):
        pq.INode_GetName(width)
    pq.NodeMap_LoadXMLFromString(m, camera_xml())
    width = pq.NodeMap_GetNode(m, "Width")
    del m                                                          # the node map is deleted with its proxy
    for use in (lambda: pq.INode_GetName(width), lambda: pq.IValue_ToString(hooks.node_as(width, "IValue")),
                lambda: pq.INode_GetAlias(width)):
        with pytest.raises(pq.QuorvaneException):
            use()
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_ACCESS
    assert pq.IBase_GetAccessMode(hooks.node_as(width, "IBase")) == pq.NI


@pytest.mark.parametrize("how", ["reloaded", "destroyed", "deleted"])
def test_callbacks_on_nodes_of_a_gone_node_map_are_refused(pq, hooks, NodeCallback, loaded, how):
    # Registering or deregistering on a node its map let go of is refused,
    # never a quiet False nor a registration on a node about to be freed.
    class Quiet(NodeCallback):
        def CallbackFunction(self, n):
            pass

    m = loaded()
    width = pq.NodeMap_GetNode(m, "Width")
    handle = hooks.register_callback(width)
    assert handle > 0
    if how == "reloaded":
        pq.NodeMap_LoadXMLFromString(m, camera_xml())
    elif how == "destroyed":
        pq.NodeMap_Destroy(m)
    else:
        del m
    assert hooks.register_callback(width) == pq.GENICAM_ERR_ACCESS
    for call in (lambda: pq.RegisterNodeCallback(width, Quiet()),
                 lambda: pq.INode_DeregisterCallback(width, handle),        # dropped with the nodes
                 lambda: pq.INode_DeregisterCallback(width, handle + 1)):
        with pytest.raises(pq.QuorvaneException) as e:
            call()
        assert str(e.value).endswith(f"[{pq.GENICAM_ERR_ACCESS}]")


def test_delete_and_none(pq, tm, nodes, hooks, classes, loaded):
    before = hooks.live("NodeMap")
    m = classes.NodeMap()
    assert hooks.live("NodeMap") == before + 1
    borrowed = tm.holder_at(address(m), GENAPI + "NodeMap *", nodes.gcstring("x").this)
    assert pq.delete_NodeMap(borrowed) is None and hooks.live("NodeMap") == before + 1   # frees only what it owns
    assert pq.delete_NodeMap(None) is None
    assert pq.delete_NodeMap(m) is None
    assert m.this.own() is False and hooks.live("NodeMap") == before
    del m
    assert hooks.live("NodeMap") == before
    # A node map's implementations go with it.
    impls = hooks.live("NodeImpl")
    m = loaded()
    assert hooks.live("NodeImpl") == impls + pq.NodeMap_GetNumNodes(m)
    del m
    assert hooks.live("NodeImpl") == impls
    with pytest.raises(TypeError) as e:
        pq.delete_NodeMap(5)
    assert str(e.value) == "in method 'delete_NodeMap', argument 1 of type 'Quorvane::GenApi::NodeMap *'"
    with pytest.raises((TypeError, ValueError)):
        pq.NodeMap_GetNumNodes(None)
