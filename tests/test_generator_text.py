"""The generator's own writers of C string literals and of the manifest give
the texts the build's files and the tools that read the manifest expect."""
import json
import os
import sys

import pytest

from helpers import BUILD, ROOT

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


@pytest.mark.parametrize("value", [
    {}, [], {"b": {}, "a": []}, [[[]]], -5, "z",
    {"rows": [1, True, False, None, "x\u00e9\n\"\\"], "functions": {"f": {"where": "t.py:3", "args": [["SELF"]]}}},
])
def test_manifest_text_is_the_indented_json(value):
    assert gencommon.manifest_text(value) == json.dumps(value, indent=1, sort_keys=True)


def first_difference(a, b):
    """The two texts around their first difference (None when equal): the
    manifest is megabytes, too long for pytest's own comparison."""
    if a == b:
        return None
    at = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return a[max(0, at - 40):at + 40], b[max(0, at - 40):at + 40]


def test_manifest_of_the_build_reads_back_to_the_same_text():
    with open(os.path.join(BUILD, "gen", "manifest.json"), encoding="utf-8") as f:
        text = f.read()
    value = json.loads(text)
    assert first_difference(gencommon.manifest_text(value) + "\n", text) is None
    assert first_difference(json.dumps(value, indent=1, sort_keys=True) + "\n", text) is None
