"""Docstrings of the rows, in the module's docstring layout (see TABLES.md,
"Docstrings"), and the overload forms a signature's defaults make."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402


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


def docstring(fn, types=None):
    """The docstring of a row; with the type table, a signature that names no
    result type for its docstring shows its declared result (see result_doc),
    without it only what the row names (as for a handwritten row)."""
    if fn.doc is not None:
        return fn.doc
    if fn.nodoc:
        return None
    rdoc = {id(s): result_doc(s, types) if types else s.rdoc for s in fn.sigs}
    expanded = [(s, f) for s in fn.sigs for f in forms_of(s)]
    if len(expanded) == 1 and not expanded[0][1] and fn.self_param is None and not fn.sdk_doc:
        return sig_line(fn.name, [], rdoc[id(expanded[0][0])], True)
    out = "\n"
    for k, (s, f) in enumerate(expanded):
        if k == len(expanded) - 1:
            params = ([fn.self_param] if fn.self_param else []) + f
            out += doc_block(fn.name, params, rdoc[id(s)], show_defaults=False, last=True)
        else:
            out += doc_block(s.doc_name or fn.sdk_name, f, rdoc[id(s)])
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

