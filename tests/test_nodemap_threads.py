"""What Python sees of node maps between threads: a node of a map reloaded on
another thread refuses use with GENICAM_ERR_ACCESS (and nothing worse), a
node callback whose wait for another map would close a cycle is refused with
GENICAM_ERR_ACCESS, and zip archives whose entry names are long load."""
import io
import struct
import threading
import time
import zipfile
import zlib

import pytest

from helpers import director_class

X = ('<RegisterDescription><Integer Name="A"><Value>7</Value></Integer>'
     '<Integer Name="B"><Value>8</Value></Integer></RegisterDescription>')


@pytest.fixture
def new_map(pq, classes):
    """new_map() -> a NodeMap proxy with X loaded."""
    def make():
        nm = classes.NodeMap()
        pq.NodeMap_LoadXMLFromString(nm, X)
        return nm
    return make


def code_of(pq, e):
    """The SDK error code a QuorvaneException's message ends with (the
    class's errorcode is shared by all threads)."""
    text = str(e)
    return int(text[text.rindex("[") + 1:-1])


def test_nodes_of_a_map_reloaded_on_another_thread_refuse_use(pq, new_map):
    nm = new_map()
    stale = pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "A"))
    stop = time.monotonic() + 1.0
    reloads = [0]

    def reload():
        while time.monotonic() < stop:
            pq.NodeMap_LoadXMLFromString(nm, X)
            reloads[0] += 1
    t = threading.Thread(target=reload)
    t.start()
    outcomes = {}
    while time.monotonic() < stop:
        p = pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "A"))
        try:
            outcome = pq.CIntegerPtr_GetValue(p)
        except pq.QuorvaneException as e:
            outcome = code_of(pq, e)
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
    t.join(30)
    assert not t.is_alive() and reloads[0] > 10
    assert set(outcomes) <= {7, pq.GENICAM_ERR_ACCESS} and outcomes.get(7)
    with pytest.raises(pq.QuorvaneException) as e:
        pq.CIntegerPtr_GetValue(stale)                          # from the first load
    assert code_of(pq, e.value) == pq.GENICAM_ERR_ACCESS
    assert str(e.value) == ("Quorvane: Feature not present (the node's node map was reloaded or deleted) "
                            f"[{pq.GENICAM_ERR_ACCESS}]")
    assert pq.CIntegerPtr_GetValue(pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "A"))) == 7


def test_a_callback_whose_read_of_another_map_would_deadlock_is_refused(pq, new_map):
    """Two threads write a node each of two maps; each callback reads the
    other map's node once both are inside their maps' locks. The read that
    would close the cycle raises GENICAM_ERR_ACCESS; the other completes."""
    NodeCallback = director_class(pq, "NodeCallback", ["CallbackFunction"])
    a, b = new_map(), new_map()
    barrier = threading.Barrier(2)
    seen = []

    class ReadsOther(NodeCallback):
        def __init__(self, other):
            super().__init__()
            self.other = other

        def CallbackFunction(self, node):
            barrier.wait(10)
            try:
                seen.append(pq.CIntegerPtr_GetValue(pq.new_CIntegerPtr(self.other)))
            except pq.QuorvaneException as e:
                seen.append((code_of(pq, e), "would deadlock" in str(e)))

    cbs = [ReadsOther(pq.NodeMap_GetNode(b, "B")), ReadsOther(pq.NodeMap_GetNode(a, "B"))]
    pq.RegisterNodeCallback(pq.NodeMap_GetNode(a, "A"), cbs[0])
    pq.RegisterNodeCallback(pq.NodeMap_GetNode(b, "A"), cbs[1])
    t = threading.Thread(target=pq.CIntegerPtr_SetValue, args=(pq.new_CIntegerPtr(pq.NodeMap_GetNode(b, "A")), 1))
    t.start()
    pq.CIntegerPtr_SetValue(pq.new_CIntegerPtr(pq.NodeMap_GetNode(a, "A")), 1)
    t.join(30)
    assert not t.is_alive()
    assert sorted(seen, key=str) == sorted([8, (pq.GENICAM_ERR_ACCESS, True)], key=str)
    for cb in cbs:
        pq.DeregisterNodeCallback(cb)


def stored_zip(name, data):
    """A zip archive of one stored file, written by hand: the name's length
    goes into the format's 16 bits as they take it (zipfile refuses longer)."""
    name = name.encode()
    crc = zlib.crc32(data)
    n = len(name) & 0xFFFF

    def header(central):
        out = struct.pack("<I", 0x02014B50 if central else 0x04034B50)
        if central:
            out += struct.pack("<H", 20)
        out += struct.pack("<HHHHHIIIHH", 20, 0, 0, 0, 0, crc, len(data), len(data), n, 0)
        if central:
            out += struct.pack("<HHHII", 0, 0, 0, 0, 0)
        return out + name
    local = header(False) + data
    central = header(True)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


@pytest.mark.parametrize("length", [511, 512, 513, 65535])
def test_zip_entry_names_of_any_length_load(pq, classes, length):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("d" * (length - 4) + ".xml", X)
    data = buf.getvalue()
    for zipped in (data, stored_zip("d" * (length - 4) + ".xml", X.encode())):
        nm = classes.NodeMap()
        assert pq.NodeMap_LoadXMLFromZIPData(nm, zipped, len(zipped)) is None
        assert pq.CIntegerPtr_GetValue(pq.new_CIntegerPtr(pq.NodeMap_GetNode(nm, "B"))) == 8
    other = stored_zip("d" * (length - 4) + ".txt", X.encode())
    with pytest.raises(pq.QuorvaneException) as e:
        pq.NodeMap_LoadXMLFromZIPData(classes.NodeMap(), other, len(other))
    assert code_of(pq, e.value) == pq.GENICAM_ERR_RUN_TIME


def test_a_zip_entry_name_longer_than_the_format_holds_is_refused(pq, classes):
    zipped = stored_zip("d" * 69996 + ".xml", X.encode())     # 70,000 bytes: 4,464 in 16 bits
    nm = classes.NodeMap()
    with pytest.raises(pq.QuorvaneException) as e:
        pq.NodeMap_LoadXMLFromZIPData(nm, zipped, len(zipped))
    assert code_of(pq, e.value) == pq.GENICAM_ERR_RUN_TIME
    assert pq.NodeMap_GetNumNodes(nm) == 0
