"""The GenApi enumeration constants, their text classes, and the access-mode,
visibility and caching helpers."""
import pytest

from helpers import ENUM_CLASSES, overload_text, signatures

# In registration order, with their values.
CONSTANTS = [
    ("Signed", 0), ("Unsigned", 1), ("_UndefinedSign", 2),
    ("NI", 0), ("NA", 1), ("WO", 2), ("RO", 3), ("RW", 4), ("_UndefinedAccesMode", 5), ("_CycleDetectAccesMode", 6),
    ("Beginner", 0), ("Expert", 1), ("Guru", 2), ("Invisible", 3), ("_UndefinedVisibility", 99),
    ("NoCache", 0), ("WriteThrough", 1), ("WriteAround", 2), ("_UndefinedCachingMode", 3),
    ("Linear", 0), ("Logarithmic", 1), ("Boolean", 2), ("PureNumber", 3), ("HexNumber", 4), ("IPV4Address", 5),
    ("MACAddress", 6), ("_UndefinedRepresentation", 7),
    ("BigEndian", 0), ("LittleEndian", 1), ("_UndefinedEndian", 2),
    ("Custom", 0), ("Standard", 1), ("_UndefinedNameSpace", 2),
    ("_None", 0), ("GEV", 1), ("IIDC", 2), ("CL", 3), ("USB", 4), ("_UndefinedStandardNameSpace", 5),
    ("Yes", 1), ("No", 0), ("_UndefinedYesNo", 2),
    ("Increasing", 0), ("Decreasing", 1), ("Varying", 2), ("Automatic", 3), ("_UndefinedESlope", 4),
    ("xvLoad", 1), ("xvCycles", 2), ("xvSFNC", 4), ("xvDefault", 0), ("xvAll", -1), ("_UndefinedEXMLValidation", 134217728),
    ("fnAutomatic", 0), ("fnFixed", 1), ("fnScientific", 2), ("_UndefinedEDisplayNotation", 3),
    ("intfIValue", 0), ("intfIBase", 1), ("intfIInteger", 2), ("intfIBoolean", 3), ("intfICommand", 4),
    ("intfIFloat", 5), ("intfIString", 6), ("intfIRegister", 7), ("intfICategory", 8), ("intfIEnumeration", 9),
    ("intfIEnumEntry", 10), ("intfIPort", 11),
    ("ctParentNodes", 0), ("ctReadingChildren", 1), ("ctWritingChildren", 2), ("ctInvalidatingChildren", 3),
    ("ctDependingNodes", 4), ("ctTerminalNodes", 5),
    ("noIncrement", 0), ("fixedIncrement", 1), ("listIncrement", 2),
    ("idFrom", 0), ("idTo", 1), ("idNone", 2),
    ("v1_0", 1), ("v1_1", 2), ("_Undefined", -1),
]


def test_constants_in_registration_order(pq):
    names = list(vars(pq))
    assert len(CONSTANTS) == 84
    for name, value in CONSTANTS:
        got = getattr(pq, name)
        assert got == value and type(got) is int, name
    places = [names.index(name) for name, _ in CONSTANTS]
    assert places == sorted(places)
    # The utility constants follow.
    assert places[-1] < names.index("USE_TEMP_CACHE_FILE")


@pytest.mark.parametrize("cls", ENUM_CLASSES)
def test_text_classes(pq, nodes, cls):
    e = cls[:-len("Class")]
    obj = pq.__dict__["new_" + cls]()
    assert obj.own() == 1 and type(obj).__name__ == "SwigPyObject"
    obj.disown()                                        # no destroy function: never freed by the module
    assert not hasattr(pq, "delete_" + cls)
    to_string, from_string = getattr(pq, cls + "_ToString"), getattr(pq, cls + "_FromString")
    assert type(to_string(0)) is str and to_string(-7) == "_Undefined"
    with pytest.raises(pq.QuorvaneException):
        from_string("x", None)                           # the SDK refuses a null target
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        from_string(nodes.gcstring("x"), None)
    with pytest.raises(TypeError) as err:
        from_string(b"x", 0)
    assert str(err.value) == f"in method '{cls}_FromString', argument 2 of type 'Quorvane::GenApi::{e} *'"
    protos = [f"Quorvane::GenApi::{cls}::ToString(Quorvane::GenICam::gcstring &,Quorvane::GenApi::{e} *)",
              f"Quorvane::GenApi::{cls}::ToString(Quorvane::GenApi::{e})"]
    for args in ((2**31,), (1.0,), (), (None, None, None), (0, None)):
        with pytest.raises(NotImplementedError) as err:
            to_string(*args)
        assert str(err.value) == overload_text(cls + "_ToString", *protos)
    with pytest.raises(ValueError) as err:
        to_string(None, None)
    assert str(err.value) == (f"invalid null reference in method '{cls}_ToString', argument 1 of type "
                              "'Quorvane::GenICam::gcstring &'")
    with pytest.raises(pq.QuorvaneException):
        to_string(nodes.gcstring(), None)                # the SDK refuses a null value
    with pytest.raises(TypeError):
        pq.__dict__["new_" + cls](1)
    assert signatures(to_string.__doc__) == ["ToString(ValueStr, pValue)", f"{cls}_ToString(Value) -> gcstring"]
    assert signatures(from_string.__doc__) == [f"{cls}_FromString(ValueStr, pValue) -> bool"]
    assert pq.__dict__["new_" + cls].__doc__ == f"new_{cls}() -> {cls}"


def test_texts_of_values(pq):
    assert [pq.EAccessModeClass_ToString(v) for v in range(5)] == ["NI", "NA", "WO", "RO", "RW"]
    assert pq.EVisibilityClass_ToString(pq.Guru) == "Guru"
    assert pq.ESignClass_ToString(pq.Signed) == "Signed"
    assert pq.EDisplayNotationClass_ToString(pq.fnScientific) == "Scientific"
    assert pq.EYesNoClass_ToString(pq.Yes) == "Yes"


@pytest.mark.parametrize("call,expected", [
    (("IsVisible", "Beginner", "Expert"), True), (("IsVisible", "Guru", "Expert"), False),
    (("IsVisible", "Invisible", "Invisible"), True), (("IsVisible", "_UndefinedVisibility", "Invisible"), False),
    (("IsCacheable", "NoCache"), False), (("IsCacheable", "WriteAround"), True), (("IsCacheable", -1), True),
    (("Combine", "RO", "WO"), 1), (("Combine", "WO", "RO"), 1), (("Combine", "RW", "RO"), 3),
    (("Combine", "NI", "NA"), 0), (("Combine", "RW", "RW"), 4), (("Combine", "RW", "_CycleDetectAccesMode"), 4),
    (("Combine", "Guru", "Expert"), 1), (("Combine", "WO", "RW"), 2), (("Combine", -5, 7), 4),
    (("Combine", True, False), 0),
])
def test_helpers(pq, call, expected):
    f, *args = call
    got = getattr(pq, f)(*[getattr(pq, a) if isinstance(a, str) else a for a in args])
    assert got == expected and type(got) is type(expected)


def test_helper_errors(pq):
    for args, exc, text in ((("x", 1), TypeError, "in method 'IsVisible', argument 1 of type 'Quorvane::GenApi::EVisibility'"),
                            ((1, 2**31), OverflowError, "in method 'IsVisible', argument 2 of type 'Quorvane::GenApi::EVisibility'")):
        with pytest.raises(exc) as e:
            pq.IsVisible(*args)
        assert str(e.value) == text
    with pytest.raises(OverflowError) as e:
        pq.IsCacheable(2**31)
    assert str(e.value) == "in method 'IsCacheable', argument 1 of type 'Quorvane::GenApi::ECachingMode'"
    with pytest.raises(TypeError):
        pq.IsCacheable()
    protos = [f"Quorvane::GenApi::Combine(Quorvane::GenApi::{e},Quorvane::GenApi::{e})"
              for e in ("EAccessMode", "EVisibility", "ECachingMode")]
    for args in ((1.0, 2), (pq.RO,), (pq.RO, pq.WO, pq.RW), (2**31, 0)):
        with pytest.raises(NotImplementedError) as e:
            pq.Combine(*args)
        assert str(e.value) == overload_text("Combine", *protos)
    assert signatures(pq.Combine.__doc__) == [f"Combine(Peter, Paul) -> Quorvane::GenApi::{e}"
                                              for e in ("EAccessMode", "EVisibility", "ECachingMode")]
    assert signatures(pq.IsVisible.__doc__) == ["IsVisible(Visibility, MaxVisiblity) -> bool"]
    assert "\nVisibility: enum Quorvane::GenApi::EVisibility\n" in pq.IsVisible.__doc__
    assert signatures(pq.IsCacheable.__doc__) == ["IsCacheable(CachingMode) -> bool"]
