"""The method table (methods_gen.cpp: every row's name, entry point and
docstring, blocks in the order file's order) and the rows' entry points
(entries_<k>_gen.cpp)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tabledata as D  # noqa: E402
from docstrings import docstring  # noqa: E402
from gencommon import GenError, cstr, write_if_changed  # noqa: E402
from planning import ENTRY_FILES, chunk_of  # noqa: E402


def ordered_blocks(all_blocks, order_path):
    """The blocks in the order the order file gives."""
    try:
        order = D.load_order(order_path)
    except D.TableError as e:
        raise GenError(str(e)) from None
    rank = {name: k for k, name in enumerate(order)}
    missing = [b for b in all_blocks if b.name not in rank]
    if missing:
        raise GenError("\n".join(f"{b.where}: block '{b.name}' is not in {os.path.relpath(order_path, D.ROOT)}"
                                 for b in missing))
    return sorted(all_blocks, key=lambda b: (rank[b.name], all_blocks.index(b)))


def emit_method_table(blocks, types, unit_names, manifest, out):
    """Writes the method table and the entry points; returns the number of
    rows of the method table."""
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
                name, doc = item.name, docstring(item, None if item.handwritten else types)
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
        write_if_changed(os.path.join(out, f"entries_{k}_gen.cpp"),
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
    write_if_changed(os.path.join(out, "methods_gen.cpp"), "\n".join(mt) + "\n")
    return len(rows)
