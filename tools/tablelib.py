"""The vocabulary of the wrapper tables.

A wrapper table is a Python file executed with this vocabulary in scope. It
declares, in method-table order, blocks (one per wrapped class or group of free
functions); in each block functions (one row each) and the registration of the
block's proxy classes. A function row names its Python name, its signatures
(declared overloads with parameters, defaults and result) and, where the
default call does not fit, a C++ call template. Families are written as loops
over data (forms of a method, enumerations, members).

Call templates use {self} (the object access, ending in "->"), {args} (the
converted arguments after self, comma separated) and {a0}, {a1}, ... (each
converted argument, self included).
"""
import os


class _Sentinel:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


NODEF = _Sentinel("NODEF")  # no default
BARE = _Sentinel("BARE")    # a default without a Python spelling: shown bare

# Enumerations of the SDK outside the camera and transport-layer tables; their
# parameters are 32-bit ints and their results plain ints.
SDK_ENUMS = {
    "Quorvane::Error", "Quorvane::EventType", "Quorvane::QuorvaneLogLevel", "Quorvane::ActionCommandStatus",
    "Quorvane::BufferOwnership", "Quorvane::PixelFormatNamespaceID", "Quorvane::ColorProcessingAlgorithm",
    "Quorvane::ImageFileFormat", "Quorvane::ImageStatus", "Quorvane::StatisticsChannel",
    "Quorvane::PayloadTypeInfoIDs", "Quorvane::PixelFormatIntType", "Quorvane::InferenceBoxType",
    "Quorvane::TIFFOption::CompressionMethod", "Quorvane::PixelFormatEnums",
    "Quorvane::GenApi::EAccessMode", "Quorvane::GenApi::ESign", "Quorvane::GenApi::EEndianess",
    "Quorvane::GenApi::ERepresentation", "Quorvane::GenApi::EVisibility", "Quorvane::GenApi::ECachingMode",
    "Quorvane::GenApi::ENameSpace", "Quorvane::GenApi::EYesNo", "Quorvane::GenApi::EStandardNameSpace",
    "Quorvane::GenApi::ESlope", "Quorvane::GenApi::EDisplayNotation", "Quorvane::GenApi::EInputDirection",
    "Quorvane::GenApi::EGenApiSchemaVersion", "Quorvane::GenApi::EIncMode", "Quorvane::GenApi::ELinkType",
    "Quorvane::GenApi::EInterfaceType", "Quorvane::GenApi::ECallbackType", "Quorvane::GenApi::EContinuousAutoValues",
}


class P:
    """One parameter: its name, its declared type (what messages quote) and
    optionally its docstring type, prototype type and default."""

    def __init__(self, name, t, doc=None, default=NODEF, proto=None, kind=None, rec=None, cpp=None, expr=None,
                 rank=None):
        self.name = name
        self.t = t
        self.doc = doc
        self.default = default
        self.proto = proto
        self.kind = kind    # explicit argument kind (e.g. "GCSTR_PTR", "U8ARRAY")
        self.rec = rec      # record spelling for an explicit pointer kind
        self.cpp = cpp      # C++ type of the value in the call, where the declared type is not one
        self.expr = expr    # C++ expression of the value in the call, with {i} for the slot
        self.rank = rank

    def with_default(self, d):
        q = P(self.name, self.t, self.doc, d, self.proto, self.kind, self.rec, self.cpp, self.expr, self.rank)
        return q


class Obj:
    """An object result: `how` is "val" (returned by value: copied to the heap
    and owned), "ref"/"ptr" (borrowed) or "new" (a constructor's object)."""

    def __init__(self, rec, how="val", flags=None, cpp=None):
        self.rec = rec
        self.how = how
        self.flags = flags if flags is not None else {"val": 1, "ref": 0, "ptr": 0, "new": 3}[how]
        self.cpp = cpp


class Raw:
    def __init__(self, rkind, store, rflags=0, rtype=0):
        self.rkind, self.store, self.rflags, self.rtype = rkind, store, rflags, rtype


class Sig:
    """One declared signature of an SDK operation."""

    def __init__(self, params=(), ret=None, rdoc=None, call=None, sdk=None, doc_name=None, proto=None, hold=False,
                 const=False, rindex=None):
        self.params = list(params)
        self.ret = ret
        self.rdoc = rdoc
        self.call = call
        self.sdk = sdk
        self.doc_name = doc_name
        self.proto = proto  # a full prototype text, or a list (one per form)
        self.hold = hold
        self.const = const
        self.rindex = rindex
        self._form = 0

    def proto_of(self, form, fn):
        if isinstance(self.proto, list):
            k = len(self.params) - len(form)
            return self.proto[k]
        if isinstance(self.proto, str):
            return self.proto
        types = ",".join(p.proto or p.t for p in form)
        text = f"{fn.proto_prefix}{self.sdk or fn.sdk_name}({types})"
        if self.const:
            text += " const"
        return text


class Fn:
    def __init__(self, name, sigs, self_t=None, self_doc=None, self_kind="A_SELF", access="{s}->", sdk_name=None,
                 proto_prefix="", sdk_doc=None, doc=None, nodoc=False, hold=False, index=False, compare=False,
                 handwritten=False, self_cpp=None):
        self.name = name
        self.cname = name
        self.sigs = sigs
        self.self_param = P("self", self_t, doc=self_doc, cpp=self_cpp) if self_t else None
        self.self_kind = self_kind
        self.self_access = access
        self.sdk_name = sdk_name or name
        self.proto_prefix = proto_prefix
        self.sdk_doc = sdk_doc
        self.doc = doc
        self.nodoc = nodoc
        self.hold = hold
        self.index = index
        self.compare = compare
        self.handwritten = handwritten


class Block:
    def __init__(self, name):
        self.name = name
        self.functions = []
        self.registrations = []
        self.rows = []


class Form:
    """One way of reaching an SDK class's methods: a Python prefix, the
    declared self type and how the object is reached from the self pointer."""

    def __init__(self, prefix, self_t, via_pointer=False, proto_prefix="", cpp=None):
        self.prefix = prefix
        self.self_t = self_t
        self.via_pointer = via_pointer
        self.proto_prefix = proto_prefix
        self.cpp = cpp

    def self_type(self, const):
        if const and self.self_t.endswith(" *"):
            return self.self_t[:-2] + " const *"
        return self.self_t

    @property
    def access(self):
        return "(*{s})->" if self.via_pointer else "{s}->"


class Context:
    def __init__(self, types, enum_tables):
        self.types = types
        self.enum_tables = enum_tables
        self.blocks = []
        self.includes = []
        self.current = None

    # -- vocabulary -------------------------------------------------------
    def block(self, name):
        self.current = Block(name)
        self.blocks.append(self.current)
        return self.current

    def add(self, fn):
        if self.current is None:
            self.block("(free)")
        self.current.functions.append(fn)
        self.current.rows.append(fn)
        return fn

    def fn(self, name, *sigs, **kw):
        return self.add(Fn(name, list(sigs), **kw))

    def method(self, forms, name, *sigs, sdk_doc=None, only=None, **kw):
        """One SDK method in each of its forms (ISystem_X, System_X, _SWIG_SysPtr_X, ...)."""
        made = []
        for form in forms:
            if only is not None and form.prefix not in only:
                continue
            const = any(s.const for s in sigs)
            doc = sdk_doc(form) if callable(sdk_doc) else sdk_doc
            made.append(self.add(Fn(form.prefix + name, list(sigs), self_t=form.self_type(const), access=form.access,
                                    sdk_name=name, proto_prefix=form.proto_prefix, sdk_doc=doc,
                                    self_cpp=form.cpp, **kw)))
        return made

    def register(self, *classes):
        for cls in classes:
            self.current.registrations.append(cls)
            self.current.rows.append(cls)

    def handwritten(self, name, *sigs, **kw):
        """A function written out by hand (its _wrap_ entry point lives in a .cpp of
        the subsystem); the table still carries its docstring data."""
        return self.add(Fn(name, list(sigs), handwritten=True, **kw))

    def include(self, header):
        self.includes.append(header)

    def enum_rows(self, which):
        """Rows of an enumeration table: (block, EnumName, member, last, constants)."""
        rows = []
        for path in self.enum_tables:
            if os.path.basename(path).startswith(which):
                for line in open(path, encoding="utf-8"):
                    if not line.strip() or line.startswith("#"):
                        continue
                    f = line.split()
                    rows.append((int(f[0]), f[1], f[2], f[3], [c for c in f[4:] if not c.startswith("ns=")]))
        return rows


def load_table(path, types, enum_tables):
    ctx = Context(types, enum_tables)
    scope = {
        "P": P, "Obj": Obj, "Raw": Raw, "Sig": Sig, "Fn": Fn, "Form": Form, "NODEF": NODEF, "BARE": BARE,
        "block": ctx.block, "fn": ctx.fn, "method": ctx.method, "register": ctx.register,
        "handwritten": ctx.handwritten, "include": ctx.include, "enum_rows": ctx.enum_rows, "add": ctx.add,
        "types": types,
    }
    code = compile(open(path, encoding="utf-8").read(), path, "exec")
    exec(code, scope)
    return ctx


# ---------------------------------------------------------------------------
# Constants

def _enum_constants(enum_tables, which, block=None, name=None):
    out = []
    for path in enum_tables:
        if not os.path.basename(path).startswith(which):
            continue
        for line in open(path, encoding="utf-8"):
            if not line.strip() or line.startswith("#"):
                continue
            f = line.split()
            if (block is not None and int(f[0]) != block) or (name is not None and f[1] != name):
                continue
            consts = [c for c in f[4:] if not c.startswith("ns=")]
            value = 0
            for c in consts:
                if "=" in c:
                    c, v = c.split("=", 1)
                    value = int(v, 0)
                out.append((c, str(value)))
                value += 1
    return out


def emit_constants(path, enum_tables, out_path):
    segments = [[]]
    for line in open(path, encoding="utf-8"):
        s = line.strip()
        if not s or s.startswith("#"):
            continue
        if s in ("@exception", "@npos"):
            segments.append([])
            continue
        if s.startswith("@enums"):
            _, which, block = s.split()
            segments[-1] += _enum_constants(enum_tables, which, block=int(block))
            continue
        if s.startswith("@enum "):
            _, which, name = s.split()
            segments[-1] += _enum_constants(enum_tables, which, name=name)
            continue
        name, value = s.split(None, 1)
        segments[-1].append((name, value))
    from genwrap import cstr, write_if_changed  # noqa: E402

    lines = ["// Generated constant table; do not edit."]
    for k, seg in enumerate(segments):
        lines.append(f"static const rt_const kConstants{k}[] = {{")
        for name, value in seg:
            if value.startswith('"'):
                text = bytes(value[1:-1], "utf-8").decode("unicode_escape")
                lines.append(f'    {{"{name}", 0, {cstr(text)}}},')
            else:
                lines.append(f'    {{"{name}", {int(value, 0)}L, nullptr}},')
        lines.append("    {nullptr, 0, nullptr},")
        lines.append("};")
    total = sum(len(s) for s in segments)
    lines.append(f"static const int kConstantCount = {total};")
    lines.append(f"static const int kConstantSegments = {len(segments)};")
    write_if_changed(out_path, "\n".join(lines) + "\n")
