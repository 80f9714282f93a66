"""The suite's time-outs (tests/hangguard.py) end a test stuck in C code, with
or without the interpreter lock, soon after its time-out, in a pytest run of
its own."""
import os
import subprocess
import sys
import textwrap
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# A test stuck in C: a thread locking a mutex it holds waits forever, and no
# signal ends the wait. Through CDLL the call releases the interpreter lock,
# through PyDLL it keeps it.
STUCK = """
import ctypes

def deadlock(lib):
    mutex = ctypes.create_string_buffer(64)  # all zeros: an unlocked default mutex
    lib.pthread_mutex_lock(mutex)
    lib.pthread_mutex_lock(mutex)

def test_stuck_without_the_lock():
    deadlock(ctypes.CDLL(None))

def test_stuck_with_the_lock():
    deadlock(ctypes.PyDLL(None))
"""


@pytest.mark.parametrize("name,method,grace,expected", [
    # The default method (the thread method): its report names the test.
    ("test_stuck_without_the_lock", [], 60, "+ Timeout +"),
    # Its timer cannot run while the lock is held: the guard's watchdog ends the run.
    ("test_stuck_with_the_lock", [], 1, "Timeout (0:00:03)!"),
    # The signal method never fires inside C code: the guard ends that run too.
    ("test_stuck_without_the_lock", ["--timeout-method=signal"], 1, "Timeout (0:00:03)!"),
])
def test_a_stuck_test_ends_the_run_soon_after_its_time_out(tmp_path, name, method, grace, expected):
    (tmp_path / "test_stuck.py").write_text(textwrap.dedent(STUCK))
    env = dict(os.environ, PYTHONPATH=HERE, PYQUOR_HANG_GRACE=str(grace))
    start = time.monotonic()
    proc = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "timeout", "-p", "hangguard", "--timeout=2",
                           *method, "-p", "no:cacheprovider", f"test_stuck.py::{name}"],
                          cwd=tmp_path, capture_output=True, text=True, env=env, timeout=120)
    elapsed = time.monotonic() - start
    assert proc.returncode == 1, proc.stdout[-2000:] + proc.stderr[-2000:]
    assert elapsed < 30
    out = proc.stdout + proc.stderr
    assert expected in out
    assert f"in {name}" in out
