"""The generator's checks of its rows, the call loop at its limits, and a
director class generated from rows (the test module's TestSink)."""
import os
import re
import subprocess
import sys

import pytest

from helpers import GENWRAP, ROOT, generate, table_dir

# The generator's own tests, which use no build of the module.
any_build = pytest.mark.any_build


@any_build
@pytest.mark.parametrize("count,ok", [(8, True), (9, False)])
def test_argument_limit(tmp_path, count, ok):
    params = ", ".join(f'P("a{i}", "int")' for i in range(count - 1))
    r = generate(tmp_path, f"""
        block("main")
        fn("wide", Sig([{params}], ret="int"), self_t="Thing *")
    """)
    if ok:
        assert r.returncode == 0, r.stderr
    else:
        assert r.returncode != 0
        assert "rows.py:3 (wide): 9 arguments; the call loop takes at most 8" in r.stderr


# A text held with its length, counting within the parameter named after it.
TEXT = 'P("s", "char const *", kind="CSTR_SIZED", within='


@any_build
@pytest.mark.parametrize("rows,message", [
    ('block("main")\nfn("f", Sig([], ret="int"))\nblock("stray")\nfn("g", Sig([], ret="int"))\n',
     "rows.py:3: block 'stray' is not in"),
    ('block("main")\nfn("f", Sig([], ret="int"))\nfn("f", Sig([], ret="bool"))\n',
     "the Python name f is used twice"),
    ('block("main")\nfn("f", Sig([P("x", "Unknown *")]))\n', "rows.py:2 (f): no type record for parameter type"),
    ('block("main")\nfn("f", Sig([], ret="Unknown"))\n', "rows.py:2 (f): unknown result type 'Unknown'"),
    # a count within a text or buffer before it, and nothing else
    (f'block("main")\nfn("f", Sig([{TEXT}"s")]))\n', "rows.py:2 (f): 's' counts within 's', which is no text or buffer "
     "parameter before it"),
    (f'block("main")\nfn("f", Sig([P("n", "size_t", within="s"), {TEXT}None)]))\n',
     "rows.py:2 (f): 'n' counts within 's', which is no text or buffer parameter before it"),
    (f'block("main")\nfn("f", Sig([{TEXT}None), P("n", "size_t", within="t")]))\n',
     "rows.py:2 (f): 'n' counts within 't', which is no text or buffer parameter before it"),
    ('block("main")\nfn("f", Sig([P("k", "int"), P("n", "size_t", within="k")]))\n',
     "rows.py:2 (f): 'n' counts within 'k', which is no text or buffer parameter before it"),
])
def test_rows_refused(tmp_path, rows, message):
    r = generate(tmp_path, rows)
    assert r.returncode != 0 and message in r.stderr, r.stderr


@any_build
@pytest.mark.parametrize("lines,message", [
    ('HOLDER(NONE, "a value")\nARG_KIND(SELF, OBJECT, "self")\n',
     ":3: argument kind SELF: OBJECT is no HOLDER line above it"),
    ('ARG_KIND(INT, NONE, "int")\nHOLDER(NONE, "a value")\n',
     ":2: argument kind INT: NONE is no HOLDER line above it"),
    ('HOLDER(ANY, "any holder")\nARG_KIND(VOIDP, ANY, "void *")\n', ": no HOLDER(NONE, ...) line"),
])
def test_argument_kinds_holder_column_refused(tmp_path, lines, message):
    # The vocabulary's loader, which the runtime's reading of the same lines
    # agrees with: each argument kind names one of the holder uses listed before it.
    sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
    import tabledata
    path = tmp_path / "kinds.def"
    path.write_text("MAX_ARGS(8)\n" + lines)
    with pytest.raises(tabledata.TableError) as info:
        tabledata.load_kinds(str(path))
    assert str(info.value) == f"{path}{message}"   # the file (and line) named first


@any_build
@pytest.mark.parametrize("folder,table,stem", [
    ("image-tools", "rows", "image-tools_rows"),
    ("caméra", "rows", "caméra_rows"),
    ("scratch", "caméra", "scratch_caméra"),
])
def test_table_names_that_are_no_cpp_names_refused(tmp_path, folder, table, stem):
    """A table's folder and file names name its files and records in C++:
    ASCII letters, digits and '_' only."""
    tables = tmp_path / folder / "tables"
    tables.mkdir(parents=True)
    (tmp_path / "types.def").write_text("")
    (tmp_path / "order.def").write_text("main\n")
    (tables / f"{table}.py").write_text('block("main")\nfn("f", Sig([], ret="int", call="1"))\n')
    r = subprocess.run([sys.executable, GENWRAP, "--types", str(tmp_path / "types.def"), "--tables",
                        str(tables / f"{table}.py"), "--order", str(tmp_path / "order.def"), "--out",
                        str(tmp_path / "gen"), "--plan", str(tmp_path / "plan.txt"), "--make-plan"],
                       capture_output=True, text=True, encoding="utf-8", timeout=60)
    assert r.returncode != 0
    assert (f"{table}.py: the table's folder and file names make '{stem}', which is not a C++ name "
            "(use letters, digits and '_')") in r.stderr, r.stderr
    assert not list((tmp_path / "gen").glob(f"{stem}*"))


@any_build
def test_generated_code_points_back_to_its_rows(tmp_path):
    r = generate(tmp_path, """
        block("main")
        fn("first", Sig([], ret="int", call="1"))
        fn("second", Sig([], ret="int", call="1"))
    """)
    assert r.returncode == 0, r.stderr
    d = table_dir(tmp_path)
    path = next((d / "gen").glob("*_rows_0_gen.cpp"))
    text = path.read_text()
    assert re.search(r"^// \S*rows\.py:3$", text, re.M) and re.search(r"^// \S*rows\.py:4$", text, re.M)
    # the thunk under its row's line for the compiler; after it the file's
    # own name (relative to the repository, as the table's) and numbering
    lines = text.split("\n")
    table, own = (os.path.relpath(p, ROOT) for p in (d / "rows.py", path))
    k = next(k for k, x in enumerate(lines) if "void th_first(" in x)
    assert lines[k - 1] == f'#line 3 "{table}"' and lines[k + 1] == f'#line {k + 3} "{own}"'
    assert sum(x.startswith("#line ") for x in lines) == 2
    # one thunk for two rows with the same call, named after the first
    assert text.count("void th_first(") == 1 and "th_second" not in text


@any_build
@pytest.mark.parametrize("rows,weight,files", [(250, 1, 1), (251, 1, 2), (25, 10, 1), (26, 10, 2), (60, 10, 3)])
def test_plan_counts_rows_by_their_blocks_weight(tmp_path, rows, weight, files):
    """A table has a generated file per 250 functions; a block's weight counts
    each of its functions as that many."""
    table = "block('main', weight=%d)\n" % weight + "".join(
        f'fn("f{k}", Sig([], ret="int", call="{k}"))\n' for k in range(rows))
    r = generate(tmp_path, table)
    assert r.returncode == 0, r.stderr
    d = table_dir(tmp_path)
    assert (d / "plan.txt").read_text().split() == ["scratch_rows", str(files)]
    assert len(list((d / "gen").glob("scratch_rows_*_gen.cpp"))) == files


# ---------------------------------------------------------------------------
# The call loop at its limits

def test_eight_arguments(tm):
    assert tm.sum8(1, 2, 3, 4, 5, 6, 7, 8) == 87654321
    with pytest.raises(TypeError, match="sum8"):
        tm.sum8(1, 2, 3, 4, 5, 6, 7, 8, 9)
    with pytest.raises(OverflowError, match="in method 'sum8', argument 8 of type 'int'"):
        tm.sum8(1, 2, 3, 4, 5, 6, 7, 2**31)


def test_owned_result_freed_when_an_error_is_pending(tm):
    before = tm.derived_live()
    for _ in range(1000):
        with pytest.raises(KeyError, match="left pending by a callback"):
            tm.derived_with_pending_error()
    assert tm.derived_live() == before


# ---------------------------------------------------------------------------
# A director class generated from rows

@pytest.fixture
def sink_class(tm):
    class Sink:
        def __init__(self):
            self.this = tm.new_TestSink(self)
            self.seen = []

        def Take(self, a, b, c, d, e, f):
            self.seen.append(("Take", a, b, c, d, e, tm.TestBase_field_get(f)))
            return self.result

        def Note(self, text):
            self.seen.append(("Note", text))

    Sink.__swig_destroy__ = tm.delete_TestSink
    tm.TestSink_swigregister(Sink)
    return Sink


def test_director_forwards_every_argument(tm, sink_class):
    sink = sink_class()
    sink.result = 2**40
    base = tm.new_TestBase()
    assert tm.sink_feed(sink, base, "héllo") == 2**40
    assert sink.seen == [("Note", "héllo"), ("Take", -5, 4000000000, 2**63, True, "héllo", 7)]


@pytest.mark.parametrize("result,error,text", [
    ("x", TypeError, "SWIG director type mismatch in output value of type 'int64_t'"),
    (2**63, OverflowError, "SWIG director type mismatch in output value of type 'int64_t'"),
    (None, TypeError, "SWIG director type mismatch in output value of type 'int64_t'"),
])
def test_director_result_mismatch(tm, sink_class, result, error, text):
    sink = sink_class()
    sink.result = result
    with pytest.raises(error) as e:
        tm.sink_feed(sink, tm.new_TestBase(), "t")
    assert str(e.value) == text


def test_director_python_failure(tm, sink_class):
    sink = sink_class()

    def take(*args):
        raise ValueError("boom")
    sink.Take = take
    with pytest.raises(RuntimeError) as e:
        tm.sink_feed(sink, tm.new_TestBase(), "t")
    assert str(e.value) == "SWIG director method error. In method 'Take': ValueError: boom"


def test_upcalls(tm, sink_class):
    sink = sink_class()
    base = tm.new_TestBase()
    # Called on the director's own object: the class's implementation runs.
    assert tm.TestSink_Take(sink, 3, 0, 0, False, "abcd", base) == 4 + 3 + 1 - 1000
    with pytest.raises(RuntimeError) as e:
        tm.TestSink_Note(sink, "x")
    assert str(e.value) == "SWIG director pure virtual method called TestSink::Note"
    # Called on another object that holds the director: the virtual method (Python).
    holder = type("Other", (), {})()
    holder.this = sink.this
    sink.result = 11
    assert tm.TestSink_Take(holder, 1, 2, 3, True, "s", base) == 11
    assert sink.seen[-1] == ("Take", 1, 2, 3, True, "s", 7)


def test_abstract_director_and_disown(tm, sink_class):
    with pytest.raises(RuntimeError) as e:
        tm.new_TestSink(None)
    assert str(e.value) == "accessing abstract class or protected constructor"
    sink = sink_class()
    n = sys.getrefcount(sink)
    assert tm.disown_TestSink(sink) is None
    assert tm.disown_TestSink(sink) is None  # once only
    assert sys.getrefcount(sink) == n + 1
    assert tm.disown_TestSink(None) is None
    assert tm.new_TestSink.__doc__ == "\nnew_TestSink(arg2) -> TestSink\n\nParameters\n----------\nself: PyObject *\n\n"
    assert tm.disown_TestSink.__doc__ is None
