"""How text crosses between Python and the SDK (SDK string parameters and
results, NUL-terminated texts, characters), and the SDK string class gcstring
with its constructors, search, assignment, comparisons and gcstring_npos."""
import os

import numpy as np
import pytest

from helpers import overload_text, signatures

GCS = "Quorvane::GenICam::gcstring::"
U64_MAX = 2**64 - 1


def text(pq, g):
    return pq.gcstring_c_str(g)


# ---------------------------------------------------------------------------
# SDK string parameters (gcstring const &): UrlEncode shows the bytes the SDK got.

@pytest.mark.parametrize("arg,sdk_got", [
    ("Width", "Width"), (b"Width", "Width"),                  # str as UTF-8, bytes as they are
    ("h\xe9", "h%C3%A9"), (b"h\xe9", "h%E9"), (b"\xff", "%FF"),
    ("a\x00b", "a"), (b"a\x00b", "a"),                         # the text ends at the first NUL
    ("", ""), (b"", ""),
    (type("S", (str,), {})("sub"), "sub"), (type("B", (bytes,), {})(b"sub"), "sub"),
])
def test_string_parameters_take_str_and_bytes(pq, arg, sdk_got):
    assert pq.UrlEncode(arg) == sdk_got


@pytest.mark.parametrize("arg", [None, 5, bytearray(b"x"), 1.5, ["a"], "lone \udcff surrogate"])
def test_string_parameters_refuse_everything_else(pq, nodes, arg):
    with pytest.raises(ValueError) as e:
        pq.UrlEncode(arg)
    assert str(e.value) == "Input not of type str."
    with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
        pq.UrlEncode(nodes.gcstring("x"))                      # a string object is no text here


def test_node_names_as_str_and_bytes(pq, nodemap, node):
    width = node("Width")
    for name in ("Width", b"Width", "Width\x00and more", b"Width\x00\xff"):
        assert int(pq.INodeMap_GetNode(nodemap, name).this) == int(width.this)
    assert pq.INodeMap_GetNode(nodemap, "Nope") is None
    assert pq.INodeMap_GetNode(nodemap, "") is None
    for bad in (5, None, bytearray(b"Width")):
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.INodeMap_GetNode(nodemap, bad)


def test_overloaded_string_parameters_take_only_str(pq, nodes, typed):
    s = typed("DeviceUserID", "IString")
    protos = ["Quorvane::GenApi::IString::SetValue(Quorvane::GenICam::gcstring const &,bool)",
              "Quorvane::GenApi::IString::SetValue(Quorvane::GenICam::gcstring const &)"]
    try:
        pq.IString_SetValue(s, "abc")
        assert pq.IString_GetValue(s) == "abc"
        with pytest.raises(NotImplementedError) as e:
            pq.IString_SetValue(s, b"xyz")                       # bytes fail the overload check
        assert str(e.value) == overload_text("IString_SetValue", *protos)
        with pytest.raises(ValueError, match=r"^Input not of type str\.$"):
            pq.IString_SetValue(s, None)                       # passes the check, then refused
        with pytest.raises(NotImplementedError):
            pq.IString_SetValue(s, "abc", 1)
        assert pq.IString_GetValue(s) == "abc"                  # nothing was set
        with pytest.raises(NotImplementedError):
            pq.GetValueOfEnvironmentVariable(b"HOME")
    finally:
        pq.IString_SetValue(s, "")


def test_strings_made_for_a_call_never_outlive_it(pq, nodes, hooks, nodemap):
    dyn = hooks.map_as(hooks.new_node_map("<RegisterDescription/>"), "INodeMapDyn")
    before = hooks.live("gcstring")
    for _ in range(3):
        pq.INodeMap_GetNode(nodemap, "Width")
        pq.UrlEncode("abc")
        with pytest.raises(ValueError):
            pq.INodeMapDyn_LoadXMLFromFileInject(dyn, "target.xml", 3)   # the first string was made
        with pytest.raises(pq.QuorvaneException):
            pq.INodeMapDyn_LoadXMLFromFile(dyn, "/no/such/file.xml")     # the SDK throws
        with pytest.raises(ValueError):
            pq.INodeMapDyn_LoadXMLFromFile(dyn, "bad\x00name.xml")
    assert hooks.live("gcstring") == before


@pytest.mark.parametrize("name,args,arg_no", [
    ("INodeMapDyn_LoadXMLFromFile", ("/tmp/x\x00.xml",), 2),
    ("INodeMapDyn_LoadXMLFromFile", (b"/tmp/x\x00.xml",), 2),
    ("INodeMapDyn_LoadXMLFromZIPFile", ("a.zip\x00",), 2),
    ("INodeMapDyn_MergeXMLFiles", ("a.xml", "b.xml", "out\x00.xml"), 4),
    ("INodeMapDyn_PreprocessXMLFromFile", ("a\x00", "", "out.xml"), 2),
    ("SetGenICamCacheFolder", ("/tmp\x00/x",), 1),
    ("GetFiles", ("/tmp\x00/*",), 1),
])
def test_file_paths_with_a_nul_are_refused(pq, nodes, hooks, name, args, arg_no):
    """A file name is never cut at a NUL into the name of another file."""
    dyn = hooks.map_as(hooks.new_node_map("<RegisterDescription/>"), "INodeMapDyn")
    with pytest.raises(ValueError) as e:
        getattr(pq, name)(*((dyn,) + args if name.startswith("INodeMapDyn") else args))
    assert str(e.value) == (f"embedded null character in method '{name}', argument {arg_no} of type "
                            "'Quorvane::GenICam::gcstring const &'")


def test_string_results_are_strict_utf8_and_texts_surrogateescape(pq, nodes, typed):
    os.environb[b"QUOR_NODES_RAW"] = b"ok\xff"
    try:
        with pytest.raises(UnicodeDecodeError):
            pq.GetValueOfEnvironmentVariable("QUOR_NODES_RAW")    # an SDK string result
        g = nodes.gcstring()
        assert pq.GetValueOfEnvironmentVariable("QUOR_NODES_RAW", g) is True
        assert pq.gcstring_c_str(g) == "ok\udcff"                # a NUL-terminated text result
        assert pq.gcstring___repr__(g) == "ok\udcff"
        with pytest.raises(ValueError):
            pq.UrlEncode(pq.gcstring_c_str(g))                  # never reaches the SDK
    finally:
        del os.environ["QUOR_NODES_RAW"]
    assert pq.UrlDecode("a%00b") == "a"                          # the result ends at its NUL
    # A string node holding bytes that are not UTF-8.
    reg, s = typed("DeviceUserID", "IRegister"), typed("DeviceUserID", "IString")
    try:
        pq.IRegister_Set(reg, np.frombuffer(b"ok\xff".ljust(16, b"\0"), np.uint8))
        with pytest.raises(UnicodeDecodeError):
            pq.IString_GetValue(s)
    finally:
        pq.IRegister_Set(reg, np.zeros(16, np.uint8))
    assert pq.IString_GetValue(s) == ""


# ---------------------------------------------------------------------------
# The gcstring class

def test_constructors_by_argument(pq, nodes):
    g = pq.new_gcstring()
    assert type(g).__name__ == "SwigPyObject" and g.own() == 1   # a constructor's bare owning holder
    pq.delete_gcstring(g)
    cases = [((), ""), (("abc",), "abc"), (("h\xe9llo", 3), "h\xe9"), (("abc", 2), "ab"), ((3, "a"), "aaa"),
             ((3, 97), "aaa"), ((2, -1), "\udcff\udcff"), ((None, 0), ""), ((0, "x"), "")]
    for args, expected in cases:
        assert text(pq, nodes.gcstring(*args)) == expected, args
    other = nodes.gcstring("copy me")
    copy = nodes.gcstring(other)
    pq.gcstring_assign(other, "changed")
    assert text(pq, copy) == "copy me"
    for args in ((3, ""), (3, None)):
        made = nodes.gcstring(*args)
        assert pq.gcstring_size(made) == 3 and text(pq, made) == ""   # three NUL characters
    protos = [GCS + p for p in ("gcstring()", "gcstring(char const *)", "gcstring(char const *,size_t)",
                                "gcstring(size_t,char)", "gcstring(Quorvane::GenICam::gcstring const &)")]
    for args in ((b"abc",), (5,), (3, "\xe9"), (3, 200), (1.5,), (1, 2, 3)):
        with pytest.raises(NotImplementedError) as e:
            pq.new_gcstring(*args)
        assert str(e.value) == overload_text("new_gcstring", *protos)
    with pytest.raises(ValueError) as e:
        pq.new_gcstring(None)
    assert str(e.value) == ("invalid null reference in method 'new_gcstring', argument 1 of type "
                            "'Quorvane::GenICam::gcstring const &'")


@pytest.mark.parametrize("name,args,arg_no", [
    ("new_gcstring", ("abc", 4), 2),
    ("new_gcstring", ("\xe9", 3), 2),                 # two bytes
    ("new_gcstring", (None, 1), 2),
    ("gcstring_assign", ("abc", 4), 3),
    ("gcstring_find", ("abc", 0, 4), 4),
])
def test_counts_never_exceed_their_text(pq, nodes, name, args, arg_no):
    """A length or count given with a text is refused when it is larger than
    the text's encoded bytes: the SDK would read past the text."""
    g = nodes.gcstring("unchanged")
    with pytest.raises(OverflowError) as e:
        getattr(pq, name)(*(args if name == "new_gcstring" else (g,) + args))
    assert str(e.value) == f"in method '{name}', argument {arg_no} of type 'size_t'"
    assert text(pq, g) == "unchanged"
    assert text(pq, nodes.gcstring("\xe9", 2)) == "\xe9"
    assert pq.gcstring_size(nodes.gcstring("a\x00b", 3)) == 3   # NULs inside the text count


def test_search(pq, nodes):
    g = nodes.gcstring("hello world")
    wor = nodes.gcstring("wor")
    cases = [
        (("l",), 2), ((108,), 2), (("l", 5), 9), (("lo",), 3), (("lo", 4), U64_MAX),   # a one-byte str is a character
        ((wor,), 6), ((wor, 7), U64_MAX), ((wor, 0, 2), 6), (("world", 0, 3), 6), (("xyz",), U64_MAX),
    ]
    for args, expected in cases:
        got = pq.gcstring_find(g, *args)
        assert got == expected and type(got) is int, args
    assert pq.gcstring_find_first_of(g, nodes.gcstring("ow")) == 4
    assert pq.gcstring_find_first_of(g, nodes.gcstring("ow"), 5) == 6
    assert pq.gcstring_find_first_not_of(g, nodes.gcstring("hel")) == 4
    with pytest.raises(pq.QuorvaneException):
        pq.gcstring_find(g, wor, 0, 4)                           # the SDK refuses a count past its string
    for args in ((300,), (b"l",), (1.0,), ()):
        with pytest.raises(NotImplementedError):
            pq.gcstring_find(g, *args)
    with pytest.raises(ValueError) as e:
        pq.gcstring_find(g, None)
    assert str(e.value) == ("invalid null reference in method 'gcstring_find', argument 2 of type "
                            "'Quorvane::GenICam::gcstring const &'")
    with pytest.raises(NotImplementedError) as e:
        pq.gcstring_find(g)
    assert str(e.value) == overload_text("gcstring_find", *[GCS + p for p in (
        "find(char,size_t) const", "find(char) const", "find(Quorvane::GenICam::gcstring const &,size_t) const",
        "find(Quorvane::GenICam::gcstring const &) const",
        "find(Quorvane::GenICam::gcstring const &,size_t,size_t) const", "find(char const *,size_t) const",
        "find(char const *) const", "find(char const *,size_t,size_t) const")])


def test_assign_append_and_borrowed_results(pq, nodes):
    g = nodes.gcstring("ab")
    r = pq.gcstring_append(g, nodes.gcstring("cd"))
    assert type(r) is nodes.gcstring and r.this.own() == 0 and int(r.this) == int(g.this)
    assert text(pq, g) == "abcd"
    pq.gcstring_append(g, 2, "!")
    assert text(pq, g) == "abcd!!"
    for args, expected in (((nodes.gcstring("x"),), "x"), ((2, "y"), "yy"), (("z",), "z"), (("pqrs", 2), "pq")):
        r = pq.gcstring_assign(g, *args)
        assert text(pq, g) == expected and int(r.this) == int(g.this) and r.this.own() == 0
    with pytest.raises(NotImplementedError):
        pq.gcstring_append(g, "str")                               # append takes a string object only
    with pytest.raises(NotImplementedError) as e:
        pq.gcstring_assign(g, b"x")
    assert str(e.value) == overload_text("gcstring_assign", *[GCS + p for p in (
        "assign(Quorvane::GenICam::gcstring const &)", "assign(size_t,char)", "assign(char const *)",
        "assign(char const *,size_t)")])


def test_sizes_substrings_and_swap(pq, nodes):
    g = nodes.gcstring("hello")
    assert (pq.gcstring_size(g), pq.gcstring_length(g), pq.gcstring_empty(g)) == (5, 5, False)
    assert pq.gcstring_empty(nodes.gcstring()) is True
    assert pq.gcstring_max_size(g) == 2**30 - 1
    pq.gcstring_resize(g, 7)
    assert pq.gcstring_size(g) == 7 and text(pq, g) == "hello"
    pq.gcstring_resize(g, 2)
    assert text(pq, g) == "he"
    with pytest.raises(OverflowError) as e:
        pq.gcstring_resize(g, -1)
    assert str(e.value) == "in method 'gcstring_resize', argument 2 of type 'size_t'"
    with pytest.raises(pq.QuorvaneException):
        pq.gcstring_resize(g, 2**31)                                # beyond max_size
    g = nodes.gcstring("hello")
    for args, expected in (((), "hello"), ((1,), "ello"), ((1, 3), "ell"), ((5,), ""), ((2, U64_MAX), "llo")):
        sub = pq.gcstring_substr(g, *args)
        assert type(sub) is nodes.gcstring and sub.this.own() == 1 and text(pq, sub) == expected
    with pytest.raises(pq.QuorvaneException):
        pq.gcstring_substr(g, 6)
    other = nodes.gcstring("other")
    assert pq.gcstring_swap(g, other) is None
    assert (text(pq, g), text(pq, other)) == ("other", "hello")
    with pytest.raises(TypeError, match=r"^in method 'gcstring_swap', argument 2 of type "
                                        r"'Quorvane::GenICam::gcstring &'$"):
        pq.gcstring_swap(g, "str")


def test_comparisons(pq, nodes):
    a, b = nodes.gcstring("abc"), nodes.gcstring("abd")
    assert pq.gcstring_compare(a, b) < 0 < pq.gcstring_compare(b, a)
    assert pq.gcstring_compare(a, nodes.gcstring("abc")) == 0
    assert (pq.gcstring___lt__(a, b), pq.gcstring___gt__(a, b)) == (True, False)
    assert pq.gcstring___eq__(a, "abc") is True and pq.gcstring___ne__(a, "abc") is False
    assert pq.gcstring___eq__(a, nodes.gcstring("abc")) is True and pq.gcstring___ne__(a, b) is True
    for other in (b"abc", 5, 1.5, [], object()):
        assert pq.gcstring___eq__(a, other) is NotImplemented
        assert pq.gcstring___ne__(a, other) is NotImplemented
    for op in ("__eq__", "__ne__"):
        with pytest.raises(ValueError) as e:
            getattr(pq, "gcstring_" + op)(a, None)
        assert str(e.value) == (f"invalid null reference in method 'gcstring_{op}', argument 2 of type "
                                "'Quorvane::GenICam::gcstring const &'")
    for op in ("__lt__", "__gt__", "compare"):
        with pytest.raises(TypeError) as e:
            getattr(pq, "gcstring_" + op)(a, "abc")                # one form: a string object only
        assert str(e.value) == f"in method 'gcstring_{op}', argument 2 of type 'Quorvane::GenICam::gcstring const &'"


def test_npos_destruction_and_repr(pq, nodes, hooks):
    assert pq.gcstring__npos() == pq.cvar.gcstring_npos == U64_MAX
    with pytest.raises(AttributeError) as e:
        pq.cvar.gcstring_npos = 0
    assert str(e.value) == "Variable gcstring_npos is read-only."
    with pytest.raises(TypeError):
        pq.gcstring__npos(1)
    assert pq.delete_gcstring(None) is None
    before = hooks.live("gcstring")
    g = nodes.gcstring("x")
    assert hooks.live("gcstring") == before + 1
    pq.delete_gcstring(g)                                     # the holder gives the string up
    assert hooks.live("gcstring") == before and g.this.own() == 0
    with pytest.raises(ValueError):
        pq.gcstring_size(g)                                   # a dead string is never reached
    g = nodes.gcstring("y")
    del g                                                     # the proxy's death frees it
    assert hooks.live("gcstring") == before
    assert pq.gcstring___repr__(nodes.gcstring("r\xe9pr")) == "r\xe9pr"


# (function, its docstring's signature lines) as the string class declares them
DOCS = [
    ("new_gcstring", ["gcstring()", "gcstring(pc)", "gcstring(pc, n)", "gcstring(count, ch)",
                      "new_gcstring(str) -> gcstring"]),
    ("delete_gcstring", ["delete_gcstring(self)"]),
    ("gcstring_append", ["append(str) -> gcstring", "gcstring_append(self, count, ch) -> gcstring"]),
    ("gcstring_assign", ["assign(str) -> gcstring", "assign(count, ch) -> gcstring", "assign(pc) -> gcstring",
                         "gcstring_assign(self, pc, n) -> gcstring"]),
    ("gcstring_compare", ["gcstring_compare(self, str) -> int"]),
    ("gcstring_c_str", ["gcstring_c_str(self) -> char const *"]),
    ("gcstring_find", ["find(ch, offset=0) -> size_t", "find(ch) -> size_t", "find(str, offset=0) -> size_t",
                       "find(str) -> size_t", "find(str, offset, count) -> size_t", "find(pc, offset=0) -> size_t",
                       "find(pc) -> size_t", "gcstring_find(self, pc, offset, count) -> size_t"]),
    ("gcstring_resize", ["gcstring_resize(self, n)"]),
    ("gcstring_substr", ["substr(offset=0, count) -> gcstring", "substr(offset=0) -> gcstring",
                         "gcstring_substr(self) -> gcstring"]),
    ("gcstring_find_first_of", ["find_first_of(str, offset=0) -> size_t", "gcstring_find_first_of(self, str) -> size_t"]),
    ("gcstring_swap", ["gcstring_swap(self, Right)"]),
    ("gcstring___ne__", ["__ne__(str) -> bool", "gcstring___ne__(self, pc) -> bool"]),
    ("gcstring___lt__", ["gcstring___lt__(self, str) -> bool"]),
    ("gcstring___repr__", ["gcstring___repr__(self) -> char const *"]),
]


@pytest.mark.parametrize("name,sigs", DOCS)
def test_docstrings(pq, name, sigs):
    doc = getattr(pq, name).__doc__
    assert doc.startswith("\n" + sigs[0] + "\n")
    assert signatures(doc) == sigs
    # The SDK's description follows after three empty lines.
    assert "\n\n\n\n" in doc and doc.endswith("\n")
    assert pq.gcstring_swigregister.__doc__ is None


def test_npos_docstring_is_the_bare_signature(pq):
    assert pq.gcstring__npos.__doc__ == "gcstring__npos() -> size_t"
