"""Generated code names its rows: the compiler reports an error in a row's
typed call, and a row whose declared types differ from those of the SDK
member it calls, at the row's table line."""
import os
import re
import subprocess
import sysconfig

import numpy
import pytest

from helpers import BUILD, ROOT, generate, table_dir

pytestmark = pytest.mark.any_build


def compiler():
    cache = os.path.join(BUILD, "CMakeCache.txt")
    if not os.path.exists(cache):
        pytest.skip("no configured build")
    with open(cache, encoding="utf-8") as f:
        return re.search(r"^CMAKE_CXX_COMPILER:FILEPATH=(.*)$", f.read(), re.M).group(1)


# Rows against SDK members: the good ones compile, each bad one fails at its line.
SDK_TYPES = ("_p_Quorvane__GenApi__INode | Quorvane::GenApi::INode * | Quorvane::GenApi::INode | - | INode\n"
             "_p_Quorvane__LoggingEventData | Quorvane::LoggingEventData * | Quorvane::LoggingEventData | - | "
             "LoggingEventData\n")
SDK_ROWS = """\
block("main")
fn("priority", Sig([], ret="int const"), self_t=LOG, sdk_name="GetPriority")
fn("priority_wide", Sig([], ret="double"), self_t=LOG, sdk_name="GetPriority")
fn("name", Sig([P("full", "bool", default="false")], ret="gcstring"), self_t=NODE, sdk_name="GetName")
fn("name_int", Sig([P("full", "int")], ret="gcstring"), self_t=NODE, sdk_name="GetName")
fn("unknown", Sig([], ret="int", call="no_such_function()"))
fn("message", Sig([], ret="char const *"), self_t=LOG, sdk_name="GetLogMessage")
"""


def test_compiler_names_the_bad_rows(tmp_path):
    cxx = compiler()
    names = 'LOG = "Quorvane::LoggingEventData *"; NODE = "Quorvane::GenApi::INode *"\n'
    r = generate(tmp_path, names + SDK_ROWS, types=SDK_TYPES, include=["sdk_all.h"])
    assert r.returncode == 0, r.stderr
    tmp_path = table_dir(tmp_path)
    path = next((tmp_path / "gen").glob("*_rows_0_gen.cpp"))
    text = path.read_text()
    assert text.count("static_assert(rt::returns<") == 5   # one per row calling an SDK member
    c = subprocess.run([cxx, "-fsyntax-only", "-std=gnu++20", "-I", str(tmp_path / "gen"),
                        "-I", sysconfig.get_paths()["include"], "-I", numpy.get_include(),
                        "-I", os.path.join(ROOT, "PyQuor", "runtime"), "-I", os.path.join(ROOT, "PyQuor"),
                        "-I", os.path.join(ROOT, "sdk", "include"), str(path)],
                       capture_output=True, text=True, timeout=240, cwd=ROOT)
    assert c.returncode != 0
    table = os.path.relpath(tmp_path / "rows.py", ROOT)
    errors = re.findall(r"^(\S+?):(\d+):\d+: error: (.*)$", c.stderr, re.M)
    assert {(f, int(n)) for f, n, _ in errors} == {(table, 4), (table, 6), (table, 7)}, c.stderr
    said = {n: "\n".join(e for _, m, e in errors if int(m) == n) for n in (4, 6, 7)}
    assert said[4] == "static assertion failed"
    # (the compiler's quotes are typographic or plain, by locale)
    assert "no matching function for call to" in said[6] and "rt::member<int>::of(" in said[6]
    assert "no_such_function" in said[7] and said[7].endswith("was not declared in this scope")
