"""Calls every function of a module's method table with hostile arguments.

Run by test_hostile.py in a subprocess: `hostile_worker.py MODULE START PROGRESS`.
Before each function it writes the function's index and name to PROGRESS, so
that the parent can tell which call killed or hung the process.
"""
import os
import sys

sys.path.insert(0, os.environ.get("PYQUOR_BUILD") or os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "build"))


class Plain:
    pass


class SelfThis:
    @property
    def this(self):
        return self


def method_table(module):
    # Module functions in method-table order (the module dict keeps it).
    return [(name, obj) for name, obj in vars(module).items() if type(obj).__name__ == "builtin_function_or_method"]


def main():
    modname, start, progress = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    module = __import__(modname)
    import _PyQuorTest as tm
    funcs = method_table(module)
    # Objects the module makes without arguments: empty smart pointers, records, lists, strings...
    pool = []
    for name, f in funcs:
        if name.startswith("new_"):
            try:
                obj = f()
            except BaseException:
                continue
            pool.append(obj)
    unrelated = [tm.new_TestOther(), tm.make_derived()]
    scalars = [None, 0, 1, -1, True, 2**31 - 1, 2**31, -2**31 - 1, 2**32, 2**63 - 1, 2**63, 2**64, -2**63 - 1,
               10**30, 0.5, float("nan"), float("inf"), "", "x", "\udcff", b"", b"x", [], [1, 2], (), {}, Plain(),
               SelfThis(), object]
    objects = unrelated + pool
    singles = scalars + objects
    argsets = [()]
    argsets += [(x,) for x in singles]
    for o in objects + [None, Plain()]:
        for x in scalars[:14] + [o]:
            argsets.append((o, x))
    for o in objects[:12] + [None]:
        for x in (None, 0, -1, "x", 2**64, 1.5):
            argsets.append((o, x, x))
            argsets.append((o, x, x, x))
    argsets.append(tuple([None] * 8))
    for index in range(start, len(funcs)):
        name, f = funcs[index]
        with open(progress, "w") as p:
            p.write(f"{index} {name}\n")
        for args in argsets:
            try:
                f(*args)
            except BaseException:
                pass
    with open(progress, "w") as p:
        p.write("done\n")


if __name__ == "__main__":
    main()
