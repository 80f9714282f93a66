"""Node maps (look-up, lists, counts, polling, ports), dynamic node maps
loading, merging, preprocessing and extracting descriptions from files,
strings and ZIP archives, and the device description's information."""
import os

import numpy as np
import pytest

from helpers import GENAPI, ROOT, TEST_XML, address, check_doc, described_names, overload_text, zipped

GCS = "Quorvane::GenICam::gcstring const &"
SMALL = '<RegisterDescription ModelName="Small"><Integer Name="A"><Value>1</Value></Integer></RegisterDescription>'
EXTRA = '<RegisterDescription><Integer Name="B"><Value>2</Value></Integer><Integer Name="A"><Value>9</Value>' \
        '</Integer></RegisterDescription>'


def names(pq, node_map):
    return [pq.INode_GetName(n) for n in pq.INodeMap_GetNodes(node_map)]


@pytest.fixture
def dyn(hooks, testmap):
    return hooks.map_as(testmap, "INodeMapDyn")


def test_look_up_and_lists(pq, nodes, nodemap, node):
    listed = pq.INodeMap_GetNodes(nodemap)
    described = described_names(os.path.join(ROOT, "sdk/share/descriptions/Camera.xml"))
    assert type(listed) is list and len(listed) == pq.INodeMap_GetNumNodes(nodemap) == len(described)
    assert [pq.INode_GetName(n) for n in listed] == described
    assert all(type(n) is nodes.INode and n.this.own() == 0 for n in listed)
    by_name = {pq.INode_GetName(n): address(n) for n in listed}
    assert by_name["Width"] == address(node("Width")) and "Root" in by_name and "TLParamsLocked" in by_name
    again = pq.INodeMap_GetNodes(nodemap)
    assert again is not listed and again[0] is not listed[0] and address(again[0]) == address(listed[0])
    assert pq.INodeMap_GetNode(nodemap, "NoSuchFeature") is None
    assert pq.INodeMap_InvalidateNodes(nodemap) is None
    assert pq.INodeMap_GetDeviceName(nodemap) == "QV-1300M_21000001"
    assert pq.INodeMap_Poll(nodemap, -5) is None and pq.INodeMap_Poll(nodemap, 2**63 - 1) is None
    for bad, exc in ((1.0, TypeError), (2**63, OverflowError)):
        with pytest.raises(exc) as e:
            pq.INodeMap_Poll(nodemap, bad)
        assert str(e.value) == "in method 'INodeMap_Poll', argument 2 of type 'int64_t'"


def test_ports(pq, nodes, hooks, testmap, node):
    assert pq.INodeMap_Connect(testmap, None) is True          # the map's one port, with a null port object
    assert pq.INodeMap_Connect(testmap, None, "Device") is True
    assert pq.INodeMap_Connect(testmap, None, "Nope") is False
    protos = [GENAPI + "INodeMap::Connect(IPort *,Quorvane::GenICam::gcstring const &) const",
              GENAPI + "INodeMap::Connect(IPort *) const"]
    for args in ((None, b"Device"), (node("Width"),), (), (None, "Device", 1)):
        with pytest.raises(NotImplementedError) as e:
            pq.INodeMap_Connect(testmap, *args)
        assert str(e.value) == overload_text("INodeMap_Connect", *protos)
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.INodeMap_Connect(testmap, None, None)


def test_loading_from_strings_and_files(pq, nodes, hooks, dyn, testmap, tmp_path):
    pq.INodeMapDyn_LoadXMLFromString(dyn, SMALL)
    assert names(pq, testmap) == ["A"]
    pq.INodeMapDyn_LoadXMLFromStringInject(dyn, SMALL, EXTRA)
    assert names(pq, testmap) == ["A", "B"]
    assert pq.IValue_ToString(hooks.node_as(pq.INodeMap_GetNode(testmap, "A"), "IValue")) == "9"   # injected
    target, inject = tmp_path / "target.xml", tmp_path / "inject.xml"
    target.write_text(TEST_XML)
    inject.write_text(EXTRA)
    pq.INodeMapDyn_LoadXMLFromFile(dyn, str(target).encode())  # bytes as they are
    assert names(pq, testmap) == ["Device", "Plain", "Other", "Mode", "EnumEntry_Mode_Slow", "EnumEntry_Mode_Fast",
                                  "Rate", "Empty"]
    pq.INodeMapDyn_LoadXMLFromFileInject(dyn, str(target), str(inject))
    assert names(pq, testmap) == ["Device", "Plain", "Other", "Mode", "EnumEntry_Mode_Slow", "EnumEntry_Mode_Fast",
                                  "Rate", "Empty", "B", "A"]
    with pytest.raises(pq.QuorvaneException):
        pq.INodeMapDyn_LoadXMLFromFile(dyn, str(tmp_path / "missing.xml"))
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_RUN_TIME
    with pytest.raises(pq.QuorvaneException):
        pq.INodeMapDyn_LoadXMLFromString(dyn, "<not xml")
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.INodeMapDyn_LoadXMLFromFileInject(dyn, "a.xml", 3)
    assert pq.INodeMapDyn_ClearAllNodes(dyn) is None
    assert pq.INodeMap_GetNumNodes(testmap) == 0
    assert pq.INodeMapDyn_GetSupportedSchemaVersions(dyn) == ["1.0", "1.1"]


def test_zip_archives(pq, nodes, dyn, testmap, tmp_path):
    data = zipped(SMALL)
    archive = tmp_path / "small.zip"
    archive.write_bytes(data)
    pq.INodeMapDyn_LoadXMLFromZIPFile(dyn, str(archive))
    assert names(pq, testmap) == ["A"]
    pq.INodeMapDyn_ClearAllNodes(dyn)
    # Any bytes-like object; the size may not run past it.
    for blob in (data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        pq.INodeMapDyn_ClearAllNodes(dyn)
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, blob, len(data))
        assert names(pq, testmap) == ["A"]
    with pytest.raises(OverflowError) as e:
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, data, len(data) + 1)
    assert str(e.value) == "in method 'INodeMapDyn_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    with pytest.raises(pq.QuorvaneException):
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, data, len(data) - 10)   # cut short: the SDK finds it damaged
    with pytest.raises(pq.QuorvaneException):
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, None, 0)        # a null pointer: the SDK refuses it
    with pytest.raises(OverflowError):
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, None, 1)
    with pytest.raises(OverflowError) as e:
        pq.INodeMapDyn_LoadXMLFromZIPData(dyn, None, -1)
    assert str(e.value) == "in method 'INodeMapDyn_LoadXMLFromZIPData', argument 3 of type 'size_t'"
    for holder in (nodes.gcstring("x"), 5, "text"):
        with pytest.raises(TypeError) as e:
            pq.INodeMapDyn_LoadXMLFromZIPData(dyn, holder, 0)   # a holder's memory has no known length
        assert str(e.value) == "in method 'INodeMapDyn_LoadXMLFromZIPData', argument 2 of type 'void const *'"
    assert names(pq, testmap) == ["A"]


def test_preprocess_merge_and_extract(pq, nodes, dyn, tmp_path):
    src, extra, out = tmp_path / "src.xml", tmp_path / "extra.xml", tmp_path / "out.xml"
    src.write_text(TEST_XML)
    extra.write_text(EXTRA)
    pq.INodeMapDyn_PreprocessXMLFromFile(dyn, str(src), "", str(out))
    assert "<Integer Name=\"Plain\"" in out.read_text()
    out.unlink()
    pq.INodeMapDyn_PreprocessXMLFromFile(dyn, str(src), "", str(out), 4294967295)
    assert out.exists()
    with pytest.raises(pq.QuorvaneException):
        pq.INodeMapDyn_PreprocessXMLFromFile(dyn, str(src), str(extra), str(out))   # style sheets: not built
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_NOT_IMPLEMENTED
    archive = tmp_path / "src.zip"
    archive.write_bytes(zipped(TEST_XML))
    out.unlink()
    pq.INodeMapDyn_PreprocessXMLFromZIPFile(dyn, str(archive), "", str(out))
    assert "<Integer Name=\"Plain\"" in out.read_text()
    for f in ("INodeMapDyn_PreprocessXMLFromFile", "INodeMapDyn_PreprocessXMLFromZIPFile"):
        op = f.split("_", 1)[1]
        protos = [f"{GENAPI}INodeMapDyn::{op}({GCS},{GCS},{GCS},uint32_t const)", f"{GENAPI}INodeMapDyn::{op}({GCS},{GCS},{GCS})"]
        for args in ((str(src), "", str(out), -1), (str(src), "", str(out), 2**32), (b"src.xml", "", "o.xml"),
                     ("src.xml", "", b"o.xml"), ("src.xml", "")):
            with pytest.raises(NotImplementedError) as e:
                getattr(pq, f)(dyn, *args)
            assert str(e.value) == overload_text(f, *protos)
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            getattr(pq, f)(dyn, None, "", "o.xml")
    merged = tmp_path / "merged.xml"
    pq.INodeMapDyn_MergeXMLFiles(dyn, str(src), str(extra), str(merged))
    text = merged.read_text()
    assert "<Integer Name=\"B\"" in text and "<Integer Name=\"Plain\"" in text
    subtree = nodes.gcstring()
    assert pq.INodeMapDyn_ExtractIndependentSubtree(dyn, TEST_XML, "", "Plain", subtree) is None
    got = pq.gcstring_c_str(subtree)
    assert "Name=\"Plain\"" in got and "Name=\"Other\"" in got and "Name=\"Mode\"" not in got
    with pytest.raises(ValueError) as e:
        pq.INodeMapDyn_ExtractIndependentSubtree(dyn, TEST_XML, "", "Plain", None)
    assert str(e.value) == ("invalid null reference in method 'INodeMapDyn_ExtractIndependentSubtree', argument 5 of "
                            "type 'Quorvane::GenICam::gcstring &'")
    with pytest.raises(TypeError) as e:
        pq.INodeMapDyn_ExtractIndependentSubtree(dyn, TEST_XML, "", "Plain", "x")
    assert str(e.value) == ("in method 'INodeMapDyn_ExtractIndependentSubtree', argument 5 of type "
                            "'Quorvane::GenICam::gcstring &'")


def test_device_information(pq, nodes, hooks, nodemap):
    info = hooks.map_as(nodemap, "IDeviceInfo")
    assert (pq.IDeviceInfo_GetModelName(info), pq.IDeviceInfo_GetVendorName(info), pq.IDeviceInfo_GetToolTip(info),
            pq.IDeviceInfo_GetStandardNameSpace(info)) == ("QV-Sim 1280", "Quorvane", "Simulated area scan camera",
                                                           "None")
    assert pq.IDeviceInfo_GetProductGuid(info) == "6b4a3f3e-0c1d-4b8e-9a51-2f0d3c9e7a10"
    assert pq.IDeviceInfo_GetVersionGuid(info) == "1d2e3f40-5a6b-4c7d-8e9f-a0b1c2d3e4f5"
    version = nodes.Version_t()
    fields = lambda: (pq.Version_t_Major_get(version), pq.Version_t_Minor_get(version),  # noqa: E731
                      pq.Version_t_SubMinor_get(version))
    assert pq.IDeviceInfo_GetSchemaVersion(info, version) is None and fields() == (1, 1, 0)
    assert pq.IDeviceInfo_GetDeviceVersion(info, version) is None and fields() == (2, 0, 147)
    for f in ("IDeviceInfo_GetSchemaVersion", "IDeviceInfo_GetDeviceVersion"):
        with pytest.raises(ValueError) as e:
            getattr(pq, f)(info, None)
        assert str(e.value) == f"invalid null reference in method '{f}', argument 2 of type 'Quorvane::GenICam::Version_t &'"
        with pytest.raises(TypeError) as e:
            getattr(pq, f)(info, nodes.gcstring())
        assert str(e.value) == f"in method '{f}', argument 2 of type 'Quorvane::GenICam::Version_t &'"
    # The build number has no object the module could pass.
    with pytest.raises(ValueError) as e:
        pq.IDeviceInfo_GetGenApiVersion(info, version, None)
    assert str(e.value) == "invalid null reference in method 'IDeviceInfo_GetGenApiVersion', argument 3 of type 'uint16_t &'"
    with pytest.raises(TypeError) as e:
        pq.IDeviceInfo_GetGenApiVersion(info, version, 0)
    assert str(e.value) == "in method 'IDeviceInfo_GetGenApiVersion', argument 3 of type 'uint16_t &'"


# (function, signature lines, parameter lines of the last block)
DOCS = [
    ("INodeMap_GetNodes", ["INodeMap_GetNodes(self)"], ["self: Quorvane::GenApi::INodeMap const *"]),
    ("INodeMap_GetNode", ["INodeMap_GetNode(self, Name) -> INode"],
     ["self: Quorvane::GenApi::INodeMap const *", f"Name: {GCS}"]),
    ("INodeMap_GetDeviceName", ["INodeMap_GetDeviceName(self) -> gcstring"], ["self: Quorvane::GenApi::INodeMap *"]),
    ("INodeMap_Poll", ["INodeMap_Poll(self, ElapsedTime)"], ["self: Quorvane::GenApi::INodeMap *", "ElapsedTime: int64_t"]),
    ("INodeMap_GetNumNodes", ["INodeMap_GetNumNodes(self) -> uint64_t"], ["self: Quorvane::GenApi::INodeMap const *"]),
    ("INodeMap_Connect", ["Connect(pPort, PortName) -> bool", "INodeMap_Connect(self, pPort) -> bool"],
     ["self: Quorvane::GenApi::INodeMap const *", "pPort: IPort *"]),
    ("INodeMapDyn_PreprocessXMLFromFile",
     ["PreprocessXMLFromFile(XMLFileName, StyleSheetFileName, OutputFileName, XMLValidation)",
      "INodeMapDyn_PreprocessXMLFromFile(self, XMLFileName, StyleSheetFileName, OutputFileName)"],
     ["self: Quorvane::GenApi::INodeMapDyn *", f"XMLFileName: {GCS}", f"StyleSheetFileName: {GCS}",
      f"OutputFileName: {GCS}"]),
    ("INodeMapDyn_LoadXMLFromZIPData", ["INodeMapDyn_LoadXMLFromZIPData(self, zipData, zipSize)"],
     ["self: Quorvane::GenApi::INodeMapDyn *", "zipData: void const *", "zipSize: size_t"]),
    ("INodeMapDyn_ExtractIndependentSubtree",
     ["INodeMapDyn_ExtractIndependentSubtree(self, XMLData, InjectXMLData, SubTreeRootNodeName, ExtractedSubtree)"],
     ["self: Quorvane::GenApi::INodeMapDyn *", f"XMLData: {GCS}", f"InjectXMLData: {GCS}",
      f"SubTreeRootNodeName: {GCS}", "ExtractedSubtree: Quorvane::GenICam::gcstring &"]),
    ("INodeMapDyn_GetSupportedSchemaVersions", ["INodeMapDyn_GetSupportedSchemaVersions(self)"],
     ["self: Quorvane::GenApi::INodeMapDyn *"]),
    ("IDeviceInfo_GetGenApiVersion", ["IDeviceInfo_GetGenApiVersion(self, Version, Build)"],
     ["self: Quorvane::GenApi::IDeviceInfo *", "Version: Quorvane::GenICam::Version_t &", "Build: uint16_t &"]),
    ("IDeviceInfo_GetModelName", ["IDeviceInfo_GetModelName(self) -> gcstring"], ["self: Quorvane::GenApi::IDeviceInfo *"]),
]


@pytest.mark.parametrize("name,sigs,params", DOCS)
def test_docstrings(pq, name, sigs, params):
    check_doc(getattr(pq, name).__doc__, sigs, params)
    assert "\nXMLValidation: uint32_t const\n" in pq.INodeMapDyn_PreprocessXMLFromFile.__doc__
