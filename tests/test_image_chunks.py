"""Chunk data of camera images: every getter on the interface and the class,
the values against the camera's settings (CRC against zlib's own), the
inference chunks of the simulated inference engine, copies and SetChunks,
ownership of borrowed chunk data, argument errors and docstrings; and the
image status values of frames that arrive with a simulated fault."""
import gc
import zlib

import pytest

from helpers import check_docstring, doc_id, holder, image_status_hook, method_rows

GETTERS = [
    ("GetBlackLevel", float), ("GetFrameID", int), ("GetExposureTime", float), ("GetTimestamp", int),
    ("GetExposureEndLineStatusAll", int), ("GetWidth", int), ("GetImage", int), ("GetHeight", int),
    ("GetGain", float), ("GetSequencerSetActive", int), ("GetCRC", int), ("GetOffsetX", int), ("GetOffsetY", int),
    ("GetSerialDataLength", int), ("GetPartSelector", int), ("GetPixelDynamicRangeMin", int),
    ("GetPixelDynamicRangeMax", int), ("GetTimestampLatchValue", int), ("GetLineStatusAll", int),
    ("GetCounterValue", int), ("GetTimerValue", float), ("GetScanLineSelector", int), ("GetEncoderValue", int),
    ("GetLinePitch", int), ("GetTransferBlockID", int), ("GetTransferQueueCurrentBlockCount", int),
    ("GetStreamChannelID", int), ("GetScan3dCoordinateScale", float), ("GetScan3dCoordinateOffset", float),
    ("GetScan3dInvalidDataValue", float), ("GetScan3dAxisMin", float), ("GetScan3dAxisMax", float),
    ("GetScan3dTransformValue", float), ("GetScan3dCoordinateReferenceValue", float), ("GetInferenceFrameId", int),
    ("GetInferenceResult", int), ("GetInferenceConfidence", float),
]
@pytest.fixture
def plain(pq, dev, camera):
    pq._SWIG_CamPtr_BeginAcquisition(camera)
    yield camera
    gc.collect()
    pq._SWIG_CamPtr_EndAcquisition(camera)


def values(pq, prefix, cd):
    return {name: getattr(pq, prefix + name)(cd) for name, _ in GETTERS}


def test_chunk_values_follow_the_camera(pq, inf, chunky):
    for _ in range(3):
        p = pq._SWIG_CamPtr_GetNextImage(chunky, 5000)
        cd = pq._SWIG_ImgPtr_GetChunkData(p)
        assert not holder(cd).own()                                          # borrowed from the image
        v = values(pq, "ChunkData_", cd)
        assert values(pq, "IChunkData_", cd) == v
        assert all(type(v[name]) is kind for name, kind in GETTERS)
        frame = pq._SWIG_ImgPtr_GetFrameID(p)
        assert (v["GetWidth"], v["GetHeight"], v["GetOffsetX"], v["GetOffsetY"]) == (640, 480, 32, 16)
        assert (v["GetExposureTime"], v["GetGain"], v["GetBlackLevel"]) == (2500.0, 6.5, 1.25)
        assert v["GetFrameID"] == frame and v["GetTimestamp"] == pq._SWIG_ImgPtr_GetTimeStamp(p)
        assert v["GetCRC"] == zlib.crc32(pq._SWIG_ImgPtr_GetData(p).tobytes())
        assert pq._SWIG_ImgPtr_HasCRC(p) is True and pq._SWIG_ImgPtr_CheckCRC(p) is True
        # The simulated inference engine: the best box is box frame % 3.
        assert (v["GetInferenceFrameId"], v["GetInferenceResult"], v["GetInferenceConfidence"]) == (
            frame, frame % 3, 0.875)
        boxes = pq.ChunkData_GetInferenceBoundingBoxResult(cd)
        assert boxes.this.own() and type(boxes) is inf.InferenceBoundingBoxResult
        assert [getattr(pq, "InferenceBoundingBoxResult_" + g)(boxes) for g in ("GetVersion", "GetBoxCount",
                                                                                "GetBoxSize")] == [1, 3, 20]
        rect, circle, rotated = (pq.InferenceBoundingBoxResult_GetBoxAt(boxes, k) for k in range(3))
        box = lambda b, f: getattr(pq, "InferenceBoundingBox_" + f + "_get")(b)  # noqa: E731
        assert [(box(b, "boxType"), box(b, "classId"), box(b, "confidence")) for b in (rect, circle, rotated)] == [
            (k, k, 0.875 if k == frame % 3 else (k + 1) / 8) for k in range(3)]
        r = box(rect, "rect")
        assert [getattr(pq, f"InferenceBoxRect_{f}_get")(r) for f in (
            "topLeftXCoord", "topLeftYCoord", "bottomRightXCoord", "bottomRightYCoord")] == [160, 120, 480, 360]
        c = box(circle, "circle")
        assert [getattr(pq, f"InferenceBoxCircle_{f}_get")(c) for f in ("centerXCoord", "centerYCoord", "radius")] == [
            320, 240, 60]
        assert pq.InferenceBoxRotatedRect_rotationAngle_get(box(rotated, "rotatedRect")) == frame * 15 % 360
        pq._SWIG_ImgPtr_Release(p)


def test_without_chunk_mode_the_values_are_zero(pq, plain):
    p = pq._SWIG_CamPtr_GetNextImage(plain, 5000)
    cd = pq._SWIG_ImgPtr_GetChunkData(p)
    assert set(values(pq, "ChunkData_", cd).values()) == {0}
    assert pq.InferenceBoundingBoxResult_GetBoxCount(pq.IChunkData_GetInferenceBoundingBoxResult(cd)) == 0
    assert pq._SWIG_ImgPtr_HasCRC(p) is False


def test_copies_and_set_chunks(pq, tm, chunky):
    p = pq._SWIG_CamPtr_GetNextImage(chunky, 5000)
    cd = pq._SWIG_ImgPtr_GetChunkData(p)
    want = values(pq, "ChunkData_", cd)
    copy = pq.new_ChunkData(cd)
    assert type(copy).__name__ == "SwigPyObject" and copy.own()              # a constructor's bare holder
    pq._SWIG_ImgPtr_Release(p)
    del p, cd
    gc.collect()
    assert values(pq, "ChunkData_", copy) == want                           # the copy outlives the image
    empty = pq.new_ChunkData()
    assert set(values(pq, "IChunkData_", empty).values()) == {0}
    # SetChunks reads the node map's chunk features, which hold the last frame's values.
    pq._SWIG_CamPtr_EndAcquisition(chunky)
    nodemap = pq._SWIG_CamPtr_GetNodeMap(chunky)
    assert pq.ChunkData_SetChunks(empty, nodemap) is None
    got = values(pq, "ChunkData_", empty)
    assert (got["GetWidth"], got["GetHeight"], got["GetExposureTime"]) == (640, 480, 2500.0)
    assert got["GetFrameID"] == int(tm.get_feature(nodemap, "ChunkFrameID"))
    assert got["GetInferenceFrameId"] == got["GetFrameID"]
    boxes = pq.ChunkData_GetInferenceBoundingBoxResult(empty)
    assert pq.InferenceBoundingBoxResult_GetBoxCount(boxes) == 3
    assert pq.IChunkData_SetChunks(empty, nodemap) is None
    assert pq.delete_ChunkData(copy) is None and pq.delete_ChunkData(None) is None
    pq._SWIG_CamPtr_BeginAcquisition(chunky)                                # for the fixture's end


def test_delete_through_a_borrowed_holder_frees_nothing(pq, chunky):
    p = pq._SWIG_CamPtr_GetNextImage(chunky, 5000)
    cd = pq._SWIG_ImgPtr_GetChunkData(p)
    width = pq.ChunkData_GetWidth(cd)
    for delete in (pq.delete_ChunkData, pq.delete_IChunkData):
        assert delete(cd) is None
    assert pq.delete_IImage(pq._SWIG_ImgPtr___deref__(p)) is None            # the image too
    assert pq.ChunkData_GetWidth(pq._SWIG_ImgPtr_GetChunkData(p)) == width
    assert pq.ChunkData_GetWidth(cd) == width                                # still the image's chunk data


def test_chunk_argument_errors(pq, dev):
    cd = pq.new_ChunkData()
    for args in ((5,), (cd, cd), ("x",)):
        with pytest.raises(NotImplementedError) as err:
            pq.new_ChunkData(*args)
        assert str(err.value) == ("Wrong number or type of arguments for overloaded function 'new_ChunkData'.\n"
                                  "  Possible C/C++ prototypes are:\n    Quorvane::ChunkData::ChunkData()\n"
                                  "    Quorvane::ChunkData::ChunkData(Quorvane::ChunkData const &)\n")
    with pytest.raises(ValueError) as err:
        pq.new_ChunkData(None)
    assert str(err.value) == ("invalid null reference in method 'new_ChunkData', argument 1 of type "
                              "'Quorvane::ChunkData const &'")
    for cls in ("IChunkData", "ChunkData"):
        text = f"in method '{cls}_SetChunks', argument 2 of type 'Quorvane::GenApi::INodeMap &'"
        with pytest.raises(ValueError) as err:
            getattr(pq, cls + "_SetChunks")(cd, None)
        assert str(err.value) == "invalid null reference " + text
        with pytest.raises(TypeError) as err:
            getattr(pq, cls + "_SetChunks")(cd, cd)
        assert str(err.value) == text
        image = pq.Image_Create()
        with pytest.raises(TypeError) as err:
            getattr(pq, cls + "_GetGain")(image)
        assert str(err.value) == f"in method '{cls}_GetGain', argument 1 of type 'Quorvane::{cls} const *'"
        with pytest.raises(ValueError, match=f"^invalid null reference in method '{cls}_GetWidth'"):
            getattr(pq, cls + "_GetWidth")(None)
        assert getattr(pq, "delete_" + cls)(None) is None
    # An interface holder does not convert to the class.
    iface = pq.new_ChunkData()
    iface_holder = iface
    with pytest.raises(TypeError, match=r"^in method 'delete_IChunkData', argument 1 of type "
                                        r"'Quorvane::IChunkData \*'$"):
        pq.delete_IChunkData(5)
    assert pq.delete_IChunkData(iface_holder) is None                       # owned: destroyed through the base
    with pytest.raises(ValueError):
        pq.ChunkData_GetWidth(iface_holder)                                  # gone


DOCSTRINGS = [
    ("IChunkData_GetBlackLevel", "==", "\nIChunkData_GetBlackLevel(self) -> float64_t\n\nParameters\n----------\n"
     "self: Quorvane::IChunkData const *\n\n"),
    ("ChunkData_GetGain", "startswith",
     "\nChunkData_GetGain(self) -> float64_t\n\nParameters\n----------\nself: Quorvane::ChunkData const *\n\n"
     "virtual float64_t Quorvane::ChunkData::GetGain() const\n\n"),
    ("ChunkData_GetImage", "==",
     "\nChunkData_GetImage(self) -> int64_t\n\nParameters\n----------\nself: Quorvane::ChunkData const *\n\n"),
    ("IChunkData_SetChunks", "==",
     "\nIChunkData_SetChunks(self, pNodeMap)\n\nParameters\n----------\nself: Quorvane::IChunkData *\n"
     "pNodeMap: Quorvane::GenApi::INodeMap &\n\n"),
    ("new_ChunkData", "startswith", "\nChunkData()\nnew_ChunkData(src) -> ChunkData\n\nParameters\n----------\n"
     "src: Quorvane::ChunkData const &\n\n"),
    ("IChunkData_GetInferenceBoundingBoxResult", "startswith",
     "\nIChunkData_GetInferenceBoundingBoxResult(self) -> InferenceBoundingBoxResult\n"),
    ("delete_IChunkData", "==",
     "\ndelete_IChunkData(self)\n\nParameters\n----------\nself: Quorvane::IChunkData *\n\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_method_table_order(pq):
    rows = method_rows(pq)
    start = rows.index("delete_IChunkData")
    getters = [g for g, _ in GETTERS] + ["GetInferenceBoundingBoxResult"]
    assert len(getters) == 38
    assert rows[start:start + 41] == (["delete_IChunkData", "IChunkData_SetChunks"] +
                                      ["IChunkData_" + g for g in getters] + ["IChunkData_swigregister"])
    assert rows[start + 41] == "InferenceBoxRect_topLeftXCoord_set"
    i = rows.index("new_ChunkData")
    assert rows[i - 1] == "InferenceBoundingBoxResult_swigregister"
    assert rows[i:i + 42] == (["new_ChunkData", "delete_ChunkData", "ChunkData_SetChunks"] +
                              ["ChunkData_" + g for g in getters] + ["ChunkData_swigregister"])


# ---------------------------------------------------------------------------
# Image status values of frames with simulated faults

@pytest.mark.parametrize("status, incomplete", [
    ("IMAGE_MISSING_PACKETS", True), ("IMAGE_DATA_INCOMPLETE", True), ("IMAGE_MISSING_TRAILER", True),
    ("IMAGE_DATA_OVERFLOW", False), ("IMAGE_UNKNOWN_ERROR", False), ("IMAGE_NO_SYSTEM_RESOURCES", False),
])
def test_image_status_of_faulty_frames(pq, plain, status, incomplete):
    serial = int(pq._SWIG_CamPtr_GetUniqueID(plain).split("_")[1])
    code = getattr(pq, status)
    assert image_status_hook()(serial, code, 2) == 0
    seen = []
    for _ in range(30):                                  # frames queued before the hook are fine
        p = pq._SWIG_CamPtr_GetNextImage(plain, 5000)
        seen.append((pq._SWIG_ImgPtr_GetImageStatus(p), pq._SWIG_ImgPtr_IsIncomplete(p),
                     pq._SWIG_ImgPtr_GetValidPayloadSize(p), pq._SWIG_ImgPtr_GetImageSize(p)))
        pq._SWIG_ImgPtr_Release(p)
        if len([s for s in seen if s[0] == code]) == 2 and seen[-1][0] == pq.IMAGE_NO_ERROR:
            break
    faulty = [s for s in seen if s[0] == code]
    assert len(faulty) == 2 and seen[-1][0] == pq.IMAGE_NO_ERROR
    for st, inc, valid, size in faulty:
        assert inc is incomplete and valid == (size // 2 if incomplete else size)
    assert pq.Image_GetImageStatusDescription(code) != pq.Image_GetImageStatusDescription(pq.IMAGE_NO_ERROR)


def test_crc_failure_shows_in_check_crc(pq, chunky):
    serial = int(pq._SWIG_CamPtr_GetUniqueID(chunky).split("_")[1])
    assert image_status_hook()(serial, pq.IMAGE_CRC_CHECK_FAILED, 1) == 0
    for _ in range(30):
        p = pq._SWIG_CamPtr_GetNextImage(chunky, 5000)
        if pq._SWIG_ImgPtr_GetImageStatus(p) == pq.IMAGE_CRC_CHECK_FAILED:
            break
    else:
        pytest.fail("no frame with the fault arrived")
    assert pq._SWIG_ImgPtr_IsIncomplete(p) is False
    assert pq._SWIG_ImgPtr_HasCRC(p) is True and pq._SWIG_ImgPtr_CheckCRC(p) is False
    crc = pq.ChunkData_GetCRC(pq._SWIG_ImgPtr_GetChunkData(p))
    assert crc == zlib.crc32(pq._SWIG_ImgPtr_GetData(p).tobytes()) ^ 1


def test_image_status_hook_refusals():
    hook = image_status_hook()
    assert hook(1, 0, 1) == -1007                        # no such camera: QUORVANE_ERR_INVALID_ID
    assert hook(1, 13, 1) == -1009 and hook(1, -2, 1) == -1009
