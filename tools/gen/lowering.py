"""Lowering a row: a function of a table becomes its overload records, pure
data (what manifest.jsonl holds). Each signature and each shorter form its
defaults make is one overload: the argument kinds, the typed call (the
thunk's body), the result kind with its ownership and deleter, and the
policy flags. Rendering them as C++ is unit.py's part."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
from docstrings import forms_of  # noqa: E402
from gencommon import GenError, cstr  # noqa: E402
from resolver import HOLDER_KINDS, KINDS, RUN_UNCHECKED, WITHIN  # noqa: E402

# The object a call runs on, as a pointer, by how self reaches it (Fn's
# access; {s}: self's pointer): self itself, or what a smart pointer's
# operator-> gives.
OBJECT_OF_ACCESS = {"{s}->": "{s}", "(*{s})->": "((*{s}).operator->())"}


class Overload:
    """One overload: its arguments as (kind, record, declared type), their
    dispatch ranks, the thunk's name and body, the result (kind, ownership,
    record, argument of a buffer result, deleter) and the policy flags."""

    def __init__(self, thunk, body, args, ranks, rkind, own, rrec, rarg, drop, policy, proto, check=None):
        self.thunk = thunk
        self.check = check    # the compile-time check of the SDK member the call names (member_check)
        self.body = body
        self.args = args
        self.ranks = ranks
        self.rkind = rkind
        self.own = own
        self.rrec = rrec
        self.rarg = rarg
        self.drop = drop
        self.policy = policy
        self.proto = proto

    def described(self):
        return dict(args=[[kind, rec.mangled if rec else None, t] for kind, rec, t in self.args],
                    result=[self.rkind, self.own, self.rrec.mangled if self.rrec else None, self.rarg],
                    policy=self.policy, call=self.body)


class Lowered:
    """A function's overloads in declaration order, the order the call loop
    tries them in (dispatch order: by rank of the argument types, declaration
    order on ties), its prototypes for the overload error and the call
    loop's shortcuts (by_count, first_value)."""

    def __init__(self, fn, overloads):
        self.name = fn.name
        self.where = fn.where
        self.compare = fn.compare
        self.overloads = overloads
        self.order = sorted(range(len(overloads)), key=lambda k: (overloads[k].ranks, k))
        self.prototypes = "".join(o.proto for o in overloads) if len(overloads) > 1 else None
        dispatch = self.dispatch
        # by_count[n]: 1 + the place in dispatch order of the one overload of n
        # arguments, when it may run unchecked; 0 otherwise.
        self.by_count = [0] * (KINDS.max_args + 1)
        for n in range(KINDS.max_args + 1):
            places = [j for j, o in enumerate(dispatch) if len(o.args) == n]
            if len(places) == 1 and all(a[0] in RUN_UNCHECKED for a in dispatch[places[0]].args):
                self.by_count[n] = places[0] + 1
        # Where a call with a number first starts: the first overload (in
        # dispatch order) whose first argument takes no holder.
        self.first_value = next((j for j, o in enumerate(dispatch) if not o.args
                                 or o.args[0][0] not in HOLDER_KINDS), len(dispatch))

    @property
    def dispatch(self):
        return [self.overloads[k] for k in self.order]

    def manifest(self):
        return dict(where=self.where, compare=self.compare, overloads=[o.described() for o in self.dispatch],
                    prototypes=self.prototypes)


def lower(fn, resolver):
    """The Lowered record of a function row; GenError names the row's line."""
    where = f"{fn.where} ({fn.name})"
    overloads = []
    for s in fn.sigs:
        for form in forms_of(s):
            overloads.append(lower_form(fn, s, form, len(overloads), resolver, where))
    return Lowered(fn, overloads)


def lower_form(fn, s, form, k, resolver, where):
    """The k-th overload of fn: signature s with the parameters of form."""
    params = ([fn.self_param] if fn.self_param else []) + form
    if len(params) > KINDS.max_args:
        raise GenError(f"{where}: {len(params)} arguments; the call loop takes at most "
                       f"{KINDS.max_args} (MAX_ARGS in PyQuor/runtime/kinds.def)")
    args, resolved, exprs, ranks, limits = [], [], [], [], []
    for i, p in enumerate(params):
        a = resolver.arg(p, where, i)
        kind = a.kind
        if i == 0 and fn.self_param is not None and kind in ("PTR", "REF"):
            kind = fn.self_kind
        args.append((kind, a.rec, p.t))
        resolved.append(a)
        values = a.values
        if p.within is not None:
            j = next((k for k, q in enumerate(params) if q.name == p.within), None)
            if j is None or j >= i or args[j][0] not in WITHIN or len(values) != 1:
                raise GenError(f"{where}: '{p.name}' counts within '{p.within}', which is no text or "
                               "buffer parameter before it")
            msg = cstr(f"in method '{fn.name}', argument {i + 1} of type '{p.t}'")
            values = [WITHIN[args[j][0]].format(text=resolved[j].slot, e=values[0], msg=msg)]
        if p.limit is not None:
            if kind != "U8LEN":
                raise GenError(f"{where}: '{p.name}' has a limit but is no U8LEN length")
            if fn.self_param is None:
                raise GenError(f"{where}: '{p.name}' has a limit but the row has no self to limit it")
            limits.append((p.limit, a.slot))
        # One argument in parentheses; a block or array with its length as they are.
        exprs.append(f"({values[0]})" if len(values) == 1 else ", ".join(values))
        ranks.append(a.rank)
    rkind, own, rrec, store, drop = resolver.result(s.ret, where)
    rarg = s.ret.arg if isinstance(s.ret, T.Buffer) else 0
    selfexpr = objexpr = ""
    if fn.self_param is not None:
        if resolved[0].pointer is None:
            raise GenError(f"{where}: self of type '{fn.self_param.t}' is no wrapped object")
        selfptr = f"({resolved[0].pointer})"
        if fn.self_access not in OBJECT_OF_ACCESS:
            raise GenError(f"{where}: unknown access {fn.self_access!r}; known: {', '.join(OBJECT_OF_ACCESS)}")
        selfexpr = fn.self_access.format(s=selfptr)
        objexpr = OBJECT_OF_ACCESS[fn.self_access].format(s=selfptr)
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
    # A length's limit is checked by a statement of its own before the call.
    body = " ".join([f"{limit}({objexpr}, {slot});" for limit, slot in limits] + [store.replace("{e}", e)])
    if fn.keep_self and (rkind != "OBJ" or fn.self_param is None):
        raise GenError(f"{where}: keep_self needs self and an object result")
    # An owned object no proxy class will ever free is freed by its holder.
    native_free = rkind == "OBJ" and bool(own & T.OWNED) and rrec is not None and not rrec.proxy
    policy = [name for name, on in (("HOLD_LOCK", fn.hold or s.hold), ("INDEX", fn.index),
                                    ("UPCALL", s.upcall), ("KEEP_SELF", fn.keep_self),
                                    ("NATIVE_FREE", native_free)) if on]
    check = member_check(fn, s, args[0][1]) if args and len(form) == len(s.params) else None
    return Overload(f"th_{fn.name}{f'_{k}' if k else ''}", body, args, ranks, rkind, own, rrec, rarg, drop, policy,
                    "    " + s.proto_of(form, fn) + "\n", check)


def member_check(fn, s, self_rec):
    """For a signature whose call is the SDK member of its name on self, a
    static_assert that the member has the declared parameter types (spelled
    as declared, which are C++ types) and, for a declared value result, that
    result type; None where the call is a template or a parameter is passed
    as something other than its declared type."""
    if (fn.self_param is None or fn.self_access != "{s}->" or s.call or s.upcall or s.hidden or self_rec is None
            or any(p.kind or p.expr or p.cpp or p.within or p.limit for p in s.params)):
        return None
    cls = fn.self_param.cpp or self_rec.cpp
    ret = "void" if s.ret is None else s.ret if isinstance(s.ret, str) else None
    member = f"decltype(rt::member<{', '.join(p.t for p in s.params)}>::of(&{cls}::{s.sdk or fn.sdk_name}, 0))"
    return f"static_assert(rt::returns<{member}{', ' + ret if ret else ''}>);"
