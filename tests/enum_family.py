"""Checks of the typed enumeration classes (IEnumerationT_<E>) that the
camera's and the transport layer's enumerations share: their texts and
docstrings, their overload dispatch on a recording typed node, and node maps
whose enumeration features offer every entry. The camera's enumerations come
from the module's committed tables and the SDK's enumeration table."""
import os
import sys

import pytest

from helpers import ROOT, overload_text

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
sys.path.insert(0, os.path.join(ROOT, "sdk", "tools"))
import gen_enums  # noqa: E402
import tabledata  # noqa: E402

ENUMS = tabledata.load_enums(tabledata.CAMERA_ENUMS)
BY_NAME = {e.name: e for e in ENUMS}
# The entry of each enumerator (None for a value without an entry), from the
# SDK's own enumeration table.
ENTRIES = {e["name"]: [entry for _, _, entry in e["values"]]
           for e in gen_enums.load(os.path.join(ROOT, "sdk", "share", "enums", "camera.enums"))["enums"]}
OPS = ("SetValue", "GetValue", "__call__", "GetEntry", "GetCurrentEntry")


def node_t(E):
    return f"Quorvane::GenApi::IEnumerationT< {E} > *"


def prototypes(E, op):
    t = f"Quorvane::GenApi::IEnumerationT< {E} >::"
    return {
        "SetValue": [f"{t}SetValue(Quorvane::{E},bool)", f"{t}SetValue(Quorvane::{E})"],
        "GetValue": [f"{t}GetValue(bool,bool)", f"{t}GetValue(bool)", f"{t}GetValue()"],
        "GetEntry": [f"{t}GetEntry(int64_t const)", f"{t}GetEntry(Quorvane::{E} const)"],
        "GetCurrentEntry": [f"{t}GetCurrentEntry(bool,bool)", f"{t}GetCurrentEntry(bool)", f"{t}GetCurrentEntry()"],
    }[op]


def docstring(E, op):
    """The docstring of IEnumerationT_<E>_<op>, written out from its blocks."""
    def block(sig, params):
        return sig + "\n\nParameters\n----------\n" + "".join(p + "\n" for p in params) + "\n"
    name, self_line, e = f"IEnumerationT_{E}_{op}", f"self: {node_t(E)}", f"Quorvane::{E}"
    blocks = {
        "SetValue": [("SetValue(Value, Verify=True)", [f"Value: enum {e}", "Verify: bool"]),
                     (f"{name}(self, Value)", [self_line, f"Value: enum {e}"])],
        "GetValue": [(f"GetValue(Verify=False, IgnoreCache=False) -> {e}", ["Verify: bool", "IgnoreCache: bool"]),
                     (f"GetValue(Verify=False) -> {e}", ["Verify: bool"]),
                     (f"{name}(self) -> {e}", [self_line])],
        "__call__": [(f"{name}(self) -> {e}", [self_line])],
        "GetEntry": [("GetEntry(IntValue) -> IEnumEntry", ["IntValue: int64_t const"]),
                     (f"{name}(self, Value) -> IEnumEntry", [self_line, f"Value: enum {e} const"])],
        "GetCurrentEntry": [("GetCurrentEntry(Verify=False, IgnoreCache=False) -> IEnumEntry",
                             ["Verify: bool", "IgnoreCache: bool"]),
                            ("GetCurrentEntry(Verify=False) -> IEnumEntry", ["Verify: bool"]),
                            (f"{name}(self) -> IEnumEntry", [self_line])],
    }[op]
    return "\n" + "".join(block(s, p) for s, p in blocks)


def fn(pq, E, op):
    return getattr(pq, f"IEnumerationT_{E}_{op}")


def description(names, entries_of=None, feature_of=None):
    """A description whose enumeration features offer every entry of the named
    enumerations, entry i with the value 100 + i; each set to its first entry.
    `entries_of` and `feature_of` give an enumeration's entry names and feature
    (default: the camera's)."""
    entries_of = entries_of or ENTRIES
    feature_of = feature_of or (lambda E: BY_NAME[E].member)
    out = ['<?xml version="1.0"?>\n<RegisterDescription ModelName="M" VendorName="V">']
    for E in names:
        entries = "".join(f'<EnumEntry Name="{n}"><Value>{100 + i}</Value></EnumEntry>'
                          for i, n in enumerate(entries_of[E]) if n)
        out.append(f'<Enumeration Name="{feature_of(E)}">{entries}<Value>100</Value></Enumeration>')
    return "\n".join(out + ["</RegisterDescription>\n"])


class IntSub(int):
    pass


def check_family_texts(pq, E):
    """The docstrings, overload texts and argument texts of the five functions
    of IEnumerationT_<E>, and its registration's missing docstring (the texts
    every type of the family has, the camera's and the transport layer's)."""
    for op in OPS:
        assert fn(pq, E, op).__doc__ == docstring(E, op), op
    assert fn(pq, E, "swigregister").__doc__ is None
    for op in ("SetValue", "GetValue", "GetEntry", "GetCurrentEntry"):
        with pytest.raises(NotImplementedError) as err:
            fn(pq, E, op)()
        assert str(err.value) == overload_text(f"IEnumerationT_{E}_{op}", *prototypes(E, op))
    with pytest.raises(TypeError) as err:
        fn(pq, E, "__call__")(1)
    assert str(err.value) == f"in method 'IEnumerationT_{E}___call__', argument 1 of type '{node_t(E)}'"
    with pytest.raises(ValueError) as err:
        fn(pq, E, "__call__")(None)
    assert str(err.value) == f"invalid null reference in method 'IEnumerationT_{E}___call__', argument 1 of type '{node_t(E)}'"


OVERLOAD = "overload"
# (operation, arguments after self, the SDK call noted, or OVERLOAD for the overload error)
DISPATCH = [
    ("SetValue", (1,), "SetValue(1,1)"),
    ("SetValue", (1, False), "SetValue(1,0)"),
    ("SetValue", (0, True), "SetValue(0,1)"),
    ("SetValue", (True,), "SetValue(1,1)"),
    ("SetValue", (False, False), "SetValue(0,0)"),
    ("SetValue", (IntSub(1),), "SetValue(1,1)"),
    ("SetValue", (-1,), "SetValue(4294967295,1)"),
    ("SetValue", (2**31 - 1,), "SetValue(2147483647,1)"),
    ("SetValue", (-2**31,), "SetValue(2147483648,1)"),
    ("SetValue", (2**31,), OVERLOAD),
    ("SetValue", (-2**31 - 1,), OVERLOAD),
    ("SetValue", (2**64,), OVERLOAD),
    ("SetValue", (1.0,), OVERLOAD),
    ("SetValue", ("1",), OVERLOAD),
    ("SetValue", (None,), OVERLOAD),
    ("SetValue", (1, 1), OVERLOAD),
    ("SetValue", (1, 0), OVERLOAD),
    ("SetValue", (1, None), OVERLOAD),
    ("SetValue", (), OVERLOAD),
    ("SetValue", (1, True, True), OVERLOAD),
    ("GetValue", (), "GetValue(0,0)"),
    ("GetValue", (True,), "GetValue(1,0)"),
    ("GetValue", (False, True), "GetValue(0,1)"),
    ("GetValue", (True, True), "GetValue(1,1)"),
    ("GetValue", (1,), OVERLOAD),
    ("GetValue", (0,), OVERLOAD),
    ("GetValue", (True, 1), OVERLOAD),
    ("GetValue", (None,), OVERLOAD),
    ("GetValue", (True, True, True), OVERLOAD),
    ("__call__", (), "operator()()"),
    ("GetEntry", (1,), "GetEntry(E 1)"),
    ("GetEntry", (True,), "GetEntry(E 1)"),
    ("GetEntry", (-1,), "GetEntry(E 4294967295)"),
    ("GetEntry", (2**31 - 1,), "GetEntry(E 2147483647)"),
    ("GetEntry", (2**31,), "GetEntry(int64_t 2147483648)"),
    ("GetEntry", (-2**31 - 1,), "GetEntry(int64_t -2147483649)"),
    ("GetEntry", (2**40,), "GetEntry(int64_t 1099511627776)"),
    ("GetEntry", (2**63 - 1,), "GetEntry(int64_t 9223372036854775807)"),
    ("GetEntry", (-2**63,), "GetEntry(int64_t -9223372036854775808)"),
    ("GetEntry", (2**32 + 1,), "GetEntry(int64_t 4294967297)"),
    ("GetEntry", (2**63,), OVERLOAD),
    ("GetEntry", (-2**63 - 1,), OVERLOAD),
    ("GetEntry", (1.0,), OVERLOAD),
    ("GetEntry", ("x",), OVERLOAD),
    ("GetEntry", (None,), OVERLOAD),
    ("GetEntry", (), OVERLOAD),
    ("GetEntry", (1, 2), OVERLOAD),
    ("GetCurrentEntry", (), "GetCurrentEntry(0,0)"),
    ("GetCurrentEntry", (True,), "GetCurrentEntry(1,0)"),
    ("GetCurrentEntry", (False, True), "GetCurrentEntry(0,1)"),
    ("GetCurrentEntry", (1,), OVERLOAD),
    ("GetCurrentEntry", (True, 0), OVERLOAD),
    ("GetCurrentEntry", (True, True, True), OVERLOAD),
]


def check_dispatch(pq, tm, E, node, entries):
    """Runs every case of DISPATCH on a recording typed node of E over a feature
    that offers the named entries (entry i with the value 100 + i): each form
    gets its arguments, or the overload error is raised before the SDK."""
    for op, args, want in DISPATCH:
        f = fn(pq, E, op)
        if want is OVERLOAD:
            with pytest.raises(NotImplementedError) as err:
                f(node, *args)
            assert str(err.value) == overload_text(f"IEnumerationT_{E}_{op}", *prototypes(E, op)), (op, args)
            assert tm.typed_enum_calls() == "", (op, args)
            continue
        value = args[0] if args and op in ("SetValue", "GetEntry") else None
        # The stand-in refuses a value that is no value of E, and gives no entry for it.
        known = value is not None and 0 <= value < len(entries) and entries[value]
        try:
            result = f(node, *args)
        except pq.QuorvaneException:
            assert op == "SetValue" and not known, (op, args)
        else:
            if op == "SetValue":
                assert result is None and known, (op, args)
            elif op in ("GetValue", "__call__"):
                assert result == pq.IEnumeration_GetIntValue(node) - 100, (op, args)
            elif op == "GetEntry":
                assert (result is not None) == bool(known), (op, args)
            else:
                assert pq.IEnumEntry_GetValue(result) == pq.IEnumeration_GetIntValue(node)
        assert tm.typed_enum_calls() == want, (op, args)
