"""A first look at the module: imports it and shows what it offers."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "build"))
import _PyQuor as pq  # noqa: E402

version = ".".join(str(getattr(pq, "ZELK_QUORVANE_VERSION_" + part)) for part in ("MAJOR", "MINOR", "TYPE", "BUILD"))
functions = [name for name in dir(pq) if callable(getattr(pq, name)) and name != "QuorvaneException"]
print(f"_PyQuor for Quorvane SDK {version}")
print(f"functions: {len(functions)}")
print(f"cvar: {pq.cvar}")
