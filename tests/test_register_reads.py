"""Register reads (Get of IRegister, RegisterNode and CRegisterPtr): the
length asked for is checked against the register's own length before the
buffer is made. A longer one fails with the SDK's out-of-range error, as the
SDK's Get does, never with an allocation of that size; shorter lengths read
the register's first bytes."""
import numpy as np
import pytest

LUT = "LUTValueAll"      # 256 bytes holding the identity table


@pytest.fixture
def lut(pq, tm, camera):
    node = pq.INodeMap_GetNode(pq._SWIG_CamPtr_GetNodeMap(camera), LUT)
    pointer = pq.new_CRegisterPtr(node)
    reads = {
        "IRegister_Get": (pq.IRegister_Get, pq._SWIG_CamPtr_LUTValueAll_get(camera)),
        "RegisterNode_Get": (pq.RegisterNode_Get, tm.node_as_RegisterNode(node)),
        "CRegisterPtr_Get": (pq.CRegisterPtr_Get, pointer),
    }
    yield reads
    pq.delete_CRegisterPtr(pointer)


def too_long(length):
    return (f"Quorvane: Node '{LUT}': length {length} is beyond the register length 256 [-2002]",
            f"Node '{LUT}': length {length} is beyond the register length 256",
            f"GenApi/Node, line 0, {LUT}: Quorvane: Node '{LUT}': length {length} is beyond the register length 256 "
            "[-2002]")


@pytest.mark.parametrize("read", ["IRegister_Get", "RegisterNode_Get", "CRegisterPtr_Get"])
def test_a_length_beyond_the_register_is_the_sdks_error(pq, lut, read):
    get, reg = lut[read]
    for length in (257, 2**31, 2**62, 2**63 - 1):
        for extra in ((), (True,), (True, True)):
            with pytest.raises(pq.QuorvaneException) as e:
                get(reg, length, *extra)
            E = pq.QuorvaneException
            assert (str(e.value), E.message, E.fullmessage) == too_long(length)
            assert E.errorcode == pq.GENICAM_ERR_OUT_OF_RANGE
    # Lengths within the register read its first bytes.
    assert list(get(reg, 256)) == list(range(256))
    part = get(reg, 5, False, True)
    assert part.dtype == np.uint8 and part.shape == (5,) and list(part) == [0, 1, 2, 3, 4]
    assert part.flags.writeable and part.flags.owndata and part.base is None
    assert get(reg, 0).shape == (0,)
    # A negative length is refused as before.
    with pytest.raises(ValueError, match="^negative dimensions are not allowed$"):
        get(reg, -1)
