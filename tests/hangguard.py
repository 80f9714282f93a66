"""A last time-out for each test that needs nothing of the interpreter.

pytest-timeout's thread method (tools/test.sh passes --timeout-method=thread)
ends a test that runs past its time-out even while the main thread is inside
C++ code, but its timer is a Python thread: it cannot run while a fault holds
the interpreter lock. This guard arms faulthandler's watchdog (a C thread) for
each test at its time-out plus GRACE seconds: past that, it writes the Python
stacks of every thread to the terminal and ends the process with status 1."""
import faulthandler
import os
import sys

import pytest

GRACE = 30
_stderr = None


def pytest_configure(config):
    global _stderr
    # A copy of the terminal's stderr made before the tests' output is
    # captured, so the stacks are not lost in a capture file at the exit.
    fd = sys.__stderr__.fileno() if sys.__stderr__ else 2
    _stderr = open(os.dup(fd), "w")


def pytest_unconfigure(config):
    global _stderr
    if _stderr is not None:
        _stderr.close()
        _stderr = None


def limit(item):
    """The test's time-out in seconds (its timeout mark, else --timeout), or None."""
    mark = item.get_closest_marker("timeout")
    if mark is not None and mark.args:
        value = mark.args[0]
    else:
        try:
            value = item.config.getoption("timeout")
        except ValueError:  # pytest-timeout not loaded
            return None
    try:
        value = float(value)
    except (TypeError, ValueError):
        return None
    return value if value > 0 else None


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    seconds = limit(item)
    if seconds is None or _stderr is None:
        yield
        return
    faulthandler.dump_traceback_later(seconds + GRACE, exit=True, file=_stderr)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()
