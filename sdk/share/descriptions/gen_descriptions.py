#!/usr/bin/python3
"""Writes the device description XML files from the feature tables (*.nodes).

A table has one node per line: its kind, its name, then properties as
Tag=Value pairs (values with blanks in double quotes). Lines starting with '#'
are comments; a line ending in '\\' continues on the next one.

  @Description Key=Value ...          attributes of the description itself
  Kind Name Tag=Value ...             a node; each Tag becomes an element
  Tag=a,b,c                           repeated elements for pFeature, pSelected, pInvalidator
  pVariable.X=Node                    <pVariable Name="X">Node</pVariable>
  ValueIndexed.3=42                   <ValueIndexed Index="3">42</ValueIndexed>
  pIndexOffset=4                      Offset attribute of the node's <pIndex>
  Entry.Sym=value                     an enumeration entry with that value
  EntryAvailable.Sym=Node             the entry's <pIsAvailable>
  NS=Custom                           name space of the node (Standard otherwise)
  @Enums camera.enums                 the SDK's enumeration table (sdk/share/enums) whose
                                      entries the table's enumerations take

An Enumeration node whose feature the @Enums table holds takes its entries from
there, valued by their enumerator: all of them, or those listed by
Entries=A,B,C (repeated, they add up); Entry.Sym=value gives an entry another value (and, without
Entries=, lists the entries itself, as in a table without @Enums). An entry
outside the enumeration is an error.

Usage: gen_descriptions.py [--check] [table ...]   (default: every table here)
With --check nothing is written; the exit status tells whether the files are current.
"""
import glob
import os
import shlex
import sys
from xml.sax.saxutils import escape, quoteattr

MULTI = {"pFeature", "pSelected", "pInvalidator"}
HERE = os.path.dirname(os.path.abspath(__file__))
SHARE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(os.path.dirname(SHARE), "tools"))
import gen_enums  # noqa: E402
import generated  # noqa: E402


def enum_entries(table):
    """{feature: [(entry name, enumerator value)]} of an enumeration table."""
    out = {}
    for e in gen_enums.load(os.path.join(SHARE, "enums", table))["enums"]:
        out[e["feature"]] = [(entry, value) for _, value, entry in e["values"] if entry]
    return out


def expand_entries(name, props, enums, where):
    """The properties with the node's entries filled in from its enumeration."""
    known = dict(enums.get(name, []))
    if not known:
        if any(k == "Entries" for k, _ in props):
            raise ValueError(f"{where}: {name} has no enumeration to take Entries= from")
        return props
    given = [(k[6:], v) for k, v in props if k.startswith("Entry.")]
    for sym, _ in given:
        if sym not in known:
            raise ValueError(f"{where}: {name} has no entry {sym} in its enumeration")
    listed = [v for k, v in props if k == "Entries"]
    if listed:
        chosen = [x.strip() for v in listed for x in v.split(",") if x.strip()]
    elif given:
        chosen = [sym for sym, _ in given]
    else:
        chosen = [sym for sym, _ in enums[name]]
    for sym in chosen:
        if sym not in known:
            raise ValueError(f"{where}: {name} has no entry {sym} in its enumeration")
    values = dict(given)
    rest = [(k, v) for k, v in props if k != "Entries" and not k.startswith("Entry.")]
    return rest + [(f"Entry.{sym}", values.get(sym, str(known[sym]))) for sym in chosen]


def element(tag, text, attrs=""):
    return f"<{tag}{attrs}>{escape(text)}</{tag}>"


def node_xml(kind, name, props):
    ns = "Standard"
    children, entries, entry_avail, index_offset = [], [], {}, None
    for key, value in props:
        if key == "NS":
            ns = value
        elif key == "pIndexOffset":
            index_offset = value
        elif key.startswith("Entry."):
            entries.append((key[6:], value))
        elif key.startswith("EntryAvailable."):
            entry_avail[key[15:]] = value
        elif key.startswith("pVariable."):
            children.append(element("pVariable", value, f" Name={quoteattr(key[10:])}"))
        elif key.startswith("ValueIndexed."):
            children.append(element("ValueIndexed", value, f" Index={quoteattr(key[13:])}"))
        elif key in MULTI:
            children.extend(element(key, v.strip()) for v in value.split(",") if v.strip())
        else:
            children.append((key, value))
    lines = [f'  <{kind} Name={quoteattr(name)} NameSpace={quoteattr(ns)}>']
    for child in children:
        if isinstance(child, tuple):
            key, value = child
            attrs = f" Offset={quoteattr(index_offset)}" if key == "pIndex" and index_offset else ""
            child = element(key, value, attrs)
        lines.append("    " + child)
    for sym, value in entries:
        avail = element("pIsAvailable", entry_avail.pop(sym)) if sym in entry_avail else ""
        lines.append(f'    <EnumEntry Name={quoteattr(sym)} NameSpace={quoteattr(ns)}>{element("Value", value)}{avail}</EnumEntry>')
    if entry_avail:
        raise ValueError(f"{name}: availability for unknown entries {sorted(entry_avail)}")
    lines.append(f"  </{kind}>")
    return "\n".join(lines)


def pairs(tokens, where):
    out = []
    for tok in tokens:
        if "=" not in tok:
            raise ValueError(f"{where}: '{tok}' is not Tag=Value")
        key, value = tok.split("=", 1)
        out.append((key, value))
    return out


def convert(path):
    head, nodes, enums = {}, [], {}
    text = open(path, encoding="utf-8").read().replace("\\\n", " ")
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        tokens = shlex.split(line)
        where = f"{os.path.basename(path)}:{number}"
        if tokens[0] == "@Description":
            head.update(pairs(tokens[1:], where))
            continue
        if tokens[0] == "@Enums":
            enums.update(enum_entries(tokens[1]))
            continue
        if len(tokens) < 2:
            raise ValueError(f"{where}: a node needs a kind and a name")
        props = pairs(tokens[2:], where)
        if tokens[0] == "Enumeration":
            props = expand_entries(tokens[1], props, enums, where)
        nodes.append(node_xml(tokens[0], tokens[1], props))
    attrs = "".join(f" {k}={quoteattr(v)}" for k, v in head.items())
    source = os.path.basename(path)
    return (f'<?xml version="1.0" encoding="utf-8"?>\n<!-- Generated from {source} by gen_descriptions.py; do not edit. -->\n'
            f"<RegisterDescription{attrs}>\n" + "\n".join(nodes) + "\n</RegisterDescription>\n")


def main(argv):
    check = "--check" in argv
    tables = [a for a in argv if a != "--check"] or sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "*.nodes")))
    files = [(os.path.splitext(t)[0] + ".xml", convert(t)) for t in tables]
    return 1 if generated.refresh(files, check, os.path.dirname(SHARE)) and check else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
