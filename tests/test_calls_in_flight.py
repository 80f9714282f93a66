"""Objects a call uses while it runs without the interpreter lock stay alive
until it is done, whoever lets go of them meanwhile: the holder a proxy
carries in "this" when another thread takes it from the proxy (for a row of
one overload and for one whose overload is chosen by checking the arguments),
and an object borrowed from an owner that another thread deletes (see
tests/scenarios_borrowed.py). A failure here frees the object under the call,
which the test object counts (and the sanitizer build reports)."""
import os
import subprocess
import sys
import textwrap

from helpers import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))


def run_program(body, timeout=60):
    code = (f"import sys, threading, time\nsys.path.insert(0, {BUILD!r}); sys.path.insert(0, {HERE!r})\n"
            + textwrap.dedent(body))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout)


def test_a_holder_taken_from_its_proxy_lives_until_the_call_ends():
    r = run_program("""
        import _PyQuor, _PyQuorTest as tm
        from helpers import proxy_class, slow_call_on
        Derived = proxy_class(tm, "TestDerived")
        for name in ("TestBase_slow_field", "TestBase_slow_either"):
            f = getattr(tm, name)
            obj = Derived()                      # the proxy keeps the only reference to its holder
            live = tm.derived_live()
            got = []
            user = slow_call_on(tm, lambda: got.append(f(obj, 30000)))
            del obj.this                         # the call is using the object now, without the lock,
            alive = tm.derived_live() == live    # and keeps it when the holder's last other reference goes
            tm.release_slow()
            user.join(10)
            print(name, got, alive, tm.derived_live() == live - 1, tm.destroyed_while_busy())
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["TestBase_slow_field [7] True True 0", "TestBase_slow_either [7] True True 0"]
