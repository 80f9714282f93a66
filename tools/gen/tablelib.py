"""The vocabulary of the wrapper tables.

A wrapper table is a Python file executed with this vocabulary in scope. It
declares, in method-table order, blocks (one per wrapped class or group of
free functions); in each block functions (one row each) and the registration
of the block's proxy classes. A function row names its Python name, its
signatures (declared overloads with parameters, defaults and result) and, where
the default call does not fit, a C++ call template.

Families are declared, not written out: a method is declared once (`Op`) and
emitted in each of its forms (`Form`, `emit_forms`); plain fields and feature
members become their accessor pairs (`fields`); a class whose virtual methods
Python overrides is one `director_class`; `Family` applies one pattern of rows
to many subjects.

Call templates use {self} (the object access, ending in "->"), {args} (the
converted arguments after self, comma separated), {rest} (the arguments after
self that the template does not name as {aN}, each with ", " in front: for
calls that put something before or between them), {a0}, {a1}, ...
(each converted argument, self included), {list} (the SDK list a ListResult
row fills) and, in rows with the UPCALL policy, {upcall} (true when Python
called the method on the director's own object).
"""
import dataclasses
import os
import sys
from types import SimpleNamespace as _Namespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tabledata  # noqa: E402

KINDS = tabledata.load_kinds()


class _Sentinel:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


NODEF = _Sentinel("NODEF")  # no default
BARE = _Sentinel("BARE")    # a default without a Python spelling: shown bare in the docstring

# ---------------------------------------------------------------------------
# Ownership of object results, and how a result is obtained from the call.

BORROWED = KINDS.ownership["BORROWED"]
OWNED = KINDS.ownership["OWNED"]
CONSTRUCTED = KINDS.ownership["CONSTRUCTED"]

COPY = "copy"    # returned by value: copied to the heap, the proxy owns the copy
REF = "ref"      # a reference the SDK keeps: borrowed
PTR = "ptr"      # a pointer the SDK keeps: borrowed
NEW = "new"      # a constructor's object: owned, handed back as a bare holder
TAKE = "take"    # a pointer to an object the call made for the caller: owned, no copy

_OWNERSHIP_OF = {COPY: OWNED, REF: BORROWED, PTR: BORROWED, NEW: CONSTRUCTED, TAKE: OWNED}

# How `self` is taken.
SELF = "SELF"                # None refused with the null-reference error
SELF_SET = "SELF_SET"        # a member setter: None makes the call do nothing
SELF_DEL = "SELF_DEL"        # a delete_ function: frees only what the holder owns, None does nothing
SELF_OPTIONAL = "PTR"        # None passes a null pointer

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


# ---------------------------------------------------------------------------
# Rows

class P:
    """One parameter: its name, its declared type (what messages quote) and
    optionally its docstring type, prototype type and default.

    kind:   an explicit argument kind (a name of kinds.def: "GCSTR_PTR", "U8ARRAY", ...)
    rec:    the type record's spelling for an explicit pointer kind
    cpp:    the C++ type of the value in the call, where the declared type is not one
    expr:   the C++ expression of the value in the call, with {i} for the slot
    rank:   the dispatch rank, where the kind's own does not fit
    shown:  the name the docstring's signature line shows, where it differs
    director_self: the Python object a director is built around: hidden in the
            docstring's overload blocks, shown as "arg2" in the last one
    within: a count that may not exceed the bytes of the text (CSTR_SIZED) or
            buffer (BUFFER) parameter of that name: a larger one raises
            OverflowError with the argument's message before the SDK is reached
    limit:  for a U8LEN length, a C++ function called with the object the call
            runs on and the length before the block is made; it throws the
            SDK's error for a length the object cannot give
    """

    def __init__(self, name, t, doc=None, default=NODEF, proto=None, kind=None, rec=None, cpp=None, expr=None,
                 rank=None, shown=None, director_self=False, within=None, limit=None):
        self.name = name
        self.t = t
        self.doc = doc
        self.default = default
        self.proto = proto
        self.kind = kind
        self.rec = rec
        self.cpp = cpp
        self.expr = expr
        self.rank = rank
        self.shown = shown
        self.director_self = director_self
        self.within = within
        self.limit = limit

    def with_default(self, d):
        q = P.__new__(P)
        q.__dict__.update(self.__dict__)
        q.default = d
        return q


def enum_param(name, t, default=NODEF):
    """A parameter of an enumeration type: messages quote the type, the
    docstring reads "enum " before it."""
    return P(name, t, doc="enum " + t, default=default)


def director_self():
    """The first parameter of a director class's constructor."""
    return P("self", "PyObject *", director_self=True)


class Obj:
    """An object result: the record's spelling and how the call gives it (COPY,
    REF, PTR, NEW or TAKE). `own` overrides the ownership that follows."""

    def __init__(self, rec, how=COPY, own=None, cpp=None):
        if how not in _OWNERSHIP_OF:
            raise ValueError(f"unknown result form {how!r}")
        self.rec = rec
        self.how = how
        self.own = _OWNERSHIP_OF[how] if own is None else own
        self.cpp = cpp


class ListResult:
    """A list the SDK fills as the result: the typed call makes the empty SDK
    list (`cpp`), the call template names it {list}, and the call loop hands
    back a new Python list (RES_KIND `kind`, elements of record `rec`)."""

    def __init__(self, kind, cpp, rec=None):
        self.kind = kind
        self.cpp = cpp
        self.rec = rec


NODE_LIST = ListResult("NODE_LIST", "Quorvane::GenApi::node_vector", "Quorvane::GenApi::INode *")
FEATURE_LIST = ListResult("VALUE_LIST", "Quorvane::GenApi::value_vector", "Quorvane::GenApi::IValue *")
STRING_LIST = ListResult("STR_LIST", "Quorvane::GenICam::gcstring_vector")


def path(name, doc=None, default=NODEF):
    """An SDK string parameter naming a file: an embedded NUL is refused (ValueError
    "embedded null character in method ..."), as for "PATH" texts."""
    return P(name, "Quorvane::GenICam::gcstring const &", doc=doc, default=default, kind="GCSTR_PATH")


class Buffer:
    """The result is the block read for the U8LEN argument at `arg` (self is 0), as an array."""

    def __init__(self, arg):
        self.arg = arg


class Sig:
    """One declared signature of an SDK operation.

    Trailing parameters with defaults make the shorter overloads automatically
    (the call then omits them, so the SDK's own C++ default applies). `rdoc` is
    the result type the docstring shows; `proto` a full prototype text for the
    overload error (or a list, one per shorter form); `hidden` the declared
    types of parameters the SDK operation has before the Python ones but Python
    never passes (the list a list result fills): the prototypes name them
    first; `doc_name` the name the docstring's overload blocks show; `upcall`
    marks a director method wrapper (see `director_class`)."""

    def __init__(self, params=(), ret=None, rdoc=None, call=None, sdk=None, doc_name=None, proto=None, hold=False,
                 const=False, upcall=False, hidden=()):
        self.params = list(params)
        self.ret = ret
        self.rdoc = rdoc
        self.call = call
        self.sdk = sdk
        self.doc_name = doc_name
        self.proto = proto
        self.hold = hold
        self.const = const
        self.upcall = upcall
        self.hidden = list(hidden)

    def proto_of(self, form, fn):
        if isinstance(self.proto, list):
            return self.proto[len(self.params) - len(form)]
        if isinstance(self.proto, str):
            return self.proto
        types = ",".join(self.hidden + [p.proto or p.t for p in form])
        text = f"{fn.proto_prefix}{self.sdk or fn.sdk_name}({types})"
        return text + " const" if self.const else text


class Fn:
    """One function of the method table."""

    def __init__(self, name, sigs, self_t=None, self_doc=None, self_kind=SELF, access="{s}->", sdk_name=None,
                 proto_prefix="", sdk_doc=None, doc=None, nodoc=False, hold=False, index=False, compare=False,
                 handwritten=False, self_cpp=None, keep_self=False):
        self.name = name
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
        self.keep_self = keep_self   # the object result lives inside self's object (KEEP_SELF)
        self.where = None   # "table.py:line" of the row, set when added


class Block:
    def __init__(self, name, where, weight=1):
        self.name = name
        self.where = where
        self.weight = weight  # what each function counts as when the table is spread over files
        self.rows = []       # Fn rows and registrations (class names), in table order

    @property
    def functions(self):
        return [r for r in self.rows if isinstance(r, Fn)]

    @property
    def registrations(self):
        return [r for r in self.rows if isinstance(r, str)]


class Form:
    """One way of reaching an SDK class's methods (a frame): a Python prefix,
    the declared self type and how the object is reached from the self pointer.

    proto_prefix: what the prototypes of the overload error put before the
             operation's name: a text, or a function of the Op (a frame whose
             prototypes name the interface that declares each operation:
             `lambda op: ns + op.iface + "::"`)
    options: choices of the frame that shared descriptors read with
             `form.option(name, default)` (an Op's `sigs` may be a function of
             the form), so one descriptor serves frames that differ in them;
             `const_self=False` keeps the declared self type for const
             operations too (a frame whose messages name the class as
             declared though the SDK's methods are const)."""

    def __init__(self, prefix, self_t, via_pointer=False, proto_prefix="", cpp=None, **options):
        self.prefix = prefix
        self.self_t = self_t
        self.via_pointer = via_pointer
        self.proto_prefix = proto_prefix
        self.cpp = cpp
        self.options = options

    def option(self, name, default=None):
        return self.options.get(name, default)

    def protos_for(self, op):
        return self.proto_prefix(op) if callable(self.proto_prefix) else self.proto_prefix

    def self_type(self, const):
        if const and self.option("const_self", True) and self.self_t.endswith(" *"):
            return self.self_t[:-2] + " const *"
        return self.self_t

    @property
    def access(self):
        return "(*{s})->" if self.via_pointer else "{s}->"


@dataclasses.dataclass
class Op:
    """One SDK operation, declared once and emitted in each form that has it.

    sigs:  its signatures, or a function of the form giving them (for what a
           frame's options decide)
    only:  the form prefixes that have it (None: every form)
    doc:   its SDK text: a string, or a function of the form (None where a form
           carries none)
    extra: further Fn keywords (index=True, hold=True, ...)
    iface: the interface that declares it (for frames whose prototypes name it)
    decl:  (declaration, description): the SDK's declaration of the operation,
           "@" where the declaring class's qualified name goes, and its
           description, for the frames whose docstrings quote them"""
    name: str
    sigs: object
    only: object = None
    doc: object = None
    extra: dict = dataclasses.field(default_factory=dict)
    iface: str = None
    decl: tuple = None

    def doc_for(self, form):
        return self.doc(form) if callable(self.doc) else self.doc

    def sigs_for(self, form):
        return list(self.sigs(form) if callable(self.sigs) else self.sigs)


@dataclasses.dataclass
class FormBlock:
    """The block a form's operations go to, with the rows around them: `before`
    and `after` are callables that emit rows."""
    form: Form
    block: str
    before: list = dataclasses.field(default_factory=list)
    after: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Field:
    """A public field or feature member: its name, its declared type and, where
    the setter's docstring spells the type otherwise, that spelling."""
    name: str
    t: str
    doc: str = None


@dataclasses.dataclass
class Virtual:
    """A virtual method that a director forwards to Python.

    params:  [(name, declared type)]; each crosses to Python as a call result of
             its type would (an object by value as an owned copy, by reference
             or pointer as a borrowed proxy, a null pointer as None, numbers
             and texts as Python values)
    ret:     the result of the method's wrapper (a scalar type, "gcstring" or an
             Obj), None for void
    result_t: the declared type a Python override's result converts to (default:
             the type `ret` stands for)
    const:   a const method
    base:    the SDK class has an implementation that a Python override may call
             through the wrapper (an upcall); False: pure virtual, the upcall is
             the pure-virtual error
    doc:     the SDK text of the method's wrapper
    """
    name: str
    params: list = dataclasses.field(default_factory=list)
    ret: object = None
    result_t: str = None
    const: bool = False
    base: bool = True
    doc: str = None

    def result_decl(self):
        if self.result_t or self.ret is None:
            return self.result_t
        if isinstance(self.ret, Obj):
            return self.ret.rec[:-2] if self.ret.rec.endswith(" *") else self.ret.rec
        return "Quorvane::GenICam::gcstring" if self.ret == "gcstring" else self.ret


class DirectorClass:
    """A director class: the C++ class generated around a Python object."""

    def __init__(self, cls, cpp, virtuals, on_destroy, copyable):
        self.cls = cls
        self.cpp = cpp
        self.virtuals = virtuals
        self.on_destroy = on_destroy
        self.copyable = copyable

    @property
    def director(self):
        return "SwigDirector_" + self.cls


# A named row type of a table's own data: `@row class X: name: str; ...`
row = dataclasses.dataclass


def sdk_text(decl, text=None):
    """An SDK description as docstrings carry it: the declaration, then the text."""
    return f"{decl}\n\n{text}\n" if text else f"{decl}\n"


def sdk_after_gap(decl, text=None):
    """An SDK description set off from the signature blocks by three empty
    lines (the layout of the string, node and GenICam utility docstrings)."""
    return "\n\n" + sdk_text(decl, text)


ENTRY = Obj("Quorvane::GenApi::IEnumEntry *", how=PTR)


def typed_enumeration_ops(name):
    """The operations of IEnumerationT< E > that the module wraps, for the
    enumeration `name`. Values of E cross as ints of the signed 32-bit range,
    unchecked against E's enumerators (E has a fixed 32-bit underlying type, so
    any of them is a value of E for the SDK to accept or refuse); results come
    back as the signed reading of their 32 bits. GetEntry takes the value as E
    when it fits 32 bits, else as the 64-bit value of IEnumeration::GetEntry;
    its prototypes list the 64-bit form first, as the SDK declares it first.
    Entries are borrowed from the node."""
    e = "Quorvane::" + name
    flags = [P("Verify", "bool", default="False"), P("IgnoreCache", "bool", default="False")]
    return [
        Op("SetValue", [Sig([P("Value", e, doc="enum " + e), P("Verify", "bool", default="True")])]),
        Op("GetValue", [Sig(flags, ret=e)]),
        Op("__call__", [Sig([], ret=e, call="{self}operator()()")]),
        Op("GetEntry", [
            Sig([P("IntValue", "int64_t", doc="int64_t const", proto="int64_t const")], ret=ENTRY, rdoc="IEnumEntry"),
            Sig([P("Value", e, doc=f"enum {e} const", proto=e + " const")], ret=ENTRY, rdoc="IEnumEntry"),
        ]),
        Op("GetCurrentEntry", [Sig(flags, ret=ENTRY, rdoc="IEnumEntry")]),
    ]


def enum_table(path):
    """The enumerations of an enumeration table (a path from the repository's
    root, such as "PyQuor/camera_enums/camera_enums.def"), in table order."""
    return tabledata.load_enums(path)


def member_table(path=tabledata.CAMERA_MEMBERS):
    """The rows of a committed feature-member table (tabledata.load_members)."""
    return tabledata.load_members(path)


class Family:
    """A pattern of rows applied to each subject: `Family(emit)` with
    `emit(subject, *context)` writing the rows of one subject; `over(subjects,
    *context)` writes them all in order."""

    def __init__(self, emit):
        self.emit = emit

    def over(self, subjects, *context):
        for s in subjects:
            self.emit(s, *context)


# ---------------------------------------------------------------------------
# The table context: what a table's statements add to.

class Context:
    def __init__(self, path, types):
        self.path = path
        self.relpath = os.path.relpath(path, tabledata.ROOT)
        self.types = types
        self.blocks = []
        self.includes = []
        self.directors = []
        self.current = None

    def _where(self):
        """file:line of the innermost table statement that is running: the
        nearest calling frame whose code is the table's own. A plain walk of
        the frames (once per row: building full frame records would cost more
        than the rest of the generator)."""
        frame = sys._getframe(1)
        while frame is not None:
            if frame.f_code.co_filename == self.path:
                return f"{self.relpath}:{frame.f_lineno}"
            frame = frame.f_back
        return self.relpath

    # -- vocabulary -------------------------------------------------------
    def block(self, name, weight=1):
        """Opens a block; weight: what each of its functions counts as when the
        table's functions are spread over generated files (a row that
        instantiates a class template of its own compiles as slowly as many)."""
        self.current = Block(name, self._where(), weight)
        self.blocks.append(self.current)
        return self.current

    def add(self, fn):
        if self.current is None:
            raise SystemExit(f"{self._where()}: a row before the first block()")
        fn.where = self._where()
        self.current.rows.append(fn)
        return fn

    def fn(self, name, *sigs, **kw):
        return self.add(Fn(name, list(sigs), **kw))

    def handwritten(self, name, *sigs, **kw):
        """A function written out by hand (its _wrap_ entry point lives in a .cpp of
        the subsystem); the table still carries its docstring and place."""
        return self.add(Fn(name, list(sigs), handwritten=True, **kw))

    def register(self, *classes):
        for cls in classes:
            self.current.rows.append(cls)

    def include(self, header):
        if header not in self.includes:
            self.includes.append(header)

    def method(self, forms, op_or_name, *sigs, sdk_doc=None, only=None, **kw):
        """One SDK operation in each of the given forms (ISystem_X, System_X,
        _SWIG_SysPtr_X, ...)."""
        op = op_or_name if isinstance(op_or_name, Op) else Op(op_or_name, list(sigs), only, sdk_doc, kw)
        made = []
        for form in forms:
            if op.only is not None and form.prefix not in op.only:
                continue
            sigs = op.sigs_for(form)
            const = any(s.const for s in sigs)
            made.append(self.add(Fn(form.prefix + op.name, sigs, self_t=form.self_type(const),
                                    access=form.access, sdk_name=op.name, proto_prefix=form.protos_for(op),
                                    sdk_doc=op.doc_for(form), self_cpp=form.cpp, **op.extra)))
        return made

    def emit_forms(self, ops, *form_blocks):
        """Each form's operations in its own block, with the rows around them."""
        for fb in form_blocks:
            self.block(fb.block)
            for row in fb.before:
                row()
            for op in ops:
                self.method([fb.form], op)
            for row in fb.after:
                row()

    def interface(self, name, ops, namespace="Quorvane::GenApi::"):
        """A class reached only through its own pointer (an SDK interface):
        its operations as <name>_<op> in the block <name>, closed by the
        registration of its proxy class."""
        form = Form(name + "_", f"{namespace}{name} *", proto_prefix=f"{namespace}{name}::")
        self.emit_forms(ops, FormBlock(form, name, after=[lambda: self.register(name)]))

    def typed_enumeration(self, e):
        """The class of the SDK's typed enumeration node IEnumerationT< E > for one
        enumeration E (an Enumeration of an enumeration table, or its name):
        the block IEnumerationT_<E> with the rows of `typed_enumeration_ops(E)`
        and the registration of the proxy class IEnumerationT_<E>. The same
        family serves the camera's and the transport layer's enumerations."""
        name = e if isinstance(e, str) else e.name
        cls = "IEnumerationT_" + name
        node = f"Quorvane::GenApi::IEnumerationT< {name} >"
        form = Form(cls + "_", node + " *", proto_prefix=node + "::")
        self.emit_forms(typed_enumeration_ops(name), FormBlock(form, cls, after=[lambda: self.register(cls)]))

    def delete_row(self, cls, self_t=None, doc=None, call="rt::destroy({a0})"):
        """delete_<cls>: frees the object when the holder owns it."""
        return self.fn("delete_" + cls, Sig([], call=call), self_t=self_t or f"Quorvane::{cls} *", self_kind=SELF_DEL,
                       sdk_doc=doc)

    def fields(self, cls, self_t, fields, setter_call="{self}%s = {a1}", getter_call="{self}%s", getter_ret=None,
               setter_self=SELF_SET, access="{s}->", self_cpp=None, keep_self=False, hold=False):
        """The accessor pair of each field or member, setter then getter:
        <cls>_<name>_set(self, value) and <cls>_<name>_get(self). `setter_self`
        is the setter's self kind, or a function of the field giving it; `access` and
        `self_cpp` reach the object as a Form does (through a smart pointer:
        "(*{s})->"); `keep_self` makes each getter's proxy keep self's holder
        alive (the result lives inside self's object). `hold` keeps the
        interpreter lock across each access: a plain field of a record, which
        calls no SDK code, is then read and written by one thread at a time."""
        for f in fields:
            setter = setter_call % f.name if "%s" in setter_call else setter_call
            getter = getter_call % f.name if "%s" in getter_call else getter_call
            self.fn(f"{cls}_{f.name}_set", Sig([P(f.name, f.t, doc=f.doc)], call=setter, hold=hold), self_t=self_t,
                    self_kind=setter_self(f) if callable(setter_self) else setter_self, access=access,
                    self_cpp=self_cpp)
            self.fn(f"{cls}_{f.name}_get", Sig([], ret=getter_ret(f) if getter_ret else f.t, call=getter, hold=hold),
                    self_t=self_t, access=access, self_cpp=self_cpp, keep_self=keep_self)

    def node_members(self, form, members, setter_self=SELF_SET, keep_self=True):
        """Feature members: public members of an SDK class that are references to
        nodes (Field(name, "Quorvane::GenApi::IString &") and the like, a typed
        enumeration's "Quorvane::GenApi::IEnumerationT< Quorvane::E > &"), as
        accessor pairs of the form (the class itself, or through a smart
        pointer, Form(..., via_pointer=True)):
        - <prefix><M>_set(self, M): the value must be a node of the member's type
          (None is refused as a null reference); a None self passes. Nothing is
          assigned: the member keeps its node (a node interface's assignment
          copies nothing); through a smart pointer only operator-> runs, so an
          empty pointer raises the SDK's error; `setter_self` as for fields
          (SELF: a None self is refused before the value is looked at);
        - <prefix><M>_get(self): the member's node as a borrowed proxy of its
          type's class (the docstring names the type record's proxy class); with
          `keep_self` the proxy keeps self's holder alive, for nodes that live
          in self's object."""
        self.fields(form.prefix[:-1], form.self_t, members, setter_call="(void){obj}", getter_call="{self}%s",
                    getter_ret=lambda f: Obj(f.t[:-1].strip() + " *", how=REF), access=form.access,
                    self_cpp=form.cpp, keep_self=keep_self, setter_self=setter_self)

    def director_class(self, cls, virtuals, order=("new", "delete", "methods"), abstract=True, copyable=False,
                       on_destroy=None, new_doc=None, delete_doc=None, cpp=None, delete_call="rt::destroy({a0})"):
        """A class whose virtual methods a Python subclass overrides, as rows in the
        order the class declares them (`order`: "new", "delete" and "methods"),
        then its disown_ function and registration:
        - new_<cls>(self[, other]): a director around the Python object; None
          builds the plain class (a copy of `other` when `copyable`), or is
          refused when the class is `abstract`;
        - <cls>_<method>: each virtual method's wrapper; the interpreter lock
          stays held, and a call on the director's own Python object runs the
          SDK's implementation (the pure-virtual error when it has none);
        - delete_<cls>, disown_<cls> (the director keeps its Python object from
          then on).
        The director's C++ class, which forwards each virtual method to the
        Python method of the same name, is generated from the same rows;
        `on_destroy` is a call its destructor makes first; `delete_call` is
        what delete_<cls> does with the object (a function that may keep it
        alive for calls in flight)."""
        cpp = cpp or f"Quorvane::{cls}"
        spec = DirectorClass(cls, cpp, virtuals, on_destroy, copyable)
        self.directors.append(spec)
        self.include("director.h")
        made = Obj(f"{cpp} *", how=NEW)

        def new_row():
            first = Sig([director_self()], ret=made, rdoc="" if copyable else cls, doc_name=cls,
                        proto=f"{cpp}::{cls}()",
                        call=(f"rt::make_abstract_director<{spec.director}>({{a0}})" if abstract else
                              f"rt::make_director<{cpp}, {spec.director}>({{a0}})"))
            sigs = [first]
            if copyable:
                sigs.append(Sig([director_self(), P("iface", f"{cpp} const &")], ret=made, rdoc=cls,
                                proto=f"{cpp}::{cls}(PyObject *,{cpp} const &)",
                                call=f"rt::make_director<{cpp}, {spec.director}>({{a0}}, &{{a1}})"))
            self.fn("new_" + cls, *sigs, sdk_name=cls, sdk_doc=new_doc)

        def method_rows():
            for v in virtuals:
                params = [P(name, t) for name, t in v.params]
                args = ", ".join(f"{{a{i + 1}}}" for i in range(len(params)))
                base = (f"{{a0}}->{cpp}::{v.name}({args})" if v.base else
                        f"throw Swig::DirectorPureVirtualException(\"{cpp}::{v.name}\")")
                rdoc = None
                if isinstance(v.ret, Obj):
                    rdoc = v.ret.rec[:-2].split("::")[-1]
                sig = Sig(params, ret=v.ret, rdoc=rdoc, call=f"({{upcall}} ? {base} : {{a0}}->{v.name}({args}))",
                          hold=True, upcall=True)
                self.fn(f"{cls}_{v.name}", sig, self_t=f"{cpp}{' const' if v.const else ''} *", sdk_name=v.name,
                        sdk_doc=v.doc)

        rows = {"new": new_row,
                "delete": lambda: self.delete_row(cls, self_t=f"{cpp} *", doc=delete_doc, call=delete_call),
                "methods": method_rows}
        for part in order:
            rows[part]()
        self.fn("disown_" + cls, Sig([], call=f"rt::disown<{cpp}>({{a0}})", hold=True), self_t=f"{cpp} *",
                self_kind=SELF_OPTIONAL, nodoc=True)
        self.register(cls)
        return spec


def _vocabulary():
    """The names every table and shared data module sees (no row verbs)."""
    return {name: obj for name, obj in globals().items() if not name.startswith("_") and name not in (
        "load_table", "load_shared", "Context", "dataclasses", "os", "sys", "tabledata",
        "types")}


# Shared data modules already run, by absolute path (one run per generator run,
# so every table that loads one sees the same objects).
_SHARED = {}


def load_shared(path, types=None):
    """Runs a shared data module and returns its definitions as a namespace.

    A shared data module is a Python file of descriptors that several tables
    use (operations declared once as `Op`s, signature builders, class data):
    it sees the vocabulary's names (P, Sig, Op, Obj, Form, row, ...) and
    `types`, but none of the row verbs, so it only defines data; the tables
    that load it write the rows. `path` is relative to the repository root;
    shared modules live in a subsystem's directory beside its `tables/`
    (`PyQuor/<subsystem>/*.py`), where the build watches them. The names the
    module defines (those not starting with "_") are the namespace's
    attributes. In a table: `M = shared("PyQuor/node_pointers/members.py")`."""
    full = path if os.path.isabs(path) else os.path.join(tabledata.ROOT, path)
    full = os.path.abspath(full)
    if full not in _SHARED:
        scope = _vocabulary()
        scope["types"] = types
        scope["__file__"] = full
        before = set(scope)
        code = compile(open(full, encoding="utf-8").read(), full, "exec")
        exec(code, scope)
        _SHARED[full] = _Namespace(**{k: v for k, v in scope.items()
                                           if k not in before and not k.startswith("_")})
    return _SHARED[full]


def load_table(path, types):
    ctx = Context(os.path.abspath(path), types)
    scope = _vocabulary()
    for verb in ("block", "fn", "handwritten", "register", "include", "method", "emit_forms", "interface",
                 "delete_row", "fields", "node_members", "director_class", "add", "typed_enumeration"):
        scope[verb] = getattr(ctx, verb)
    scope["types"] = types
    scope["shared"] = lambda p: load_shared(p, types)
    code = compile(open(path, encoding="utf-8").read(), ctx.path, "exec")
    exec(code, scope)
    return ctx
