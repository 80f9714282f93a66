"""Loaders of the module's committed data tables: one loader per format.

The wrapper generator, the table checks and the tests all read the tables
through these functions, so every reader sees the same rows.

  PyQuor/runtime/types.def           type records          load_types
  PyQuor/runtime/kinds.def           call-loop vocabulary  load_kinds
  PyQuor/camera_enums/camera_enums.def,
  PyQuor/transport_layer/tl_enums.def typed enumerations   load_enums
  PyQuor/constants.def               constants in order    load_constants
  PyQuor/method_order.def            method-table blocks   load_order
  PyQuor/camera_features/members.def the camera's feature  load_members
                                     members in order

Every loader raises TableError naming the file and line of a bad row.
"""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TYPES = "PyQuor/runtime/types.def"
KINDS = "PyQuor/runtime/kinds.def"
CAMERA_ENUMS = "PyQuor/camera_enums/camera_enums.def"
TL_ENUMS = "PyQuor/transport_layer/tl_enums.def"
ENUM_TABLES = (CAMERA_ENUMS, TL_ENUMS)
CONSTANTS = "PyQuor/constants.def"
ORDER = "PyQuor/method_order.def"
CAMERA_MEMBERS = "PyQuor/camera_features/members.def"


class TableError(Exception):
    pass


def _path(path, root):
    return path if os.path.isabs(path) else os.path.join(root or ROOT, path)


def _lines(path, root=None, comment="#"):
    """(line number, text) of each line that is neither blank nor a comment."""
    with open(_path(path, root), encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.strip() and not line.startswith(comment):
                yield no, line


# ---------------------------------------------------------------------------
# Type records: "mangled | spellings | C++ type | bases | proxy class"
# Spellings are separated by "|" inside the second field ("a|b" is not split by
# the " | " field separator); bases are mangled names, "!" in front of one that
# keeps the address (a non-virtual first base); "-" stands for none.

class TypeRecord:
    def __init__(self, mangled, text, cpp, bases, proxy, where):
        self.mangled = mangled
        self.text = text              # the type strings, "|"-separated, as the record carries them
        self.cpp = cpp                # the C++ type the record stands for
        self.bases = bases            # [(mangled, same_address)]
        self.proxy = proxy            # proxy class name, or None
        self.where = where
        self.index = -1

    @property
    def spellings(self):
        return self.text.split("|")

    @property
    def ti(self):
        """The name generated code uses for the record's index."""
        return "TI" + self.mangled


def load_types(path=TYPES, root=None):
    """The records in ascending byte order of their mangled names, indexed."""
    records = []
    for no, line in _lines(path, root):
        parts = line.split(" | ")
        if len(parts) != 5:
            raise TableError(f"{path}:{no}: expected 5 fields, found {len(parts)}")
        mangled, text, cpp, bases, proxy = (p.strip() for p in parts)
        blist = [] if bases == "-" else [(b.lstrip("!"), b.startswith("!")) for b in bases.split()]
        records.append(TypeRecord(mangled, text, cpp, blist, None if proxy == "-" else proxy, f"{path}:{no}"))
    records.sort(key=lambda r: r.mangled.encode())
    for i, r in enumerate(records):
        r.index = i
    known = {r.mangled for r in records}
    for r in records:
        for b, _ in r.bases:
            if b not in known:
                raise TableError(f"{r.where}: unknown base {b} of {r.mangled}")
    return records


def conversions(records):
    """Every (derived, base) pair of the transitive closure of the bases, mapped
    to the fewest virtual bases crossed on a path from derived to base."""
    direct = {r.mangled: r.bases for r in records}
    result = {}
    for start in direct:
        best = {}
        todo = [(start, 0)]
        while todo:
            node, virt = todo.pop()
            for b, same_address in direct[node]:
                nv = virt + (0 if same_address else 1)
                if b not in best or nv < best[b]:
                    best[b] = nv
                    todo.append((b, nv))
        for b, nv in best.items():
            result[(start, b)] = nv
    return result


# ---------------------------------------------------------------------------
# The call loop's vocabulary (kinds.def): HOLDER(NAME, "..."), ARG_KIND(NAME,
# HOLDER, "..."), RES_KIND, POLICY(NAME, bit, "..."), FN_FLAG(NAME, bit, "..."),
# OWNERSHIP(NAME, flags, "..."), MAX_ARGS(n). Only lines that start with one of
# these are read.

class Kinds:
    def __init__(self):
        self.holder_uses = []  # HOLDER names, in order
        self.args = []        # argument kind names, in order
        self.arg_holder = {}  # argument kind name -> its HOLDER name
        self.results = []     # result kind names, in order
        self.policies = {}    # name -> bit
        self.fn_flags = {}    # name -> bit
        self.ownership = {}   # name -> flags
        self.max_args = None

    def taking_holder(self):
        """The argument kinds that take a holder (or an object carrying one)."""
        return {k for k, use in self.arg_holder.items() if use != "NONE"}


def load_kinds(path=KINDS, root=None):
    k = Kinds()
    pat = re.compile(r"^(MAX_ARGS|HOLDER|ARG_KIND|RES_KIND|POLICY|FN_FLAG|OWNERSHIP)\((\w+)(?:,\s*(\w+))?")
    for no, line in _lines(path, root, comment="//"):
        m = pat.match(line)
        if not m:
            continue
        what, name, value = m.groups()
        if what == "MAX_ARGS":
            k.max_args = int(name)
        elif what == "HOLDER":
            k.holder_uses.append(name)
        elif what == "ARG_KIND":
            if value not in k.holder_uses:
                raise TableError(f"{path}:{no}: argument kind {name}: {value} is no HOLDER line above it")
            k.args.append(name)
            k.arg_holder[name] = value
        elif what == "RES_KIND":
            k.results.append(name)
        elif what == "POLICY":
            k.policies[name] = int(value)
        elif what == "FN_FLAG":
            k.fn_flags[name] = int(value)
        else:
            k.ownership[name] = int(value)
    if k.max_args is None:
        raise TableError(f"{path}: no MAX_ARGS line")
    if "NONE" not in k.holder_uses:
        raise TableError(f"{path}: no HOLDER(NONE, ...) line")
    return k


# ---------------------------------------------------------------------------
# Typed enumerations: "<block> <EnumName> <Member> <spellings> <Const1> ... <CountConst>"
# <spellings> names the type record's readable names in order ("enum,bare,qual",
# keys of SPELLINGS), or only the last of them ("qual").
# An enumerator is NAME or NAME=VALUE; as in C, an enumerator without a value
# is one more than the one before it (the first is 0). The count constant
# holds the number of enumerators.

SPELLINGS = {
    "bare": "Quorvane::GenApi::IEnumerationT< {E} > *",
    "qual": "Quorvane::GenApi::IEnumerationT< Quorvane::{E} > *",
    "enum": "Quorvane::GenApi::IEnumerationT< enum Quorvane::{E} > *",
}


class Enumeration:
    def __init__(self, block, name, member, order, values, count, where):
        self.block = block
        self.name = name          # EnumName ("AcquisitionModeEnums")
        self.member = member      # the feature member that hands out its node
        self.order = order        # the type record's readable names in order (SPELLINGS keys); the
                                  # last alone where the table gives only that
        self.values = values      # [(enumerator, value)]
        self.count = count        # (count constant, number of enumerators)
        self.where = where

    @property
    def last(self):
        """The type string a holder's repr shows (a SPELLINGS key)."""
        return self.order[-1]

    @property
    def full_order(self):
        """Whether the table gives all three readable names in order."""
        return len(self.order) == len(SPELLINGS)

    @property
    def spellings(self):
        """The readable names the table gives, in order."""
        return [SPELLINGS[k].format(E=self.name) for k in self.order]

    @property
    def constants(self):
        """The module constants of the enumeration, in registration order."""
        return self.values + [self.count]

    @property
    def record(self):
        return f"_p_Quorvane__GenApi__IEnumerationTT_Quorvane__{self.name}_t"

    @property
    def camera(self):
        return self.block != 16


def load_enums(path, root=None):
    out = []
    for no, line in _lines(path, root):
        f = line.split()
        if len(f) < 6:
            raise TableError(f"{path}:{no}: too few fields")
        values = []
        nxt = 0
        for tok in f[4:-1]:
            name, eq, v = tok.partition("=")
            if eq:
                try:
                    nxt = int(v, 0)
                except ValueError:
                    raise TableError(f"{path}:{no}: bad value in {tok}") from None
            values.append((name, nxt))
            nxt += 1
        try:
            block = int(f[0])
        except ValueError:
            raise TableError(f"{path}:{no}: bad block {f[0]}") from None
        order = f[3].split(",")
        if any(k not in SPELLINGS for k in order) or len(set(order)) != len(order) or len(order) not in (
                1, len(SPELLINGS)):
            raise TableError(f"{path}:{no}: bad spellings {f[3]}")
        out.append(Enumeration(block, f[1], f[2], order, values, (f[-1], len(values)), f"{path}:{no}"))
    return out


def load_all_enums(root=None):
    return [e for path in ENUM_TABLES for e in load_enums(path, root)]


# ---------------------------------------------------------------------------
# Constants in registration order:
#   NAME VALUE        an int constant          NAME "text"   a str constant (C escapes)
#   @enums camera B   the constants of the block-B camera enumerations, in table order
#   @enum tl E        the constants of the transport-layer enumeration E
#   @exception        start-up makes the exception class here
#   @npos             start-up adds gcstring_npos to cvar here
# "# group <first>-<last> <source>" comments give the constants' numbers (from 1).

def _c_unescape(body):
    return bytes(body, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def load_constants(path=CONSTANTS, root=None, enums=None):
    """Events in registration order: ("const", name, value) with an int or str
    value, ("exception",) or ("npos",)."""
    enums = load_all_enums(root) if enums is None else enums
    by_block, by_name = {}, {}
    for e in enums:
        by_block.setdefault(e.block, []).append(e)
        by_name[e.name] = e
    events, count, group = [], 0, None
    with open(_path(path, root), encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            m = re.match(r"^# group (\d+)-(\d+) ", line)
            if m:
                if group and count != group[1]:
                    raise TableError(f"{path}:{no}: group {group[0]}-{group[1]} ends at {count}")
                group = (int(m.group(1)), int(m.group(2)))
                if group[0] != count + 1:
                    raise TableError(f"{path}:{no}: group starts at {group[0]}, expected {count + 1}")
                continue
            if not line.strip() or line.startswith("#"):
                continue
            f2 = line.split(" ")
            if f2[0] in ("@exception", "@npos"):
                events.append((f2[0][1:],))
                continue
            if f2[0] in ("@enums", "@enum"):
                if f2[0] == "@enums" and f2[1:2] == ["camera"] and len(f2) == 3 and f2[2].isdigit():
                    chosen = by_block.get(int(f2[2]), [])
                elif f2[0] == "@enum" and f2[1:2] == ["tl"] and len(f2) == 3 and f2[2] in by_name:
                    chosen = [by_name[f2[2]]] if by_name[f2[2]].block == 16 else []
                else:
                    chosen = []
                if not chosen:
                    raise TableError(f"{path}:{no}: bad directive")
                for e in chosen:
                    for name, value in e.constants:
                        events.append(("const", name, value))
                        count += 1
                continue
            name, _, rest = line.partition(" ")
            if rest.startswith('"'):
                if not rest.endswith('"') or len(rest) < 2:
                    raise TableError(f"{path}:{no}: unterminated string")
                value = _c_unescape(rest[1:-1])
            else:
                try:
                    value = int(rest, 0)
                except ValueError:
                    raise TableError(f"{path}:{no}: bad value {rest!r}") from None
            events.append(("const", name, value))
            count += 1
    if group and count != group[1]:
        raise TableError(f"{path}: last group {group[0]}-{group[1]} ends at {count}")
    return events


# ---------------------------------------------------------------------------
# Method-table blocks: one block name per line, in table order.

def load_order(path=ORDER, root=None):
    names = [line.strip() for _, line in _lines(path, root)]
    seen = set()
    for n in names:
        if n in seen:
            raise TableError(f"{path}: block {n} listed twice")
        seen.add(n)
    return names


# ---------------------------------------------------------------------------
# Feature members: "order member kind camera/pointer", one per line in
# declaration order; the last field tells how the class's and the pointer's
# setter take None as self ("accept" or "refuse").

NODE_KINDS = ("integer", "float", "boolean", "command", "string", "register", "enumeration")
NONE_SELF = ("accept", "refuse")


class Member:
    def __init__(self, order, name, kind, none_self, where):
        self.order = order
        self.name = name
        self.kind = kind              # one of NODE_KINDS
        self.none_self = none_self    # (class form, pointer form), each "accept" or "refuse"
        self.where = where


def load_members(path=CAMERA_MEMBERS, root=None):
    """The members in declaration order; the orders must count from 0 without a gap."""
    members, names = [], set()
    for no, line in _lines(path, root):
        where = f"{path}:{no}"
        parts = line.split()
        if len(parts) != 4:
            raise TableError(f"{where}: expected 'order member kind camera/pointer', found {line!r}")
        order, name, kind, rule = parts
        forms = tuple(rule.split("/"))
        if not order.isdigit() or int(order) != len(members):
            raise TableError(f"{where}: order {order} where {len(members)} comes next")
        if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", name) or name in names:
            raise TableError(f"{where}: bad or repeated member name {name!r}")
        if kind not in NODE_KINDS:
            raise TableError(f"{where}: unknown node kind {kind!r}")
        if len(forms) != 2 or any(f not in NONE_SELF for f in forms):
            raise TableError(f"{where}: the setter rule must read accept|refuse/accept|refuse, found {rule!r}")
        names.add(name)
        members.append(Member(int(order), name, kind, forms, where))
    return members
