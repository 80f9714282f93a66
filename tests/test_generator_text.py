"""The generator's own writers of C string literals and of the manifest give
the texts the build's files and the tools that read the manifest expect."""
import json
import os
import sys

import pytest

from helpers import BUILD, ROOT, method_rows

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import gencommon  # noqa: E402


@pytest.mark.parametrize("text,literal", [
    (None, "nullptr"),
    ("", '""'),
    ("plain text ~", '"plain text ~"'),
    ('a "quoted" \\ back', '"a \\"quoted\\" \\\\ back"'),
    ("two\nlines", '"two\\n"\n    "lines"'),
    ("tab\tdel\x7f", '"tab\\011del\\177"'),
    ("é€", '"\\303\\251\\342\\202\\254"'),
])
def test_c_string_literals(text, literal):
    assert gencommon.cstr(text) == literal


ROWS = [
    {"name": "f", "block": "main", "doc": "f(x) -> int\n\nParameters\n----------\nx: \u00e9 \"\\", "handwritten": False,
     "where": "t.py:3", "overloads": [{"args": [["SELF", None, "Thing *"]], "policy": []}], "prototypes": None},
    {"name": "Thing_swigregister", "block": "main"},
    {"summary": {"records": 1, "casts": 0, "functions": 3}},
]


def test_manifest_text_is_a_line_per_row_with_sorted_keys():
    text = gencommon.manifest_text(ROWS)
    lines = text.split("\n")
    assert len(lines) == len(ROWS) + 1 and lines[-1] == ""
    assert [json.loads(line) for line in lines[:-1]] == ROWS
    assert lines[1] == '{"block": "main", "name": "Thing_swigregister"}'
    assert lines[0].startswith('{"block": "main", "doc": "f(x) -> int\\n\\nParameters') and lines[0].isascii()


def test_manifest_of_the_build_holds_every_row_of_the_method_table(pq):
    with open(os.path.join(BUILD, "gen", "manifest.jsonl"), encoding="utf-8") as f:
        rows = [json.loads(line) for line in f]
    names = method_rows(pq)
    # the method table's first row is the runtime's own, no table's
    assert [r["name"] for r in rows[:-1]] == names[1:]
    assert rows[-1]["summary"]["functions"] == len(names)
    generated = {r["name"]: r for r in rows[:-1] if "overloads" in r}
    assert all(not r.get("handwritten") for r in generated.values())
    assert len(generated) == sum(1 for r in rows[:-1] if r.get("handwritten") is False)
    # a generated row's line: its overloads in dispatch order, each with its kinds and result
    get = generated["IRegister_Get"]
    assert [[kind for kind, _, _ in o["args"]] for o in get["overloads"]] == [
        ["SELF", "U8LEN"], ["SELF", "U8LEN", "BOOL"], ["SELF", "U8LEN", "BOOL", "BOOL"]]
    assert [o["result"] for o in get["overloads"]] == [["U8ARRAY", 0, None, 1]] * 3
