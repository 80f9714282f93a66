"""Inference results: the box records (fields, their kinds and bounds, shapes
borrowed from a box and copied into one), the result class made empty, as a
copy or from bytes (a null buffer with a length and a negative length refused
before the SDK), its boxes as separate owned copies, and docstrings."""
import gc

import pytest

from helpers import check_docstring, doc_id, lets_go_of_the_lock, method_rows

RECORDS = {
    "InferenceBoxRect": ["topLeftXCoord", "topLeftYCoord", "bottomRightXCoord", "bottomRightYCoord"],
    "InferenceBoxCircle": ["centerXCoord", "centerYCoord", "radius"],
    "InferenceBoxRotatedRect": ["topLeftXCoord", "topLeftYCoord", "bottomRightXCoord", "bottomRightYCoord",
                                "rotationAngle"],
}
SHAPES = {"rect": "InferenceBoxRect", "circle": "InferenceBoxCircle", "rotatedRect": "InferenceBoxRotatedRect"}
RESULT_PROTOS = ("    Quorvane::InferenceBoundingBoxResult::InferenceBoundingBoxResult()\n"
                 "    Quorvane::InferenceBoundingBoxResult::InferenceBoundingBoxResult(uint8_t const *,int64_t const)\n"
                 "    Quorvane::InferenceBoundingBoxResult::InferenceBoundingBoxResult("
                 "Quorvane::InferenceBoundingBoxResult const &)\n")


def get(pq, cls, field, obj):
    return getattr(pq, f"{cls}_{field}_get")(obj)


def put(pq, cls, field, obj, value):
    return getattr(pq, f"{cls}_{field}_set")(obj, value)


@pytest.mark.parametrize("cls", list(RECORDS))
def test_shape_records(pq, inf, cls):
    r = getattr(inf, cls)()
    assert [get(pq, cls, f, r) for f in RECORDS[cls]] == [0] * len(RECORDS[cls])
    for k, f in enumerate(RECORDS[cls]):
        for value in (-32768, 32767, k):
            assert put(pq, cls, f, r, value) is None and get(pq, cls, f, r) == value
        decl = "short" if f == "rotationAngle" else "int16_t"
        text = f"in method '{cls}_{f}_set', argument 2 of type '{decl}'"
        for bad, error in ((32768, OverflowError), (-32769, OverflowError), (40000, OverflowError),
                           (1.5, TypeError), ("1", TypeError), (None, TypeError)):
            with pytest.raises(error) as err:
                put(pq, cls, f, r, bad)
            assert str(err.value) == text
        assert get(pq, cls, f, r) == k                                     # a failed set changes nothing
        assert put(pq, cls, f, None, 5) is None                             # None self: nothing written
        with pytest.raises(ValueError, match=rf"^invalid null reference in method '{cls}_{f}_get', argument 1 "
                                             rf"of type 'Quorvane::{cls} \*'$"):
            get(pq, cls, f, None)
        with pytest.raises(TypeError) as err:
            get(pq, cls, f, inf.InferenceBoundingBox())
        assert str(err.value) == f"in method '{cls}_{f}_get', argument 1 of type 'Quorvane::{cls} *'"


def test_bounding_box_fields(pq, inf):
    B = "InferenceBoundingBox"
    box = inf.InferenceBoundingBox()
    assert [get(pq, B, f, box) for f in ("boxType", "classId", "confidence")] == [0, 0, 0.0]
    for name, cls in SHAPES.items():
        assert [get(pq, cls, f, get(pq, B, name, box)) for f in RECORDS[cls]] == [0] * len(RECORDS[cls])
    put(pq, B, "boxType", box, 7)
    assert get(pq, B, "boxType", box) == 7                                  # not checked against the enumerators
    put(pq, B, "boxType", box, -2**31)
    assert get(pq, B, "boxType", box) == -2**31
    for bad, error in ((2**31, OverflowError), ("x", TypeError)):
        with pytest.raises(error) as err:
            put(pq, B, "boxType", box, bad)
        assert str(err.value) == "in method 'InferenceBoundingBox_boxType_set', argument 2 of type " \
                                 "'Quorvane::InferenceBoxType'"
    for value, stored in ((0.1, 0.10000000149011612), (0.75, 0.75), (3, 3.0), (float("inf"), float("inf"))):
        put(pq, B, "confidence", box, value)
        assert get(pq, B, "confidence", box) == stored
    with pytest.raises(OverflowError, match=r"^in method 'InferenceBoundingBox_confidence_set', argument 2 of "
                                            r"type 'float32_t'$"):
        put(pq, B, "confidence", box, 1e39)
    put(pq, B, "classId", box, -7)
    assert get(pq, B, "classId", box) == -7


# The plain fields are read and written with the interpreter lock held: a
# thread waiting for the lock never gets it in the middle of a run of field
# calls. (The test module's function that gives the lock up shows that such a
# thread does get it.)
PLAIN_FIELDS = dict(RECORDS, InferenceBoundingBox=["boxType", "classId", "confidence"])


def test_the_probe_sees_a_call_that_gives_up_the_lock(tm):
    assert lets_go_of_the_lock([(tm.lock_released,)]) is True
    assert lets_go_of_the_lock([(tm.hold_lock_released,)], rounds=2) is False


@pytest.mark.parametrize("cls", list(PLAIN_FIELDS))
def test_plain_fields_keep_the_interpreter_lock(pq, inf, cls):
    r = getattr(inf, cls)()
    calls = [(getattr(pq, f"{cls}_{f}_set"), r, k + 1) for k, f in enumerate(PLAIN_FIELDS[cls])]
    calls += [(getattr(pq, f"{cls}_{f}_get"), r) for f in PLAIN_FIELDS[cls]]
    assert lets_go_of_the_lock(calls) is False
    assert [get(pq, cls, f, r) for f in PLAIN_FIELDS[cls]] == list(range(1, len(PLAIN_FIELDS[cls]) + 1))


def test_shapes_are_borrowed_from_the_box_and_copied_into_it(pq, inf):
    B = "InferenceBoundingBox"
    box = inf.InferenceBoundingBox()
    inner = get(pq, B, "rect", box)
    assert type(inner) is inf.InferenceBoxRect and not inner.this.own()
    put(pq, "InferenceBoxRect", "topLeftXCoord", inner, 12)                 # writes into the box
    assert get(pq, "InferenceBoxRect", "topLeftXCoord", get(pq, B, "rect", box)) == 12
    mine = inf.InferenceBoxRect()
    put(pq, "InferenceBoxRect", "bottomRightYCoord", mine, 99)
    assert put(pq, B, "rect", box, mine) is None
    put(pq, "InferenceBoxRect", "bottomRightYCoord", mine, 1)               # the box keeps its copy
    rect = get(pq, B, "rect", box)
    assert [get(pq, "InferenceBoxRect", f, rect) for f in RECORDS["InferenceBoxRect"]] == [0, 0, 0, 99]
    circle = inf.InferenceBoxCircle()
    put(pq, "InferenceBoxCircle", "radius", circle, 5)
    put(pq, B, "circle", box, circle)
    assert get(pq, "InferenceBoxCircle", "radius", get(pq, B, "circle", box)) == 5
    for name, cls in SHAPES.items():
        text = f"in method 'InferenceBoundingBox_{name}_set', argument 2 of type 'Quorvane::{cls} *'"
        with pytest.raises(ValueError) as err:                              # nothing to copy from
            put(pq, B, name, box, None)
        assert str(err.value) == "invalid null reference " + text
        other = inf.InferenceBoxCircle() if cls != "InferenceBoxCircle" else inf.InferenceBoxRect()
        with pytest.raises(TypeError) as err:
            put(pq, B, name, box, other)
        assert str(err.value) == text
    assert get(pq, "InferenceBoxCircle", "radius", get(pq, B, "circle", box)) == 5


def test_deleting_a_borrowed_shape_frees_nothing(pq, inf):
    box = inf.InferenceBoundingBox()
    put(pq, "InferenceBoundingBox", "classId", box, 3)
    inner = get(pq, "InferenceBoundingBox", "rotatedRect", box)
    assert pq.delete_InferenceBoxRotatedRect(inner) is None
    assert pq.delete_InferenceBoxRotatedRect(None) is None
    assert get(pq, "InferenceBoundingBox", "classId", box) == 3
    put(pq, "InferenceBoxRotatedRect", "rotationAngle", get(pq, "InferenceBoundingBox", "rotatedRect", box), 45)
    assert get(pq, "InferenceBoxRotatedRect", "rotationAngle",
               get(pq, "InferenceBoundingBox", "rotatedRect", box)) == 45


def box_of(pq, b):
    B = "InferenceBoundingBox"
    out = [get(pq, B, f, b) for f in ("boxType", "classId", "confidence")]
    for name, cls in SHAPES.items():
        out.append([get(pq, cls, f, get(pq, B, name, b)) for f in RECORDS[cls]])
    return out


def test_result_from_bytes(pq, tm, inf):
    data = tm.inference_bytes()
    assert "'uint8_t *'" in repr(data) or "'unsigned char *'" in repr(data)
    result = pq.new_InferenceBoundingBoxResult(data, 44)
    assert type(result).__name__ == "SwigPyObject" and result.own()        # a constructor's bare holder
    R = "InferenceBoundingBoxResult_"
    assert [getattr(pq, R + g)(result) for g in ("GetVersion", "GetBoxCount", "GetBoxSize")] == [1, 2, 20]
    first, second = (pq.InferenceBoundingBoxResult_GetBoxAt(result, k) for k in (0, 1))
    assert type(first) is inf.InferenceBoundingBox and first.this.own()
    assert box_of(pq, first) == [0, 4, 0.5, [1, 2, 30, 40], [0, 0, 0], [0, 0, 0, 0, 0]]
    assert box_of(pq, second) == [1, -3, 0.25, [0, 0, 0, 0], [100, -100, 9], [0, 0, 0, 0, 0]]
    again = pq.InferenceBoundingBoxResult_GetBoxAt(result, 0)               # a separate copy
    put(pq, "InferenceBoundingBox", "classId", again, 11)
    assert get(pq, "InferenceBoundingBox", "classId", first) == 4
    copy = pq.new_InferenceBoundingBoxResult(result)
    assert pq.delete_InferenceBoundingBoxResult(result) is None
    gc.collect()
    assert box_of(pq, first)[1] == 4                                        # boxes outlive the result
    assert pq.InferenceBoundingBoxResult_GetBoxCount(copy) == 2
    with pytest.raises(pq.QuorvaneException):
        pq.InferenceBoundingBoxResult_GetBoxAt(copy, 2)                     # past the last box: the SDK's answer
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_INVALID_INDEX
    with pytest.raises(pq.QuorvaneException):
        pq.new_InferenceBoundingBoxResult(data, 43)                         # one byte short: the SDK's refusal
    assert pq.QuorvaneException.errorcode == pq.QUORVANE_ERR_PARSING_CHUNK_DATA


@pytest.mark.parametrize("data, length, message", [
    (None, 44, "The inference data buffer is null."),
    (None, 2**63 - 1, "The inference data buffer is null."),
    ("bytes", -1, "The length of the inference data is negative."),
    (None, -2**63, "The length of the inference data is negative."),
])
def test_result_refuses_bad_buffers_before_the_sdk(pq, tm, data, length, message):
    buffer = tm.inference_bytes() if data == "bytes" else None
    with pytest.raises(pq.QuorvaneException) as err:
        pq.new_InferenceBoundingBoxResult(buffer, length)
    assert (pq.QuorvaneException.errorcode, pq.QuorvaneException.message) == (pq.QUORVANE_ERR_INVALID_PARAMETER,
                                                                              message)
    assert str(err.value).startswith("Quorvane: " + message)


def test_empty_results(pq, inf):
    for result in (pq.new_InferenceBoundingBoxResult(), pq.new_InferenceBoundingBoxResult(None, 0)):
        assert pq.InferenceBoundingBoxResult_GetBoxCount(result) == 0
        assert pq.InferenceBoundingBoxResult_GetVersion(result) == 1


def test_result_argument_errors(pq, tm, inf):
    result = pq.new_InferenceBoundingBoxResult()
    for args in ((b"\x01\x14\x00\x00", 4), (bytearray(4), 4), (result, result, result), (1.5,), ("x", 1)):
        with pytest.raises(NotImplementedError) as err:
            pq.new_InferenceBoundingBoxResult(*args)
        assert str(err.value) == ("Wrong number or type of arguments for overloaded function "
                                  "'new_InferenceBoundingBoxResult'.\n  Possible C/C++ prototypes are:\n" +
                                  RESULT_PROTOS)
    import numpy as np
    with pytest.raises(NotImplementedError):
        pq.new_InferenceBoundingBoxResult(np.zeros(4, np.uint8), 4)
    with pytest.raises(ValueError) as err:
        pq.new_InferenceBoundingBoxResult(None)
    assert str(err.value) == ("invalid null reference in method 'new_InferenceBoundingBoxResult', argument 1 of "
                              "type 'Quorvane::InferenceBoundingBoxResult const &'")
    for bad, error in ((-1, OverflowError), (65536, OverflowError), ("0", TypeError)):
        with pytest.raises(error) as err:
            pq.InferenceBoundingBoxResult_GetBoxAt(result, bad)
        assert str(err.value) == "in method 'InferenceBoundingBoxResult_GetBoxAt', argument 2 of type 'uint16_t'"
    with pytest.raises(TypeError, match=r"^in method 'InferenceBoundingBoxResult_GetVersion', argument 1 of type "
                                        r"'Quorvane::InferenceBoundingBoxResult const \*'$"):
        pq.InferenceBoundingBoxResult_GetVersion(inf.InferenceBoundingBox())
    assert pq.delete_InferenceBoundingBoxResult(None) is None


DOCSTRINGS = [
    ("new_InferenceBoxRect", "==", "new_InferenceBoxRect() -> InferenceBoxRect"),
    ("delete_InferenceBoxRect", "==",
     "\ndelete_InferenceBoxRect(self)\n\nParameters\n----------\nself: Quorvane::InferenceBoxRect *\n\n"),
    ("InferenceBoxRect_topLeftXCoord_set", "==",
     "\nInferenceBoxRect_topLeftXCoord_set(self, topLeftXCoord)\n\nParameters\n----------\n"
     "self: Quorvane::InferenceBoxRect *\ntopLeftXCoord: int16_t\n\n"),
    ("InferenceBoxRect_topLeftXCoord_get", "==",
     "\nInferenceBoxRect_topLeftXCoord_get(self) -> int16_t\n\nParameters\n----------\n"
     "self: Quorvane::InferenceBoxRect *\n\n"),
    ("InferenceBoxRotatedRect_rotationAngle_get", "startswith",
     "\nInferenceBoxRotatedRect_rotationAngle_get(self) -> short\n"),
    ("InferenceBoundingBox_boxType_set", "in", "boxType: enum Quorvane::InferenceBoxType\n"),
    ("InferenceBoundingBox_boxType_get", "startswith",
     "\nInferenceBoundingBox_boxType_get(self) -> Quorvane::InferenceBoxType\n"),
    ("InferenceBoundingBox_rect_get", "startswith", "\nInferenceBoundingBox_rect_get(self) -> "
     "InferenceBoxRect\n"),
    ("new_InferenceBoundingBoxResult", "==",
     "\nInferenceBoundingBoxResult()\nInferenceBoundingBoxResult(data, lengthInBytes)\n\nParameters\n"
     "----------\ndata: uint8_t const *\nlengthInBytes: int64_t const\n\n"
     "new_InferenceBoundingBoxResult(other) -> InferenceBoundingBoxResult\n\nParameters\n----------\n"
     "other: Quorvane::InferenceBoundingBoxResult const &\n\n"),
    ("InferenceBoundingBoxResult_GetBoxAt", "==",
     "\nInferenceBoundingBoxResult_GetBoxAt(self, index) -> InferenceBoundingBox\n\nParameters\n----------\n"
     "self: Quorvane::InferenceBoundingBoxResult const *\nindex: uint16_t const\n\n"),
    ("InferenceBoundingBoxResult_GetVersion", "startswith",
     "\nInferenceBoundingBoxResult_GetVersion(self) -> int8_t\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)


def test_rows_in_order_and_box_types(pq):
    rows = method_rows(pq)
    i = rows.index("IChunkData_swigregister") + 1
    want = []
    for cls, fields in list(RECORDS.items()) + [("InferenceBoundingBox", ["boxType", "classId", "confidence"] +
                                                 list(SHAPES))]:
        for f in fields:
            want += [f"{cls}_{f}_set", f"{cls}_{f}_get"]
        want += ["new_" + cls, "delete_" + cls, cls + "_swigregister"]
    want += ["delete_InferenceBoundingBoxResult", "new_InferenceBoundingBoxResult", "InferenceBoundingBoxResult_GetVersion",
             "InferenceBoundingBoxResult_GetBoxCount", "InferenceBoundingBoxResult_GetBoxSize",
             "InferenceBoundingBoxResult_GetBoxAt", "InferenceBoundingBoxResult_swigregister", "new_ChunkData"]
    assert rows[i:i + len(want)] == want
    assert (pq.INFERENCE_BOX_TYPE_RECTANGLE, pq.INFERENCE_BOX_TYPE_CIRCLE,
            pq.INFERENCE_BOX_TYPE_ROTATED_RECTANGLE) == (0, 1, 2)
