"""The lock check: with PYQUOR_LOCK_CHECK=1 in the environment, the test
module's allocator hooks are installed before any test runs, and every
allocation, resize or release of Python memory (PyMem_* and PyObject_*: every
Python object) on a thread that does not hold the interpreter lock stops the
run at once with "Fatal: lock check: ..." and the native and Python stacks.

Loaded as a plugin from conftest.py; tools/test.sh runs the suite once this way."""
import os

import pytest

ENABLE = "PYQUOR_LOCK_CHECK"


def enabled():
    return os.environ.get(ENABLE, "") not in ("", "0")


@pytest.hookimpl(trylast=True)
def pytest_configure(config):
    if not enabled():
        return
    # conftest.py has put the build on the path. The test module joins the
    # main module's runtime, so the main module comes first (as in the fixtures).
    import _PyQuor  # noqa: F401
    import _PyQuorTest
    _PyQuorTest.lock_check_install()


def pytest_report_header(config):
    if enabled():
        return "lock check: every Python allocation must hold the interpreter lock"
