"""An import after the module left sys.modules runs start-up again (the
interpreter keeps no copy of the module's namespace): the new module has every
name of the first, the same exception class and `cvar`, whose variables are
not linked twice, and the exit hook is not registered again."""
import subprocess
import sys
import textwrap

from helpers import BUILD


def test_a_second_import_matches_the_first():
    code = f"import sys\nsys.path.insert(0, {BUILD!r})\n" + textwrap.dedent("""
        import atexit
        import _PyQuor as first
        hooks = atexit._ncallbacks()
        names = sorted(vars(first))
        cvar = str(first.cvar)
        del sys.modules["_PyQuor"]
        import _PyQuor as second
        print(second is not first, sorted(vars(second)) == names, len(names) > 8000)
        print(second.QuorvaneException is first.QuorvaneException, second.cvar is first.cvar,
              str(second.cvar) == cvar, atexit._ncallbacks() == hooks)
        print(cvar, second.cvar.gcstring_npos == 2**64 - 1)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[:2] == ["True True True", "True True True True"], r.stdout
    assert lines[2] == "(gcstring_npos, EVENT_TIMEOUT_INFINITE, EVENT_TIMEOUT_NONE) True", r.stdout
