"""What every part of the generator shares: its error, C++ string literals,
the manifest's text, and writing a generated file only when its text changes."""
import json
import os
import re


class GenError(SystemExit):
    pass


# The characters a C string literal cannot hold as they are.
_CSTR_SPECIAL = re.compile(r'[^\x20-\x7e]|[\\"]')


def _cstr_escape(match):
    ch = match.group()
    if ch == "\\":
        return "\\\\"
    if ch == '"':
        return '\\"'
    if ch == "\n":
        return '\\n"\n    "'
    return "".join(f"\\{b:03o}" for b in ch.encode("utf-8"))


def cstr(s):
    """s as a C string literal: a new line also continues the literal on a new
    line; other control and non-ASCII characters as octal escapes of their
    UTF-8 bytes."""
    if s is None:
        return "nullptr"
    return f'"{_CSTR_SPECIAL.sub(_cstr_escape, s)}"'


def manifest_text(rows):
    """The manifest's text: each row a JSON object with its keys sorted, on a
    line of its own, so that a changed row is a changed line."""
    return "".join(json.dumps(row, sort_keys=True) + "\n" for row in rows)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
