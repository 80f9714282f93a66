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


def manifest_text(obj):
    """The text json.dumps(obj, indent=1, sort_keys=True) gives for the
    manifest's values (dicts with text keys, lists, texts, integers, booleans,
    None), written by a plain recursion: the library indents with its
    pure-Python encoder, which took most of the generator's run."""
    out = []
    text = json.encoder.encode_basestring_ascii

    def put(o, pad):
        if isinstance(o, str):
            out.append(text(o))
        elif o is None:
            out.append("null")
        elif o is True:
            out.append("true")
        elif o is False:
            out.append("false")
        elif isinstance(o, int):
            out.append(int.__repr__(o))
        elif isinstance(o, (list, dict)):
            if not o:
                out.append("[]" if isinstance(o, list) else "{}")
                return
            inner = pad + " "
            between = ",\n" + inner
            if isinstance(o, list):
                out.append("[\n" + inner)
                for k, v in enumerate(o):
                    if k:
                        out.append(between)
                    put(v, inner)
                out.append("\n" + pad + "]")
            else:
                out.append("{\n" + inner)
                for k, key in enumerate(sorted(o)):
                    if k:
                        out.append(between)
                    out.append(text(key) + ": ")
                    put(o[key], inner)
                out.append("\n" + pad + "}")
        else:
            raise TypeError(f"the manifest holds no {type(o).__name__}")

    put(obj, "")
    return "".join(out)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
