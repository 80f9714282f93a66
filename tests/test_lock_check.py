"""The lock check (tests/lockcheck.py): once installed, Python memory used
without the interpreter lock stops the process with the check's message; with
the lock held, everything goes on as before."""
import os
import signal
import subprocess
import sys
import textwrap

from helpers import BUILD


def run(code, **env):
    environment = dict(os.environ, PYTHONPATH=BUILD, **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=environment, timeout=60)


def test_memory_used_without_the_lock_stops_the_process_with_the_checks_message():
    proc = run("""
        import _PyQuorTest as tm
        assert tm.lock_check_installed() is False
        tm.allocate_without_lock()                      # nothing happens without the hooks
        assert tm.lock_check_install() is True and tm.lock_check_install() is True
        assert tm.lock_check_installed() is True
        objects = [str(i) * 3 for i in range(10000)]    # with the lock: as before
        print(len(objects), flush=True)
        tm.allocate_without_lock()
        print("not stopped", flush=True)
    """)
    assert proc.returncode == -signal.SIGABRT, (proc.returncode, proc.stderr[-2000:])
    assert proc.stdout == "10000\n"
    assert ("Fatal: lock check: PyMem_Malloc called on a thread that does not hold the interpreter lock\n"
            in proc.stderr)


def test_the_plugin_installs_the_check_only_when_asked():
    code = """
        import sys
        import pytest
        class Probe:
            def pytest_sessionfinish(self):
                import _PyQuorTest
                print("installed:", _PyQuorTest.lock_check_installed(), flush=True)
        sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "--co", "TESTS/test_lock_check.py"], plugins=[Probe()]))
    """.replace("TESTS", os.path.dirname(os.path.abspath(__file__)))
    for value, installed in (("1", True), ("0", False), ("", False)):
        proc = run(code, PYQUOR_LOCK_CHECK=value)
        assert proc.returncode == 0, proc.stdout[-2000:] + proc.stderr[-2000:]
        assert f"installed: {installed}" in proc.stdout, value
