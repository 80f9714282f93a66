"""Node and feature lists as objects (node_vector, value_vector) with their
element and iterator holders, and the valid-value vectors
(int64_autovector_t, double_autovector_t) with their sequence protocol."""
import ctypes

import pytest

from helpers import GENAPI, address, check_doc, overload_text, signatures


# vector: (element interface, how a test makes an element)
VECTORS = {"node_vector": "INode", "value_vector": "IValue"}


def element_of(pq, hooks, node, cls, name):
    n = node(name)
    return n if cls == "node_vector" else hooks.node_as(n, "IValue")


def slot(holder):
    """The element a slot holder points at (an address, 0 for a null element)."""
    return ctypes.c_size_t.from_address(int(holder)).value


@pytest.mark.parametrize("cls", sorted(VECTORS))
def test_vectors(pq, nodes, hooks, node, cls):
    f = lambda op, *a: getattr(pq, f"{cls}_{op}")(*a)  # noqa: E731
    make = getattr(nodes, cls)
    width, height = element_of(pq, hooks, node, cls, "Width"), element_of(pq, hooks, node, cls, "Height")
    v = make()
    assert (f("size", v), f("empty", v), f("max_size", v)) == (0, True, 2**26)
    assert f("push_back", v, width) is None
    f("push_back", v, None)                                       # a null element
    assert (f("size", v), f("empty", v)) == (2, False)
    at = f("at", v, 0)
    assert type(at).__name__ == "SwigPyObject" and at.own() == 0   # a bare holder of the slot
    assert slot(at) == address(width) and slot(f("at", v, 1)) == 0
    assert slot(f("front", v)) == address(width) and slot(f("back", v)) == 0
    assert f("capacity", v) >= 2
    copy = make(v)
    f("clear", v)
    assert (f("size", v), f("size", copy)) == (0, 2)
    sized = make(3)
    assert f("size", sized) == 3 and slot(f("at", sized, 2)) == 0
    # Iterators: owned heap copies of one list as it is.
    it = f("begin", copy)
    assert type(it).__name__ == "SwigPyObject" and it.own() == 1
    after = f("erase", copy, it)
    assert after.own() == 1 and f("size", copy) == 1 and slot(f("at", copy, 0)) == 0
    with pytest.raises(pq.QuorvaneException):
        f("erase", copy, it)                                       # made before the change: refused
    assert pq.QuorvaneException.errorcode == pq.GENICAM_ERR_INVALID_ARGUMENT
    with pytest.raises(pq.QuorvaneException):
        f("erase", copy, f("begin", sized))                        # an iterator of another list
    assert f("insert", copy, f("end", copy), height).own() == 1
    assert f("insert", copy, 0, width) is None
    assert [slot(f("at", copy, k)) for k in range(3)] == [address(width), 0, address(height)]
    assert f("erase", copy, 1) is None and f("size", copy) == 2
    f("assign", copy, 3, height)
    assert [slot(f("at", copy, k)) for k in range(3)] == [address(height)] * 3
    f("pop_back", copy)
    f("reserve", copy, 10)
    assert f("capacity", copy) >= 10 and f("size", copy) == 2
    f("resize", copy, 4, *([None] if cls == "value_vector" else []))
    assert f("size", copy) == 4
    f("clear", copy)
    with pytest.raises(pq.QuorvaneException):
        f("pop_back", copy)
    with pytest.raises(pq.QuorvaneException):
        f("at", copy, 0)
    with pytest.raises(pq.QuorvaneException):
        f("reserve", copy, 2**26 + 1)                                # beyond max_size
    f("push_back", copy, width)
    assert pq.__dict__["delete_" + cls](copy) is None and copy.this.own() == 0
    with pytest.raises(ValueError):
        f("size", copy)
    assert pq.__dict__["delete_" + cls](None) is None


@pytest.mark.parametrize("cls", sorted(VECTORS))
def test_vector_errors(pq, nodes, hooks, node, cls):
    f = lambda op, *a: getattr(pq, f"{cls}_{op}")(*a)  # noqa: E731
    elem = VECTORS[cls]
    v = getattr(nodes, cls)()
    protos = [f"{GENAPI}{cls}::{cls}()", f"{GENAPI}{cls}::{cls}(size_t)", f"{GENAPI}{cls}::{cls}({GENAPI}{cls} const &)"]
    for args in ((1.5,), (-1,), (v, 1)):
        with pytest.raises(NotImplementedError) as e:
            pq.__dict__["new_" + cls](*args)
        assert str(e.value) == overload_text("new_" + cls, *protos)
    with pytest.raises(ValueError) as e:
        pq.__dict__["new_" + cls](None)
    assert str(e.value) == f"invalid null reference in method 'new_{cls}', argument 1 of type '{GENAPI}{cls} const &'"
    wrong = node("Width") if cls == "value_vector" else "x"        # an INode is no IValue
    with pytest.raises(TypeError) as e:
        f("push_back", v, wrong)
    assert str(e.value) == f"in method '{cls}_push_back', argument 2 of type '{GENAPI}{cls}::T'"
    with pytest.raises(OverflowError) as e:
        f("reserve", v, -1)
    assert str(e.value) == f"in method '{cls}_reserve', argument 2 of type 'size_t'"
    with pytest.raises(NotImplementedError) as e:
        f("at", v, -1)
    assert str(e.value) == overload_text(f"{cls}_at", f"{GENAPI}{cls}::at(size_t)", f"{GENAPI}{cls}::at(size_t) const")
    for op in ("erase", "insert"):
        with pytest.raises(ValueError) as e:
            f(op, v, None, *([None] if op == "insert" else []))
        assert str(e.value) == f"invalid null reference in method '{cls}_{op}', argument 2 of type '{GENAPI}{cls}::iterator'"
    with pytest.raises(NotImplementedError) as e:
        f("erase", v, "x")
    assert str(e.value) == overload_text(f"{cls}_erase", f"{GENAPI}{cls}::erase({GENAPI}{cls}::iterator)",
                                         f"{GENAPI}{cls}::erase(size_t)")
    with pytest.raises(NotImplementedError) as e:
        f("insert", v, 0, "x")
    assert str(e.value) == overload_text(
        f"{cls}_insert", f"{GENAPI}{cls}::insert({GENAPI}{cls}::iterator,{GENAPI}{cls}::T const &)",
        f"{GENAPI}{cls}::insert(size_t,{GENAPI}{cls}::T const &)")
    if cls == "value_vector":
        with pytest.raises(TypeError):
            f("resize", v, 2)                                       # the fill value is required
    assert signatures(pq.__dict__[f"{cls}_at"].__doc__) == [f"at(uiIndex) -> {elem}", f"{cls}_at(self, uiIndex) -> {elem}"]
    assert signatures(pq.__dict__[f"{cls}_begin"].__doc__) == [f"begin() -> {GENAPI}{cls}::iterator",
                                                                f"{cls}_begin(self) -> {GENAPI}{cls}::const_iterator"]


def test_children_into_a_node_vector(pq, tm, nodes, node):
    v = nodes.node_vector()
    pq.INode_GetChildren(node("WidthMax"), v)
    names = [pq.INode_GetName(tm.holder_at(slot(pq.node_vector_at(v, k)), GENAPI + "INode *"))
             for k in range(pq.node_vector_size(v))]
    assert names == ["SensorWidth", "BinningHorizontal"]


# ---------------------------------------------------------------------------
# Valid-value vectors

AUTOVECTORS = {"int64_autovector_t": int, "double_autovector_t": float}


@pytest.mark.parametrize("cls", sorted(AUTOVECTORS))
def test_valid_value_vectors(pq, nodes, cls):
    number = AUTOVECTORS[cls]
    make = getattr(nodes, cls)
    empty = make()
    assert (pq.__dict__[cls + "_size"](empty), len(empty), list(empty)) == (0, 0, [])
    v = make(3)
    assert pq.__dict__[cls + "_size"](v) == 3 and list(v) == [number(0)] * 3
    assert all(type(x) is number for x in v)
    copy = make(v)
    assert list(copy) == list(v) and int(copy.this) != int(v.this)
    getitem = pq.__dict__[cls + "___getitem__"]
    for i in (3, 2**32 + 1, 2**31, 2**64 - 1):
        with pytest.raises(IndexError) as e:
            getitem(v, i)                                          # checked against the size: no aliasing
        assert str(e.value) == "Index out of bounds"
    with pytest.raises(OverflowError) as e:
        getitem(v, -1)
    assert str(e.value) == f"in method '{cls}___getitem__', argument 2 of type 'size_t'"
    protos = [f"{GENAPI}{cls}::{cls}()", f"{GENAPI}{cls}::{cls}({GENAPI}{cls} const &)", f"{GENAPI}{cls}::{cls}(size_t)"]
    with pytest.raises(NotImplementedError) as e:
        pq.__dict__["new_" + cls](2.5)
    assert str(e.value) == overload_text("new_" + cls, *protos)
    with pytest.raises(ValueError) as e:
        pq.__dict__["new_" + cls](None)
    assert str(e.value) == f"invalid null reference in method 'new_{cls}', argument 1 of type '{GENAPI}{cls} const &'"
    with pytest.raises(pq.QuorvaneException):
        pq.__dict__["new_" + cls](2**31)                            # the SDK refuses a vector that large
    with pytest.raises(TypeError) as e:
        pq.__dict__[cls + "_size"](nodes.gcstring())
    assert str(e.value) == f"in method '{cls}_size', argument 1 of type '{GENAPI}{cls} const *'"
    with pytest.raises(TypeError) as e:
        pq.__dict__["delete_" + cls](nodes.gcstring())
    assert str(e.value) == f"in method 'delete_{cls}', argument 1 of type '{GENAPI}{cls} *'"
    assert pq.__dict__["delete_" + cls](copy) is None and copy.this.own() == 0


def test_valid_values_of_a_node(pq, nodes, typed):
    values = pq.IInteger_GetListOfValidValues(typed("BinningHorizontal", "IInteger"))
    assert values.this.own() == 1 and list(values) == [1, 2, 4] and values[2] == 4
    assert pq.int64_autovector_t___getitem__(values, 1) == 2
    with pytest.raises(IndexError):
        values[3]


DOCS = [
    ("new_node_vector", ["node_vector()", "node_vector(uiSize)", "new_node_vector(obj) -> node_vector"],
     ["obj: Quorvane::GenApi::node_vector const &"], False),
    ("node_vector_push_back", ["node_vector_push_back(self, val)"],
     ["self: Quorvane::GenApi::node_vector *", "val: Quorvane::GenApi::node_vector::T const &"], False),
    ("node_vector_size", ["node_vector_size(self) -> size_t"], ["self: Quorvane::GenApi::node_vector const *"], False),
    ("node_vector_erase", ["erase(pos) -> Quorvane::GenApi::node_vector::iterator", "node_vector_erase(self, uiIndex)"],
     ["self: Quorvane::GenApi::node_vector *", "uiIndex: size_t"], False),
    ("value_vector_assign", ["value_vector_assign(self, n, obj)"],
     ["self: Quorvane::GenApi::value_vector *", "n: size_t", "obj: Quorvane::GenApi::value_vector::T const &"], False),
    ("value_vector_resize", ["value_vector_resize(self, uiSize, val)"],
     ["self: Quorvane::GenApi::value_vector *", "uiSize: size_t", "val: Quorvane::GenApi::value_vector::T const &"],
     False),
    ("new_int64_autovector_t", ["int64_autovector_t()", "int64_autovector_t(obj)",
                                "new_int64_autovector_t(n) -> int64_autovector_t"], ["n: size_t"], True),
    ("int64_autovector_t_size", ["int64_autovector_t_size(self) -> size_t"],
     ["self: Quorvane::GenApi::int64_autovector_t const *"], True),
    ("int64_autovector_t___len__", ["int64_autovector_t___len__(self) -> size_t"],
     ["self: Quorvane::GenApi::int64_autovector_t const *"], False),
    ("double_autovector_t___getitem__", ["double_autovector_t___getitem__(self, i) -> double"],
     ["self: Quorvane::GenApi::double_autovector_t *", "i: size_t"], False),
    ("delete_double_autovector_t", ["delete_double_autovector_t(self)"],
     ["self: Quorvane::GenApi::double_autovector_t *"], True),
]


@pytest.mark.parametrize("name,sigs,params,sdk_text", DOCS)
def test_docstrings(pq, name, sigs, params, sdk_text):
    check_doc(getattr(pq, name).__doc__, sigs, params, sdk_text)
