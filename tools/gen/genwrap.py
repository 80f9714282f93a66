#!/usr/bin/env python3
"""Generates a module's C++ wrapper sources from its committed tables.

Inputs (all inside the repository): the type table (types.def), the wrapper
tables (Python files in the vocabulary of tablelib.py), the constant and
enumeration tables and the method-table order. Outputs, into --out:

  types_gen.cpp / types_gen.h   the type records with their cast converters;
                                TI<mangled> names each record's index
  <sub>_<table>_<k>_gen.cpp     a table's rows: typed calls, argument rows,
                                overload and function records, entry points
                                (a large table is split into several files)
  <sub>_<table>_directors.h     the director classes a table declares
  methods_gen.cpp               the method table with the docstrings
  entries_<k>_gen.cpp           the rows' entry points, ENTRY_FILES files
  constants_gen.inc             the constants in registration order
  manifest.json                 every row as data (for review and comparison)

Texts (declared types, prototypes, docstrings) come only from the tables;
nothing is derived from C++ types. Files are written only when their text
changes, so a changed row recompiles only the file that holds it.
"""
import argparse
import json
import os
import re
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
import tabledata as D  # noqa: E402

KINDS = T.KINDS
ROWS_PER_FILE = 250   # functions per generated file: keeps each file's compile time short


class GenError(SystemExit):
    pass


def cstr(s):
    if s is None:
        return "nullptr"
    out = ['"']
    for ch in s:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append('\\n"\n    "')
        elif ord(ch) < 32 or ord(ch) > 126:
            for b in ch.encode("utf-8"):
                out.append(f"\\{b:03o}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def norm_spelling(s):
    return s.replace(" ", "")


# ---------------------------------------------------------------------------
# Type table

class TypeTable:
    def __init__(self, path):
        try:
            self.records = D.load_types(path)
        except D.TableError as e:
            raise GenError(str(e)) from None
        self.by_mangled = {r.mangled: r for r in self.records}
        self.by_spelling = {}
        self.by_proxy = {}
        for r in self.records:
            for sp in r.spellings:
                self.by_spelling.setdefault(norm_spelling(sp), r)
            if r.proxy:
                self.by_proxy[r.proxy] = r

    def lookup(self, spelling):
        """The record of a pointer spelling such as 'Quorvane::Camera *'."""
        return self.by_spelling.get(norm_spelling(spelling)) or self.by_mangled.get(spelling)

    def ancestors(self, rec):
        """All wrapped bases of rec, each once, nearest first."""
        seen = []
        todo = [rec]
        while todo:
            cur = todo.pop(0)
            for b, _ in cur.bases:
                br = self.by_mangled[b]
                if br not in seen:
                    seen.append(br)
                    todo.append(br)
        return seen

    def emit(self, out_cpp, out_h, includes):
        casts = {r.mangled: [] for r in self.records}  # target -> [source]
        for r in self.records:
            for anc in self.ancestors(r):
                casts[anc.mangled].append(r)
        lines = ["// Generated from the type table; do not edit.", '#include "runtime.h"']
        lines += [f'#include "{inc}"' for inc in includes]
        lines.append("")
        for r in self.records:
            lines.append(f'static swig_type_info _swigt_{r.mangled} = {{"{r.mangled}", {cstr(r.text)}, 0, 0, 0, 0}};')
        lines.append("")
        for target in self.records:
            for src in casts[target.mangled]:
                fname = f"{src.mangled}To{target.mangled}"
                if src.cpp.endswith("*") or target.cpp.endswith("*"):
                    body = "return x;"
                else:
                    body = (f"return x ? static_cast<void*>(static_cast<{target.cpp}*>"
                            f"(static_cast<{src.cpp}*>(x))) : nullptr;")
                lines.append(f"static void* {fname}(void* x, int*) noexcept {{ {body} }}")
        lines.append("")
        for target in self.records:
            entries = [f"{{&_swigt_{target.mangled}, 0, 0, 0}}"]
            for src in casts[target.mangled]:
                entries.append(f"{{&_swigt_{src.mangled}, {src.mangled}To{target.mangled}, 0, 0}}")
            entries.append("{0, 0, 0, 0}")
            lines.append(f"static swig_cast_info _swigc_{target.mangled}[] = {{{', '.join(entries)}}};")
        lines += ["", "static swig_type_info* swig_type_initial[] = {"]
        lines += [f"    &_swigt_{r.mangled}," for r in self.records]
        lines += ["};", "static swig_cast_info* swig_cast_initial[] = {"]
        lines += [f"    _swigc_{r.mangled}," for r in self.records]
        lines.append("};")
        n = len(self.records)
        lines.append(f"swig_type_info* swig_types[{n + 1}];")
        lines.append(f"swig_module_info swig_module = {{swig_types, {n}, 0, swig_type_initial, swig_cast_initial, 0}};")
        write_if_changed(out_cpp, "\n".join(lines) + "\n")
        hl = ["// Generated from the type table; do not edit.", "#pragma once", ""]
        for r in self.records:
            hl.append(f"#define SWIGTYPE{r.mangled} swig_types[{r.index}]")
            hl.append(f"#define {r.ti} {r.index}")
        write_if_changed(out_h, "\n".join(hl) + "\n")
        return sum(len(v) for v in casts.values())


# ---------------------------------------------------------------------------
# Argument and result kinds of declared types

# declared scalar type: (argument kind, C++ type, dispatch rank)
SCALARS = {
    "bool": ("BOOL", "bool", 15),
    "int": ("INT", "int", 45),
    "short": ("SHORT", "short", 35),
    "int16_t": ("SHORT", "int16_t", 35),
    "uint16_t": ("USHORT", "uint16_t", 40),
    "unsigned short": ("USHORT", "unsigned short", 40),
    "unsigned int": ("UINT", "unsigned int", 50),
    "uint32_t": ("UINT", "uint32_t", 50),
    "long": ("LONG", "long", 55),
    "int64_t": ("LONG", "int64_t", 55),
    "long long": ("LONG", "long long", 55),
    "size_t": ("SIZE", "size_t", 60),
    "uint64_t": ("SIZE", "uint64_t", 60),
    "unsigned long long": ("SIZE", "unsigned long long", 60),
    "unsigned long": ("SIZE", "unsigned long", 60),
    "double": ("DOUBLE", "double", 90),
    "float64_t": ("DOUBLE", "double", 90),
    "float": ("FLOAT", "float", 80),
    "float32_t": ("FLOAT", "float", 80),
    "char": ("CHAR", "char", 130),
    "char const *": ("CSTR", "const char*", 140),
    "std::string": ("STDSTR", "std::string", 140),
    "std::string const &": ("STDSTR", "std::string", 140),
    "void *": ("VOIDP", "void*", 0),
    "PyObject *": ("PYOBJ", "PyObject*", 0),
    "Quorvane::GenICam::gcstring const &": ("GCSTR", "Quorvane::GenICam::gcstring", 0),
}

# the slot expression of each argument kind, {i} the slot, {cpp} the C++ type
ARG_EXPR = {
    "BOOL": "a[{i}].b", "INT": "static_cast<{cpp}>(a[{i}].i)", "SHORT": "static_cast<{cpp}>(a[{i}].i)",
    "USHORT": "static_cast<{cpp}>(a[{i}].i)", "UINT": "static_cast<{cpp}>(a[{i}].u)",
    "LONG": "static_cast<{cpp}>(a[{i}].i)", "SIZE": "static_cast<{cpp}>(a[{i}].u)", "DOUBLE": "a[{i}].d",
    "FLOAT": "a[{i}].f", "CHAR": "a[{i}].c", "CSTR": "a[{i}].s", "STDSTR": "*a[{i}].str", "VOIDP": "a[{i}].p",
    "PYOBJ": "static_cast<PyObject*>(a[{i}].p)", "GCSTR": "Quorvane::GenICam::gcstring(a[{i}].s)",
    "PTR": "static_cast<{cpp}*>(a[{i}].p)", "PTR_DISOWN": "static_cast<{cpp}*>(a[{i}].p)",
    "REF": "*static_cast<{cpp}*>(a[{i}].p)", "GCSTR_PTR": "*static_cast<{cpp}*>(a[{i}].p)",
    "NDARRAY": "static_cast<PyObject*>(a[{i}].p)", "PATH": "a[{i}].s",
    "U8ARRAY": "static_cast<const uint8_t*>(rt::array_data(a[{i}].p)), rt::array_length(a[{i}].p)",
    "U8LEN": "rt::read_block(a[{i}].i, &r->p), a[{i}].i",
    "GCSTR_PATH": "Quorvane::GenICam::gcstring(a[{i}].s)", "CSTR_SIZED": "rt::text_of(a[{i}].str)",
    "BUFFER": "rt::buffer_data(a[{i}].p)",
}
# dispatch rank of the kinds a row names explicitly, where it is not 0
KIND_RANK = {"CSTR_SIZED": 140}
# how a count is held within the text or buffer it counts: the runtime check, by the kind of that parameter
WITHIN = {"CSTR_SIZED": "rt::text_count(a[{j}].str, {e}, {msg})", "BUFFER": "rt::buffer_count(a[{j}].p, {e}, {msg})"}
UNPARENTHESISED = {"U8ARRAY", "U8LEN"}   # expand to two call arguments
# Argument kinds that take a holder (or an object carrying one); no number passes them.
HOLDER_KINDS = {"SELF", "SELF_SET", "SELF_DEL", "PTR", "REF", "PTR_DISOWN", "VOIDP", "GCSTR_PTR"}
# Kinds whose conversion succeeds exactly where their overload check does (a
# reference given None: the check lets it through, the conversion refuses it)
# and changes nothing (no disown): an overload alone with its count whose
# arguments are all of these runs without checking them first (rt::Fn by_count).
# Texts are not among them: in overloads their check takes only str.
RUN_UNCHECKED = {"SELF", "SELF_SET", "PTR", "REF", "BOOL", "INT", "SHORT", "USHORT", "UINT", "LONG", "SIZE",
                 "DOUBLE", "FLOAT"}

# declared result type: result kind
RESULTS = {
    "bool": "BOOL", "int": "INT",
    "int64_t": "LONG", "long": "LONG", "long long": "LONG", "short": "LONG", "int16_t": "LONG",
    "uint16_t": "LONG", "unsigned short": "LONG", "unsigned int": "LONG", "uint32_t": "LONG",
    "int8_t": "LONG", "uint8_t": "LONG",
    "size_t": "SIZE", "uint64_t": "SIZE", "unsigned long long": "SIZE", "unsigned long": "SIZE",
    "double": "DOUBLE", "float64_t": "DOUBLE", "float": "FLOAT", "float32_t": "FLOAT",
    "char const *": "CSTR", "std::string": "STDSTR", "gcstring": "GCSTR", "PyObject *": "PYOBJ",
}
RESULT_STORE = {
    "BOOL": "r->b = {e};", "INT": "r->i = static_cast<int32_t>({e});", "LONG": "r->i = static_cast<int64_t>({e});",
    "SIZE": "r->u = static_cast<uint64_t>({e});", "DOUBLE": "r->d = {e};", "FLOAT": "r->f = {e};",
    "CSTR": "r->s = {e};", "STDSTR": "r->str = new std::string({e});",
    "GCSTR": "r->p = new Quorvane::GenICam::gcstring({e});", "PYOBJ": "r->p = {e};",
}
RESULT_DROP = {"STDSTR": "rt::drop_std_string", "GCSTR": "rt::drop_gcstring", "PYOBJ": "rt::drop_pyobject"}


def strip_const(t):
    t = t.strip()
    if t.endswith(" const"):
        t = t[: -len(" const")]
    if t.startswith("const "):
        t = t[len("const "):]
    return t.strip()


class Resolved:
    """One argument as the runtime and the thunk see it."""

    def __init__(self, kind, rec, expr, rank):
        self.kind = kind      # argument kind name (kinds.def)
        self.rec = rec        # TypeRecord or None
        self.expr = expr      # C++ expression template with {i}
        self.rank = rank


class Resolver:
    def __init__(self, types, enums):
        self.types = types
        self.enums = enums

    def is_enum(self, t):
        base = strip_const(t)
        if base.startswith("enum "):
            base = base[5:]
        return base in self.enums or base.split("::")[-1] in self.enums

    def record(self, spelling, where):
        rec = self.types.lookup(spelling)
        if rec is None:
            raise GenError(f"{where}: no type record for '{spelling}'")
        return rec

    def arg(self, p, where):
        if p.kind:
            if p.kind not in KINDS.args:
                raise GenError(f"{where}: unknown argument kind {p.kind}")
            rec = self.record(p.rec, where) if p.rec else None
            cpp = p.cpp or (rec.cpp if rec else "void")
            expr = p.expr or ARG_EXPR.get(p.kind, "a[{i}].p").replace("{cpp}", cpp)
            return Resolved(p.kind, rec, expr, p.rank or KIND_RANK.get(p.kind, 0))
        t = p.t
        base = strip_const(t)
        if t in SCALARS or base in SCALARS:
            kind, cpp, rank = SCALARS.get(t) or SCALARS[base]
            return Resolved(kind, None, p.expr or ARG_EXPR[kind].replace("{cpp}", p.cpp or cpp), rank)
        if self.is_enum(t):
            e = base[5:] if base.startswith("enum ") else base
            return Resolved("INT", None, p.expr or f"static_cast<{p.cpp or e}>(a[{{i}}].i)", 45)
        # A wrapped object: pointer, reference or class by value.
        if t.endswith("*"):
            kind, spelling = "PTR", strip_const(t[:-1].strip()) + " *"
        elif t.endswith("&"):
            kind, spelling = "REF", strip_const(t[:-1].strip()) + " *"
        else:
            kind, spelling = "REF", base + " *"
        rec = self.types.lookup(spelling) or self.types.lookup(spelling.replace(" const *", " *"))
        if rec is None:
            raise GenError(f"{where}: no type record for parameter type '{t}'")
        return Resolved(kind, rec, p.expr or ARG_EXPR[kind].replace("{cpp}", p.cpp or rec.cpp), 0)

    def result(self, ret, where):
        """(result kind, ownership, record, store template with {e}, deleter)"""
        if ret is None:
            return "VOID", 0, None, "{e};", None
        if isinstance(ret, T.Obj):
            rec = self.record(ret.rec, where)
            cpp = ret.cpp or rec.cpp
            store = {
                T.COPY: f"r->p = new {cpp}({{e}});",
                T.REF: f"r->p = const_cast<void*>(static_cast<const void*>(static_cast<const {cpp}*>(&({{e}}))));",
                T.PTR: f"r->p = const_cast<void*>(static_cast<const void*>(static_cast<const {cpp}*>({{e}})));",
                T.NEW: "r->p = {e};",
                T.TAKE: "r->p = {e};",
            }[ret.how]
            drop = f"rt::drop_object<{cpp}>" if ret.own & T.OWNED else None
            return "OBJ", ret.own, rec, store, drop
        if isinstance(ret, T.Buffer):
            return "U8ARRAY", 0, None, "{e};", "rt::drop_block"
        if isinstance(ret, T.ListResult):
            rec = self.record(ret.rec, where) if ret.rec else None
            store = f"auto l_ = std::make_unique<{ret.cpp}>(); {{e}}; r->p = l_.release();"
            return ret.kind, 0, rec, store, f"rt::drop_object<{ret.cpp}>"
        base = strip_const(ret)
        if base in RESULTS:
            rk = RESULTS[base]
            return rk, 0, None, RESULT_STORE[rk], RESULT_DROP.get(rk)
        if self.is_enum(ret):
            return "INT", 0, None, RESULT_STORE["INT"], None
        raise GenError(f"{where}: unknown result type '{ret}'")


# ---------------------------------------------------------------------------
# Docstrings

def sig_line(name, params, rdoc, show_defaults, last=False):
    shown = []
    for p in params:
        if p.director_self and not last:
            continue
        pname = "arg2" if p.director_self else (p.shown or p.name)
        if show_defaults and p.default not in (T.NODEF, T.BARE):
            shown.append(f"{pname}={p.default}")
        else:
            shown.append(pname)
    line = f"{name}({', '.join(shown)})"
    return line + f" -> {rdoc}" if rdoc else line


def doc_block(name, params, rdoc, show_defaults=True, last=False):
    out = sig_line(name, params, rdoc, show_defaults, last) + "\n"
    listed = [p for p in params if last or not p.director_self]
    if listed:
        out += "\nParameters\n----------\n"
        for p in listed:
            out += f"{p.name}: {p.doc or p.t}\n"
        out += "\n"
    return out


def forms_of(sig):
    """The full form of a signature, then one form per trailing default left out."""
    params = list(sig.params)
    forms = [list(params)]
    while params and params[-1].default is not T.NODEF:
        params = params[:-1]
        forms.append(list(params))
    return forms


def docstring(fn):
    if fn.doc is not None:
        return fn.doc
    if fn.nodoc:
        return None
    expanded = [(s, f) for s in fn.sigs for f in forms_of(s)]
    if len(expanded) == 1 and not expanded[0][1] and fn.self_param is None and not fn.sdk_doc:
        return sig_line(fn.name, [], expanded[0][0].rdoc, True)
    out = "\n"
    for k, (s, f) in enumerate(expanded):
        if k == len(expanded) - 1:
            params = ([fn.self_param] if fn.self_param else []) + f
            out += doc_block(fn.name, params, s.rdoc, show_defaults=False, last=True)
        else:
            out += doc_block(s.doc_name or fn.sdk_name, f, s.rdoc)
    if fn.sdk_doc:
        if not out.endswith("\n\n"):
            out += "\n"
        out += fn.sdk_doc
    return out


def result_doc(s, types):
    """The result type a docstring shows, where the row does not give one."""
    if s.rdoc is not None or s.ret is None:
        return s.rdoc
    if isinstance(s.ret, str):
        return s.ret
    if isinstance(s.ret, T.Obj):
        rec = types.lookup(s.ret.rec)
        return rec.proxy if rec and rec.proxy else s.ret.rec.replace(" *", "")
    return None


# ---------------------------------------------------------------------------
# One generated file: the rows of some functions of a table

class Unit:
    """The C++ text of one generated file. Its records hold no pointers (no
    load-time relocations: their pages stay untouched until a row is used):
    texts are offsets into the unit's one text, argument rows and overloads
    are indices into the unit's arrays, and thunks are numbered cases of the
    unit's one call function. Identical thunks, argument rows, overload
    records and texts are written once and shared by the rows that need them.
    The unit's record (rt::Unit) ties them together; rt::Fn records name their
    unit by its number in the module's list (rt::units)."""

    def __init__(self, resolver, manifest, number, cname):
        self.r = resolver
        self.manifest = manifest
        self.number = number   # place in the module's list of units
        self.cname = cname     # C++ name of the unit's record
        self.lines = []
        self.entries = []
        self.records = []
        self.texts = {}        # text -> offset
        self.text_parts = []
        self.text_size = 0
        self.thunks = {}       # body -> (case number, the first row's name)
        self.args = []         # argument rows, flat
        self.argrows = {}      # rows' text -> index of the first
        self.ovls = []         # overload records, flat
        self.ovlrows = {}      # overload records' text -> index of the first
        self.drops = {"nullptr": 0}

    def text(self, s):
        if s not in self.texts:
            self.texts[s] = self.text_size
            self.text_parts.append(s)
            self.text_size += len(s.encode("utf-8")) + 1
        return self.texts[s]

    def thunk(self, name, body):
        if body not in self.thunks:
            self.thunks[body] = (len(self.thunks), name)
            # Kept out of the call function, which only dispatches (a tail
            # call): its frame stays that of the smallest thunk.
            self.lines.append(f"[[gnu::noinline]] void {name}(rt::Slot* a, rt::Slot* r) {{ (void)a; (void)r; {body} }}")
        return self.thunks[body][0]

    def argrow(self, rows):
        text = ", ".join(rows)
        if text not in self.argrows:
            self.argrows[text] = len(self.args)
            self.args += rows
        return self.argrows[text]

    def drop(self, name):
        if len(self.drops) == 255 and name not in self.drops:
            raise GenError(f"{self.cname}: more than 254 deleters in one file")
        return self.drops.setdefault(name or "nullptr", len(self.drops))

    def unit_text(self):
        """The unit's arrays, call function and record."""
        out = ["const char text[] ="]
        out += [f"    {cstr(t)[:-1]}\\0\"" for t in self.text_parts] or ['    ""']
        out[-1] += ";"
        out.append("void call(unsigned k, rt::Slot* a, rt::Slot* r) {")
        out.append("    (void)a;\n    (void)r;\n    switch (k) {")
        for k, name in self.thunks.values():
            out.append(f"        case {k}: return {name}(a, r);")
        out.append("    }\n}")
        out.append(f"const rt::ArgRow args[] = {{{', '.join(self.args) or '{0, 0, 0}'}}};")
        out.append("const rt::Ovl ovls[] = {" + (",\n    ".join(self.ovls) or "{}") + "};")
        out.append(f"const rt::Drop drops[] = {{{', '.join(self.drops)}}};")
        return out

    def record(self):
        return [f"extern const rt::Unit {self.cname};",
                f"const rt::Unit {self.cname} = {{text, call, args, ovls, drops}};"]

    def function(self, fn):
        where = f"{fn.where} ({fn.name})"
        ovls, protos, described = [], [], []
        for s in fn.sigs:
            s.rdoc = result_doc(s, self.r.types)
            for form in forms_of(s):
                params = ([fn.self_param] if fn.self_param else []) + form
                if len(params) > KINDS.max_args:
                    raise GenError(f"{where}: {len(params)} arguments; the call loop takes at most "
                                   f"{KINDS.max_args} (MAX_ARGS in PyQuor/runtime/kinds.def)")
                args, exprs, ranks = [], [], []
                for i, p in enumerate(params):
                    a = self.r.arg(p, where)
                    kind = a.kind
                    if i == 0 and fn.self_param is not None and kind in ("PTR", "REF"):
                        kind = fn.self_kind
                    args.append((kind, a.rec, p.t))
                    e = a.expr.replace("{i}", str(i))
                    if p.within is not None:
                        j = next((k for k, q in enumerate(params) if q.name == p.within), None)
                        if j is None or j >= i or args[j][0] not in WITHIN:
                            raise GenError(f"{where}: '{p.name}' counts within '{p.within}', which is no text or "
                                           "buffer parameter before it")
                        msg = cstr(f"in method '{fn.name}', argument {i + 1} of type '{p.t}'")
                        e = WITHIN[args[j][0]].format(j=j, e=e, msg=msg)
                    if p.limit is not None:
                        if kind != "U8LEN":
                            raise GenError(f"{where}: '{p.name}' has a limit but is no U8LEN length")
                        # The limit's check first, then the block ({obj}: see below).
                        e = e.replace("rt::read_block(", f"({p.limit}({{obj}}, a[{i}].i), rt::read_block(", 1)
                        e = e.replace("&r->p)", "&r->p))", 1)
                    exprs.append(e if kind in UNPARENTHESISED else "(" + e + ")")
                    ranks.append(a.rank)
                rkind, own, rrec, store, drop = self.r.result(s.ret, where)
                rarg = s.ret.arg if isinstance(s.ret, T.Buffer) else 0
                call_args = exprs[1:] if fn.self_param is not None else exprs
                selfexpr = objexpr = ""
                if fn.self_param is not None:
                    selfptr = exprs[0].replace("(*static_cast", "(static_cast", 1)
                    selfexpr = fn.self_access.format(s=selfptr)
                    # The object the call runs on, as a pointer: self, or what
                    # a smart pointer's operator-> gives.
                    objexpr = selfptr if fn.self_access == "{s}->" else f"({selfexpr}operator->())".replace(
                        "->operator->()", ".operator->()")
                exprs = [x.replace("{obj}", objexpr) for x in exprs]
                call_args = exprs[1:] if fn.self_param is not None else exprs
                call = s.call or "{self}" + (s.sdk or fn.sdk_name) + "({args})"
                upcall = ""
                if s.upcall:
                    upcall = f"rt::is_upcall<{args[0][1].cpp}>(a, {len(args)})"
                # {rest}: the arguments the template does not name by {aN}, each after ", "
                named = {int(k) for k in re.findall(r"\{a(\d+)\}", call)}
                first = 1 if fn.self_param is not None else 0
                rest = "".join(", " + x for k, x in enumerate(exprs) if k >= first and k not in named)
                e = call.format(self=selfexpr, obj=objexpr, name=fn.name, args=", ".join(call_args), upcall=upcall,
                                list="(*l_)", rest=rest,
                                **{f"a{k}": x for k, x in enumerate(exprs)})
                body = store.replace("{e}", e)
                thunk = self.thunk(f"th_{fn.name}{f'_{len(ovls)}' if ovls else ''}", body)
                arows = [f"{{rt::A_{kind}, {rec.ti if rec else 0}, {self.text(t)}}}" for kind, rec, t in args]
                first_arg = self.argrow(arows) if arows else 0
                if fn.keep_self and (rkind != "OBJ" or fn.self_param is None):
                    raise GenError(f"{where}: keep_self needs self and an object result")
                # An owned object no proxy class will ever free is freed by its holder.
                native_free = rkind == "OBJ" and bool(own & T.OWNED) and rrec is not None and not rrec.proxy
                policy = [name for name, on in (("HOLD_LOCK", fn.hold or s.hold), ("INDEX", fn.index),
                                                ("UPCALL", s.upcall), ("KEEP_SELF", fn.keep_self),
                                                ("NATIVE_FREE", native_free)) if on]
                pol = " | ".join(f"rt::P_{x}" for x in policy) or "0"
                ovls.append((ranks, f"{{{thunk}, {first_arg}, {len(args)}, rt::R_{rkind}, {own}, {pol}, "
                                    f"{rrec.ti if rrec else 0}, {rarg}, {self.drop(drop)}}}"))
                protos.append("    " + s.proto_of(form, fn) + "\n")
                described.append(dict(args=[[kind, rec.mangled if rec else None, t] for kind, rec, t in args],
                                      result=[rkind, own, rrec.mangled if rrec else None, rarg],
                                      policy=policy, call=body))
        # Dispatch order: by rank of the argument types, declaration order on ties.
        order = sorted(range(len(ovls)), key=lambda k: (ovls[k][0], k))
        otext = ", ".join(ovls[k][1] for k in order)
        if otext not in self.ovlrows:
            self.ovlrows[otext] = len(self.ovls)
            self.ovls += [ovls[k][1] for k in order]
        first_ovl = self.ovlrows[otext]
        flags = "rt::F_COMPARE" if fn.compare else "0"
        ptext = self.text("".join(protos)) if len(ovls) > 1 else "rt::kNoText"
        # by_count[n]: 1 + the place in dispatch order of the one overload of n
        # arguments, when it may run unchecked; 0 otherwise.
        by_count = [0] * (KINDS.max_args + 1)
        for n in range(KINDS.max_args + 1):
            places = [j for j, k in enumerate(order) if len(described[k]["args"]) == n]
            if len(places) == 1 and all(a[0] in RUN_UNCHECKED for a in described[order[places[0]]]["args"]):
                by_count[n] = places[0] + 1
        counts = ", ".join(map(str, by_count))
        # Where a call with a number first starts: the first overload (in
        # dispatch order) whose first argument takes no holder.
        first_value = next((j for j, k in enumerate(order) if not described[k]["args"]
                            or described[k]["args"][0][0] not in HOLDER_KINDS), len(order))
        # The function record is the row's one external name; its entry point
        # lives in the method table's file (see main).
        self.records.append(f'// {fn.where}\nextern const rt::Fn fn_{fn.name};\n'
                            f'const rt::Fn fn_{fn.name} = {{{self.number}, {first_ovl}, {self.text(fn.name)}, {ptext}, '
                            f'{len(ovls)}, {flags}, {{{counts}}}, {first_value}}};')
        self.manifest["functions"][fn.name] = dict(where=fn.where, compare=fn.compare,
                                                   overloads=[described[k] for k in order],
                                                   prototypes="".join(protos) if len(ovls) > 1 else None)


# ---------------------------------------------------------------------------
# Director classes: each virtual method forwards to the Python method of the
# same name through the runtime (director.h); the typed parts are generated.

def director_header(directors, resolver, guard_name):
    out = ["// Generated from a wrapper table; do not edit.", "#pragma once", '#include "director.h"', ""]
    for d in directors:
        out.append(f"class {d.director} : public {d.cpp}, public Swig::Director {{")
        out.append("public:")
        out.append(f"    explicit {d.director}(PyObject* self) : Swig::Director(self) {{}}")
        if d.copyable:
            out.append(f"    {d.director}(PyObject* self, const {d.cpp}& other) : {d.cpp}(other), "
                       "Swig::Director(self) {}")
        if d.on_destroy:
            out.append(f"    ~{d.director}() override {{ {d.on_destroy}; }}")
        for v in d.virtuals:
            out.append(f"    {director_signature(v, resolver, d)} override;")
        out.append("};")
        out.append("")
    return "\n".join(out) + "\n"


def cpp_param_type(t, resolver):
    """The C++ type of a virtual method's parameter."""
    base = strip_const(t)
    if base in SCALARS:
        return SCALARS[base][1]
    if t.endswith("&"):
        rec = resolver.types.lookup(strip_const(t[:-1].strip()) + " *")
        return f"{rec.cpp}&"
    if t.endswith("*"):
        return resolver.types.lookup(t).cpp + "*"
    rec = resolver.types.lookup(base + " *")
    return rec.cpp


def cpp_result_type(v, resolver):
    if v.ret is None:
        return "void"
    decl = v.result_decl()
    if decl in SCALARS:
        return SCALARS[decl][1]
    return resolver.types.lookup(decl + " *").cpp


def director_signature(v, resolver, d, qualified=False):
    params = ", ".join(f"{cpp_param_type(t, resolver)} {name}" for name, t in v.params)
    name = f"{d.director}::{v.name}" if qualified else v.name
    return f"{cpp_result_type(v, resolver)} {name}({params}){' const' if v.const else ''}"


# How a parameter of a virtual method crosses to Python: the result kind of
# its type, the slot field it is passed in, and for objects whether the
# proxy owns a copy.
def director_arg(name, t, resolver, where):
    base = strip_const(t)
    if base in SCALARS:
        kind = SCALARS[base][0]
        if kind in ("UINT", "SIZE"):
            return ("SIZE", 0, None, f"a[{{i}}].u = {name};", None)
        if kind in ("INT", "SHORT", "USHORT", "LONG"):
            return ("LONG", 0, None, f"a[{{i}}].i = {name};", None)
        if kind == "BOOL":
            return ("BOOL", 0, None, f"a[{{i}}].b = {name};", None)
        if kind == "STDSTR":
            return ("STDSTR", 0, None, f"a[{{i}}].str = &{name};", None)
        raise GenError(f"{where}: parameter type '{t}' cannot cross to Python")
    if t.endswith("&"):
        rec = resolver.record(strip_const(t[:-1].strip()) + " *", where)
        return ("OBJ", T.BORROWED, rec, f"a[{{i}}].p = &{name};", None)
    if t.endswith("*"):
        # A pointer the SDK keeps: a borrowed proxy (None for a null pointer).
        rec = resolver.record(t, where)
        return ("OBJ", T.BORROWED, rec, f"a[{{i}}].p = const_cast<void*>(static_cast<const void*>({name}));", None)
    rec = resolver.record(base + " *", where)
    return ("OBJ", T.OWNED, rec, f"a[{{i}}].p = &{name};", f"rt::copy_object<{rec.cpp}>")


def director_code(d, resolver, unit):
    lines = []
    for v in d.virtuals:
        where = f"director {d.cls}::{v.name}"
        dargs = [director_arg(name, t, resolver, where) for name, t in v.params]
        rows = [f"{{rt::R_{k}, {own}, {rec.ti if rec else 0}, {copy or 'nullptr'}}}" for k, own, rec, _, copy in dargs]
        aname = f"dargs_{d.cls}_{v.name}"
        if rows:
            lines.append(f"const rt::DirectorArg {aname}[] = {{{', '.join(rows)}}};")
        res = "nullptr"
        decl = v.result_decl()
        if decl:
            ra = resolver.arg(T.P("result", decl), where)
            rname = f"dres_{d.cls}_{v.name}"
            lines.append(f"const rt::Arg {rname} = {{rt::A_{ra.kind}, {ra.rec.ti if ra.rec else 0}, {cstr(decl)}}};")
            res = "&" + rname
        lines.append(f'const rt::DirectorMethod dm_{d.cls}_{v.name} = {{"{d.cls}", "{v.name}", '
                     f'{len(rows)}, {aname if rows else "nullptr"}, {res}}};')
        # Locals end in "_" so that no parameter name of the table hides them.
        fill = " ".join(s.replace("a[{i}]", f"a_[{i}]") for i, (_, _, _, s, _) in enumerate(dargs))
        slots = f"rt::Slot a_[{len(dargs)}]; {fill}" if dargs else "const rt::Slot* a_ = nullptr;"
        sig = director_signature(v, resolver, d, qualified=True)
        if v.ret is None:
            unit.entries.append(f"{sig} {{ {slots} rt::director_call(this, dm_{d.cls}_{v.name}, a_); }}")
        else:
            ret_t = cpp_result_type(v, resolver)
            ra = resolver.arg(T.P("result", decl), where)
            if ra.kind in ("PTR", "REF"):
                take = f"*static_cast<{ra.rec.cpp}*>(r_.value.p)"
            else:
                field = {"SIZE": "u", "UINT": "u", "LONG": "i", "INT": "i", "BOOL": "b", "DOUBLE": "d"}[ra.kind]
                take = f"static_cast<{ret_t}>(r_.value.{field})"
            unit.entries.append(f"{sig} {{ {slots} rt::DirectorResult r_(this, dm_{d.cls}_{v.name}, a_); "
                                f"return {take}; }}")
    unit.lines += lines


# ---------------------------------------------------------------------------

def load_enum_names(paths):
    names = set()
    for path in paths:
        try:
            names |= {e.name for e in D.load_enums(path)}
        except (OSError, D.TableError) as e:
            raise GenError(str(e)) from None
    return names


def table_stem(path):
    sub = os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(path))))
    return f"{sub}_{os.path.splitext(os.path.basename(path))[0]}"


def files_for(nfunctions):
    """The number of generated files for a table with this many functions."""
    return max(1, -(-nfunctions // ROWS_PER_FILE))


# The entry points are spread over this many files by name, so that a changed
# row recompiles the method table's data and one small file of entry points
# rather than all 6,000 of them.
ENTRY_FILES = 16


def table_functions(ctx):
    return [f for blk in ctx.blocks for f in blk.functions if not f.handwritten]


def chunk_of(name, nfiles):
    """The file a function goes to: fixed by its name, so adding or removing a
    row of a table changes only the file that holds that row."""
    return zlib.crc32(name.encode()) % nfiles


def emit_table(path, ctx, resolver, a, manifest, nfiles, first_unit):
    stem = table_stem(path)
    functions = table_functions(ctx)
    includes = ['"runtime.h"', '"numpy_helpers.h"', '"texts.h"', '"types_gen.h"'] + [f'"{inc}"' for inc in a.include + ctx.includes]
    if ctx.directors:
        dh = f"{stem}_directors.h"
        write_if_changed(os.path.join(a.out, dh), director_header(ctx.directors, resolver, stem))
    head = ["// Generated from a wrapper table; do not edit.",
            f"// Rows of {os.path.relpath(path, D.ROOT)}; each record names the table line it comes from."]
    # sdk_all.h (or the test module's header) first: the director header needs the classes.
    head += [f"#include {inc}" for inc in includes]
    if ctx.directors:
        head.append(f'#include "{stem}_directors.h"')
    head += ["using namespace Quorvane;", "using namespace Quorvane::GenApi;"]
    units = [Unit(resolver, manifest, first_unit + k, f"unit_{stem}_{k}") for k in range(nfiles)]
    for f in functions:
        units[chunk_of(f.name, nfiles)].function(f)
    for d in ctx.directors:
        director_code(d, resolver, units[0])
    for blk in ctx.blocks:
        for reg in blk.registrations:
            if resolver.types.by_proxy.get(reg) is None and resolver.types.lookup(reg) is None:
                raise GenError(f"{blk.where}: no type record registers class {reg}")
    for k, u in enumerate(units):
        text = "\n".join(head + ["namespace {"] + u.lines + u.unit_text() + ["}  // namespace"] + u.record() +
                         u.records + u.entries) + "\n"
        write_if_changed(os.path.join(a.out, f"{stem}_{k}_gen.cpp"), text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--types", required=True)
    ap.add_argument("--tables", nargs="*", default=[])
    ap.add_argument("--enum-tables", nargs="*", default=[])
    ap.add_argument("--constants")
    ap.add_argument("--order", required=True)
    ap.add_argument("--include", action="append", default=[])
    ap.add_argument("--out", required=True)
    ap.add_argument("--plan", help="the number of files of each table: written with --make-plan (at configure "
                                   "time), read otherwise, so the build's list of sources stays fixed")
    ap.add_argument("--make-plan", action="store_true", help="only write the plan and the list of generated files")
    a = ap.parse_args()

    types = TypeTable(a.types)
    ncasts = types.emit(os.path.join(a.out, "types_gen.cpp"), os.path.join(a.out, "types_gen.h"), a.include)
    resolver = Resolver(types, load_enum_names(a.enum_tables) | T.SDK_ENUMS)
    manifest = {"functions": {}, "rows": []}

    contexts = [(path, T.load_table(path, types)) for path in a.tables]
    if a.make_plan:
        plan = {table_stem(p): files_for(len(table_functions(c))) for p, c in contexts}
        write_if_changed(a.plan, "".join(f"{stem} {n}\n" for stem, n in plan.items()))
        files = ["types_gen.cpp", "methods_gen.cpp"] + (["enum_checks_gen.cpp"] if a.constants else []) + [
            f"entries_{k}_gen.cpp" for k in range(ENTRY_FILES)] + [
            f"{stem}_{k}_gen.cpp" for stem, n in plan.items() for k in range(n)]
        print(";".join(os.path.join(a.out, f) for f in files))
        return
    plan = {}
    if a.plan:
        with open(a.plan, encoding="utf-8") as f:
            plan = {stem: int(n) for stem, n in (line.split() for line in f if line.strip())}
    all_blocks, unit_names = [], []
    for path, ctx in contexts:
        stem = table_stem(path)
        if stem not in plan:
            raise GenError(f"{path}: not in the build's plan {a.plan}; configure again")
        emit_table(path, ctx, resolver, a, manifest, plan[stem], len(unit_names))
        unit_names += [f"unit_{stem}_{k}" for k in range(plan[stem])]
        all_blocks += ctx.blocks

    # Method table: blocks in the order the order file gives.
    try:
        order = D.load_order(a.order)
    except D.TableError as e:
        raise GenError(str(e)) from None
    rank = {name: k for k, name in enumerate(order)}
    missing = [b for b in all_blocks if b.name not in rank]
    if missing:
        raise GenError("\n".join(f"{b.where}: block '{b.name}' is not in {os.path.relpath(a.order, D.ROOT)}"
                                 for b in missing))
    blocks = sorted(all_blocks, key=lambda b: (rank[b.name], all_blocks.index(b)))
    # The entry points of the generated rows, one line each, are in files
    # compiled without unwind tables (nothing is thrown through them: the call
    # loop catches everything); the method table declares them all. Every row
    # is entered as a fast call (the arguments as a vector, no tuple built);
    # the runtime refuses keywords as for a function taking a positional tuple.
    rows, decls, names = [], [], set()
    entries = [[] for _ in range(ENTRY_FILES)]
    for blk in blocks:
        for item in blk.rows:
            if isinstance(item, str):
                name, doc = item + "_swigregister", None
                rec = types.by_proxy.get(item) or types.lookup(item)
                entries[chunk_of(name, ENTRY_FILES)].append(
                    f'ENTRY({name}) {{ return rt::swigregister("{name}", a, n, k, {rec.ti}); }}')
                manifest["rows"].append(dict(name=name, block=blk.name))
            else:
                name, doc = item.name, docstring(item)
                if not item.handwritten:
                    entries[chunk_of(name, ENTRY_FILES)].append(
                        f"extern const rt::Fn fn_{name};\n"
                        f"ENTRY({name}) {{ return rt::call(&fn_{name}, a, n, k); }}")
                manifest["rows"].append(dict(name=name, block=blk.name, doc=doc, handwritten=item.handwritten))
            decls.append(f"ENTRY({name});")
            if name in names:
                raise GenError(f"{blk.where}: the Python name {name} is used twice")
            names.add(name)
            rows.append(f"    ROW({name}, {cstr(doc)}),")
    head = ['#include "runtime.h"', '#include "types_gen.h"', "",
            "#define ENTRY(name) PyObject* _wrap_##name(PyObject*, PyObject* const* a, Py_ssize_t n, PyObject* k)"]
    for k, lines in enumerate(entries):
        write_if_changed(os.path.join(a.out, f"entries_{k}_gen.cpp"),
                         "\n".join(["// Generated entry points of the method table's rows; do not edit."] + head +
                                    lines) + "\n")
    mt = ["// Generated method table; do not edit."] + head + [
        "#define ROW(name, doc) {#name, (PyCFunction)(void (*)(void))_wrap_##name, METH_FASTCALL | METH_KEYWORDS, doc}",
        ""] + decls + [
        "PyObject* SWIG_PyInstanceMethod_New(PyObject*, PyObject* func);",
        "PyMethodDef SwigMethods[] = {",
        '    {"SWIG_PyInstanceMethod_New", SWIG_PyInstanceMethod_New, METH_O, nullptr},'] + rows + [
        "    {nullptr, nullptr, 0, nullptr},", "};", f"const int kMethodCount = {len(rows) + 1};", ""] + [
        f"extern const rt::Unit {u};" for u in unit_names] + [
        "// The module's units: rt::Fn records name theirs by its place here.",
        "const rt::Unit* const rt::units[] = {" + ", ".join(f"&{u}" for u in unit_names) + "};"]
    write_if_changed(os.path.join(a.out, "methods_gen.cpp"), "\n".join(mt) + "\n")

    if a.constants:
        emit_constants(a.constants, os.path.join(a.out, "constants_gen.inc"))
        emit_enum_checks(a.enum_tables, os.path.join(a.out, "enum_checks_gen.cpp"), a.include)
    manifest["summary"] = dict(records=len(types.records), casts=ncasts, functions=len(rows) + 1)
    write_if_changed(os.path.join(a.out, "manifest.json"), json.dumps(manifest, indent=1, sort_keys=True) + "\n")


def emit_enum_checks(enum_tables, out_path, includes):
    """Compile-time checks that the enumeration constants of the module's tables
    have the values of the SDK's own enumerations."""
    lines = ["// Generated from the enumeration tables; do not edit.",
             "// The module's enumeration constants against the SDK's enumerations."]
    lines += [f'#include "{inc}"' for inc in includes]
    for path in enum_tables:
        for e in D.load_enums(path):
            for name, value in e.constants:
                lines.append(f'static_assert(Quorvane::{name} == {value}, "{e.where}: {name}");')
    write_if_changed(out_path, "\n".join(lines) + "\n")


def emit_constants(path, out_path):
    try:
        events = D.load_constants(path)
    except D.TableError as e:
        raise GenError(str(e)) from None
    segments = [[]]
    for ev in events:
        if ev[0] == "const":
            segments[-1].append(ev[1:])
        else:
            segments.append([])
    # Names and texts are offsets into one text: the table holds no pointers
    # (no load-time relocations).
    texts, parts, size = {}, [], 0

    def offset(t):
        nonlocal size
        if t not in texts:
            texts[t] = size
            parts.append(t)
            size += len(t.encode("utf-8")) + 1
        return texts[t]
    lines = ["// Generated constant table; do not edit."]
    for k, seg in enumerate(segments):
        lines.append(f"static const rt_const kConstants{k}[] = {{")
        for name, value in seg:
            if isinstance(value, str):
                lines.append(f"    {{{offset(name)}, {offset(value)}, 0}},")
            else:
                lines.append(f"    {{{offset(name)}, kNoConstantText, {value}L}},")
        lines.append("    {kNoConstantText, kNoConstantText, 0},")
        lines.append("};")
    lines.append("static const char kConstantText[] =")
    lines += [f"    {cstr(t)[:-1]}\\0\"" for t in parts] or ['    ""']
    lines[-1] += ";"
    lines.append(f"static const int kConstantCount = {sum(len(s) for s in segments)};")
    lines.append(f"static const int kConstantSegments = {len(segments)};")
    write_if_changed(out_path, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
