#!/usr/bin/env python3
"""Generates a module's C++ wrapper sources from its committed tables.

Inputs (all inside the repository): the type table (types.def), the wrapper
tables (Python files in the vocabulary of tablelib.py), the constant and
enumeration tables and the method-table order. Outputs, into --out:

  types_gen.cpp / types_gen.h   the type records with their cast converters;
                                TI<mangled> names each record's index
  <sub>_<table>_<k>_gen.cpp     a table's rows: thunks (typed calls), argument
                                rows, overload and function records (a large
                                table is split into several files)
  <sub>_<table>_directors.h     the director classes a table declares
  methods_gen.cpp               the method table with the docstrings
  entries_<k>_gen.cpp           the rows' entry points, ENTRY_FILES files
  constants_gen.inc             the constants in registration order
  enum_checks_gen.cpp           the enumerations' values checked against the SDK's
  manifest.jsonl                every row as data, one line each (for review and comparison)

Texts (declared types, prototypes, docstrings) come only from the tables;
nothing is derived from C++ types. Files are written only when their text
changes, so a changed row recompiles only the file that holds it.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tablelib as T  # noqa: E402
import tabledata as D  # noqa: E402
import declcheck  # noqa: E402
from consttable import emit_constants, emit_enum_checks  # noqa: E402
from directors import director_code, director_header  # noqa: E402
from gencommon import GenError, manifest_text, write_if_changed  # noqa: E402
from lowering import lower  # noqa: E402
from methodtable import emit_method_table, ordered_blocks  # noqa: E402
from planning import chunk_of, make_plan, read_plan, table_functions, table_stem  # noqa: E402
from resolver import Resolver, load_enum_names  # noqa: E402
from typetable import TypeTable  # noqa: E402
from unit import Unit, place_lines  # noqa: E402

# The generator's parts, one concern each:
#   typetable.py    the type table and its file of records and casts
#   resolver.py     declared types to argument and result kinds
#   docstrings.py   the rows' docstrings
#   lowering.py     a row to its overload records (pure data: manifest.jsonl)
#   unit.py         overload records to the C++ text of one generated file
#   directors.py    director classes
#   planning.py     which file each row goes to
#   methodtable.py  the method table and the entry points
#   consttable.py   the constant table and the enumeration checks


def emit_table(path, ctx, resolver, a, manifest, nfiles, first_unit):
    stem = table_stem(path)
    functions = table_functions(ctx)
    includes = ['"runtime.h"', '"numpy_helpers.h"', '"texts.h"', '"types_gen.h"'] + [f'"{inc}"' for inc in a.include + ctx.includes]
    if ctx.directors:
        dh = f"{stem}_directors.h"
        write_if_changed(os.path.join(a.out, dh), director_header(ctx.directors, resolver, stem))
    head = ["// Generated from a wrapper table; do not edit.",
            f"// Rows of {os.path.relpath(path, D.ROOT)}; each record names the table line it comes from."]
    # sdk_all.h (or the test module's header) first: the director header needs the classes.
    head += [f"#include {inc}" for inc in includes]
    if ctx.directors:
        head.append(f'#include "{stem}_directors.h"')
    head += ["using namespace Quorvane;", "using namespace Quorvane::GenApi;"]
    units = [Unit(first_unit + k, f"unit_{stem}_{k}") for k in range(nfiles)]
    for f in functions:
        low = lower(f, resolver)
        units[chunk_of(f.name, nfiles)].function(low)
        manifest["functions"][f.name] = low.manifest()
    for d in ctx.directors:
        director_code(d, resolver, units[0])
    for blk in ctx.blocks:
        for reg in blk.registrations:
            if resolver.types.by_proxy.get(reg) is None and resolver.types.lookup(reg) is None:
                raise GenError(f"{blk.where}: no type record registers class {reg}")
    for k, u in enumerate(units):
        text = "\n".join(head + ["namespace {"] + u.lines + u.unit_text() + ["}  // namespace"] + u.record() +
                         u.records + u.entries) + "\n"
        name = os.path.join(a.out, f"{stem}_{k}_gen.cpp")
        # The file names itself as the tables do: relative to the repository.
        write_if_changed(name, place_lines(text, os.path.relpath(name, D.ROOT)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--types", required=True)
    ap.add_argument("--tables", nargs="*", default=[])
    ap.add_argument("--enum-tables", nargs="*", default=[])
    ap.add_argument("--constants")
    ap.add_argument("--order", required=True)
    ap.add_argument("--include", action="append", default=[])
    ap.add_argument("--out", required=True)
    ap.add_argument("--plan", help="the number of files of each table: written with --make-plan (at configure "
                                   "time), read otherwise, so the build's list of sources stays fixed")
    ap.add_argument("--make-plan", action="store_true", help="write the plan from the tables' sizes and print the "
                                                             "list of generated files, then generate them")
    a = ap.parse_args()

    types = TypeTable(a.types)
    ncasts = types.emit(os.path.join(a.out, "types_gen.cpp"), os.path.join(a.out, "types_gen.h"), a.include)
    resolver = Resolver(types, load_enum_names(a.enum_tables) | T.SDK_ENUMS)
    manifest = {"functions": {}, "rows": []}

    contexts = [(path, T.load_table(path, types)) for path in a.tables]
    declcheck.check(contexts)
    if a.make_plan:
        files = make_plan(contexts, a.plan, bool(a.constants))
        print(";".join(os.path.join(a.out, f) for f in files))
    plan = read_plan(a.plan)
    all_blocks, unit_names = [], []
    for path, ctx in contexts:
        stem = table_stem(path)
        if stem not in plan:
            raise GenError(f"{path}: not in the build's plan {a.plan}; configure again")
        emit_table(path, ctx, resolver, a, manifest, plan[stem], len(unit_names))
        unit_names += [f"unit_{stem}_{k}" for k in range(plan[stem])]
        all_blocks += ctx.blocks

    nrows = emit_method_table(ordered_blocks(all_blocks, a.order), types, unit_names, manifest, a.out)
    if a.constants:
        emit_constants(a.constants, os.path.join(a.out, "constants_gen.inc"))
        emit_enum_checks(a.enum_tables, os.path.join(a.out, "enum_checks_gen.cpp"), a.include)
    # One line per row of the method table, in its order (a generated
    # function's line holds its overloads too), then the totals.
    rows = [dict(row, **manifest["functions"].get(row["name"], {})) for row in manifest["rows"]]
    rows.append({"summary": dict(records=len(types.records), casts=ncasts, functions=nrows + 1)})
    write_if_changed(os.path.join(a.out, "manifest.jsonl"), manifest_text(rows))


if __name__ == "__main__":
    main()
