"""Director classes: each virtual method forwards to the Python method of the
same name through the runtime (director.h); the typed parts are generated:
the class declarations (a header per table) and the methods' argument rows
and bodies (into the table's first file)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
from gencommon import GenError, cstr  # noqa: E402
from resolver import FROM_SLOT, scalar_arg, strip_const  # noqa: E402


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
    s = scalar_arg(base)
    if s is not None:
        return s.cpp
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
    s = scalar_arg(decl)
    if s is not None:
        return s.cpp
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
    s = scalar_arg(base)
    if s is not None:
        kind = s.arg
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
                take = f"static_cast<{ret_t}>(r_.value.{FROM_SLOT[ra.kind][0]})"
            unit.entries.append(f"{sig} {{ {slots} rt::DirectorResult r_(this, dm_{d.cls}_{v.name}, a_); "
                                f"return {take}; }}")
    unit.lines += lines

