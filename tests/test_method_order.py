"""Where the rows of the method table stand: the first row, the option records
that open the table, the classes whose rows are split around other families,
and the firmware functions that close it. The module dictionary keeps the
method table's order."""
import os

import pytest

from helpers import method_rows

ORDER_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "PyQuor", "method_order.def")

# The option records in table order: video options first, then image files.
OPTION_RECORDS = ["MJPGOption", "H264Option", "AVIOption", "PNGOption", "PPMOption", "PGMOption", "TIFFOption",
                  "JPEGOption", "JPG2Option", "BMPOption"]

FIRMWARE_TAIL = "GetErrorMessage"


@pytest.fixture(scope="module")
def rows(pq):
    return method_rows(pq)


def test_first_row_and_option_records(rows):
    assert rows[0] == "SWIG_PyInstanceMethod_New"
    # Each record's rows stand together and end with its registration; the
    # next record opens right after it.
    start = 1
    for record in OPTION_RECORDS:
        end = rows.index(record + "_swigregister")
        block = rows[start:end + 1]
        assert block, record
        assert all(record in name for name in block), (record, block)
        assert block[-3:] == ["new_" + record, "delete_" + record, record + "_swigregister"]
        start = end + 1
    # The device records follow the option records.
    assert rows[start].startswith("LibraryVersion_")


def test_table_ends_with_the_firmware_functions(rows):
    assert rows[-1] == FIRMWARE_TAIL
    assert not rows[-1].endswith("_swigregister")


# (last row before the run, first row after it, prefixes the run's rows may carry):
# the run may be empty today and fills as the families are built.
SPLIT_RUNS = [
    # The camera's typed enumeration classes: after CameraBase, before the camera.
    ("CameraBase_swigregister", "delete_Camera", ("IEnumerationT_",)),
    # The camera's feature members: between Camera_Init and its registration.
    ("Camera_Init", "Camera_swigregister", ("Camera_",)),
    # The camera pointer's feature members: between its Init and DeInit.
    ("_SWIG_CamPtr_Init", "_SWIG_CamPtr_DeInit", ("_SWIG_CamPtr_",)),
]


@pytest.mark.parametrize("before,after,prefixes", SPLIT_RUNS)
def test_split_runs_hold_only_their_family(rows, before, after, prefixes):
    i, j = rows.index(before), rows.index(after)
    assert i < j
    foreign = [name for name in rows[i + 1:j] if not name.startswith(prefixes)]
    assert foreign == []


# (earlier row, later row) fixed by declaration order.
DECLARED_BEFORE = [
    # The camera pointer forwards the camera's members, so it follows the camera.
    ("Camera_swigregister", "delete__SWIG_CamPtr"),
    ("_SWIG_CamPtr_swigregister", "new_CameraPtr"),
    # The system, the interfaces and the camera interface hold transport-layer
    # sets by value; those sets stand right before EventHandler.
    ("EventHandler_swigregister", "ISystem_swigregister"),
    ("EventHandler_swigregister", "IInterface_swigregister"),
    ("EventHandler_swigregister", "delete_ICameraBase"),
    # The image pointer forwards the image interface.
    ("IImage_swigregister", "_SWIG_ImgPtr_swigregister"),
]


@pytest.mark.parametrize("earlier,later", DECLARED_BEFORE)
def test_declared_before(rows, earlier, later):
    assert rows.index(earlier) < rows.index(later)


def test_order_file_lists_each_block_once():
    names = [line.rstrip("\n") for line in open(ORDER_FILE, encoding="utf-8")]
    blocks = [n for n in names if n.strip() and not n.startswith("#")]
    # A comment after a name would become part of the name.
    assert [n for n in blocks if "#" in n or n != n.strip()] == []
    assert len(blocks) == len(set(blocks))
    assert blocks[-1] == "QuorUpdate"
    assert blocks[:len(OPTION_RECORDS)] == OPTION_RECORDS
