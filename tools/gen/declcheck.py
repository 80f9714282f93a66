"""The generator's check of the SDK declarations that docstrings quote.

A row's SDK text (`sdk_doc`) often begins with the SDK's declaration of the
function ("virtual void Quorvane::GenApi::FloatNode::SetValue(double Value,
bool Verify=true)"). The declaration is a text of its own, written beside the
row's signatures; this check keeps the two from drifting apart: each quoted
parameter must be one of a signature of the row with the same name, the same
default and the same type.

- Names: the declaration's name against the parameter's name (or the name its
  signature line shows); an unnamed declared parameter is not compared.
- Defaults: a declared default against the parameter's Python spelling
  ("true" is "True", "NULL" and "0" of a pointer are "None", a number is
  itself); a default the declaration gives that Python cannot spell (an
  enumerator, a macro) against a parameter whose default is shown bare; no
  default against no default.
- Defaults also agree where the row gives the SDK's default a signature of its
  own (one without the parameter and those after it), and where a parameter
  without a declared default is shown bare (an overload the SDK declares
  apart).
- Types: the spellings compared without namespaces, "enum " and the place of
  "const" before or after the type it qualifies, a value taken as a constant
  being one taken by value; a one-letter name (a template's parameter) stands
  for any type. The declared type matches the
  parameter's declared, docstring or prototype type.

What the row's C++ call takes besides the Python parameters is matched too:
the list a list result fills (a reference to an SDK list), the parameters a
signature hides, and the length that follows an array parameter.

The declaration's function, result and "const" are the signature's too:
- Name: the declared name is the signature's SDK name (its `sdk`, or the
  row's `sdk_name`, by default the Python name); where the row names none,
  the Python name may end with it ("Image_" + "GetImageStatusDescription": a
  static function called through a template);
  a constructor ("X::X") is a row whose results are made objects (NEW), a
  destructor ("X::~X") a delete row (SELF_DEL), an operator the Python method
  that stands for it ("operator==" is __eq__).
- Result: the declared result type (after "virtual", "static", ...) is the
  type the signature's result stands for, compared as parameters' types are:
  none is "void", an object by value (COPY) is its class, one lent by
  reference (REF) its class "&", by pointer (PTR, TAKE) its class "*", the
  reference or pointer const or not; the docstring's result type (`rdoc`)
  counts as a spelling too. A declaration without one (a constructor, a
  destructor) is not compared on it, nor is a list the call fills or a block
  it reads into: results the row makes, whatever the function returns (a
  count of the list's items).
- Const: a declaration ending in "const" is a const method: a signature with
  `const=True`, a self type "... const *", or a prototype ending in " const";
  one without it is none of these.
A declaration with "(...)" stands for several overloads: its parameters are
not compared, its name, result and "const" are (one of the row's signatures
agrees). A disagreement fails the generator with the row's table and line.
"""
import re

import tablelib as T

# What may stand before a declaration's parameter list: specifiers, the result
# type and the qualified name (no sentence of a description passes).
_HEAD = re.compile(r"^[\w:<>,*&\s~]*?(?P<name>~?\w+|operator\s*[^\s(]+)\s*$")
# The qualifier before a declared name ("Quorvane::GenApi::CPointer< T, B >::"),
# and the specifiers before its result type.
_QUALIFIER = re.compile(r"(?:\w+\s*(?:<[^()]*?>)?\s*::\s*)+$")
_SPECIFIERS = re.compile(r"\b(?:virtual|static|inline|explicit|constexpr|extern|friend)\b")
# The Python methods that stand for C++ operators.
_OPERATORS = {"__eq__": "==", "__ne__": "!=", "__lt__": "<", "__gt__": ">", "__le__": "<=", "__ge__": ">=",
              "__call__": "()", "__getitem__": "[]", "__ref__": "*"}
_KEYWORDS = {"const", "unsigned", "signed", "long", "short", "int", "char", "bool", "double", "float", "void",
             "struct", "enum", "volatile"}
# C++ defaults and the Python spellings that stand for them.
_DEFAULTS = {"true": "True", "false": "False", "NULL": "None", "nullptr": "None"}
# How a message names a row's default that has no Python spelling.
_SHOWN = {T.NODEF: "none", T.BARE: "one shown bare"}


class Param:
    """One parameter of a quoted declaration."""

    def __init__(self, text):
        self.text = text
        body, _, default = text.partition("=")
        self.default = default.strip() or None
        body = body.strip()
        m = re.match(r"^(?P<t>.*?[\s*&])(?P<n>\w+)(?P<a>\s*\[\s*\])?$", body)
        if m and m.group("n") not in _KEYWORDS and m.group("t").strip():
            self.t = m.group("t").strip() + (" []" if m.group("a") else "")
            self.name = m.group("n")
        else:
            self.t, self.name = body, None


class Declaration:
    """A declaration quoted in a docstring: the name, the parameters, the
    result type (None for a constructor or destructor, which declare none),
    the class that qualifies the name (without template arguments; None for
    a free function) and whether it is a const method."""

    def __init__(self, name, params, text, result=None, scope=None, const=False):
        self.name = name
        self.params = params   # None: "(...)", several overloads
        self.text = text
        self.result = result
        self.scope = scope
        self.const = const

    @property
    def structor(self):
        """A constructor ("X::X") or destructor ("X::~X")."""
        return self.scope is not None and self.name.lstrip("~") == self.scope


def _split(text):
    """The parameters of a list, split at the commas outside <> and ()."""
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return [p.strip() for p in out if p.strip()]


def declaration(text, names):
    """The declaration a paragraph of an SDK text begins with, or None. The
    function must be qualified ("Class::Name") or be one of `names`."""
    flat = " ".join(text.split())
    start = flat.find("(")
    if start < 0:
        return None
    m = _HEAD.match(flat[:start])
    if not m or not flat[:start].strip():
        return None
    head = flat[:start].rstrip()
    while re.search(r"<[^<>]*>", head):
        head = re.sub(r"<[^<>]*>", "", head)
    if "," in head or ("::" not in head and m.group("name") not in names and not _SPECIFIERS.match(head)):
        return None
    depth = 0
    for end in range(start, len(flat)):
        depth += flat[end] == "("
        depth -= flat[end] == ")"
        if depth == 0:
            break
    else:
        return None
    inner = flat[start + 1:end].strip()
    if inner == "...":
        params = None
    elif inner in ("", "void"):
        params = []
    else:
        params = [Param(p) for p in _split(inner)]
    before = flat[:m.start("name")]
    q = _QUALIFIER.search(before)
    scope = re.findall(r"(\w+)\s*(?:<[^()]*?>)?\s*::", q.group(0))[-1] if q else None
    result = _SPECIFIERS.sub("", before[:q.start()] if q else before).strip() or None
    const = re.match(r"\s*const\b", flat[end + 1:])
    name = re.sub(r"\s+", "", m.group("name"))
    return Declaration(name, params, flat[:end + 1 + (const.end() if const else 0)], result, scope, const is not None)


def _spaced(t):
    """A type spelled one way: words apart by single spaces, without namespaces
    and "enum ", its "const" after what it qualifies, and a value taken as a
    constant the same as one taken by value (the function's type is the same)."""
    t = " ".join(t.replace("*", " * ").replace("&", " & ").replace("[", " [").split())
    t = re.sub(r"\benum\s+", "", t)
    t = re.sub(r"\b\w+::", "", t)
    m = re.match(r"^const\s+((?:unsigned\s+|signed\s+|long\s+)*[\w]+(?:\s*<[^>]*>)?)(.*)$", t)
    if m:
        t = f"{m.group(1)} const{m.group(2)}"
    return re.sub(r"\s+const$", "", t)


def norm_type(t):
    """A type spelled one way, without spaces: "const gcstring &" and
    "Quorvane::GenICam::gcstring const &" are both "gcstringconst&", "const
    int64_t" and "int64_t" both "int64_t"."""
    return _spaced(t).replace(" ", "")


def _same_type(declared, spellings):
    """The declared type is one of the row's spellings; a one-letter name in it
    (a template's parameter, "CPointer< T, B >") stands for any type."""
    parts = re.split(r"\b[A-Z]\b", _spaced(declared))
    pattern = "[\\w:<>,*&]+?".join(re.escape(p.replace(" ", "")) for p in parts)
    return any(re.fullmatch(pattern, norm_type(s)) for s in spellings)


def _c_params(sig):
    """The parameters of the C++ call a signature stands for, as (name, [type
    spellings], default, parameter): hidden ones first, then each Python
    parameter (an array parameter and its length as two)."""
    out = [(None, [t], T.NODEF, None) for t in sig.hidden]
    for p in sig.params:
        if p.director_self:
            continue
        spellings = [s for s in (p.t, p.doc, p.proto) if s]
        if p.proto and "," in p.proto:
            first, second = p.proto.split(",", 1)
            out += [(p.name, [first], p.default, p), (None, [second], T.NODEF, None)]
            continue
        out.append((p.name, spellings, p.default, p))
    return out


def _fills_list(param):
    """A declared parameter that is the SDK list a list result fills."""
    return param.t.endswith("&") and "const" not in param.t.split()


def _default_agrees(declared, row_default, t, shorter):
    """`shorter`: the row has a form that leaves this parameter and those after
    it out (a signature of its own for the SDK's default)."""
    if declared is None:
        return row_default in (T.NODEF, T.BARE)
    if row_default is T.NODEF:
        return shorter
    if row_default is T.BARE:
        return declared not in _DEFAULTS and not re.match(r"^-?[\d.]+$", declared)
    if declared in ("0", "NULL", "nullptr") and "*" in t:
        return row_default in ("None", "0")
    return _DEFAULTS.get(declared, declared) == row_default


def _name_agrees(decl, sig, fn):
    """The declared function is the one the signature calls (see the module's
    description)."""
    named = re.sub(r"\s*<.*>$", "", sig.sdk or fn.sdk_name)   # a template's arguments apart
    if decl.name == named or (named == fn.name and fn.name.endswith("_" + decl.name)):
        return True
    if decl.structor:
        if decl.name.startswith("~"):
            return fn.self_kind == T.SELF_DEL
        return isinstance(sig.ret, T.Obj) and sig.ret.how == T.NEW
    return decl.name == "operator" + _OPERATORS.get(sig.sdk or fn.sdk_name, "?")


def _result_spellings(sig):
    """The spellings of the C++ result a signature stands for; None where the
    Python result is not the function's (a list the call fills, a block it
    reads into)."""
    r = sig.ret
    if isinstance(r, (T.ListResult, T.Buffer)):
        return None
    if r is None:
        out = ["void"]
    elif isinstance(r, T.Obj):
        cls = r.rec[:-2] if r.rec.endswith(" *") else r.rec
        out = {T.COPY: [cls], T.REF: [cls + " &", cls + " const &"], T.PTR: [r.rec, cls + " const *"],
               T.TAKE: [r.rec, cls + " const *"], T.NEW: []}[r.how]
    else:
        out = ["Quorvane::GenICam::gcstring" if r == "gcstring" else r]
    return out + ([sig.rdoc] if sig.rdoc else [])


def _row_const(sig, fn):
    """The signature is that of a const method."""
    proto = sig.proto if isinstance(sig.proto, str) else ""
    self_t = fn.self_param.t if fn.self_param else ""
    return sig.const or proto.endswith(" const") or re.search(r"\bconst\s*\*$", self_t) is not None


def compare_head(decl, sig, fn):
    """The disagreements of a declaration's name, result and "const" with one
    signature of the row `fn`."""
    out = []
    if not _name_agrees(decl, sig, fn):
        out.append(f"the declared name '{decl.name}' is not the row's '{sig.sdk or fn.sdk_name}'")
    results = _result_spellings(sig)
    if not decl.structor and decl.result is not None and results is not None and not _same_type(decl.result,
                                                                                                   results):
        out.append(f"the declared result '{decl.result}' is not the row's '{results[0] if results else None}'")
    if decl.const != _row_const(sig, fn):
        out.append("declared const where the row's method is not" if decl.const else
                   "declared not const where the row's method is const")
    return out


def compare(decl, sig, counts=(), fn=None):
    """The disagreements of a declaration with one signature (empty: agrees);
    `counts` are the numbers of C++ parameters of the row's signatures; with
    the row `fn`, its name, result and "const" are compared too."""
    head = compare_head(decl, sig, fn) if fn is not None else []
    if decl.params is None:
        return head
    row = _c_params(sig)
    params = list(decl.params)
    if isinstance(sig.ret, T.ListResult) and len(params) == len(row) + 1:
        k = next((i for i, q in enumerate(params) if _fills_list(q)), None)
        if k is not None:
            params.pop(k)
    if len(params) != len(row):
        return [f"declares {len(params)} parameters where the row has {len(row)}"] + head
    out = head
    for k, (q, (name, spellings, default, p)) in enumerate(zip(params, row)):
        what = f"parameter {k + 1} '{q.text}'"
        shown = {name, p.shown if p else None}
        if q.name is not None and name is not None and q.name not in shown:
            out.append(f"{what}: the row names it '{name}'")
        if not _same_type(q.t, spellings):
            out.append(f"{what}: the row's type is '{spellings[0]}'")
        if not _default_agrees(q.default, default, q.t, k in counts):
            out.append(f"{what}: the row's default is {_SHOWN.get(default, default)}")
    return out


def check_fn(fn):
    """The disagreements of a row's quoted declarations with its signatures."""
    if not fn.sdk_doc:
        return []
    names = {fn.sdk_name} | {s.sdk for s in fn.sigs if s.sdk}
    out = []
    for para in fn.sdk_doc.strip("\n").split("\n\n"):
        decl = declaration(para, names)
        if decl is None:
            continue
        counts = {len(_c_params(s)) for s in fn.sigs}
        found = [compare(decl, s, counts, fn) for s in fn.sigs]
        if found and not all(found):
            continue
        # the closest signature: one of the same count first, then the fewest disagreements
        best = min(found, key=lambda e: (e[0].startswith("declares"), len(e))) if found else [
            "the row has no signature"]
        out.append(f"{fn.where} ({fn.name}): the docstring's declaration '{decl.text}' disagrees with the row: "
                   + "; ".join(best))
    return out


def check(contexts):
    """Checks every row of the loaded tables; a disagreement ends the run."""
    errors = [e for _, ctx in contexts for blk in ctx.blocks for fn in blk.functions for e in check_fn(fn)]
    if errors:
        raise SystemExit("\n".join(errors))
