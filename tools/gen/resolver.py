"""Declared types to argument and result kinds: what slot field a value
travels in, the C++ expression that takes it out, how it is ranked in
dispatch and how a result is stored and freed."""
import os
import sys
from typing import NamedTuple, Optional

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
import tabledata as D  # noqa: E402
from gencommon import GenError  # noqa: E402

KINDS = T.KINDS


class Scalar(NamedTuple):
    """A declared scalar type: the argument kind, C++ type and dispatch rank
    of a parameter of that type and the result kind of a result of it (None
    where the type is not taken that way)."""
    arg: Optional[str]
    cpp: Optional[str]
    rank: int
    result: Optional[str]


SCALARS = {
    "bool": Scalar("BOOL", "bool", 15, "BOOL"),
    "int": Scalar("INT", "int", 45, "INT"),
    "short": Scalar("SHORT", "short", 35, "LONG"),
    "int16_t": Scalar("SHORT", "int16_t", 35, "LONG"),
    "uint16_t": Scalar("USHORT", "uint16_t", 40, "LONG"),
    "unsigned short": Scalar("USHORT", "unsigned short", 40, "LONG"),
    "unsigned int": Scalar("UINT", "unsigned int", 50, "LONG"),
    "uint32_t": Scalar("UINT", "uint32_t", 50, "LONG"),
    "long": Scalar("LONG", "long", 55, "LONG"),
    "int64_t": Scalar("LONG", "int64_t", 55, "LONG"),
    "long long": Scalar("LONG", "long long", 55, "LONG"),
    "int8_t": Scalar(None, None, 0, "LONG"),
    "uint8_t": Scalar(None, None, 0, "LONG"),
    "size_t": Scalar("SIZE", "size_t", 60, "SIZE"),
    "uint64_t": Scalar("SIZE", "uint64_t", 60, "SIZE"),
    "unsigned long long": Scalar("SIZE", "unsigned long long", 60, "SIZE"),
    "unsigned long": Scalar("SIZE", "unsigned long", 60, "SIZE"),
    "double": Scalar("DOUBLE", "double", 90, "DOUBLE"),
    "float64_t": Scalar("DOUBLE", "double", 90, "DOUBLE"),
    "float": Scalar("FLOAT", "float", 80, "FLOAT"),
    "float32_t": Scalar("FLOAT", "float", 80, "FLOAT"),
    "char": Scalar("CHAR", "char", 130, None),
    "char const *": Scalar("CSTR", "const char*", 140, "CSTR"),
    "std::string": Scalar("STDSTR", "std::string", 140, "STDSTR"),
    "std::string const &": Scalar("STDSTR", "std::string", 140, None),
    "void *": Scalar("VOIDP", "void*", 0, None),
    "PyObject *": Scalar("PYOBJ", "PyObject*", 0, "PYOBJ"),
    "Quorvane::GenICam::gcstring const &": Scalar("GCSTR", "Quorvane::GenICam::gcstring", 0, None),
    "gcstring": Scalar(None, None, 0, "GCSTR"),
}


def scalar_arg(t):
    """The Scalar of a parameter's declared type (as written, or without its
    const); None for a type no scalar argument kind takes."""
    for spelling in (t, strip_const(t)):
        s = SCALARS.get(spelling)
        if s is not None and s.arg is not None:
            return s
    return None


def scalar_result(t):
    """The result kind of a declared scalar result type; None for others."""
    s = SCALARS.get(strip_const(t))
    return s.result if s is not None else None


# How each argument kind leaves its slot: the slot's field and the call
# argument made of the slot's value {v} ({cpp}: the C++ type the value is
# taken as). A block or array passed with its length makes two arguments.
FROM_SLOT = {
    "BOOL": ("b", "{v}"), "INT": ("i", "static_cast<{cpp}>({v})"), "SHORT": ("i", "static_cast<{cpp}>({v})"),
    "USHORT": ("i", "static_cast<{cpp}>({v})"), "UINT": ("u", "static_cast<{cpp}>({v})"),
    "LONG": ("i", "static_cast<{cpp}>({v})"), "SIZE": ("u", "static_cast<{cpp}>({v})"), "DOUBLE": ("d", "{v}"),
    "FLOAT": ("f", "{v}"), "CHAR": ("c", "{v}"), "CSTR": ("s", "{v}"), "STDSTR": ("str", "*{v}"),
    "VOIDP": ("p", "{v}"), "PYOBJ": ("p", "static_cast<PyObject*>({v})"),
    "GCSTR": ("s", "Quorvane::GenICam::gcstring({v})"), "NDARRAY": ("p", "static_cast<PyObject*>({v})"),
    "PATH": ("s", "{v}"),
    "U8ARRAY": ("p", "static_cast<const uint8_t*>(rt::array_data({v}))", "rt::array_length({v})"),
    "U8LEN": ("i", "rt::read_block({v}, &r->p)", "{v}"),
    "GCSTR_PATH": ("s", "Quorvane::GenICam::gcstring({v})"), "CSTR_SIZED": ("str", "rt::text_of({v})"),
    "BUFFER": ("p", "rt::buffer_data({v})"),
}
# Kinds of a wrapped object: a pointer to {cpp} cast from the p slot; True
# where the call takes the object itself (a reference), not the pointer.
OBJECT_KINDS = {"PTR": False, "PTR_DISOWN": False, "REF": True, "GCSTR_PTR": True}
# dispatch rank of the kinds a row names explicitly, where it is not 0
KIND_RANK = {"CSTR_SIZED": 140}
# how a count is held within the text or buffer it counts: the runtime check
# ({text}: that parameter's slot, {e}: the count), by the kind of that parameter
WITHIN = {"CSTR_SIZED": "rt::text_count({text}, {e}, {msg})", "BUFFER": "rt::buffer_count({text}, {e}, {msg})"}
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

# How a result of each scalar result kind is stored in the result slot ({e}: the call).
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
    """One argument as the runtime and the thunk see it: its kind, type record
    and dispatch rank, the slot expression its value travels in, the call
    arguments it becomes and, for a wrapped object, the pointer expression
    (the call argument is what it points to where `deref`)."""

    def __init__(self, kind, rec, rank, slot, values, pointer=None, deref=False):
        self.kind = kind          # argument kind name (kinds.def)
        self.rec = rec            # TypeRecord or None
        self.rank = rank
        self.slot = slot          # "a[2].i"
        self.values = values      # the C++ call arguments (two for a block or array with its length)
        self.pointer = pointer    # "static_cast<T*>(a[0].p)" for a wrapped object, else None
        self.deref = deref


def converted(kind, rec, rank, cpp, i, expr=None):
    """The Resolved argument of kind `kind` in slot i, taken as C++ type cpp;
    `expr` a row's own expression of the value ({i} the slot)."""
    if kind in OBJECT_KINDS:
        field, forms = "p", ()
    else:
        field, *forms = FROM_SLOT.get(kind, ("p", "{v}"))
    slot = f"a[{i}].{field}"
    if expr is not None:
        return Resolved(kind, rec, rank, slot, [expr.replace("{i}", str(i))])
    if kind in OBJECT_KINDS:
        pointer = f"static_cast<{cpp}*>({slot})"
        deref = OBJECT_KINDS[kind]
        return Resolved(kind, rec, rank, slot, ["*" + pointer if deref else pointer], pointer, deref)
    return Resolved(kind, rec, rank, slot, [f.format(v=slot, cpp=cpp) for f in forms])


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

    def arg(self, p, where, i=0):
        """The Resolved parameter p in slot i."""
        if p.kind:
            if p.kind not in KINDS.args:
                raise GenError(f"{where}: unknown argument kind {p.kind}")
            rec = self.record(p.rec, where) if p.rec else None
            cpp = p.cpp or (rec.cpp if rec else "void")
            return converted(p.kind, rec, p.rank or KIND_RANK.get(p.kind, 0), cpp, i, p.expr)
        t = p.t
        base = strip_const(t)
        s = scalar_arg(t)
        if s is not None:
            return converted(s.arg, None, s.rank, p.cpp or s.cpp, i, p.expr)
        if self.is_enum(t):
            e = base[5:] if base.startswith("enum ") else base
            return converted("INT", None, SCALARS["int"].rank, p.cpp or e, i, p.expr)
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
        return converted(kind, rec, 0, p.cpp or rec.cpp, i, p.expr)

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
        rk = scalar_result(ret)
        if rk is not None:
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
