"""How a module's rows are spread over generated files: the files of each
table (fixed at configure time in the plan), the file each function goes to,
and the files of the method table's entry points."""
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gencommon import GenError, write_if_changed  # noqa: E402

ROWS_PER_FILE = 250   # functions per generated file: keeps each file's compile time short

# The entry points are spread over this many files by name, so that a changed
# row recompiles the method table's data and one small file of entry points
# rather than all 6,000 of them.
ENTRY_FILES = 16


def table_stem(path):
    """<subsystem folder>_<table>: names the table's files and C++ records, so
    both names must be identifiers."""
    sub = os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(path))))
    stem = f"{sub}_{os.path.splitext(os.path.basename(path))[0]}"
    if not stem.isidentifier() or not stem.isascii():
        raise GenError(f"{path}: the table's folder and file names make '{stem}', which is not a C++ name "
                       "(use letters, digits and '_')")
    return stem


def files_for(nfunctions):
    """The number of generated files for a table with this many functions."""
    return max(1, -(-nfunctions // ROWS_PER_FILE))


def table_functions(ctx):
    return [f for blk in ctx.blocks for f in blk.functions if not f.handwritten]


def table_weight(ctx):
    """The table's functions counted by their blocks' weights."""
    return sum(blk.weight for blk in ctx.blocks for f in blk.functions if not f.handwritten)


def chunk_of(name, nfiles):
    """The file a function goes to: fixed by its name, so adding or removing a
    row of a table changes only the file that holds that row."""
    return zlib.crc32(name.encode()) % nfiles


def make_plan(contexts, plan_path, with_constants):
    """Writes the plan (the number of files of each table) and returns the
    list of the files the generator will write."""
    plan = {table_stem(p): files_for(table_weight(c)) for p, c in contexts}
    write_if_changed(plan_path, "".join(f"{stem} {n}\n" for stem, n in plan.items()))
    return ["types_gen.cpp", "methods_gen.cpp"] + (["enum_checks_gen.cpp"] if with_constants else []) + [
        f"entries_{k}_gen.cpp" for k in range(ENTRY_FILES)] + [
        f"{stem}_{k}_gen.cpp" for stem, n in plan.items() for k in range(n)]


def read_plan(plan_path):
    if not plan_path:
        return {}
    with open(plan_path, encoding="utf-8") as f:
        return {stem: int(n) for stem, n in (line.split() for line in f if line.strip())}
