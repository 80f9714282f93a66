"""The finished module's method table row by row: the rows whose absolute place
is fixed (the table counted from 0, row 0 being SWIG_PyInstanceMethod_New), the
camera's member blocks computed from the committed member table, and the rows
that have no docstring."""
import os
import sys

import pytest

from helpers import ROOT, method_rows

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402

DISOWN = ["disown_NodeCallback", "disown_CameraList", "disown_InterfaceList", "disown_DeviceArrivalEventHandler",
          "disown_DeviceRemovalEventHandler", "disown_InterfaceEventHandler", "disown_DeviceEventHandler",
          "disown_ImageEventHandler", "disown_LoggingEventHandler"]


def run(first, names):
    """Consecutive rows from `first` on."""
    return [(first + i, name) for i, name in enumerate(names)]


def fields(record, names):
    return [f"{record}_{f}_{op}" for f in names for op in ("set", "get")]


POINTER_CORE = ["new_{0}", "delete_{0}", "{0}___ref__", "{0}___call__", "{0}___deref__", "{0}_IsValid",
                "{0}___nonzero__", "{0}___eq__", "{0}___ne__"]

# The operations the enumeration, entry and command pointers forward, the
# first and the last of each run of 38.
FORWARDED = ("GetNode", "SetReference")

NODE_MAP_OPS = ["GetNodes", "GetNode", "InvalidateNodes", "Connect", "GetDeviceName", "Poll", "GetNumNodes"]
NODE_MAP_DYN_OPS = ["ClearAllNodes", "LoadXMLFromFile", "LoadXMLFromFileInject", "LoadXMLFromString",
                    "LoadXMLFromStringInject", "PreprocessXMLFromFile", "MergeXMLFiles", "ExtractIndependentSubtree",
                    "GetSupportedSchemaVersions", "LoadXMLFromZIPFile", "LoadXMLFromZIPData",
                    "PreprocessXMLFromZIPFile"]
DEVICE_INFO_OPS = ["GetModelName", "GetVendorName", "GetToolTip", "GetStandardNameSpace", "GetGenApiVersion",
                   "GetSchemaVersion", "GetDeviceVersion", "GetProductGuid", "GetVersionGuid"]


# The places below are counted as if the node pointers had 77, and the camera
# base and what follows it up to the camera pointer 210, fewer rows declared
# before them than this module has (the rows of the node classes, the transport
# layer, the device's smart pointers and event classes stand before them here).
NODE_POINTERS = 77
CAMERA = 210


def shifted(by, rows):
    return [(place + by, name) for place, name in rows]


def pointer(first, cls, own, own_at, forwarded_at=None, register_at=None):
    rows = run(first, [p.format(cls) for p in POINTER_CORE])
    rows += run(own_at, [f"{cls}_{op}" for op in own])
    if forwarded_at is not None:
        rows += [(forwarded_at, f"{cls}_{FORWARDED[0]}"), (forwarded_at + 37, f"{cls}_{FORWARDED[1]}")]
    if register_at is not None:
        rows.append((register_at, cls + "_swigregister"))
    return rows


def enum_rows(E, first):
    return run(first, [f"IEnumerationT_{E}_{op}"
                       for op in ("SetValue", "GetValue", "__call__", "GetEntry", "GetCurrentEntry", "swigregister")])


PLACES = (
    [(0, "SWIG_PyInstanceMethod_New")]
    # The device records.
    + run(83, fields("LibraryVersion", ["major", "minor", "type", "build"])
          + ["new_LibraryVersion", "delete_LibraryVersion", "LibraryVersion_swigregister"]
          + fields("ActionCommandResult", ["DeviceAddress", "Status"])
          + ["new_ActionCommandResult", "delete_ActionCommandResult", "ActionCommandResult_swigregister"]
          + fields("Version_t", ["Major", "Minor", "SubMinor"]) + ["new_Version_t", "Version_t_swigregister"])
    # The node pointers whose rows are given one by one.
    + shifted(NODE_POINTERS,
              pointer(965, "CEnumerationPtr", ["GetSymbolics", "GetEntries", "SetIntValue", "GetIntValue",
                                               "GetEntryByName", "GetEntry", "GetCurrentEntry"], 974, 981, 1019)
    + pointer(1020, "CEnumEntryPtr", ["GetValue", "GetSymbolic", "GetNumericValue", "IsSelfClearing"], 1029, 1033,
              1071)
    + pointer(1072, "CSelectorPtr", ["IsSelector", "GetSelectedFeatures", "GetSelectingFeatures", "GetAccessMode"],
              1081, register_at=1085)
    + pointer(1086, "CCommandPtr", ["Execute", "IsDone"], 1095, 1097, 1135)
    + run(1136, ["IsAvailable", "IsReadable", "IsWritable", "IsImplemented"])
    + pointer(1140, "CNodeMapPtr", NODE_MAP_OPS, 1149, register_at=1156)
    + pointer(1157, "CNodeMapDynPtr", NODE_MAP_DYN_OPS + NODE_MAP_OPS, 1166, register_at=1185)
    + pointer(1186, "CDeviceInfoPtr", DEVICE_INFO_OPS, 1195, register_at=1204))
    # The camera's typed enumeration blocks.
    + shifted(CAMERA, [(1733, "IEnumerationT_LUTSelectorEnums_SetValue")]
    + enum_rows("DeviceTypeEnums", 2309) + [(2344, "IEnumerationT_DeviceStreamChannelEndiannessEnums_swigregister")]
    + enum_rows("DeviceClockSelectorEnums", 2345) + enum_rows("RegionSelectorEnums", 2375)
    + enum_rows("PixelFormatInfoSelectorEnums", 2399) + enum_rows("AcquisitionStatusSelectorEnums", 2423)
    + enum_rows("TimerSelectorEnums", 2465) + enum_rows("EncoderSelectorEnums", 2489)
    + [(2536, "IEnumerationT_EncoderResetActivationEnums_swigregister")]
    + enum_rows("SoftwareSignalSelectorEnums", 2537) + enum_rows("TransferSelectorEnums", 2555)
    + enum_rows("Scan3dDistanceUnitEnums", 2597) + enum_rows("ChunkImageComponentEnums", 2639)
    + enum_rows("ChunkSourceIDEnums", 2675)
    + [(2716, "IEnumerationT_ChunkScan3dCoordinateSystemReferenceEnums_swigregister"),
       (2722, "IEnumerationT_ChunkScan3dCoordinateSelectorEnums_swigregister"),
       (2746, "IEnumerationT_GevPhysicalLinkConfigurationEnums_swigregister"),
       (2812, "IEnumerationT_CxpPoCxpStatusEnums_swigregister")]
    # The camera and the camera pointer around their member accessors.
    + [(2813, "delete_Camera"), (2814, "Camera_Init"), (2815, "Camera_LUTIndex_set"), (2816, "Camera_LUTIndex_get"),
       (2818, "Camera_LUTEnable_get"), (3045, "Camera_LinkErrorCount_set"), (3172, "Camera_Gamma_get"),
       (3272, "Camera_TransferControlMode_get"), (4156, "Camera_ChunkInferenceBoundingBoxResult_get"),
       (4157, "Camera_swigregister")]
    + run(4406, ["delete__SWIG_CamPtr", "new__SWIG_CamPtr", "_SWIG_CamPtr___deref__", "_SWIG_CamPtr_IsValid",
                 "_SWIG_CamPtr___nonzero__", "_SWIG_CamPtr___eq__", "_SWIG_CamPtr_get", "_SWIG_CamPtr_Init",
                 "_SWIG_CamPtr_LUTIndex_set", "_SWIG_CamPtr_LUTIndex_get"])
    + [(4871, "_SWIG_CamPtr_TransferControlMode_get"), (5755, "_SWIG_CamPtr_ChunkInferenceBoundingBoxResult_get"),
       (5756, "_SWIG_CamPtr_DeInit"), (5784, "_SWIG_CamPtr_swigregister"), (5787, "CameraPtr_swigregister")]
    # chunk data and the images between the camera and its pointer
    + [(4158, "delete_IChunkData"), (4405, "Image_swigregister")])
    # The firmware update functions close the table.
    + run(6060, ["UpdateFirmwareConsole", "UpdateFirmwareGUI", "UpdateFirmware", "QuorUpdate_SetMsgCallback",
                 "QuorUpdate_SetProgCallback", "GetErrorMessage"])
)


@pytest.fixture(scope="module")
def rows(pq):
    return method_rows(pq)


def test_rows_without_docstring(pq, rows):
    # Row 0, the registrations and the directors' disown_ functions, and no other.
    registrations = [r for r in rows if r.endswith("_swigregister")]
    assert sorted(r for r in rows if r.startswith("disown_")) == sorted(DISOWN)
    assert {r for r in rows if getattr(pq, r).__doc__ is None} == {"SWIG_PyInstanceMethod_New", *registrations,
                                                                   *DISOWN}


def test_rows_at_their_places(rows):
    assert len({place for place, _ in PLACES}) == len(PLACES)
    wrong = [(place, name, rows[place] if place < len(rows) else None) for place, name in PLACES
             if place >= len(rows) or rows[place] != name]
    assert wrong == []


def test_forwarded_operations_line_up_on_the_three_pointers(rows):
    # Operation i of the 38 stands at the same offset in each run.
    runs = {cls: rows[NODE_POINTERS + first:NODE_POINTERS + first + 38] for cls, first in
            (("CEnumerationPtr", 981), ("CEnumEntryPtr", 1033), ("CCommandPtr", 1097))}
    ops = {cls: [name[len(cls) + 1:] for name in names] for cls, names in runs.items()}
    assert all(name.startswith(cls + "_") for cls, names in runs.items() for name in names)
    assert ops["CEnumerationPtr"] == ops["CEnumEntryPtr"] == ops["CCommandPtr"]


def test_member_accessors_at_two_plus_twice_their_order(rows):
    members = tabledata.load_members()
    assert len(members) == 671
    want_camera = [f"Camera_{m.name}_{op}" for m in members for op in ("set", "get")]
    want_pointer = [f"_SWIG_CamPtr_{m.name}_{op}" for m in members for op in ("set", "get")]
    assert rows[CAMERA + 2815:CAMERA + 4157] == want_camera
    assert rows[CAMERA + 4414:CAMERA + 5756] == want_pointer


def test_typed_enumeration_registrations_every_sixth_row(rows):
    first, last = CAMERA + 2722, CAMERA + 2812
    assert all(rows[i].endswith("_swigregister") and rows[i].startswith("IEnumerationT_")
               for i in range(first, last + 1, 6))
    assert [r for r in rows[first - 5:last + 1] if r.endswith("_swigregister")] == rows[first:last + 1:6]
