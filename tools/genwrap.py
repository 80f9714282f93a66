#!/usr/bin/env python3
"""Generates the module's C++ wrapper sources from its committed tables.

Inputs (all inside the repository):
  - a type table (types.def): one type record per line;
  - the wrapper tables (Python files using the row vocabulary of tablelib.py);
  - the constant tables (constants.def and the enumeration tables).
Outputs: one C++ file per wrapper table (typed calls, argument rows, function
records and the wrapper entry points), the type table with its cast
converters, the method table and the constant table.

Texts (declared types, prototypes, docstrings) come only from the tables;
nothing is derived from C++ types.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402


# ---------------------------------------------------------------------------
# Type table

class Record:
    def __init__(self, mangled, text, cpp, bases, proxy):
        self.mangled = mangled
        self.text = text
        self.cpp = cpp
        self.bases = bases  # [(mangled, same_address)]
        self.proxy = proxy
        self.index = -1


def norm_spelling(s):
    return s.replace(" ", "")


class TypeTable:
    def __init__(self, path):
        self.records = []
        for lineno, line in enumerate(open(path, encoding="utf-8"), 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) < 4:
                raise SystemExit(f"{path}:{lineno}: expected 4 or 5 fields")
            mangled, text, cpp, bases = parts[:4]
            proxy = parts[4] if len(parts) > 4 and parts[4] != "-" else None
            blist = []
            if bases != "-":
                for b in bases.split():
                    blist.append((b.lstrip("!"), b.startswith("!")))
            self.records.append(Record(mangled, text, cpp, blist, proxy))
        self.records.sort(key=lambda r: r.mangled.encode())
        self.by_mangled = {}
        self.by_spelling = {}
        self.by_proxy = {}
        for i, r in enumerate(self.records):
            r.index = i
            self.by_mangled[r.mangled] = r
            for sp in r.text.split("|"):
                self.by_spelling.setdefault(norm_spelling(sp), r)
            if r.proxy:
                self.by_proxy[r.proxy] = r
        for r in self.records:
            for b, _ in r.bases:
                if b not in self.by_mangled:
                    raise SystemExit(f"type table: unknown base {b} of {r.mangled}")

    def lookup(self, spelling):
        """The record of a pointer spelling such as 'Quorvane::Camera *'."""
        r = self.by_spelling.get(norm_spelling(spelling))
        if r is None:
            r = self.by_mangled.get(spelling)
        return r

    def ancestors(self, rec):
        """All wrapped bases of rec, each once, with the first path to it."""
        seen = {}
        stack = [(rec, [])]
        while stack:
            cur, path = stack.pop(0)
            for b, _ in cur.bases:
                br = self.by_mangled[b]
                if br.mangled not in seen:
                    seen[br.mangled] = path + [br]
                    stack.append((br, path + [br]))
        return seen

    def emit(self, out_cpp, out_h, includes):
        n = len(self.records)
        casts = {r.mangled: [] for r in self.records}  # target -> [source]
        for r in self.records:
            for anc in self.ancestors(r):
                casts[anc].append(r)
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
                lines.append(f"static void* {fname}(void* x, int*) {{ {body} }}")
        lines.append("")
        for target in self.records:
            entries = [f"{{&_swigt_{target.mangled}, 0, 0, 0}}"]
            for src in casts[target.mangled]:
                entries.append(f"{{&_swigt_{src.mangled}, {src.mangled}To{target.mangled}, 0, 0}}")
            entries.append("{0, 0, 0, 0}")
            lines.append(f"static swig_cast_info _swigc_{target.mangled}[] = {{{', '.join(entries)}}};")
        lines.append("")
        lines.append("static swig_type_info* swig_type_initial[] = {")
        lines += [f"    &_swigt_{r.mangled}," for r in self.records]
        lines.append("};")
        lines.append("static swig_cast_info* swig_cast_initial[] = {")
        lines += [f"    _swigc_{r.mangled}," for r in self.records]
        lines.append("};")
        lines.append(f"swig_type_info* swig_types[{n + 1}];")
        lines.append(f"swig_module_info swig_module = {{swig_types, {n}, 0, swig_type_initial, swig_cast_initial, 0}};")
        write_if_changed(out_cpp, "\n".join(lines) + "\n")
        hl = ["// Generated from the type table; do not edit.", "#pragma once", ""]
        for r in self.records:
            hl.append(f"#define SWIGTYPE{r.mangled} swig_types[{r.index}]")
            hl.append(f"#define TI{r.mangled} {r.index}")
        write_if_changed(out_h, "\n".join(hl) + "\n")
        total = sum(len(v) for v in casts.values())
        return total


def cstr(s):
    if s is None:
        return "0"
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
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------------------
# Argument and result kinds

SCALARS = {
    "bool": ("A_BOOL", "bool", 15),
    "int": ("A_INT", "int", 45),
    "short": ("A_SHORT", "short", 35),
    "int16_t": ("A_SHORT", "int16_t", 35),
    "uint16_t": ("A_USHORT", "uint16_t", 40),
    "unsigned short": ("A_USHORT", "unsigned short", 40),
    "unsigned int": ("A_UINT", "unsigned int", 50),
    "uint32_t": ("A_UINT", "uint32_t", 50),
    "long": ("A_LONG", "long", 55),
    "int64_t": ("A_LONG", "int64_t", 55),
    "long long": ("A_LONG", "long long", 55),
    "size_t": ("A_SIZE", "size_t", 60),
    "uint64_t": ("A_SIZE", "uint64_t", 60),
    "unsigned long long": ("A_SIZE", "unsigned long long", 60),
    "unsigned long": ("A_SIZE", "unsigned long", 60),
    "double": ("A_DOUBLE", "double", 90),
    "float64_t": ("A_DOUBLE", "double", 90),
    "float": ("A_FLOAT", "float", 80),
    "float32_t": ("A_FLOAT", "float", 80),
    "char": ("A_CHAR", "char", 130),
    "char const *": ("A_CSTR", "const char*", 140),
    "std::string": ("A_STDSTR", "std::string", 140),
    "std::string const &": ("A_STDSTR", "std::string", 140),
    "void *": ("A_VOIDP", "void*", 0),
    "PyObject *": ("A_PYOBJ", "PyObject*", 0),
    "Quorvane::GenICam::gcstring const &": ("A_GCSTR", "Quorvane::GenICam::gcstring", 0),
}

RESULTS = {
    "bool": "R_BOOL",
    "int": "R_INT",
    "int64_t": "R_LONG", "long": "R_LONG", "long long": "R_LONG", "short": "R_LONG", "int16_t": "R_LONG",
    "uint16_t": "R_LONG", "unsigned short": "R_LONG", "unsigned int": "R_LONG", "uint32_t": "R_LONG",
    "int8_t": "R_LONG", "uint8_t": "R_LONG",
    "size_t": "R_SIZE", "uint64_t": "R_SIZE", "unsigned long long": "R_SIZE", "unsigned long": "R_SIZE",
    "double": "R_DOUBLE", "float64_t": "R_DOUBLE",
    "float": "R_FLOAT", "float32_t": "R_FLOAT",
    "char const *": "R_CSTR",
    "std::string": "R_STDSTR",
    "gcstring": "R_GCSTR",
}

RESULT_STORE = {
    "R_BOOL": "r->b = {e};",
    "R_INT": "r->i = static_cast<int32_t>({e});",
    "R_LONG": "r->i = static_cast<int64_t>({e});",
    "R_SIZE": "r->u = static_cast<uint64_t>({e});",
    "R_DOUBLE": "r->d = {e};",
    "R_FLOAT": "r->f = {e};",
    "R_CSTR": "r->s = {e};",
    "R_STDSTR": "r->str = new std::string({e});",
    "R_GCSTR": "r->p = new Quorvane::GenICam::gcstring({e});",
    "R_CMP": "r->b = {e};",
}


def strip_const(t):
    t = t.strip()
    if t.endswith(" const"):
        t = t[: -len(" const")]
    if t.startswith("const "):
        t = t[len("const "):]
    return t.strip()


class Resolver:
    def __init__(self, types, enums):
        self.types = types
        self.enums = enums

    def is_enum(self, t):
        base = strip_const(t)
        if base.startswith("enum "):
            base = base[5:]
        short = base.split("::")[-1]
        return base in self.enums or short in self.enums

    def arg(self, p, ctx):
        """Returns (kind, record index, C++ expression template with {i}, rank)."""
        t = p.t
        if p.kind:
            kind = "A_" + p.kind
            rec = self.types.lookup(p.rec) if p.rec else None
            if p.rec and rec is None:
                raise SystemExit(f"{ctx}: unknown record {p.rec}")
            cpp = p.cpp or (rec.cpp if rec else "void")
            expr = p.expr or {
                "A_PTR": f"static_cast<{cpp}*>(a[{{i}}].p)",
                "A_PTR_DISOWN": f"static_cast<{cpp}*>(a[{{i}}].p)",
                "A_REF": f"*static_cast<{cpp}*>(a[{{i}}].p)",
                "A_GCSTR_PTR": f"*static_cast<{cpp}*>(a[{{i}}].p)",
                "A_U8ARRAY": "static_cast<const uint8_t*>(rt::array_data(a[{i}].p)), rt::array_length(a[{i}].p)",
                "A_U8LEN": "static_cast<uint8_t*>(rt::array_data(a[{i}].p)), rt::array_length(a[{i}].p)",
            }.get(kind, "a[{i}].p")
            return kind, rec.index if rec else 0, expr, p.rank if p.rank is not None else 0
        base = strip_const(t)
        if t in SCALARS or base in SCALARS:
            kind, cpp, rank = SCALARS.get(t) or SCALARS[base]
            cpp = p.cpp or cpp
            expr = {
                "A_BOOL": "a[{i}].b", "A_INT": f"static_cast<{cpp}>(a[{{i}}].i)",
                "A_SHORT": f"static_cast<{cpp}>(a[{{i}}].i)", "A_USHORT": f"static_cast<{cpp}>(a[{{i}}].i)",
                "A_UINT": f"static_cast<{cpp}>(a[{{i}}].u)", "A_LONG": f"static_cast<{cpp}>(a[{{i}}].i)",
                "A_SIZE": f"static_cast<{cpp}>(a[{{i}}].u)", "A_DOUBLE": "a[{i}].d", "A_FLOAT": "a[{i}].f",
                "A_CHAR": "a[{i}].c", "A_CSTR": "a[{i}].s", "A_STDSTR": "*a[{i}].str", "A_VOIDP": "a[{i}].p",
                "A_PYOBJ": "static_cast<PyObject*>(a[{i}].p)",
                "A_GCSTR": "*static_cast<Quorvane::GenICam::gcstring*>(a[{i}].p)",
            }[kind]
            return kind, 0, p.expr or expr, rank
        if self.is_enum(t):
            e = base[5:] if base.startswith("enum ") else base
            cpp = p.cpp or e
            return "A_INT", 0, p.expr or f"static_cast<{cpp}>(a[{{i}}].i)", 45
        # Wrapped object: pointer, reference or class by value.
        if t.endswith("*"):
            kind, spelling = "A_PTR", strip_const(t[:-1].strip()) + " *"
        elif t.endswith("&"):
            kind, spelling = "A_REF", strip_const(t[:-1].strip()) + " *"
        else:
            kind, spelling = "A_REF", base + " *"
        rec = self.types.lookup(spelling) or self.types.lookup(spelling.replace(" const *", " *"))
        if rec is None:
            raise SystemExit(f"{ctx}: no type record for parameter type '{t}'")
        cpp = p.cpp or rec.cpp
        if kind == "A_PTR":
            expr = f"static_cast<{cpp}*>(a[{{i}}].p)"
        else:
            expr = f"*static_cast<{cpp}*>(a[{{i}}].p)"
        return kind, rec.index, p.expr or expr, 0

    def result(self, ret, ctx):
        """Returns (rkind, rflags, rtype index, store template with {e})."""
        if ret is None:
            return "R_VOID", 0, 0, "{e};"
        if isinstance(ret, T.Obj):
            rec = self.types.lookup(ret.rec)
            if rec is None:
                raise SystemExit(f"{ctx}: no type record for result '{ret.rec}'")
            cpp = ret.cpp or rec.cpp
            store = {
                "val": f"r->p = new {cpp}({{e}});",
                "ref": f"r->p = const_cast<void*>(static_cast<const void*>(static_cast<const {cpp}*>(&({{e}}))));",
                "ptr": f"r->p = const_cast<void*>(static_cast<const void*>(static_cast<const {cpp}*>({{e}})));",
                "new": "r->p = {e};",
            }[ret.how]
            return "R_OBJ", ret.flags, rec.index, store
        if isinstance(ret, T.Raw):
            return ret.rkind, ret.rflags, ret.rtype, ret.store
        base = strip_const(ret)
        if base in RESULTS:
            rk = RESULTS[base]
            return rk, 0, 0, RESULT_STORE[rk]
        if self.is_enum(ret):
            return "R_INT", 0, 0, RESULT_STORE["R_INT"]
        raise SystemExit(f"{ctx}: unknown result type '{ret}'")


# ---------------------------------------------------------------------------
# Docstrings

def sig_line(name, params, rdoc, show_defaults):
    shown = []
    for p in params:
        if show_defaults and p.default not in (T.NODEF, T.BARE):
            shown.append(f"{p.name}={p.default}")
        else:
            shown.append(p.name)
    line = f"{name}({', '.join(shown)})"
    if rdoc:
        line += f" -> {rdoc}"
    return line


def block(name, params, rdoc, show_defaults=True):
    out = sig_line(name, params, rdoc, show_defaults) + "\n"
    if params:
        out += "\nParameters\n----------\n"
        for p in params:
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
        s, f = expanded[0]
        return sig_line(fn.name, [], s.rdoc, True)
    out = "\n"
    for k, (s, f) in enumerate(expanded):
        last = k == len(expanded) - 1
        if last:
            params = ([fn.self_param] if fn.self_param else []) + f
            out += block(fn.name, params, s.rdoc, show_defaults=False)
        else:
            out += block(s.doc_name or fn.sdk_name, f, s.rdoc)
    if fn.sdk_doc:
        if not out.endswith("\n\n"):
            out += "\n"
        out += fn.sdk_doc
    return out


# ---------------------------------------------------------------------------
# Code for one table file

class Emitter:
    def __init__(self, resolver):
        self.r = resolver
        self.thunk_no = 0

    def function(self, fn, out):
        ctx = fn.name
        ovls = []
        protos = []
        for s in fn.sigs:
            if s.rdoc is None and s.ret is not None:
                if isinstance(s.ret, str):
                    s.rdoc = s.ret
                elif isinstance(s.ret, T.Obj):
                    rec = self.r.types.lookup(s.ret.rec)
                    s.rdoc = rec.proxy if rec and rec.proxy else s.ret.rec.replace(" *", "")
            for form in forms_of(s):
                params = ([fn.self_param] if fn.self_param else []) + form
                args = []
                exprs = []
                ranks = []
                for i, p in enumerate(params):
                    kind, rec, expr, rank = self.r.arg(p, ctx)
                    if i == 0 and fn.self_param is not None and p is fn.self_param:
                        kind = {"A_PTR": fn.self_kind, "A_REF": fn.self_kind}.get(kind, kind)
                    args.append((kind, rec, p.t))
                    e = expr.replace("{i}", str(i))
                    exprs.append(e if kind in ("A_U8ARRAY", "A_U8LEN") else "(" + e + ")")
                    ranks.append(rank)
                rkind, rflags, rtype, store = self.r.result(s.ret, ctx)
                if s.rindex is not None:
                    rtype = s.rindex
                call_args = exprs[1:] if fn.self_param is not None else exprs
                selfexpr = ""
                if fn.self_param is not None:
                    selfexpr = fn.self_access.format(s=exprs[0].replace("(*static_cast", "(static_cast", 1))
                call = s.call or "{self}" + (s.sdk or fn.sdk_name) + "({args})"
                e = call.format(self=selfexpr, args=", ".join(call_args),
                                **{f"a{k}": x for k, x in enumerate(exprs)})
                body = store.replace("{e}", e) if "{e}" in store else store
                self.thunk_no += 1
                tname = f"th_{self.thunk_no}"
                out.append(f"static void {tname}(rt::Slot* a, rt::Slot* r) {{ (void)a; (void)r; {body} }}")
                aname = f"ar_{self.thunk_no}"
                if args:
                    rows = ", ".join(f"{{rt::{k}, {rec}, {cstr(t)}}}" for k, rec, t in args)
                    out.append(f"static const rt::Arg {aname}[] = {{{rows}}};")
                else:
                    aname = "nullptr"
                policy = " | ".join(x for x, on in (("rt::P_HOLD_LOCK", fn.hold or s.hold),
                                                    ("rt::P_INDEX", fn.index)) if on) or "0"
                ovls.append((ranks, f"{{{tname}, {aname}, {len(args)}, rt::{rkind}, {rflags}, {policy}, {rtype}}}"))
                proto = s.proto_of(form, fn)
                protos.append("    " + proto + "\n")
        # Dispatch order: by rank of the argument types, declaration order on ties.
        order = sorted(range(len(ovls)), key=lambda k: (ovls[k][0], k))
        oname = f"ov_{fn.cname}"
        out.append(f"static const rt::Ovl {oname}[] = {{{', '.join(ovls[k][1] for k in order)}}};")
        flags = "rt::F_COMPARE" if fn.compare else "0"
        ptext = cstr("".join(protos)) if len(ovls) > 1 else "nullptr"
        out.append(f'static const rt::Fn fn_{fn.cname} = {{"{fn.name}", {oname}, {len(ovls)}, {flags}, {ptext}}};')
        out.append(f"PyObject* _wrap_{fn.cname}(PyObject*, PyObject* args) {{ return rt::call(&fn_{fn.cname}, args); }}")


def load_enum_names(paths):
    names = set()
    for path in paths:
        if not os.path.exists(path):
            continue
        for line in open(path, encoding="utf-8"):
            if not line.strip() or line.startswith("#"):
                continue
            f = line.split()
            names.add(f[1])
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--types", required=True)
    ap.add_argument("--tables", nargs="*", default=[])
    ap.add_argument("--enum-tables", nargs="*", default=[])
    ap.add_argument("--constants")
    ap.add_argument("--order")
    ap.add_argument("--include", action="append", default=[])
    ap.add_argument("--out", required=True)
    ap.add_argument("--stamp")
    a = ap.parse_args()

    types = TypeTable(a.types)
    ncasts = types.emit(os.path.join(a.out, "types_gen.cpp"), os.path.join(a.out, "types_gen.h"), a.include)
    enums = load_enum_names(a.enum_tables) | T.SDK_ENUMS
    resolver = Resolver(types, enums)
    emitter = Emitter(resolver)

    all_blocks = []
    for path in a.tables:
        ctx = T.load_table(path, types, a.enum_tables)
        sub = os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(path))))
        stem = f"{sub}_{os.path.splitext(os.path.basename(path))[0]}"
        out = ["// Generated from a wrapper table; do not edit.", '#include "runtime.h"', '#include "numpy_helpers.h"',
               '#include "types_gen.h"']
        out += [f'#include "{inc}"' for inc in a.include + ctx.includes]
        out += ["using namespace Quorvane;", "using namespace Quorvane::GenApi;", "namespace {"]
        body = []
        externs = []
        for blk in ctx.blocks:
            for fn in blk.functions:
                if fn.handwritten:
                    continue
                emitter.function(fn, body)
                body[-1] = body[-1]  # entry point stays extern below
        # Entry points must be visible to the method table: move them out of the anonymous namespace.
        inner = [line for line in body if not line.startswith("PyObject* _wrap_")]
        entries = [line for line in body if line.startswith("PyObject* _wrap_")]
        out += inner
        out.append("}  // namespace")
        out += entries
        for blk in ctx.blocks:
            for reg in blk.registrations:
                rec = types.by_proxy.get(reg) or types.lookup(reg)
                if rec is None:
                    raise SystemExit(f"{path}: no type record registers class {reg}")
                out.append(f"PyObject* _wrap_{reg}_swigregister(PyObject*, PyObject* args) "
                           f"{{ return rt::swigregister(args, {rec.index}); }}")
        write_if_changed(os.path.join(a.out, f"{stem}_gen.cpp"), "\n".join(out) + "\n")
        all_blocks += ctx.blocks

    # Method table in declaration order of the blocks.
    order = []
    if a.order and os.path.exists(a.order):
        order = [x.strip() for x in open(a.order, encoding="utf-8") if x.strip() and not x.startswith("#")]
    rank = {name: k for k, name in enumerate(order)}
    blocks = sorted(all_blocks, key=lambda b: (rank.get(b.name, len(order)), all_blocks.index(b)))
    rows = []
    decls = []
    for blk in blocks:
        for item in blk.rows:
            if isinstance(item, str):  # registration
                decls.append(f"PyObject* _wrap_{item}_swigregister(PyObject*, PyObject*);")
                rows.append(f'    {{"{item}_swigregister", _wrap_{item}_swigregister, METH_VARARGS, nullptr}},')
            else:
                fn = item
                decls.append(f"PyObject* _wrap_{fn.cname}(PyObject*, PyObject*);")
                doc = docstring(fn)
                rows.append(f'    {{"{fn.name}", _wrap_{fn.cname}, METH_VARARGS, {cstr(doc) if doc is not None else "nullptr"}}},')
    names = [r.split('"')[1] for r in rows]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        raise SystemExit(f"duplicate Python names: {sorted(dup)[:10]}")
    mt = ["// Generated method table; do not edit.", '#include "runtime.h"', ""] + decls + [
        "PyObject* SWIG_PyInstanceMethod_New(PyObject*, PyObject* func);",
        "PyMethodDef SwigMethods[] = {",
        '    {"SWIG_PyInstanceMethod_New", SWIG_PyInstanceMethod_New, METH_O, nullptr},'] + rows + [
        "    {nullptr, nullptr, 0, nullptr},", "};", f"const int kMethodCount = {len(rows) + 1};"]
    write_if_changed(os.path.join(a.out, "methods_gen.cpp"), "\n".join(mt) + "\n")

    if a.constants:
        T.emit_constants(a.constants, a.enum_tables, os.path.join(a.out, "constants_gen.inc"))
    if a.stamp:
        write_if_changed(a.stamp, f"records {len(types.records)} casts {ncasts} functions {len(rows) + 1}\n")


if __name__ == "__main__":
    main()
