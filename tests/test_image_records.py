"""The option records of the image file writers and of the video writer:
defaults, the field kinds and their errors, the reserved words that cross only
as a whole, and their length safety."""
import ctypes
import math
import struct

import pytest

from helpers import check_docstring, doc_id, method_rows

# record: (declared type, reserved words, fields in order: (name, kind, value after new_),
#          offset of the reserved words)
RECORDS = {
    "MJPGOption": ("Quorvane::Video::MJPGOption", 256, (("frameRate", "float", 15.0), ("quality", "uint", 75)), 8),
    "H264Option": ("Quorvane::Video::H264Option", 256,
                   (("frameRate", "float", 15.0), ("width", "uint", 0), ("height", "uint", 0),
                    ("bitrate", "uint", 1000000)), 16),
    "AVIOption": ("Quorvane::Video::AVIOption", 256, (("frameRate", "float", 15.0),), 4),
    "PNGOption": ("Quorvane::PNGOption", 16, (("interlaced", "bool", False), ("compressionLevel", "uint", 6)), 8),
    "PPMOption": ("Quorvane::PPMOption", 16, (("binaryFile", "bool", True),), 4),
    "PGMOption": ("Quorvane::PGMOption", 16, (("binaryFile", "bool", True),), 4),
    "TIFFOption": ("Quorvane::TIFFOption", 16, (("compression", "compression", 7),), 4),
    "JPEGOption": ("Quorvane::JPEGOption", 16, (("progressive", "bool", False), ("quality", "uint", 75)), 8),
    "JPG2Option": ("Quorvane::JPG2Option", 16, (("quality", "uint", 16),), 4),
    "BMPOption": ("Quorvane::BMPOption", 16, (("indexedColor_8bit", "bool", False),), 4),
}
FIELDS = [(cls, name, kind) for cls, (_, _, fields, _) in RECORDS.items() for name, kind, _ in fields]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# kind: (declared type, values stored as given, stored differently (given, read back), refused (value, error))
KINDS = {
    "bool": ("bool", [True, False], [], [(1, TypeError), (0, TypeError), (None, TypeError), ("x", TypeError)]),
    "uint": ("unsigned int", [0, 1, 2**32 - 1], [],
             [(-1, OverflowError), (2**32, OverflowError), (75.0, TypeError), ("1", TypeError), (None, TypeError)]),
    "compression": ("Quorvane::TIFFOption::CompressionMethod", [0, 99, 1, -2**31, 2**31 - 1], [],
                    [(2**31, OverflowError), (-2**31 - 1, OverflowError), (7.0, TypeError), (None, TypeError)]),
    "float": ("float", [30.5, -0.0, math.inf, -math.inf], [(30, 30.0), (0.1, f32(0.1)), (3.4e38, f32(3.4e38))],
              [(1e39, OverflowError), (-1e39, OverflowError), ("1", TypeError), (None, TypeError)]),
}


class Words:
    """The reserved words behind a holder, seen through its address (the
    module offers no way to read them one by one)."""

    def __init__(self, h, n):
        self.w = (ctypes.c_uint * n).from_address(int(h))

    def __getitem__(self, i):
        return list(self.w)[i]

    def fill(self, start):
        for i in range(len(self.w)):
            self.w[i] = start + i


@pytest.fixture
def make(pq):
    made = []

    def make(cls):
        r = getattr(pq, "new_" + cls)()
        made.append((cls, r))
        return r
    yield make
    for cls, r in made:
        getattr(pq, "delete_" + cls)(r)


def reserved(pq, cls, r):
    return getattr(pq, cls + "_reserved_get")(r)


def words(pq, cls, r):
    return Words(reserved(pq, cls, r), RECORDS[cls][1])


@pytest.mark.parametrize("cls", RECORDS)
def test_new_records(pq, make, cls):
    native, n, fields, offset = RECORDS[cls]
    r = make(cls)
    assert type(r).__name__ == "SwigPyObject" and r.own()      # a bare owning holder, flag 3
    for name, kind, value in fields:
        got = getattr(pq, f"{cls}_{name}_get")(r)
        assert got == value and type(got) is type(value)
    h = reserved(pq, cls, r)
    assert type(h).__name__ == "SwigPyObject" and not h.own()   # borrowed
    assert int(h) - int(r) == offset                            # the record's own words, after its fields
    assert int(reserved(pq, cls, r)) == int(h)
    assert words(pq, cls, r)[:] == [0] * n
    with pytest.raises(TypeError):
        getattr(pq, "new_" + cls)(0)                            # exactly 0 arguments
    assert getattr(pq, "delete_" + cls)(None) is None
    assert getattr(pq, cls + "_swigregister").__doc__ is None


@pytest.mark.parametrize("cls,name,kind", FIELDS)
def test_field_kinds(pq, make, cls, name, kind):
    decl, same, changed, refused = KINDS[kind]
    r = make(cls)
    setter, getter = getattr(pq, f"{cls}_{name}_set"), getattr(pq, f"{cls}_{name}_get")
    for given, back in [(v, v) for v in same] + changed:
        assert setter(r, given) is None
        got = getattr(pq, f"{cls}_{name}_get")(r)
        assert got == back and type(got) is type(back)
    before = getter(r)
    for value, error in refused:
        with pytest.raises(error) as e:
            setter(r, value)
        assert str(e.value) == f"in method '{cls}_{name}_set', argument 2 of type '{decl}'"
    assert getter(r) == before                                   # a refused value changes nothing
    assert setter(None, same[0]) is None                         # a setter given no record writes nothing
    with pytest.raises(ValueError, match=rf"^invalid null reference in method '{cls}_{name}_get', argument 1"):
        getter(None)


def test_float_fields_keep_nan(pq, make):
    r = make("AVIOption")
    pq.AVIOption_frameRate_set(r, math.nan)
    assert math.isnan(pq.AVIOption_frameRate_get(r))


@pytest.mark.parametrize("cls", RECORDS)
def test_records_convert_only_to_themselves(pq, make, cls):
    native = RECORDS[cls][0]
    other = make("BMPOption" if cls != "BMPOption" else "PNGOption")
    name = RECORDS[cls][2][0][0]
    for f in (f"{cls}_{name}_get", f"{cls}_{name}_set", f"{cls}_reserved_get", f"{cls}_reserved_set",
              f"delete_{cls}"):
        args = (other, None)[:2 if f.endswith("_set") else 1]
        with pytest.raises(TypeError) as e:
            getattr(pq, f)(*args)
        assert str(e.value) == f"in method '{f}', argument 1 of type '{native} *'"
    assert other.own()                                           # a refused delete_ leaves the holder owning


def test_deleted_record_is_not_reached_again(pq):
    r = pq.new_JPEGOption()
    pq.delete_JPEGOption(r)
    assert not r.own()
    assert pq.delete_JPEGOption(r) is None                       # deleted once only
    with pytest.raises(ValueError, match=r"^invalid null reference in method 'JPEGOption_quality_get'"):
        pq.JPEGOption_quality_get(r)


# ---------------------------------------------------------------------------
# Reserved words

@pytest.mark.parametrize("src,dst", [("TIFFOption", "PNGOption"), ("MJPGOption", "H264Option"),
                                     ("H264Option", "AVIOption"), ("AVIOption", "BMPOption"),
                                     ("JPG2Option", "JPG2Option")])
def test_reserved_words_copy_as_a_whole(pq, make, src, dst):
    s, d = make(src), make(dst)
    ws, wd = words(pq, src, s), words(pq, dst, d)
    ws.fill(1000)
    n = RECORDS[dst][1]
    assert getattr(pq, dst + "_reserved_set")(d, reserved(pq, src, s)) is None
    assert wd[:] == list(range(1000, 1000 + n))                  # all words, in order
    ws.fill(5)
    assert wd[:] == list(range(1000, 1000 + n))                  # a copy: the source goes its own way


@pytest.mark.parametrize("src,dst", [("PNGOption", "MJPGOption"), ("TIFFOption", "H264Option"),
                                     ("BMPOption", "AVIOption")])
def test_short_blocks_are_not_read_past_their_end(pq, make, src, dst):
    s, d = make(src), make(dst)
    words(pq, src, s).fill(1)
    wd = words(pq, dst, d)
    wd.fill(7)
    with pytest.raises(TypeError) as e:
        getattr(pq, dst + "_reserved_set")(d, reserved(pq, src, s))
    assert str(e.value) == f"in method '{dst}_reserved_set', argument 2 of type 'unsigned int [256]'"
    assert wd[:] == list(range(7, 7 + 256))                      # unchanged


def test_holders_of_freed_records_are_refused(pq, make):
    gone = pq.new_MJPGOption()
    h = pq.MJPGOption_reserved_get(gone)
    pq.delete_MJPGOption(gone)
    for cls in ("AVIOption", "PNGOption"):
        with pytest.raises(TypeError, match=rf"^in method '{cls}_reserved_set', argument 2 of type 'unsigned int \["):
            getattr(pq, cls + "_reserved_set")(make(cls), h)


@pytest.mark.parametrize("cls", RECORDS)
def test_reserved_setter_errors(pq, make, cls):
    r = make(cls)
    n = RECORDS[cls][1]
    w = words(pq, cls, r)
    w.fill(3)
    setter = getattr(pq, cls + "_reserved_set")
    with pytest.raises(ValueError) as e:
        setter(r, None)
    assert str(e.value) == f"invalid null reference in variable 'reserved' of type 'unsigned int [{n}]'"
    camera_ptr = pq.new_CameraPtr()
    for bad in ([0] * n, 0, "x", b"\0" * (4 * n), camera_ptr, r):
        with pytest.raises(TypeError) as e:
            setter(r, bad)
        assert str(e.value) == f"in method '{cls}_reserved_set', argument 2 of type 'unsigned int [{n}]'"
    pq.delete_CameraPtr(camera_ptr)
    assert w[:] == list(range(3, 3 + n))                         # unchanged by every refusal
    with pytest.raises(ValueError, match=rf"^invalid null reference in method '{cls}_reserved_set', argument 1"):
        setter(None, reserved(pq, cls, r))
    with pytest.raises(ValueError, match=rf"^invalid null reference in method '{cls}_reserved_get', argument 1"):
        getattr(pq, cls + "_reserved_get")(None)
    with pytest.raises(TypeError):
        setter(r)


def test_reserved_words_hold_an_action_command_count(pq, make):
    # The only holders of `unsigned int *` the module makes: the system's
    # action command writes the number of answers into the first word.
    r = make("PNGOption")
    w = words(pq, "PNGOption", r)
    w.fill(1)
    system = pq.System_GetInstance()
    pq._SWIG_SysPtr_SendActionCommand(system, 0x1234, 1, 1, 0, reserved(pq, "PNGOption", r), pq.new_ActionCommandResult())
    assert w[:] == [0] + list(range(2, 17))                      # no camera answered; the other words untouched
    pq.delete_SystemPtr(system)


# ---------------------------------------------------------------------------
# Method table and docstrings

def test_records_open_the_method_table(pq):
    expected = []
    for cls, (_, _, fields, _) in RECORDS.items():
        for name in [f[0] for f in fields] + ["reserved"]:
            expected += [f"{cls}_{name}_set", f"{cls}_{name}_get"]
        expected += [f"new_{cls}", f"delete_{cls}", f"{cls}_swigregister"]
    functions = method_rows(pq)
    assert functions[0] == "SWIG_PyInstanceMethod_New"
    assert functions[1:1 + len(expected)] == expected


PARAMS = "\n\nParameters\n----------\n"
DOCSTRINGS = [
    ("PNGOption_interlaced_set", "==",
     "\nPNGOption_interlaced_set(self, interlaced)" + PARAMS + "self: Quorvane::PNGOption *\ninterlaced: bool\n\n"),
    ("PNGOption_interlaced_get", "==",
     "\nPNGOption_interlaced_get(self) -> bool" + PARAMS + "self: Quorvane::PNGOption *\n\n"),
    ("TIFFOption_compression_set", "endswith", "compression: enum Quorvane::TIFFOption::CompressionMethod\n\n"),
    ("MJPGOption_frameRate_set", "==",
     "\nMJPGOption_frameRate_set(self, frameRate)" + PARAMS + "self: Quorvane::Video::MJPGOption *\n"
     "frameRate: float\n\n"),
    ("MJPGOption_frameRate_get", "startswith", "\nMJPGOption_frameRate_get(self) -> float\n"),
    ("PNGOption_reserved_set", "endswith", "reserved: unsigned int [16]\n\n"),
    ("AVIOption_reserved_set", "endswith", "reserved: unsigned int [256]\n\n"),
    ("new_PNGOption", "==", "\nnew_PNGOption() -> PNGOption\n\nQuorvane::PNGOption::PNGOption()\n"),
    ("new_MJPGOption", "==", "\nnew_MJPGOption() -> MJPGOption\n\nQuorvane::Video::MJPGOption::MJPGOption()\n"),
    ("delete_PNGOption", "==", "\ndelete_PNGOption(self)" + PARAMS + "self: Quorvane::PNGOption *\n\n"),
]


@pytest.mark.parametrize("case", DOCSTRINGS, ids=doc_id)
def test_docstrings(pq, case):
    check_docstring(pq, *case)
