"""Declared types to argument and result kinds: what slot field a value
travels in, the C++ expression that takes it out, how it is ranked in
dispatch and how a result is stored and freed."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
import tabledata as D  # noqa: E402
from gencommon import GenError  # noqa: E402

KINDS = T.KINDS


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
# Argument kinds that take a holder (or an object carrying one; kinds.def's
# holder column); no number passes them.
HOLDER_KINDS = KINDS.taking_holder()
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


def load_enum_names(paths):
    names = set()
    for path in paths:
        try:
            names |= {e.name for e in D.load_enums(path)}
        except (OSError, D.TableError) as e:
            raise GenError(str(e)) from None
    return names
