"""The value interfaces on the simulated camera's node map: integer and float
nodes (values, limits, increments, valid values, representation, unit),
enumerations by value, entry and symbol, booleans, commands, strings,
categories, and registers as NumPy buffers. Every write is undone."""
import contextlib
import os

import numpy as np
import pytest

from helpers import GENAPI, ROOT, check_doc, errorcode, described_tree, overload_text, signatures, walk

I64 = 2**63


@contextlib.contextmanager
def restored(pq, get, set_, obj):
    before = get(obj)
    try:
        yield before
    finally:
        set_(obj, before)


# interface, feature: (value, min, max, inc, inc mode, representation, unit)
NUMBERS = {
    ("IInteger", "Width"): (1280, 16, 1280, 4, 1, 3, "px"),
    ("IInteger", "AcquisitionFrameCount"): (1, 1, 65535, 1, 1, 3, ""),
    ("IInteger", "ActionGroupKey"): (0, 0, 0xFFFFFFFF, 1, 1, 4, ""),
    ("IInteger", "BinningHorizontal"): (1, 1, 4, 1, 2, 3, ""),
    ("IFloat", "ExposureTime"): (10000.0, 10.0, 30000000.0, None, 0, 3, "us"),
    ("IFloat", "Gain"): (0.0, 0.0, 47.99, None, 0, 3, "dB"),
}


@pytest.mark.parametrize("iface,name", sorted(NUMBERS))
def test_numbers_read(pq, typed, iface, name):
    n = typed(name, iface)
    f = lambda op, *a: getattr(pq, f"{iface}_{op}")(n, *a)  # noqa: E731
    value, lo, hi, inc, mode, rep, unit = NUMBERS[iface, name]
    number = int if iface == "IInteger" else float
    got = (f("GetValue"), f("GetValue", True), f("GetValue", False, True), f("__call__"), f("__ref__"))
    assert got == (value,) * 5 and all(type(x) is number for x in got)
    assert (f("GetMin"), f("GetMax"), f("GetIncMode"), f("GetRepresentation"), f("GetUnit")) == (lo, hi, mode, rep, unit)
    if inc is None:
        assert f("HasInc") is False
        assert errorcode(pq, f, "GetInc") == pq.GENICAM_ERR_ACCESS
    else:
        assert f("GetInc") == inc
    if iface == "IFloat":
        assert (f("GetDisplayNotation"), f("GetDisplayPrecision")) == (pq.fnFixed, {"ExposureTime": 1, "Gain": 2}[name])


def test_integer_writes(pq, typed):
    width = typed("Width")
    with restored(pq, pq.IInteger_GetValue, pq.IInteger_SetValue, width):
        assert pq.IInteger_SetValue(width, 640) is None
        assert pq.IInteger_GetValue(width) == 640
        pq.IInteger_SetValue(width, 320, False)
        assert pq.IInteger_GetValue(width) == 320
        for bad in (641, 8, I64 - 1):                      # off the increment, under the minimum, over the maximum
            assert errorcode(pq, pq.IInteger_SetValue, width, bad) == pq.GENICAM_ERR_OUT_OF_RANGE
        assert pq.IInteger_GetValue(width) == 320
    protos = [GENAPI + "IInteger::SetValue(int64_t,bool)", GENAPI + "IInteger::SetValue(int64_t)"]
    for args in ((5, 1), (2.0,), (I64,), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.IInteger_SetValue(width, *args)
        assert str(e.value) == overload_text("IInteger_SetValue", *protos)
    with pytest.raises(NotImplementedError) as e:
        pq.IInteger_GetValue(width, True, True, True)
    assert str(e.value) == overload_text("IInteger_GetValue", *[GENAPI + "IInteger::GetValue" + p
                                                                for p in ("(bool,bool)", "(bool)", "()")])
    for op in ("ImposeMin", "ImposeMax"):
        for bad, exc in ((I64, OverflowError), (2.0, TypeError)):
            with pytest.raises(exc) as e:
                getattr(pq, "IInteger_" + op)(width, bad)
            assert str(e.value) == f"in method 'IInteger_{op}', argument 2 of type 'int64_t'"


def test_float_writes(pq, typed):
    exposure = typed("ExposureTime")
    with restored(pq, pq.IFloat_GetValue, pq.IFloat_SetValue, exposure):
        pq.IFloat_SetValue(exposure, 20000)                 # an int as a double
        assert pq.IFloat_GetValue(exposure) == 20000.0
        pq.IFloat_SetValue(exposure, 12.5, False)
        assert pq.IFloat_GetValue(exposure) == 12.5
        assert errorcode(pq, pq.IFloat_SetValue, exposure, True) == pq.GENICAM_ERR_OUT_OF_RANGE   # 1.0 < 10
    with pytest.raises(NotImplementedError) as e:
        pq.IFloat_SetValue(exposure, 10**400)
    assert str(e.value) == overload_text("IFloat_SetValue", GENAPI + "IFloat::SetValue(double,bool)",
                                         GENAPI + "IFloat::SetValue(double)")
    for op in ("ImposeMin", "ImposeMax"):
        with pytest.raises(TypeError) as e:
            getattr(pq, "IFloat_" + op)(exposure, 10**400)
        assert str(e.value) == f"in method 'IFloat_{op}', argument 2 of type 'double'"
    with pytest.raises(NotImplementedError):
        pq.IFloat_SetValue(typed("Width"), 1.0)               # an integer is no float
    with pytest.raises(TypeError) as e:
        pq.IFloat_GetDisplayNotation(typed("Width"))
    assert str(e.value) == "in method 'IFloat_GetDisplayNotation', argument 1 of type 'Quorvane::GenApi::IFloat const *'"


def test_limits_imposed_and_valid_values(pq, nodes, hooks, typed, testmap):
    binning = typed("BinningHorizontal", "IInteger")
    values = pq.IInteger_GetListOfValidValues(binning)
    assert type(values) is nodes.int64_autovector_t and values.this.own() == 1
    assert list(values) == [1, 2, 4] and list(pq.IInteger_GetListOfValidValues(binning, False)) == [1, 2, 4]
    assert pq.IInteger_GetListOfValidValues(binning) is not values
    assert list(pq.IInteger_GetListOfValidValues(typed("Width"))) == []    # a fixed increment lists nothing
    assert errorcode(pq, pq.IInteger_SetValue, binning, 3) == pq.GENICAM_ERR_OUT_OF_RANGE
    rate = hooks.node_as(pq.INodeMap_GetNode(testmap, "Rate"), "IFloat")
    bounded, every = pq.IFloat_GetListOfValidValues(rate), pq.IFloat_GetListOfValidValues(rate, False)
    assert type(bounded) is nodes.double_autovector_t
    assert (list(bounded), list(every)) == ([1.0, 2.0, 4.0], [1.0, 2.0, 4.0, 8.0])
    pq.IFloat_ImposeMax(rate, 2.5)
    assert pq.IFloat_GetMax(rate) == 2.5 and list(pq.IFloat_GetListOfValidValues(rate)) == [1.0, 2.0]
    assert list(bounded) == [1.0, 2.0, 4.0]                    # an earlier result stays as it was
    other = hooks.node_as(pq.INodeMap_GetNode(testmap, "Other"), "IInteger")
    pq.IInteger_ImposeMin(other, 2)
    pq.IInteger_ImposeMax(other, 5)
    assert (pq.IInteger_GetMin(other), pq.IInteger_GetMax(other)) == (2, 5)
    with pytest.raises(NotImplementedError) as e:
        pq.IInteger_GetListOfValidValues(binning, 1)
    assert str(e.value) == overload_text("IInteger_GetListOfValidValues", GENAPI + "IInteger::GetListOfValidValues(bool)",
                                         GENAPI + "IInteger::GetListOfValidValues()")


def test_enumerations(pq, nodes, typed):
    pixel = typed("PixelFormat")
    mono8, mono16 = 0x01080001, 0x01100007
    entries = pq.IEnumeration_GetEntries(pixel)
    assert len(entries) == 18 and all(type(e) is nodes.INode and e.this.own() == 0 for e in entries)
    assert pq.INode_GetName(entries[0]) == "EnumEntry_PixelFormat_Mono8"
    assert (pq.IEnumeration_GetIntValue(pixel), pq.IEnumeration_GetIntValue(pixel, True),
            pq.IEnumeration_GetIntValue(pixel, False, True), pq.IEnumeration___ref__(pixel)) == (mono8, mono8, mono8, "Mono8")
    entry = pq.IEnumeration_GetEntryByName(pixel, "Mono16")
    assert type(entry) is nodes.IEnumEntry and entry.this.own() == 0
    assert (pq.IEnumEntry_GetValue(entry), pq.IEnumEntry_GetSymbolic(entry), pq.IEnumEntry_GetNumericValue(entry),
            pq.IEnumEntry_IsSelfClearing(entry)) == (mono16, "Mono16", float(mono16), False)
    assert int(pq.IEnumeration_GetEntryByName(pixel, b"Mono16").this) == int(entry.this)
    assert int(pq.IEnumeration_GetEntry(pixel, mono16).this) == int(entry.this)
    assert pq.IEnumeration_GetEntryByName(pixel, "Mono99") is None and pq.IEnumeration_GetEntry(pixel, 12345) is None
    assert pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(pixel)) == "Mono8"
    with restored(pq, pq.IEnumeration_GetIntValue, pq.IEnumeration_SetIntValue, pixel):
        assert pq.IEnumeration_SetIntValue(pixel, mono16) is None
        assert pq.IEnumeration___ref__(pixel) == "Mono16"
        assert pq.IEnumEntry_GetSymbolic(pq.IEnumeration_GetCurrentEntry(pixel, True)) == "Mono16"
        pq.IEnumeration_SetIntValue(pixel, mono8, False)
        assert pq.IEnumeration___ref__(pixel) == "Mono8"
        assert errorcode(pq, pq.IEnumeration_SetIntValue, pixel, 12345) == pq.GENICAM_ERR_OUT_OF_RANGE
    for args in ((I64,), (2, 0)):
        with pytest.raises(NotImplementedError) as e:
            pq.IEnumeration_SetIntValue(pixel, *args)
        assert str(e.value) == overload_text("IEnumeration_SetIntValue", GENAPI + "IEnumeration::SetIntValue(int64_t,bool)",
                                             GENAPI + "IEnumeration::SetIntValue(int64_t)")
    for bad, exc in ((I64, OverflowError), ("1", TypeError)):
        with pytest.raises(exc) as e:
            pq.IEnumeration_GetEntry(pixel, bad)
        assert str(e.value) == "in method 'IEnumeration_GetEntry', argument 2 of type 'int64_t'"
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.IEnumeration_GetEntryByName(pixel, 5)
    with pytest.raises(ValueError) as e:
        pq.IEnumeration_GetSymbolics(pixel, None)
    assert str(e.value) == ("invalid null reference in method 'IEnumeration_GetSymbolics', argument 2 of type "
                            "'Quorvane::GenApi::StringList_t &'")
    with pytest.raises(TypeError) as e:
        pq.IEnumeration_GetSymbolics(pixel, [])
    assert str(e.value) == "in method 'IEnumeration_GetSymbolics', argument 2 of type 'Quorvane::GenApi::StringList_t &'"
    with pytest.raises(TypeError):
        pq.IEnumeration_GetSymbolics(pixel)
    with pytest.raises(TypeError) as e:
        pq.IEnumEntry_GetSymbolic(entries[0])
    assert str(e.value) == "in method 'IEnumEntry_GetSymbolic', argument 1 of type 'Quorvane::GenApi::IEnumEntry const *'"


def test_booleans_commands_and_strings(pq, typed):
    flag = typed("ReverseX")
    with restored(pq, pq.IBoolean_GetValue, pq.IBoolean_SetValue, flag):
        assert (pq.IBoolean_GetValue(flag), pq.IBoolean___call__(flag)) == (False, False)
        assert pq.IBoolean_SetValue(flag, True) is None
        assert (pq.IBoolean_GetValue(flag, True), pq.IBoolean_GetValue(flag, False, True), pq.IBoolean___call__(flag)) == (
            True, True, True)
        pq.IBoolean_SetValue(flag, False, False)
        assert pq.IBoolean_GetValue(flag) is False
    with pytest.raises(NotImplementedError) as e:
        pq.IBoolean_SetValue(flag, 1)
    assert str(e.value) == overload_text("IBoolean_SetValue", GENAPI + "IBoolean::SetValue(bool,bool)",
                                         GENAPI + "IBoolean::SetValue(bool)")
    with pytest.raises(NotImplementedError) as e:
        pq.IBoolean_GetValue(flag, 0)
    assert str(e.value) == overload_text("IBoolean_GetValue", *[GENAPI + "IBoolean::GetValue" + p + " const"
                                                                for p in ("(bool,bool)", "(bool)", "()")])
    command = typed("TriggerSoftware")
    assert (pq.ICommand_Execute(command), pq.ICommand_Execute(command, False), pq.ICommand___call__(command)) == (None,) * 3
    assert (pq.ICommand_IsDone(command), pq.ICommand_IsDone(command, False)) == (True, True)
    with pytest.raises(NotImplementedError) as e:
        pq.ICommand_Execute(command, 0)
    assert str(e.value) == overload_text("ICommand_Execute", GENAPI + "ICommand::Execute(bool)",
                                         GENAPI + "ICommand::Execute()")
    text = typed("DeviceUserID")
    with restored(pq, pq.IString_GetValue, pq.IString_SetValue, text):
        assert pq.IString_SetValue(text, "abc") is None
        assert (pq.IString_GetValue(text), pq.IString___call__(text), pq.IString___ref__(text)) == ("abc",) * 3
        pq.IString_SetValue(text, "h\xe9", False)
        assert pq.IString_GetValue(text, True, True) == "h\xe9"
        assert errorcode(pq, pq.IString_SetValue, text, "x" * 17) == pq.GENICAM_ERR_OUT_OF_RANGE
    assert pq.IString_GetMaxLength(text) == 16
    model = typed("DeviceModelName")
    assert pq.IString_GetValue(model) == "QV-1300M"               # the camera's model
    assert errorcode(pq, pq.IString_SetValue, model, "x") == pq.GENICAM_ERR_ACCESS


def test_categories(pq, nodes, hooks, typed, testmap):
    features = pq.ICategory_GetFeatures(typed("Root"))
    assert [pq.INode_GetName(f) for f in features] == [
        "DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl", "CounterAndTimerControl",
        "UserSetControl", "ChunkDataControl", "EventControl", "ActionControl", "TransportLayerControl", "LUTControl",
        "ColorTransformationControl", "AutoAlgorithmControl", "DigitalIOControl", "EncoderControl", "LogicBlockControl",
        "SoftwareSignalControl", "SequencerControl", "FileAccessControl", "TransferControl", "SourceControl",
        "Scan3dControl", "SerialPortControl", "DefectCorrectionControl", "ImageCompressionControl", "TestControl"]
    assert all(type(f) is nodes.IValue and f.this.own() == 0 for f in features)   # borrowed
    with pytest.raises(TypeError):
        pq.IInteger_GetMin(features[0])                       # a feature is no integer
    empty = hooks.node_as(pq.INodeMap_GetNode(testmap, "Empty"), "ICategory")
    assert pq.ICategory_GetFeatures(empty) == []


def test_categories_walked_recursively(pq, hooks, typed):
    tree = walk(pq, hooks, typed("Root"))
    assert tree[:3] == [(0, "DeviceControl"), (1, "DeviceType"), (1, "DeviceScanType")]
    assert (1, "Width") in tree and (2, "EventExposureEndTimestamp") in tree
    assert tree == described_tree(os.path.join(ROOT, "sdk/share/descriptions/Camera.xml"))


def test_registers(pq, typed):
    reg = typed("DeviceUserData")
    assert (pq.IRegister_GetLength(reg), pq.IRegister_GetAddress(reg)) == (16, 0x1010)
    data = np.arange(16, dtype=np.uint8)
    try:
        assert pq.IRegister_Set(reg, data) is None
        got = pq.IRegister_Get(reg, 16)
        assert got.dtype == np.uint8 and got.shape == (16,) and got.flags.owndata
        assert got.tolist() == list(range(16))
        pq.IRegister_Set(reg, list(range(100, 116)), False)  # any sequence
        assert pq.IRegister_Get(reg, 16, True).tolist() == list(range(100, 116))
        wide = np.arange(32, dtype=np.uint8)
        pq.IRegister_Set(reg, wide[::2])                        # a strided view goes as a contiguous copy
        assert pq.IRegister_Get(reg, 16, False, True).tolist() == list(range(0, 32, 2))
        assert pq.IRegister_Get(reg, 4).tolist() == [0, 2, 4, 6]   # a shorter read
        assert pq.IRegister_Get(reg, 0).shape == (0,)
        assert pq.IRegister_Get(reg, True).tolist() == [0]
        assert errorcode(pq, pq.IRegister_Get, reg, 17) == pq.GENICAM_ERR_OUT_OF_RANGE
        assert errorcode(pq, pq.IRegister_Set, reg, []) == pq.GENICAM_ERR_OUT_OF_RANGE
        with pytest.raises(ValueError):
            pq.IRegister_Get(reg, -1)                           # NumPy refuses the array
        with pytest.raises(TypeError) as e:
            pq.IRegister_Set(reg, np.zeros((4, 4), np.uint8))
        assert str(e.value) == "Array must have 1 dimensions.  Given array has 2 dimensions"
        set_protos = [GENAPI + "IRegister::Set(uint8_t const *,int64_t,bool)", GENAPI + "IRegister::Set(uint8_t const *,int64_t)"]
        for args in ((5,), (data, 1), (None,)):
            with pytest.raises(NotImplementedError) as e:
                pq.IRegister_Set(reg, *args)
            assert str(e.value) == overload_text("IRegister_Set", *set_protos)
        get_protos = [GENAPI + "IRegister::Get(uint8_t *,int64_t" + p for p in (",bool,bool)", ",bool)", ")")]
        for args in ((4.0,), (4, 1), ("4",)):
            with pytest.raises(NotImplementedError) as e:
                pq.IRegister_Get(reg, *args)
            assert str(e.value) == overload_text("IRegister_Get", *get_protos)
    finally:
        pq.IRegister_Set(reg, np.zeros(16, np.uint8))
    with pytest.raises(TypeError) as e:
        pq.IRegister_GetLength(typed("Width"))
    assert str(e.value) == "in method 'IRegister_GetLength', argument 1 of type 'Quorvane::GenApi::IRegister *'"
    # A string register is a register too.
    assert pq.IRegister_GetLength(typed("DeviceUserID", "IRegister")) == 16


def test_read_buffers_start_zeroed(tm):
    """The array a read is given is zero-filled: bytes the SDK leaves alone
    never show old memory."""
    for _ in range(50):
        np.full(4096, 0xAB, np.uint8)                          # freed memory full of 0xAB
        dirty = [np.full(n, 0xCD, np.uint8) for n in (16, 64, 4096)]
        del dirty
        for n in (16, 64, 4096):
            assert not tm.u8_untouched(n).any()


def test_register_docstrings(pq):
    assert pq.IRegister_Set.__doc__ == (
        "\nSet(pBuffer, Verify=True)\n\nParameters\n----------\npBuffer: uint8_t const *\nVerify: bool\n\n"
        "IRegister_Set(self, pBuffer)\n\nParameters\n----------\nself: Quorvane::GenApi::IRegister *\n"
        "pBuffer: uint8_t const *\n\n\n\n"
        "Set the register's contents with the contents (as 8-bit unsigned ints) of the given array.\n\n"
        "Parameters:\n-----------\n\npBuffer:  The NumPy array containing the data to set\n\n"
        "Verify:  Enables AccessMode and Range verification (default = true)\n")
    assert signatures(pq.IRegister_Get.__doc__) == ["Get(pBuffer, Verify=False, IgnoreCache=False)",
                                                    "Get(pBuffer, Verify=False)", "IRegister_Get(self, pBuffer)"]
    assert pq.IRegister_Get.__doc__.endswith(
        "\n\n\n\nGets a NumPy array representing the contents of the register, as 8-bit unsigned ints.\n\n"
        "Parameters:\n-----------\n\npBuffer:  The number of bytes to retrieve\n\n"
        "Verify:  Enables Range verification (default = false). The AccessMode\nis always checked\n\n"
        "IgnoreCache:  If true the value is read ignoring any caches (default =\nfalse)\n")


DOCS = [
    ("IInteger_SetValue", ["SetValue(Value, Verify=True)", "IInteger_SetValue(self, Value)"],
     ["self: Quorvane::GenApi::IInteger *", "Value: int64_t"]),
    ("IFloat_GetValue", ["GetValue(Verify=False, IgnoreCache=False) -> double", "GetValue(Verify=False) -> double",
                         "IFloat_GetValue(self) -> double"], ["self: Quorvane::GenApi::IFloat *"]),
    ("IInteger_GetListOfValidValues", ["GetListOfValidValues(bounded=True) -> int64_autovector_t",
                                       "IInteger_GetListOfValidValues(self) -> int64_autovector_t"],
     ["self: Quorvane::GenApi::IInteger *"]),
    ("IFloat_GetUnit", ["IFloat_GetUnit(self) -> gcstring"], ["self: Quorvane::GenApi::IFloat const *"]),
    ("IInteger_GetIncMode", ["IInteger_GetIncMode(self) -> Quorvane::GenApi::EIncMode"],
     ["self: Quorvane::GenApi::IInteger *"]),
    ("IFloat_GetDisplayPrecision", ["IFloat_GetDisplayPrecision(self) -> int64_t"],
     ["self: Quorvane::GenApi::IFloat const *"]),
    ("IInteger_ImposeMin", ["IInteger_ImposeMin(self, Value)"], ["self: Quorvane::GenApi::IInteger *", "Value: int64_t"]),
    ("IEnumeration_GetEntryByName", ["IEnumeration_GetEntryByName(self, Symbolic) -> IEnumEntry"],
     ["self: Quorvane::GenApi::IEnumeration *", "Symbolic: Quorvane::GenICam::gcstring const &"]),
    ("IEnumeration_GetEntry", ["IEnumeration_GetEntry(self, IntValue) -> IEnumEntry"],
     ["self: Quorvane::GenApi::IEnumeration *", "IntValue: int64_t const"]),
    ("IEnumeration_GetEntries", ["IEnumeration_GetEntries(self)"], ["self: Quorvane::GenApi::IEnumeration *"]),
    ("IEnumeration_GetCurrentEntry", ["GetCurrentEntry(Verify=False, IgnoreCache=False) -> IEnumEntry",
                                      "GetCurrentEntry(Verify=False) -> IEnumEntry",
                                      "IEnumeration_GetCurrentEntry(self) -> IEnumEntry"],
     ["self: Quorvane::GenApi::IEnumeration *"]),
    ("IEnumeration_GetSymbolics", ["IEnumeration_GetSymbolics(self, Symbolics)"],
     ["self: Quorvane::GenApi::IEnumeration *", "Symbolics: Quorvane::GenApi::StringList_t &"]),
    ("IEnumEntry_GetSymbolic", ["IEnumEntry_GetSymbolic(self) -> gcstring"], ["self: Quorvane::GenApi::IEnumEntry const *"]),
    ("IBoolean___call__", ["IBoolean___call__(self) -> bool"], ["self: Quorvane::GenApi::IBoolean const *"]),
    ("ICommand_Execute", ["Execute(Verify=True)", "ICommand_Execute(self)"], ["self: Quorvane::GenApi::ICommand *"]),
    ("ICommand_IsDone", ["IsDone(Verify=True) -> bool", "ICommand_IsDone(self) -> bool"],
     ["self: Quorvane::GenApi::ICommand *"]),
    ("ICommand___call__", ["ICommand___call__(self)"], ["self: Quorvane::GenApi::ICommand *"]),
    ("IString_SetValue", ["SetValue(Value, Verify=True)", "IString_SetValue(self, Value)"],
     ["self: Quorvane::GenApi::IString *", "Value: Quorvane::GenICam::gcstring const &"]),
    ("IString_GetMaxLength", ["IString_GetMaxLength(self) -> int64_t"], ["self: Quorvane::GenApi::IString *"]),
    ("ICategory_GetFeatures", ["ICategory_GetFeatures(self)"], ["self: Quorvane::GenApi::ICategory const *"]),
    ("IRegister_GetAddress", ["IRegister_GetAddress(self) -> int64_t"], ["self: Quorvane::GenApi::IRegister *"]),
]


@pytest.mark.parametrize("name,sigs,params", DOCS)
def test_docstrings(pq, name, sigs, params):
    check_doc(getattr(pq, name).__doc__, sigs, params)
