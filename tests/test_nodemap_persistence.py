"""Selector sets stepped through their selectors' values, feature bags that
store the streamable features of a node map and load them back (the camera's
settings restored after a change), persistence scripts, and the feature bag's
stream functions, whose stream arguments no Python object fills."""
import io

import pytest

from helpers import GENAPI, address, check_doc, check_docstring, doc_id, method_rows, overload_text

SEL, BAG = GENAPI + "CSelectorSet *", GENAPI + "CFeatureBag *"

ROWS = (["delete_CSelectorSet"] + ["CSelectorSet_" + n for n in ("IsEmpty", "SetFirst", "SetNext", "Restore", "ToString",
                                                                 "GetSelectorList", "swigregister")]
        + ["IPersistScript_SetInfo", "IPersistScript_PersistFeature", "IPersistScript_swigregister",
           "new_CFeatureBag", "delete_CFeatureBag"]
        + ["CFeatureBag_" + n for n in ("SetInfo", "PersistFeature", "LoadFromBag", "StoreToBag", "__eq__",
                                        "GetFeatureBagHandle", "swigregister")]
        + ["EatComments", "__rshift__", "__lshift__"])


def test_rows_stand_in_their_place(pq):
    rows = method_rows(pq)
    at = rows.index("delete_CSelectorSet")
    assert rows[at - 1] == "NodeMap_swigregister"
    assert rows[at:at + len(ROWS)] == ROWS


DOCS = [
    ("delete_CSelectorSet", ["delete_CSelectorSet(self)"], ["self: " + SEL], True),
    ("CSelectorSet_IsEmpty", ["CSelectorSet_IsEmpty(self) -> bool"], ["self: " + SEL], True),
    ("CSelectorSet_SetFirst", ["CSelectorSet_SetFirst(self) -> bool"], ["self: " + SEL], True),
    ("CSelectorSet_SetNext", ["SetNext(Tick=True) -> bool", "CSelectorSet_SetNext(self) -> bool"], ["self: " + SEL],
     True),
    ("CSelectorSet_Restore", ["CSelectorSet_Restore(self)"], ["self: " + SEL], True),
    ("CSelectorSet_ToString", ["CSelectorSet_ToString(self) -> gcstring"], ["self: " + SEL], True),
    ("CSelectorSet_GetSelectorList", ["GetSelectorList(Incremental=False)", "CSelectorSet_GetSelectorList(self)"],
     ["self: " + SEL], True),
    ("IPersistScript_SetInfo", ["IPersistScript_SetInfo(self, Info)"],
     ["self: " + GENAPI + "IPersistScript *", "Info: Quorvane::GenICam::gcstring &"], False),
    ("IPersistScript_PersistFeature", ["IPersistScript_PersistFeature(self, item)"],
     ["self: " + GENAPI + "IPersistScript *", "item: " + GENAPI + "IValue &"], False),
    ("delete_CFeatureBag", ["delete_CFeatureBag(self)"], ["self: " + BAG], True),
    ("CFeatureBag_SetInfo", ["CFeatureBag_SetInfo(self, Info)"], ["self: " + BAG, "Info: Quorvane::GenICam::gcstring &"],
     True),
    ("CFeatureBag_PersistFeature", ["CFeatureBag_PersistFeature(self, item)"],
     ["self: " + BAG, "item: " + GENAPI + "IValue &"], True),
    ("CFeatureBag_LoadFromBag", ["LoadFromBag(pNodeMap, Verify=True, pErrorList=None) -> bool",
                                 "LoadFromBag(pNodeMap, Verify=True) -> bool", "CFeatureBag_LoadFromBag(self, pNodeMap) -> bool"],
     ["self: " + BAG, "pNodeMap: " + GENAPI + "INodeMap *"], True),
    ("CFeatureBag_StoreToBag", ["StoreToBag(pNodeMap, MaxNumPersistSkriptEntries=-1) -> int64_t",
                                "CFeatureBag_StoreToBag(self, pNodeMap) -> int64_t"],
     ["self: " + BAG, "pNodeMap: " + GENAPI + "INodeMap *"], True),
    ("CFeatureBag___eq__", ["CFeatureBag___eq__(self, FeatureBag) -> bool"],
     ["self: " + GENAPI + "CFeatureBag const *", "FeatureBag: " + GENAPI + "CFeatureBag const &"], True),
    ("CFeatureBag_GetFeatureBagHandle", ["CFeatureBag_GetFeatureBagHandle(self) -> void *"], ["self: " + BAG], True),
    ("EatComments", ["EatComments(arg1) -> std::istream &"], ["is: std::istream &"], True),
    ("__rshift__", ["__rshift__(arg1, FeatureBag) -> std::istream &"],
     ["is: std::istream &", "FeatureBag: " + GENAPI + "CFeatureBag &"], False),
    ("__lshift__", ["__lshift__(os, FeatureBag) -> std::ostream &"],
     ["os: std::ostream &", "FeatureBag: " + GENAPI + "CFeatureBag const &"], False),
]


@pytest.mark.parametrize("name,sigs,params,sdk", DOCS, ids=[d[0] for d in DOCS])
def test_docstrings(pq, name, sigs, params, sdk):
    check_doc(getattr(pq, name).__doc__, sigs, params, sdk_text=sdk)


CONSTRUCTOR_DOCSTRINGS = [
    ("new_CFeatureBag", "startswith", "\nnew_CFeatureBag() -> CFeatureBag\n\n\n\n"),
    ("CFeatureBag_StoreToBag", "in", "-1 means no limit"),
    ("EatComments", "in", '"#"'),
    *[(name, "none", None) for name in ("CSelectorSet_swigregister", "IPersistScript_swigregister",
                                        "CFeatureBag_swigregister")],
]


@pytest.mark.parametrize("case", CONSTRUCTOR_DOCSTRINGS, ids=doc_id)
def test_constructor_docstring_and_registrations(pq, case):
    check_docstring(pq, *case)


def test_loading_from_a_bag_is_described_after_the_signatures(pq):
    assert "LoadFromBag" in pq.CFeatureBag_LoadFromBag.__doc__.split("\n\n\n\n")[1]


# ---------------------------------------------------------------------------
# Selector sets

SELECTORS = """<RegisterDescription>
  <Enumeration Name="Line"><EnumEntry Name="L0"><Value>0</Value></EnumEntry>
    <EnumEntry Name="L1"><Value>1</Value></EnumEntry><Value>1</Value><pSelected>Level</pSelected></Enumeration>
  <Integer Name="Channel"><Value>2</Value><Min>0</Min><Max>2</Max><pSelected>Level</pSelected></Integer>
  <Integer Name="Level"><pIndex>Slot</pIndex><Value>0</Value></Integer>
  <IntSwissKnife Name="Slot"><pVariable Name="L">Line</pVariable><pVariable Name="C">Channel</pVariable>
    <Formula>L * 3 + C</Formula></IntSwissKnife>
  <Integer Name="Alone"><Value>5</Value></Integer>
</RegisterDescription>"""


def walk(pq, s):
    seen = []
    more = pq.CSelectorSet_SetFirst(s)
    while more:
        seen.append(pq.CSelectorSet_ToString(s))
        more = pq.CSelectorSet_SetNext(s)
    return seen


def test_selector_sets_step_through_every_combination(pq, tm, classes, loaded):
    m = loaded(SELECTORS)
    s = tm.new_selector_set(pq.NodeMap_GetNode(m, "Level"))
    assert type(s).__name__ == "CSelectorSet" and s.this.own() is True
    assert pq.CSelectorSet_IsEmpty(s) is False
    assert [pq.INode_GetName(v) for v in pq.CSelectorSet_GetSelectorList(s)] == ["Line", "Channel"]
    assert all(type(v).__name__ == "IValue" for v in pq.CSelectorSet_GetSelectorList(s, False))
    # The last selector counts fastest; Restore puts back Line=L1, Channel=2.
    assert walk(pq, s) == [f"Line={line} Channel={c}" for line in ("L0", "L1") for c in range(3)]
    assert pq.CSelectorSet_Restore(s) is None
    assert pq.CSelectorSet_ToString(s) == "Line=L1 Channel=2"
    pq.CSelectorSet_SetFirst(s)
    assert pq.CSelectorSet_SetNext(s, True) is True
    assert [pq.INode_GetName(v) for v in pq.CSelectorSet_GetSelectorList(s, True)] == ["Channel"]
    assert pq.CSelectorSet_SetNext(s, False) is True          # moves on without setting the selectors
    assert pq.CSelectorSet_ToString(s) == "Line=L0 Channel=1"
    pq.CSelectorSet_Restore(s)
    alone = tm.new_selector_set(pq.NodeMap_GetNode(m, "Alone"))
    assert pq.CSelectorSet_IsEmpty(alone) is True
    assert pq.CSelectorSet_SetFirst(alone) is False and pq.CSelectorSet_GetSelectorList(alone) == []
    assert pq.CSelectorSet_ToString(alone) == ""


def test_selector_set_arguments(pq, tm, hooks, classes, loaded, nodes):
    m = loaded(SELECTORS)
    s = tm.new_selector_set(pq.NodeMap_GetNode(m, "Level"))
    for args in ((0,), (1,), (None,), (True, True)):
        with pytest.raises(NotImplementedError) as e:
            pq.CSelectorSet_SetNext(s, *args)
        assert str(e.value) == overload_text("CSelectorSet_SetNext", GENAPI + "CSelectorSet::SetNext(bool)",
                                             GENAPI + "CSelectorSet::SetNext()")
        with pytest.raises(NotImplementedError) as e:
            pq.CSelectorSet_GetSelectorList(s, *args)
        assert str(e.value) == overload_text(
            "CSelectorSet_GetSelectorList", GENAPI + "CSelectorSet::GetSelectorList(Quorvane::GenApi::FeatureList_t &,bool)",
            GENAPI + "CSelectorSet::GetSelectorList(Quorvane::GenApi::FeatureList_t &)")
    with pytest.raises(NotImplementedError):
        pq.CSelectorSet_SetNext(pq.NodeMap_GetNode(m, "Level"))
    with pytest.raises(pq.QuorvaneException):
        pq.CSelectorSet_SetNext(s)                               # a walk starts with SetFirst
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_LOGICAL
    for name in ("CSelectorSet_IsEmpty", "CSelectorSet_SetFirst", "CSelectorSet_Restore", "CSelectorSet_ToString"):
        with pytest.raises(TypeError) as e:
            getattr(pq, name)(pq.NodeMap_GetNode(m, "Level"))
        assert str(e.value) == f"in method '{name}', argument 1 of type 'Quorvane::GenApi::CSelectorSet *'"
    # delete_ frees only what its holder owns.
    live = hooks.live("CSelectorSet")
    borrowed = tm.holder_at(address(s), GENAPI + "CSelectorSet *", nodes.gcstring("x").this)
    assert pq.delete_CSelectorSet(borrowed) is None and pq.CSelectorSet_IsEmpty(s) is False
    assert pq.delete_CSelectorSet(None) is None
    assert pq.delete_CSelectorSet(s) is None and s.this.own() is False
    assert hooks.live("CSelectorSet") == live - 1
    other = tm.new_selector_set(pq.NodeMap_GetNode(m, "Alone"))
    assert hooks.live("CSelectorSet") == live
    del other                                                    # freed with its proxy
    assert hooks.live("CSelectorSet") == live - 1
    with pytest.raises(pq.QuorvaneException):
        tm.new_selector_set(None)
    assert hooks.live("CSelectorSet") == live - 1
    with pytest.raises(TypeError) as e:
        pq.delete_CSelectorSet(5)
    assert str(e.value) == "in method 'delete_CSelectorSet', argument 1 of type 'Quorvane::GenApi::CSelectorSet *'"


# ---------------------------------------------------------------------------
# Feature bags

def text_of(pq, hooks, node_map, name):
    return pq.IValue_ToString(hooks.node_as(pq.INodeMap_GetNode(node_map, name), "IValue"))


def set_text(pq, hooks, node_map, name, value):
    pq.IValue_FromString(hooks.node_as(pq.INodeMap_GetNode(node_map, name), "IValue"), value)


CHANGES = {"Width": "640", "Height": "480", "OffsetX": "64", "PixelFormat": "Mono16", "ExposureTime": "1234.0",
           "Gain": "6.00", "ReverseX": "1", "DeviceUserID": "bagged", "TestPattern": "Off"}


def test_a_bag_restores_the_cameras_settings(pq, hooks, classes, nodemap):
    saved = classes.CFeatureBag()
    count = pq.CFeatureBag_StoreToBag(saved, nodemap)
    before = {name: text_of(pq, hooks, nodemap, name) for name in CHANGES}
    try:
        assert type(count) is int and count > len(CHANGES)
        again = classes.CFeatureBag()
        assert pq.CFeatureBag_StoreToBag(again, nodemap) == count
        assert pq.CFeatureBag___eq__(saved, again) is True
        trigger_mode = hooks.node_as(pq.INodeMap_GetNode(nodemap, "TriggerMode"), "IValue")
        selector = hooks.node_as(pq.INodeMap_GetNode(nodemap, "TriggerSelector"), "IValue")
        pq.IValue_FromString(selector, "FrameStart")
        mode_before = pq.IValue_ToString(trigger_mode)
        for name, value in CHANGES.items():
            set_text(pq, hooks, nodemap, name, value)
        pq.IValue_FromString(trigger_mode, "On" if mode_before == "Off" else "Off")
        changed = classes.CFeatureBag()
        pq.CFeatureBag_StoreToBag(changed, nodemap)
        assert pq.CFeatureBag___eq__(saved, changed) is False
        assert {name: text_of(pq, hooks, nodemap, name) for name in CHANGES} == CHANGES
        assert pq.CFeatureBag_LoadFromBag(saved, nodemap) is True
        assert {name: text_of(pq, hooks, nodemap, name) for name in CHANGES} == before
        pq.IValue_FromString(selector, "FrameStart")
        assert pq.IValue_ToString(trigger_mode) == mode_before     # a selected feature, per selector value
        restored = classes.CFeatureBag()
        pq.CFeatureBag_StoreToBag(restored, nodemap)
        assert pq.CFeatureBag___eq__(saved, restored) is True
    finally:
        pq.CFeatureBag_LoadFromBag(saved, nodemap, False)


def test_bag_forms_and_limits(pq, nodes, hooks, classes, nodemap, loaded):
    bag = classes.CFeatureBag()
    assert pq.CFeatureBag_StoreToBag(bag, nodemap, 0) == 0
    assert pq.CFeatureBag_StoreToBag(bag, nodemap, 5) == 5
    assert pq.CFeatureBag_StoreToBag(bag, nodemap, True) == 1
    full = pq.CFeatureBag_StoreToBag(bag, nodemap, -1)
    assert pq.CFeatureBag_StoreToBag(bag, nodemap) == full
    assert pq.CFeatureBag_LoadFromBag(bag, nodemap, True) is True
    assert pq.CFeatureBag_LoadFromBag(bag, nodemap, False, None) is True
    # A NodeMap object serves as the node map too: the camera's description.
    m = loaded()
    assert pq.CFeatureBag_StoreToBag(classes.CFeatureBag(), m) > 0
    store_protos = [GENAPI + "CFeatureBag::StoreToBag(Quorvane::GenApi::INodeMap *,int const)",
                    GENAPI + "CFeatureBag::StoreToBag(Quorvane::GenApi::INodeMap *)"]
    for args in ((nodemap, 2**31), (nodemap, -2**31 - 1), (nodemap, 1.0), (5,), (), (nodemap, 1, 2)):
        with pytest.raises(NotImplementedError) as e:
            pq.CFeatureBag_StoreToBag(bag, *args)
        assert str(e.value) == overload_text("CFeatureBag_StoreToBag", *store_protos)
    load_protos = [GENAPI + "CFeatureBag::LoadFromBag(Quorvane::GenApi::INodeMap *,bool,Quorvane::GenICam::gcstring_vector *)",
                   GENAPI + "CFeatureBag::LoadFromBag(Quorvane::GenApi::INodeMap *,bool)",
                   GENAPI + "CFeatureBag::LoadFromBag(Quorvane::GenApi::INodeMap *)"]
    for args in ((nodemap, 1), (nodemap, True, []), (nodemap, True, nodes.gcstring("x")), (5,), ()):
        with pytest.raises(NotImplementedError) as e:
            pq.CFeatureBag_LoadFromBag(bag, *args)
        assert str(e.value) == overload_text("CFeatureBag_LoadFromBag", *load_protos)
    # Without a node map the stand-in refuses.
    for call in (lambda: pq.CFeatureBag_StoreToBag(bag, None), lambda: pq.CFeatureBag_LoadFromBag(bag, None)):
        with pytest.raises(pq.QuorvaneException):
            call()
        assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT


def test_bag_as_a_persistence_script(pq, nodes, hooks, classes, loaded):
    m = loaded()
    bag, other = classes.CFeatureBag(), classes.CFeatureBag()
    width = hooks.node_as(pq.NodeMap_GetNode(m, "Width"), "IValue")
    assert pq.CFeatureBag_SetInfo(bag, nodes.gcstring("note")) is None
    assert pq.IPersistScript_SetInfo(bag, nodes.gcstring("note")) is None
    assert pq.CFeatureBag_PersistFeature(bag, width) is None
    assert pq.IPersistScript_PersistFeature(other, width) is None
    assert pq.CFeatureBag___eq__(bag, other) is True
    pq.IPersistScript_PersistFeature(other, pq.NodeMap_GetNode(m, "Height") and
                                     hooks.node_as(pq.NodeMap_GetNode(m, "Height"), "IValue"))
    assert pq.CFeatureBag___eq__(bag, other) is False
    pq.IValue_FromString(width, "640")
    assert pq.CFeatureBag_LoadFromBag(bag, pq.NodeMap__Ptr_get(m)) is True
    assert pq.IValue_ToString(width) == "1280"
    for name, arg, position, t in (("CFeatureBag_SetInfo", "note", 2, "Quorvane::GenICam::gcstring &"),
                                   ("IPersistScript_SetInfo", "note", 2, "Quorvane::GenICam::gcstring &"),
                                   ("CFeatureBag_PersistFeature", nodes.gcstring("x"), 2, GENAPI + "IValue &"),
                                   ("IPersistScript_PersistFeature", 5, 2, GENAPI + "IValue &"),
                                   ("CFeatureBag___eq__", 5, 2, GENAPI + "CFeatureBag const &")):
        with pytest.raises(TypeError) as e:
            getattr(pq, name)(bag, arg)
        assert str(e.value) == f"in method '{name}', argument {position} of type '{t}'"
        with pytest.raises(ValueError) as e:
            getattr(pq, name)(bag, None)
        assert str(e.value) == f"invalid null reference in method '{name}', argument {position} of type '{t}'"
    handle = pq.CFeatureBag_GetFeatureBagHandle(bag)
    assert type(handle).__name__ == "SwigPyObject" and handle.own() is False
    assert int(handle) != int(pq.CFeatureBag_GetFeatureBagHandle(other))
    live = hooks.live("CFeatureBag")
    bare = pq.new_CFeatureBag()
    assert type(bare).__name__ == "SwigPyObject" and bare.own() is True and hooks.live("CFeatureBag") == live + 1
    assert pq.delete_CFeatureBag(bare) is None and bare.own() is False and hooks.live("CFeatureBag") == live
    del bag
    assert hooks.live("CFeatureBag") == live - 1
    with pytest.raises(TypeError):
        pq.new_CFeatureBag(None)


def test_stream_functions_take_no_python_object(pq, classes):
    bag = classes.CFeatureBag()
    for name, args, position, t in (("EatComments", (None,), 1, "std::istream &"),
                                    ("__rshift__", (None, bag), 1, "std::istream &"),
                                    ("__lshift__", (None, bag), 1, "std::ostream &")):
        with pytest.raises(ValueError) as e:
            getattr(pq, name)(*args)
        assert str(e.value) == f"invalid null reference in method '{name}', argument {position} of type '{t}'"
        for stream in (io.StringIO(), io.BytesIO(), bag, 5):
            with pytest.raises(TypeError) as e:
                getattr(pq, name)(stream, *args[1:])
            assert str(e.value) == f"in method '{name}', argument {position} of type '{t}'"
