"""The thread-locals of the module, the test module and the SDK libraries live
in the static TLS block (initial-exec, see the top CMakeLists.txt): no object
allocates dynamic TLS (no __tls_get_addr), none reaches another library's
thread-locals, and together they stay within a small part of the surplus
glibc reserves at start-up for dlopen'ed objects (1664 bytes on x86-64, shared
with every other such object of the process)."""
import glob
import os
import re
import subprocess
import sys
import textwrap

from helpers import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))

# Bytes of static TLS all our objects may take together (185 now).
BUDGET = 256


def objects():
    """Our shared objects in the build, each once (the libraries' links skipped)."""
    found = glob.glob(os.path.join(BUILD, "*.so")) + glob.glob(os.path.join(BUILD, "lib", "*.so.*"))
    return sorted({os.path.realpath(path) for path in found})


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True,
                          timeout=60).stdout


def tls_size(path):
    """The size in memory of the object's TLS segment (0: none)."""
    for line in readelf("-l", path).splitlines():
        fields = line.split()
        if fields and fields[0] == "TLS":
            return int(fields[5], 16)
    return 0


def test_every_object_is_found():
    names = {os.path.basename(path) for path in objects()}
    assert {n for n in names if n.startswith("_PyQuor")} == {n for n in names if re.match(r"_PyQuor(Test)?\.", n)}
    assert any(n.startswith("_PyQuor.") for n in names) and any(n.startswith("_PyQuorTest.") for n in names)
    assert any(n.startswith("libQuorvane.so.") for n in names), names


def test_no_dynamic_tls():
    for path in objects():
        symbols = readelf("--dyn-syms", path)
        assert not re.search(r"\bUND __tls_get_addr\b", symbols), f"{path} allocates dynamic TLS"
        # An initial-exec reference to another library's thread-local needs
        # that library's TLS static too, which fails once it is dynamic.
        foreign = [line for line in symbols.splitlines() if " TLS " in line and " UND " in line]
        assert not foreign, f"{path} refers to another library's thread-locals: {foreign}"
        if tls_size(path):
            assert "STATIC_TLS" in readelf("-d", path), f"{path} has thread-locals outside the static block"


def test_static_tls_budget():
    sizes = {os.path.basename(path): tls_size(path) for path in objects()}
    assert sum(sizes.values()) <= BUDGET, sizes
    assert sizes[next(n for n in sizes if n.startswith("libQuorvane.so."))] > 0, sizes


def test_both_modules_import_and_use_their_thread_locals_on_threads():
    code = f"import sys\nsys.path.insert(0, {BUILD!r}); sys.path.insert(0, {HERE!r})\n" + textwrap.dedent("""
        import threading
        import numpy
        import _PyQuor as m
        import _PyQuorTest as t
        from helpers import proxy_class
        Derived = proxy_class(t, "TestDerived")
        system = m.System_GetInstance()
        def work():
            obj = Derived()
            for _ in range(20):
                m._SWIG_SysPtr_GetCameras(system), m._SWIG_SysPtr_UpdateCameras(system, False)
                t.TestBase_slow_field(obj, 1), t.echo_gcstring("text")
        threads = [threading.Thread(target=work) for _ in range(8)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        print("ok")
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and "ok" in r.stdout.splitlines(), r.stderr
