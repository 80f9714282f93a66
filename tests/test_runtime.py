"""The binding runtime through the test module: holders, registration, result
objects, converters, messages, overloads, the lock and exception translation."""
import gc
import math
import os
import subprocess
import sys
import textwrap
import threading

import pytest

from helpers import ADDRESS_SANITIZER, BUILD, ROOT, Carrier, behind, director_class, proxy_class
from scenarios import LEAK

I32_MIN, I32_MAX = -2**31, 2**31 - 1
I64_MIN, I64_MAX = -2**63, 2**63 - 1
U64_MAX = 2**64 - 1


class Weird:
    """An object of no wrapped kind."""


# ---------------------------------------------------------------------------
# Holders

def test_holder_methods(tm):
    h = tm.new_TestOther()          # a constructor returns a bare, owning holder
    assert type(h).__name__ == "SwigPyObject"
    assert h.own() is True
    assert h.own(0) is True and h.own() is False
    h.acquire()
    assert h.own() is True
    h.disown()
    assert h.own() is False
    assert h.next() is None
    other = tm.new_TestOther()
    assert h.append(other) is None and h.next() is other
    with pytest.raises(TypeError, match="Attempt to append a non SwigPyObject"):
        h.append(5)
    with pytest.raises(TypeError):
        h.own(1, 2)
    other.disown()
    docs = {m: getattr(h, m).__doc__ for m in ("disown", "acquire", "own", "append", "next", "__repr__")}
    assert docs == {"disown": "releases ownership of the pointer", "acquire": "acquires ownership of the pointer",
                    "own": "returns/sets ownership of the pointer", "append": "appends another 'this' object",
                    "next": "returns the next 'this' object", "__repr__": "returns object representation"}
    assert type(h).__doc__ == "Swig object carries a C/C++ instance pointer"


def test_holder_repr_int_and_compare(tm):
    a = tm.new_TestOther()
    b = tm.new_TestOther()
    text = repr(a)
    assert text.startswith("<Swig Object of type 'TestOther *' at 0x")
    assert int(a) != 0 and hex(id(a))[2:] in text  # the address shown is the holder's own
    a.append(b)
    assert repr(a) == text + repr(b)
    assert a == a and a != b and not (a == b)
    assert (a == 5) is False and a != "x"
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        a < b
    b.disown()
    a.disown()


def test_holder_chain_that_loops_back(tm):
    a, b = tm.new_TestOther(), tm.new_TestOther()
    a.append(b)
    b.append(a)                                   # a ring: a -> b -> a
    assert repr(a) == repr(a).split(">")[0] + ">" + repr(b).split(">")[0] + ">"
    with pytest.raises(TypeError, match="in method 'TestBase_field_get', argument 1 of type 'TestBase \\*'"):
        tm.TestBase_field_get(a)                  # no holder of the ring fits: failure, not an endless walk
    assert tm.echo_voidp(a) == int(a)
    c = tm.new_TestOther()
    c.append(c)
    assert repr(c).count("Swig Object") == 1
    for h in (a, b, c):
        h.disown()


def test_long_holder_chain_is_released():
    r = subprocess.run([sys.executable, "-c", textwrap.dedent("""
        import _PyQuor, _PyQuorTest as tm
        head = cur = tm.new_TestOther()
        for _ in range(200000):
            n = tm.new_TestOther()
            cur.append(n)
            cur = n
        cur = n = None
        assert repr(head).count("Swig Object") == 200001
        del head
        print("released")
    """)], capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=BUILD), timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.endswith("released\n")
    assert r.stdout.count("memory leak of type 'TestOther *'") == 200001


def test_borrowed_holders_of_one_object_compare_equal(tm):
    x, y = tm.borrow_derived(), tm.borrow_derived()
    assert x == y and int(x) == int(y) and x is not y


def test_holder_chain_references(tm):
    h, other, third = tm.new_TestOther(), tm.new_TestOther(), tm.new_TestOther()
    alone = sys.getrefcount(other)
    h.append(other)
    assert sys.getrefcount(other) == alone + 1          # the chain holds one reference
    for _ in range(3):
        assert h.next() is other                        # each result is the caller's, given back after use
    assert sys.getrefcount(other) == alone + 1
    n = h.next()
    assert sys.getrefcount(other) == alone + 2
    del n
    assert sys.getrefcount(other) == alone + 1
    h.append(third)                                      # the old next is released
    assert sys.getrefcount(other) == alone and sys.getrefcount(third) == alone + 1
    for x in (h, other, third):
        x.disown()
    del h, x
    assert sys.getrefcount(third) == alone               # the dying holder releases its next


# ---------------------------------------------------------------------------
# The type registry: lookups in the sorted type table

def type_records():
    """The main module's type table: [(mangled name, [spellings])] in table order."""
    records = []
    for line in open(os.path.join(ROOT, "PyQuor/runtime/types.def"), encoding="utf-8"):
        if line.strip() and not line.startswith("#"):
            fields = line.rstrip("\n").split(" | ")
            records.append((fields[0], fields[1].split("|")))
    return records


@pytest.fixture(scope="module")
def capsule(pq, tm):
    # The main module, loaded first, holds the capsule; the test module joined its ring.
    return sys.modules["swig_runtime_data4"].type_pointer_capsule


def test_every_record_is_found_by_its_mangled_name(tm, capsule):
    names = [name for name, _ in type_records()]
    assert len(names) == 371 and names == sorted(names, key=str.encode)    # the order the search relies on
    query = tm.capsule_mangled_type_query
    assert query(capsule, names[0]) == "_p_ChannelStatistics" and query(capsule, names[-1]) == "_p_void"
    assert [query(capsule, name) for name in names] == names
    # Names around and between the records are not there.
    between = ["", "_", "_p", names[0][:-1], names[-1] + "\x01", "~"]
    between += [a + "\x01" for a in names[:-1]] + [b[:-1] + chr(ord(b[-1]) - 1) + "~" for b in names[1:]]
    assert not set(between) & set(names)
    assert [n for n in between if query(capsule, n) is not None] == []
    assert query(capsule, "_p_TestBase") is None        # the test module's own records are not in this table


def test_every_spelling_finds_its_record(tm, capsule):
    first = {}
    for name, spellings in type_records():
        for s in spellings:
            first.setdefault(s.replace(" ", ""), name)    # blanks do not count; the first record wins
    assert len(first) > 371
    for record in type_records():
        for s in record[1]:
            assert tm.capsule_type_query(capsule, s) == first[s.replace(" ", "")], s
    assert tm.capsule_type_query(capsule, "unsigned  int *") == "_p_unsigned_int"
    assert tm.capsule_type_query(capsule, "_p_void") == "_p_void"          # a mangled name first
    for missing in ("", "unsigned int", "TestBase *", "void ***", "_p_p_p_void"):
        assert tm.capsule_type_query(capsule, missing) is None, missing
    for bad in (None, b"_p_void", "_p_void\x00x"):
        with pytest.raises(TypeError):
            tm.capsule_mangled_type_query(capsule, bad)


# ---------------------------------------------------------------------------
# Registration, ownership and result objects

def test_registered_results_and_ownership(tm, capfd):
    Derived = proxy_class(tm, "TestDerived")
    before = tm.derived_live()
    d = Derived()
    assert type(d.this).__name__ == "SwigPyObject"    # flag 3: the bare holder
    assert tm.derived_live() == before + 1
    r = tm.make_derived()                               # owned copy: an instance made without __init__
    assert type(r) is Derived and r.this.own()
    assert tm.derived_live() == before + 2
    del r, d
    gc.collect()
    assert tm.derived_live() == before
    b = tm.borrow_derived()
    assert type(b) is Derived and not b.this.own()
    del b
    assert tm.derived_live() == before
    out = capfd.readouterr().out
    assert "memory leak" not in out


def test_null_and_unregistered_results(tm):
    Derived = proxy_class(tm, "TestDerived")
    assert tm.null_derived() is None                    # a null pointer is None, even from a constructor
    d = Derived()
    m = tm.mixin_of(d)                                  # no class registered for the type: a bare holder
    assert type(m).__name__ == "SwigPyObject" and m.own() is False
    assert repr(m).startswith("<Swig Object of type 'TestMixin *' at ")
    assert int(m) != int(d.this) and tm.mixin_value(m) == 3    # the base sub-object, reached through the cast
    assert tm.mixin_of(None) is None


def test_disowned_object_survives_its_proxy(tm):
    Derived = proxy_class(tm, "TestDerived")
    before = tm.derived_live()
    d = Derived()
    d.this.disown()
    h = d.this
    del d
    assert tm.derived_live() == before + 1
    h.acquire()   # give it back so that it is freed
    del h
    assert tm.derived_live() == before


def test_delete_frees_once_and_leaves_a_null_self(tm):
    Derived = proxy_class(tm, "TestDerived")
    before = tm.derived_live()
    d = Derived()
    tm.delete_TestDerived(d)
    assert tm.derived_live() == before
    assert d.this.own() is False
    tm.delete_TestDerived(d)             # nothing left to free
    assert tm.derived_live() == before
    with pytest.raises(ValueError, match="invalid null reference in method 'TestBase_field_get'"):
        tm.TestBase_field_get(d)
    # A borrowed object is never freed by delete_.
    b = tm.borrow_derived()
    tm.delete_TestDerived(b)
    assert tm.TestBase_field_get(tm.borrow_derived()) == 7
    assert tm.delete_TestDerived(None) is None


def test_class_without_destroy_prints_the_leak_line(tm, capfd):
    Other = proxy_class(tm, "TestOther", destroy=False)
    o = Other()
    del o
    gc.collect()
    assert capfd.readouterr().out == "swig/python detected a memory leak of type 'TestOther *', no destructor found.\n"


def test_second_registration_replaces_the_class(tm):
    First = proxy_class(tm, "TestDerived")
    Second = proxy_class(tm, "TestDerived")
    assert type(tm.borrow_derived()) is Second and First is not Second


def test_failed_instance_frees_the_owned_result(tm):
    class Refuse:
        def __new__(cls, *args):
            raise KeyError("no instances")
        __swig_destroy__ = tm.delete_TestDerived
    tm.borrow_derived()                       # the borrowed object exists before counting
    tm.TestDerived_swigregister(Refuse)
    before = tm.derived_live()
    try:
        with pytest.raises(KeyError, match="no instances"):
            tm.make_derived()                 # the heap copy dies with its holder
        assert tm.derived_live() == before
        with pytest.raises(KeyError):
            tm.borrow_derived()               # a borrowed object is left alone
    finally:
        proxy_class(tm, "TestDerived")
    assert tm.derived_live() == before


def test_destroy_method_taking_one_object_gets_a_live_holder(pq, tm):
    kept = []
    for destroy in (kept.append, pq.SWIG_PyInstanceMethod_New):
        class Odd:
            __swig_destroy__ = destroy
        tm.TestDerived_swigregister(Odd)
        try:
            r = tm.make_derived()
            del r
            gc.collect()
        finally:
            proxy_class(tm, "TestDerived")
    assert len(kept) == 1 and type(kept[0]).__name__ == "SwigPyObject"
    assert repr(kept[0]).startswith("<Swig Object of type 'TestDerived *' at ")
    assert kept[0].own() is False and tm.TestBase_field_get(kept[0]) == 7
    kept[0].acquire()


def test_pending_error_survives_a_destroy(tm):
    Derived = proxy_class(tm, "TestDerived")
    try:
        d = Derived()
        raise KeyError("kept")
    except KeyError as e:
        del d
        assert e.args == ("kept",)
        assert sys.exc_info()[0] is KeyError


def test_failing_destroy_is_unraisable_and_keeps_the_pending_error(tm, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append((type(u.exc_value), u.object)))

    def destroy(holder):
        tm.delete_TestDerived(holder)             # the twin owns the object: it is freed here
        raise ValueError("destroy failed")

    class Failing:
        __swig_destroy__ = destroy
    tm.TestDerived_swigregister(Failing)
    before = tm.derived_live()
    try:
        d = tm.make_derived()
        raise KeyError("kept")
    except KeyError:
        del d
        assert sys.exc_info()[0] is KeyError
    finally:
        proxy_class(tm, "TestDerived")
    assert seen == [(ValueError, destroy)]
    assert tm.derived_live() == before


def test_this_chains(tm):
    Derived = proxy_class(tm, "TestDerived")
    d = Derived()

    class Outer:
        pass
    o = Outer()
    o.this = d                               # a proxy whose "this" is another proxy
    assert tm.TestBase_field_get(o) == 7

    class Cycle:
        @property
        def this(self):
            return self
    with pytest.raises(TypeError, match="argument 1 of type 'TestBase \\*'"):
        tm.TestBase_field_get(Cycle())

    class Fresh:
        @property
        def this(self):                       # a holder that only lives while read
            return tm.make_derived().this
    assert tm.TestBase_Value(Fresh()) == 2


def test_casts_adjust_the_address(tm):
    Derived = proxy_class(tm, "TestDerived")
    d = Derived()
    assert tm.mixin_value(d) == 3                       # reached through a virtual base
    assert tm.base_address(d) != int(d.this)
    assert tm.base_address(None) == 0
    with pytest.raises(TypeError, match="in method 'mixin_value', argument 1 of type 'TestMixin \\*'"):
        tm.mixin_value(tm.new_TestOther())


# ---------------------------------------------------------------------------
# Holders behind "this": each argument kind that takes a holder, handed one
# each way a caller may hand it over

def looped():
    c = Carrier(None)
    c.held = c
    return c


class Fresh(Carrier):
    """An object whose "this" is a holder made anew on each read, which nothing else keeps."""

    def __init__(self, make):
        super().__init__(None)
        self.make = make

    @property
    def this(self):
        self.reads += 1
        return self.make()


def holder_at(tm, h, record, like=None):
    """A new holder (never owning) of h's object, of `like`'s holder type."""
    got = tm.holder_at(int(h), record, *([like] if like else []))
    return got if type(got).__name__ == "SwigPyObject" else got.this   # the record's class may be registered


# The longest chain of "this" values a holder is found through.
LONGEST = 63

# How a holder h of record `record` reaches the call (`like`: a holder of
# another module's holder type); each passes.
FORMS = [
    ("the holder", lambda tm, h, record, like: h),
    ("a proxy", lambda tm, h, record, like: behind(h, 1)),
    ("a proxy of a proxy", lambda tm, h, record, like: behind(h, 2)),
    ("the longest chain", lambda tm, h, record, like: behind(h, LONGEST)),
    ("another module's holder", lambda tm, h, record, like: holder_at(tm, h, record, like)),
    ("a proxy of another module's holder", lambda tm, h, record, like: behind(holder_at(tm, h, record, like), 1)),
    ("a holder made on each read", lambda tm, h, record, like: Fresh(lambda: holder_at(tm, h, record))),
    ("a proxy made on each read", lambda tm, h, record, like: Fresh(lambda: behind(h, 1))),
    ("a chain made on each read", lambda tm, h, record, like: Fresh(lambda: behind(h, 3))),
]
# What carries no holder the walk finds; each is refused.
REFUSED = [
    ("a chain one step too long", lambda h: behind(h, LONGEST + 1)),
    ("a chain that loops back", lambda h: looped()),
    ("a proxy of a number", lambda h: behind(5, 1)),
    ("a proxy of a proxy of nothing", lambda h: behind(Weird(), 2)),
    ("a chain of nothing made on each read", lambda h: Fresh(lambda: behind(Weird(), 2))),
]


def test_holders_behind_this(tm, pq):
    # (kind, record of the holder, make it, free it, the call on argument x,
    # what it gives, the refusal's type and first line); "this" is read once
    # from the object given, however long its chain, and the objects the call
    # kept alive on the way (made on each read, kept by nothing else) are let
    # go when it ends: the list that keeps them is back to its size. The rows that free
    # the object or take it over (record None) take only the forms that reach
    # the owning holder itself; they free it once and the holder owns it no more.
    base, text = "TestBase *", "Quorvane::GenICam::gcstring *"
    delete = tm.delete_TestBase
    kinds = [
        ("SELF", base, tm.new_TestBase, delete, lambda x, h: tm.TestBase_Value(x), lambda h: 1,
         TypeError, "in method 'TestBase_Value', argument 1 of type 'TestBase const *'"),
        ("SELF_SET", base, tm.new_TestBase, delete,
         lambda x, h: (tm.TestBase_field_set(x, 11), tm.TestBase_field_get(h)), lambda h: (None, 11),
         TypeError, "in method 'TestBase_field_set', argument 1 of type 'TestBase *'"),
        ("PTR", base, tm.new_TestBase, delete, lambda x, h: tm.base_address(x), int,
         TypeError, "in method 'base_address', argument 1 of type 'TestBase *'"),
        ("REF", base, tm.new_TestBase, delete, lambda x, h: tm.TestBase_ref(h, x), lambda h: 1,
         TypeError, "in method 'TestBase_ref', argument 2 of type 'TestBase &'"),
        ("PTR among overloads", base, tm.new_TestBase, delete, lambda x, h: tm.TestBase_pick(h, x), lambda h: 1,
         NotImplementedError, "Wrong number or type of arguments for overloaded function 'TestBase_pick'."),
        ("VOIDP", base, tm.new_TestBase, delete, lambda x, h: tm.echo_voidp(x), int,
         TypeError, "in method 'echo_voidp', argument 1 of type 'void *'"),
        ("GCSTR_PTR", text, lambda: tm.new_gcstring("abcd"), lambda h: h.disown(), lambda x, h: tm.gcstring_pick(x),
         lambda h: 4, NotImplementedError, "Wrong number or type of arguments for overloaded function 'gcstring_pick'."),
        ("SELF_DEL", None, tm.new_TestDerived, tm.delete_TestDerived, lambda x, h: tm.delete_TestDerived(x),
         lambda h: None, TypeError, "in method 'delete_TestDerived', argument 1 of type 'TestDerived *'"),
        ("PTR_DISOWN", None, tm.new_TestDerived, tm.delete_TestDerived, lambda x, h: tm.adopt_derived(x),
         lambda h: 2, TypeError, "in method 'adopt_derived', argument 1 of type 'TestDerived *'"),
    ]
    like = pq.new_gcstring()
    got, want = [], []
    try:
        for kind, record, make, free, call, gives, error, message in kinds:
            frees = record is None
            for form, arg in FORMS[:4] if frees else FORMS:
                h = make()
                live = tm.derived_live()
                x = arg(tm, h, record, like)
                kept = tm.keepalive_size()
                try:
                    outcome = call(x, h)
                except Exception as e:       # noqa: BLE001 -- the table shows any failure
                    outcome = (type(e).__name__, str(e))
                kept = tm.keepalive_size() - kept
                if frees:
                    outcome = (outcome, h.own(), tm.derived_live() - live)
                    h.disown()               # (a holder that still owned the object would free it again)
                else:
                    want_value = gives(h)
                    free(h)
                got.append((kind, form, outcome, getattr(x, "reads", 1), kept))
                want.append((kind, form, (gives(h), False, -1) if frees else want_value, 1, 0))
            for form, arg in REFUSED:
                h = make()
                x = arg(h)
                kept = tm.keepalive_size()
                with pytest.raises(error) as info:
                    call(x, h)
                got.append((kind, form, str(info.value).split("\n")[0], tm.keepalive_size() - kept))
                want.append((kind, form, message, 0))
                free(h)
    finally:
        like.disown()
    assert got == want


# ---------------------------------------------------------------------------
# Value converters

CASES = [
    # function, argument, result or exception
    ("echo_long", I64_MAX, I64_MAX), ("echo_long", I64_MIN, I64_MIN), ("echo_long", 2**63, OverflowError),
    ("echo_long", 1.0, TypeError), ("echo_long", True, 1),
    ("echo_int", I32_MIN, I32_MIN), ("echo_int", I32_MAX + 1, OverflowError), ("echo_int", "1", TypeError),
    ("echo_short", -32768, -32768), ("echo_short", 32768, OverflowError),
    ("echo_uint", 4294967295, 4294967295), ("echo_uint", 4294967296, OverflowError), ("echo_uint", -1, OverflowError),
    ("echo_ushort", 65535, 65535), ("echo_ushort", 65536, OverflowError),
    ("echo_size_t", U64_MAX, U64_MAX), ("echo_size_t", -1, OverflowError), ("echo_size_t", 2**64, OverflowError),
    ("echo_int64", True, 1), ("echo_int64", 2**63, OverflowError),
    ("echo_uint64", U64_MAX, U64_MAX), ("echo_uint64", None, TypeError),
    ("echo_double", 1.5, 1.5), ("echo_double", 3, 3.0), ("echo_double", 10**400, TypeError),
    ("echo_double", "1", TypeError),
    ("echo_float", 0.5, 0.5), ("echo_float", 1e39, OverflowError), ("echo_float", -1e39, OverflowError),
    ("echo_float", math.inf, math.inf), ("echo_float", -math.inf, -math.inf),
    ("echo_bool", True, True), ("echo_bool", False, False), ("echo_bool", 1, TypeError), ("echo_bool", None, TypeError),
    ("echo_char", "a", ord("a")), ("echo_char", "", 0), ("echo_char", None, 0), ("echo_char", -128, -128),
    ("echo_char", 200, OverflowError), ("echo_char", "é", TypeError), ("echo_char", "ab", TypeError),
    ("echo_cstr", "héllo", "héllo"), ("echo_cstr", b"abc", TypeError), ("echo_cstr", None, None),
    ("echo_cstr", "\ud800", TypeError),
    ("echo_stdstring", "a\x00b", "a\x00b"), ("echo_stdstring", b"x", TypeError), ("echo_stdstring", None, TypeError),
    ("echo_gcstring", "text", "text"), ("echo_gcstring", b"raw", "raw"), ("echo_gcstring", 5, ValueError),
    ("echo_gcstring", None, ValueError), ("echo_gcstring", "\ud800", ValueError),
    ("gcstring_size", "a\x00bc", 1), ("gcstring_size", b"a\x00bc", 1), ("gcstring_size", "h\xe9", 3),
    ("gcstring_size", "", 0),
    ("echo_enum", 700, 700), ("echo_enum", -1, -1), ("echo_enum", 2**31, OverflowError),
]


@pytest.mark.parametrize("name,arg,expected", CASES)
def test_converters(tm, name, arg, expected):
    f = getattr(tm, name)
    if isinstance(expected, type) and issubclass(expected, Exception):
        with pytest.raises(expected) as info:
            f(arg)
        if expected is ValueError and name == "echo_gcstring":
            assert str(info.value) == "Input not of type str."
        elif expected is not ValueError:
            assert str(info.value).startswith(f"in method '{name}', argument 1 of type '")
    else:
        got = f(arg)
        if isinstance(expected, float) and math.isnan(expected):
            assert math.isnan(got)
        else:
            assert got == expected and type(got) is type(expected)


def test_float_nan_passes(tm):
    assert math.isnan(tm.echo_float(math.nan))


def test_text_results(tm):
    assert tm.invalid_utf8() == "ok\udcff"
    assert tm.null_text() is None
    assert tm.size_max() == U64_MAX
    assert tm.echo_voidp(None) == 0
    h = tm.new_TestOther()
    assert tm.echo_voidp(h) == int(h)
    with pytest.raises(TypeError, match="argument 1 of type 'void \\*'"):
        tm.echo_voidp(5)


# ---------------------------------------------------------------------------
# Messages, overloads and comparisons

def test_argument_messages(tm):
    with pytest.raises(TypeError, match=r"TestBase_field_get\(\) takes exactly one argument|expected 1 argument"):
        tm.TestBase_field_get()
    with pytest.raises(TypeError) as info:
        tm.TestBase_field_get("x")
    assert str(info.value) == "in method 'TestBase_field_get', argument 1 of type 'TestBase *'"
    with pytest.raises(TypeError) as info:
        tm.TestBase_Value(tm.new_TestOther())
    assert str(info.value) == "in method 'TestBase_Value', argument 1 of type 'TestBase const *'"
    d = tm.make_derived()
    with pytest.raises(ValueError) as info:
        tm.TestBase_ref(d, None)
    assert str(info.value) == "invalid null reference in method 'TestBase_ref', argument 2 of type 'TestBase &'"
    assert tm.TestBase_ref(d, d) == 2
    with pytest.raises(ValueError, match="invalid null reference in method 'TestBase_Value', argument 1"):
        tm.TestBase_Value(None)


def test_member_setter_with_null_self_does_nothing(tm):
    assert tm.TestBase_field_set(None, 5) is None
    d = tm.make_derived()
    tm.TestBase_field_set(d, 11)
    assert tm.TestBase_field_get(d) == 11


def test_overload_rank_and_text(tm):
    d = tm.make_derived()
    assert tm.choose(d) == 1 and tm.choose(None) == 1     # wrapped objects first
    assert tm.choose(5) == 2                               # then 32-bit
    assert tm.choose(2**40) == 3                           # then 64-bit
    assert tm.choose(0.5) == 4
    with pytest.raises(NotImplementedError) as info:
        tm.choose("x")
    assert str(info.value) == (
        "Wrong number or type of arguments for overloaded function 'choose'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    choose(TestBase *)\n    choose(long)\n    choose(int)\n    choose(double)\n")
    assert tm.combine(1, 2) == 1
    for bad in ((1, 2**31), (1,), (1, 2, 3)):
        with pytest.raises(NotImplementedError, match="overloaded function 'combine'"):
            tm.combine(*bad)


PICK_PAIR_ERROR = ("Wrong number or type of arguments for overloaded function 'pick_pair'.\n"
                   "  Possible C/C++ prototypes are:\n"
                   "    pick_pair(TestBase *,int)\n    pick_pair(TestOther *,char const *)\n")


# pick_pair(TestBase *, int) and pick_pair(TestOther *, char const *): a first
# argument that passed one overload's check does not pass the other's, whose
# holder is of another type, whichever overload is checked first; given as a
# holder or carried in "this".
@pytest.mark.parametrize("carried", [False, True], ids=["holder", "proxy"])
def test_overload_checks_tell_holders_of_one_kind_apart_by_type(tm, carried):
    base, other = tm.new_TestBase(), tm.new_TestOther()
    b, o = (Carrier(base), Carrier(other)) if carried else (base, other)
    try:
        assert (tm.pick_pair(b, 7), tm.pick_pair(o, "x")) == (1, 2)
        for args in ((b, "x"), (o, 7)):
            with pytest.raises(NotImplementedError) as info:
                tm.pick_pair(*args)
            assert str(info.value) == PICK_PAIR_ERROR
    finally:
        tm.delete_TestBase(base)
        other.disown()


# pick_object(TestBase *, int) and pick_object(PyObject *, char const *), the
# second giving back what it received: the holder the first overload's check
# found in a proxy's "this" is not what the second receives, but the proxy.
def test_overload_taking_an_object_receives_the_proxy_not_its_holder(tm):
    base = tm.new_TestBase()
    proxy = Carrier(base)
    try:
        assert tm.pick_object(proxy, 1) is None
        assert tm.pick_object(proxy, "x") is proxy
        assert tm.pick_object(base, "x") is base
        assert proxy.reads == 2                             # "this" read once per call
    finally:
        tm.delete_TestBase(base)


def test_sdk_string_checked_as_a_pointer(tm):
    g = tm.new_gcstring("abcd")
    assert tm.gcstring_pick(g) == 4          # the string object takes the reference overload
    assert tm.gcstring_pick("xy") == -1      # a str goes on to the text overload
    with pytest.raises(ValueError) as info:
        tm.gcstring_pick(None)               # passes the pointer test, but a reference is never null
    assert str(info.value) == (
        "invalid null reference in method 'gcstring_pick', argument 1 of type 'Quorvane::GenICam::gcstring const &'")
    with pytest.raises(NotImplementedError):
        tm.gcstring_pick(b"x")
    g.disown()


def test_defaults_are_overloads(tm):
    assert tm.defaults() == 99
    assert tm.defaults(False) == -1
    assert tm.defaults(True, 5) == 105
    with pytest.raises(NotImplementedError):
        tm.defaults(1)      # an int is no bool


def test_comparison_returns_not_implemented(tm):
    d = tm.make_derived()
    assert tm.TestBase___eq__(d, d) is True
    assert tm.TestBase___eq__(d, 7) is True
    assert tm.TestBase___eq__(d, "x") is NotImplemented
    with pytest.raises(ValueError, match="invalid null reference in method 'TestBase___eq__', argument 2"):
        tm.TestBase___eq__(d, None)


def test_docstrings(tm):
    assert tm.TestBase_Value.__doc__ == (
        "\nTestBase_Value(self) -> int\n\nParameters\n----------\nself: TestBase const *\n\n"
        "int TestBase::Value() const\n")
    assert tm.defaults.__doc__ == (
        "\ndefaults(a=True, b=-1) -> int\n\nParameters\n----------\na: bool\nb: int\n\n"
        "defaults(a=True) -> int\n\nParameters\n----------\na: bool\n\n"
        "defaults() -> int\n")
    assert tm.lock_released.__doc__ == "lock_released() -> bool"
    assert tm.TestBase_swigregister.__doc__ is None


# ---------------------------------------------------------------------------
# The lock and exception translation

def test_lock_is_released_around_the_call(tm):
    assert tm.lock_released() is True
    assert tm.hold_lock_released() is False


def test_sdk_exception_sets_class_attributes(pq, tm):
    with pytest.raises(pq.QuorvaneException) as info:
        tm.throw_sdk(pq.QUORVANE_ERR_TIMEOUT, "waited too long")
    cls = pq.QuorvaneException
    assert cls.errorcode == -1011 == pq.QUORVANE_ERR_TIMEOUT
    assert cls.message == "waited too long"
    assert "waited too long" in cls.fullmessage
    assert "waited too long" in str(info.value)
    with pytest.raises(pq.QuorvaneException):
        tm.throw_sdk(-2005, "caf\xe9")
    assert cls.errorcode == -2005 and cls.message == "caf\xe9"


@pytest.mark.parametrize("which,exc", [(0, MemoryError), (1, RuntimeError), (2, RuntimeError)])
def test_other_cpp_exceptions_become_python_errors(tm, which, exc):
    with pytest.raises(exc):
        tm.throw_other(which)


# A conversion whose allocation fails (the copy of a text into a std::string
# where the address space has no room for it; the interpreter's own
# allocators, which _testcapi.set_nomemory fails, are not involved) throws
# std::bad_alloc while the call holds the lock and the holders of the
# arguments converted before. The call fails with MemoryError; what it held
# is given back, so a destroy that another thread asked for meanwhile (it
# waits for the call) runs. At the program's top, and from Python code that
# a director method runs.
OUT_OF_MEMORY = """
    import resource, sys, threading
    sys.path.insert(0, {tests!r})
    import _PyQuor, _PyQuorTest as tm
    from helpers import director_class
    TestSink = director_class(tm, "TestSink", ["Take", "Note"])
    huge = "x" * (256 << 20)
    given_back, asked, deleted = [], threading.Event(), threading.Event()

    class Used(TestSink):
        def Note(self, text):
            pass
        def __del__(self):
            given_back.append(True)

    used = Used()
    tm.disown_TestSink(used)       # held by its C++ object alone
    holder = used.this
    del used

    def deletes():
        asked.wait(20)
        tm.delete_TestSink(holder)     # the call below uses the object: the destroy waits for it
        deleted.set()

    class Pausing:
        # Read by the conversion of the call's second argument, after the
        # first's holder is counted as used: the other thread asks for the
        # destroy meanwhile.
        @property
        def this(self):
            asked.set()
            deleted.wait(20)
            return base

    def call():
        try:
            tm.sink_feed(holder, Pausing(), huge)
            return "returned"
        except MemoryError:
            return "MemoryError"

    class Calls(TestSink):
        def Note(self, text):
            print("the call:", call(), flush=True)

    base = tm.new_TestBase()
    thread = threading.Thread(target=deletes)
    thread.start()
    with open("/proc/self/status") as f:
        size = int(next(line for line in f if line.startswith("VmSize")).split()[1]) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + (96 << 20), resource.RLIM_INFINITY))
    if {inside_callback!r}:
        tm.sink_feed(Calls(), base, "a note")
    else:
        print("the call:", call(), flush=True)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    thread.join(20)
    tm.new_TestBase()
    print("the destroy ran:", deleted.is_set(), "given back:", given_back, flush=True)
"""


@pytest.mark.skipif(ADDRESS_SANITIZER, reason="the address space limit does not fit the sanitizer's shadow memory")
@pytest.mark.timeout(120)
@pytest.mark.parametrize("inside_callback", [False, True], ids=["at the top", "inside a callback"])
def test_a_conversion_out_of_memory_fails_the_call_and_gives_back_what_it_held(inside_callback):
    code = OUT_OF_MEMORY.format(tests=os.path.dirname(os.path.abspath(__file__)), inside_callback=inside_callback)
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=90,
                         env=dict(os.environ, PYTHONPATH=BUILD, PYQUOR_UNWIND_CHECK="1"))
    assert (run.returncode, LEAK.sub("", run.stdout)) == (
        0, "the call: MemoryError\nthe destroy ran: True given back: [True]\n"), run.stderr[-3000:]


# ---------------------------------------------------------------------------
# Register buffers

def test_buffers(tm):
    import numpy as np                            # required by the module: never skipped
    a = np.arange(10, dtype=np.uint8)
    assert tm.u8_sum(a) == 45
    assert tm.u8_sum([1, 2, 3]) == 6
    assert tm.u8_sum(np.arange(20, dtype=np.uint8)[::2]) == sum(range(0, 20, 2))
    assert tm.u8_sum(np.arange(4, dtype=np.int32)) == 6
    with pytest.raises(TypeError, match="Array must have 1 dimensions.  Given array has 2 dimensions"):
        tm.u8_sum(np.zeros((2, 2), dtype=np.uint8))
    # A C-contiguous byte array is handed over in place; anything else as a copy.
    assert tm.u8_addr(a) == a.ctypes.data and tm.u8_addr(a[3:]) == a[3:].ctypes.data
    for other in (a[::2], np.arange(4, dtype=np.int32)):
        base = sys.getrefcount(other)
        assert tm.u8_addr(other) != other.ctypes.data
        assert sys.getrefcount(other) == base
    out = tm.u8_read(4)
    assert out.dtype == np.uint8 and list(out) == [0, 3, 6, 9]
    for bad, kind in (("4", "unknown type"), (4.0, "float"), (None, "Python None")):
        with pytest.raises(TypeError) as info:
            tm.u8_read(bad)
        assert str(info.value) == f"Int dimension expected.  '{kind}' given."


# ---------------------------------------------------------------------------
# Director base and director exceptions

@pytest.mark.parametrize("kind,msg,exc,text", [
    (0, "plain message", RuntimeError, "plain message"),
    (1, "in output value of type 'uint64_t'", OverflowError, "SWIG director type mismatch in output value of type 'uint64_t'"),
    (2, "", RuntimeError, "SWIG director method error."),
    (2, "In method 'OnImageEvent': boom", RuntimeError, "SWIG director method error. In method 'OnImageEvent': boom"),
    (3, "Quorvane::ImageEventHandler::OnImageEvent", RuntimeError,
     "SWIG director pure virtual method called Quorvane::ImageEventHandler::OnImageEvent"),
    (3, "", RuntimeError, "SWIG director pure virtual method called"),
])
def test_director_exceptions(tm, kind, msg, exc, text):
    with pytest.raises(exc) as info:
        tm.director_raise(kind, msg)
    assert str(info.value) == text


@pytest.mark.parametrize("kind", [0, 1, 2, 3])
def test_director_exception_keeps_a_pending_error(tm, kind):
    with pytest.raises(KeyError, match="already pending"):
        tm.director_raise_pending(kind)


def test_director_disown_takes_one_reference(tm):
    class Owner:
        pass
    o = Owner()
    base = sys.getrefcount(o)
    d = tm.new_TestDirector(o)
    assert sys.getrefcount(o) == base             # the director borrows its Python object
    tm.disown_TestDirector(d)
    tm.disown_TestDirector(d)
    assert sys.getrefcount(o) == base + 1         # once, however often
    tm.delete_TestDirector(d)
    assert sys.getrefcount(o) == base             # given back when the director dies
    d2 = tm.new_TestDirector(o)
    tm.delete_TestDirector(d2)
    assert sys.getrefcount(o) == base



@pytest.mark.timeout(60)
def test_a_disowned_directors_object_is_given_back_by_the_thread_that_destroyed_it(tm):
    # The director's destructor cannot run Python code: its object is given
    # back when the destroying call ends, on that thread, even while the main
    # thread runs bytecodes (between which it gives back what SDK threads
    # leave) and would get the lock first.
    TestSink = director_class(tm, "TestSink", ["Take", "Note"])
    freed_on = []

    class Sink(TestSink):
        def __del__(self):
            freed_on.append(threading.get_ident())

    workers = []
    for _ in range(20):
        sink = Sink()
        tm.disown_TestSink(sink)
        holder = sink.this
        del sink
        done = threading.Event()
        worker = threading.Thread(target=lambda: (tm.delete_TestSink(holder), done.set()))
        worker.start()
        while not done.wait(0):
            pass                                  # bytecodes of the main thread meanwhile
        worker.join(10)
        workers.append(worker.ident)
    assert freed_on == workers


# The director methods of each kind, and the objects their arguments carry
# that the SDK counts: (how the failing handler is called, the SDK's count).
# The program's `handler(base, method)` is a subclass whose method keeps its
# arguments and raises.
FAILING_HANDLERS = {
    "image event handler": ("pq.IImageEventHandler_OnImageEvent(handler(dev.ImageEventHandler, 'OnImageEvent'), "
                            "image)", "ImagePtr"),
    "device event handler": ("pq.IDeviceEventHandler_OnDeviceEvent(handler(dev.DeviceEventHandler, 'OnDeviceEvent'), "
                             "name)", "gcstring"),
    "logging event handler": ("pq.ILoggingEventHandler_OnLogEvent(handler(dev.LoggingEventHandler, 'OnLogEvent'), "
                              "record)", "LoggingEventDataPtr"),
    "arrival handler": ("pq.IDeviceArrivalEventHandler_OnDeviceArrival("
                        "handler(dev.DeviceArrivalEventHandler, 'OnDeviceArrival'), 2**64 - 1)", None),
    "node callback": ("write(handler(NodeCallback, 'CallbackFunction'))", None),
    "test module director": ("tm.sink_feed(handler(TestSink, 'Note'), base, 'the text of a note')", None),
    "test module director with a result": (
        "tm.sink_feed(handler(TestSink, 'Take', Note=lambda self, text: None), base, 'the text of a note')", None),
}

FAILING_PROGRAM = """
    import gc, sys
    sys.path.insert(0, {tests!r})
    import numpy
    import _PyQuor as pq, _PyQuorTest as tm
    from helpers import DeviceClasses, NodeClasses, director_class, live
    dev, nodes = DeviceClasses(pq), NodeClasses(pq)
    NodeCallback = director_class(pq, "NodeCallback", ["CallbackFunction"])
    TestSink = director_class(tm, "TestSink", ["Take", "Note"])
    cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(pq.System_GetInstance()), 0)
    pq._SWIG_CamPtr_Init(cam)
    width = pq._SWIG_CamPtr_Width_get(cam)
    image = pq.Image_Create(4, 4, 0, 0, pq.PixelFormat_Mono8, numpy.zeros(16, numpy.uint8))
    name, record, base = pq.new_gcstring("EventExposureEnd"), pq.new_LoggingEventDataPtr(), tm.new_TestBase()
    kept = []

    def failing(self, *args):
        kept.append(args)
        raise ValueError("fails")

    def handler(cls, method, **others):
        return type("Failing", (cls,), {{method: failing, **others}})()

    def write(callback):
        pq.RegisterNodeCallback(width, callback)
        try:
            pq.IInteger_SetValue(width, 640 if pq.IInteger_GetValue(width) != 640 else 320)
        finally:
            pq.DeregisterNodeCallback(callback)

    def shared(a):
        # Objects the interpreter shares: their counts say nothing of the call.
        return a is True or a is False or type(a) is int and -5 <= a <= 256

    for kind, (call, counted) in {handlers!r}.items():
        before = live(counted) if counted else 0
        errors = set()
        for _ in range(50):
            try:
                eval(call)
            except RuntimeError as e:
                errors.add(str(e))
        # The references to each argument but the count's own two (its
        # argument and the loop's name).
        counts = sorted({{sys.getrefcount(a) - 2 for args in kept for a in args if not shared(a)}})
        calls = len(kept)
        kept.clear()
        gc.collect()
        print(f"{{kind}}: {{calls}} calls, {{sorted(errors)}}, references {{counts}}, "
              f"live {{(live(counted) if counted else 0) - before}}", flush=True)
    pq._SWIG_CamPtr_DeInit(cam)
"""


@pytest.mark.timeout(120)
def test_a_failing_director_method_gives_its_arguments_back():
    # Each kind's Python method raises 50 times: the arguments made for it are
    # given back as on success (each is held by the program's list alone),
    # and the SDK's objects they carry die with them. In a process of its own, with nothing run before.
    code = FAILING_PROGRAM.format(tests=os.path.dirname(os.path.abspath(__file__)), handlers=FAILING_HANDLERS)
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=90,
                         env=dict(os.environ, PYTHONPATH=BUILD, PYQUOR_UNWIND_CHECK="1"))
    method = {"image event handler": "OnImageEvent", "device event handler": "OnDeviceEvent",
              "logging event handler": "OnLogEvent", "arrival handler": "OnDeviceArrival",
              "node callback": "CallbackFunction", "test module director": "Note",
              "test module director with a result": "Take"}
    assert run.returncode == 0, run.stderr
    assert LEAK.sub("", run.stdout).splitlines() == [
        f"{kind}: 50 calls, [\"SWIG director method error. In method '{method[kind]}': ValueError: fails\"], "
        f"references [1], live 0" for kind in FAILING_HANDLERS]
