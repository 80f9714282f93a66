"""A row lowered to its typed calls: how each argument is taken from its slot
and how the call reaches self's object, and the rows refused for what the
call cannot be built from."""
import os
import sys

import pytest

from helpers import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tablelib as T  # noqa: E402
from gencommon import GenError  # noqa: E402
from lowering import lower  # noqa: E402
from resolver import Resolver  # noqa: E402
from typetable import TypeTable  # noqa: E402

pytestmark = pytest.mark.any_build

TYPES = "_p_Thing | Thing * | Thing | - | Thing\n_p_ThingPtr | ThingPtr * | ThingPtr | - | ThingPtr\n"
THING = "(static_cast<Thing*>(a[0].p))"
VIA_POINTER = "(static_cast<ThingPtr*>(a[0].p))"


@pytest.fixture(scope="module")
def resolver(tmp_path_factory):
    path = tmp_path_factory.mktemp("types") / "types.def"
    path.write_text(TYPES)
    return Resolver(TypeTable(str(path)), {"Mode"})


def lowered(resolver, sig, **kw):
    fn = T.Fn("f", [sig], **kw)
    fn.where = "rows.py:7"
    return lower(fn, resolver)


@pytest.mark.parametrize("sig,kw,body", [
    # numbers cast to their declared type, an enumeration as its own type, bool as it is
    (T.Sig([T.P("n", "uint32_t"), T.P("m", "Mode"), T.P("b", "bool")]), {"self_t": "Thing *"},
     f"{THING}->f((static_cast<uint32_t>(a[1].u)), (static_cast<Mode>(a[2].i)), (a[3].b));"),
    # an object by reference is what its pointer points to; a result stored by its kind
    (T.Sig([T.P("other", "Thing const &")], ret="short"), {"self_t": "Thing *"},
     f"r->i = static_cast<int64_t>({THING}->f((*static_cast<Thing*>(a[1].p))));"),
    # a smart pointer: the call through its operator->, {obj} what that gives
    (T.Sig([], call="g({obj}, {a0})"), {"self_t": "ThingPtr *", "access": "(*{s})->"},
     f"g(((*{VIA_POINTER}).operator->()), (static_cast<ThingPtr*>(a[0].p)));"),
    # an array passes its data and length; a count within a text is checked by the runtime
    (T.Sig([T.P("data", "uint8_t const *", kind="U8ARRAY"), T.P("text", "char const *", kind="CSTR_SIZED"),
            T.P("count", "size_t", within="text")]), {"self_t": "Thing *"},
     f"{THING}->f(static_cast<const uint8_t*>(rt::array_data(a[1].p)), rt::array_length(a[1].p), "
     "(rt::text_of(a[2].str)), (rt::text_count(a[2].str, static_cast<size_t>(a[3].u), "
     "\"in method 'f', argument 4 of type 'size_t'\")));"),
    # a length's limit is a statement of its own before the call that reads the block
    (T.Sig([T.P("length", "int64_t", kind="U8LEN", limit="room")], ret=T.Buffer(1)), {"self_t": "ThingPtr *",
                                                                                      "access": "(*{s})->"},
     f"room(((*{VIA_POINTER}).operator->()), a[1].i); (*{VIA_POINTER})->f(rt::read_block(a[1].i, &r->p), a[1].i);"),
], ids=["numbers", "reference", "smart_pointer", "array_and_count", "limited_length"])
def test_typed_calls(resolver, sig, kw, body):
    assert lowered(resolver, sig, **kw).overloads[0].body == body


@pytest.mark.parametrize("sig,kw,message", [
    (T.Sig([T.P("length", "int64_t", kind="U8LEN", limit="room")], ret=T.Buffer(0)), {},
     "rows.py:7 (f): 'length' has a limit but the row has no self to limit it"),
    (T.Sig([T.P("length", "int64_t", limit="room")]), {"self_t": "Thing *"},
     "rows.py:7 (f): 'length' has a limit but is no U8LEN length"),
    (T.Sig([]), {"self_t": "Thing *", "access": "{s}."},
     "rows.py:7 (f): unknown access '{s}.'; known: {s}->, (*{s})->"),
    (T.Sig([]), {"self_t": "int"}, "rows.py:7 (f): self of type 'int' is no wrapped object"),
    # a type that is only ever a result is no parameter type
    (T.Sig([T.P("x", "uint8_t")]), {}, "rows.py:7 (f): no type record for parameter type 'uint8_t'"),
], ids=["limit_without_self", "limit_on_no_length", "unknown_access", "self_no_object",
                                          "result_only_type"])
def test_rows_refused(resolver, sig, kw, message):
    with pytest.raises(GenError) as e:
        lowered(resolver, sig, **kw)
    assert str(e.value) == message


def test_a_result_only_type_is_a_result(resolver):
    o = lowered(resolver, T.Sig([], ret="uint8_t"), self_t="Thing *").overloads[0]
    assert (o.rkind, o.body) == ("LONG", f"r->i = static_cast<int64_t>({THING}->f());")
