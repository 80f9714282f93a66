"""Shared fixtures: the built modules and small stand-ins for the proxy layer."""
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("PYQUOR_BUILD") or os.path.join(ROOT, "build")
sys.path.insert(0, BUILD)
# Running on the AddressSanitizer build: freed memory is held back in the
# sanitizer's quarantine, so the process's size says nothing about leaks.
ADDRESS_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.fixture(scope="session")
def pq():
    import _PyQuor
    return _PyQuor


@pytest.fixture(scope="session")
def tm(pq):
    import _PyQuorTest
    return _PyQuorTest


def method_rows(module):
    """The names of a module's functions in method-table order (the module's
    dictionary keeps it)."""
    return [name for name, obj in vars(module).items() if type(obj).__name__ == "builtin_function_or_method"]


def proxy_class(module, name, destroy=True, register=True):
    """A class as the proxy layer makes it: it keeps its holder in `this`,
    names its delete function in __swig_destroy__ and registers itself."""
    ns = {"__init__": _proxy_init(module, name)}
    if destroy and hasattr(module, "delete_" + name):
        ns["__swig_destroy__"] = getattr(module, "delete_" + name)
    cls = type(name, (object,), ns)
    if register:
        getattr(module, name + "_swigregister")(cls)
    return cls


def _proxy_init(module, name):
    def __init__(self, *args):
        self.this = getattr(module, "new_" + name)(*args)
    return __init__


@pytest.fixture
def make_proxy():
    return proxy_class
