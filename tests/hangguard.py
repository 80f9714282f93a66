"""Time-outs that end a stuck test even inside C++ code.

pytest-timeout's signal method never fires while the main thread is inside
C++ code (a Python signal handler runs only between bytecodes), so the suite
uses its thread method unless a method is given. That timer is a Python thread
too: it cannot run while a fault holds the interpreter lock. So this guard also
arms faulthandler's watchdog (a C thread) for each test at its time-out plus
GRACE seconds (PYQUOR_HANG_GRACE, 30 by default): past that, it writes the
Python stacks of every thread to the terminal and ends the run with status 1."""
import faulthandler
import os
import sys

import pytest

GRACE = float(os.environ.get("PYQUOR_HANG_GRACE", "30"))
_stderr = None


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    global _stderr
    # Before pytest-timeout reads its settings: the thread method by default.
    if getattr(config.option, "timeout_method", "absent") is None and not config.getini("timeout_method"):
        config.option.timeout_method = "thread"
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
