"""The interpreter lock is taken from C++ one way only: the runtime's lock
module (PyQuor/runtime/lock.h and lock.cpp) is the one place that calls the
interpreter's functions that take, release or hand over the lock; the module's
code, the generated code (its templates in tools/gen) and the test module go
through it. The exit cases it exists for are programs of their own, in
tests/scenarios_lock.py and the hostile harness. The unwind check stops a
request for the lock made inside a catch handler or while an exception
unwinds the stack (every test run has it on)."""
import os
import re
import signal
import subprocess
import sys
import textwrap

import pytest

from helpers import BUILD, ROOT
from scenarios import LEAK

# The interpreter's functions and macros that take, release or hand over the lock.
LOCK_FUNCTIONS = re.compile(
    r"\b(PyGILState_Ensure|PyGILState_Release|PyEval_SaveThread|PyEval_RestoreThread|PyEval_AcquireThread|"
    r"PyEval_ReleaseThread|PyEval_AcquireLock|PyEval_ReleaseLock|PyThreadState_New|PyThreadState_Swap|"
    r"Py_BEGIN_ALLOW_THREADS|Py_END_ALLOW_THREADS|Py_BLOCK_THREADS|Py_UNBLOCK_THREADS)\b")
THE_ONE_PLACE = {"PyQuor/runtime/lock.h", "PyQuor/runtime/lock.cpp"}
# Where code that runs inside the module is written: its sources, the
# generator's templates of generated code, and the test module of the same runtime.
SOURCES = [("PyQuor", (".cpp", ".h", ".inc", ".def")), ("tools/gen", (".py",)), ("tests/ext", (".cpp", ".h", ".py"))]


def source_files():
    for folder, endings in SOURCES:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith(endings):
                    path = os.path.join(base, name)
                    yield os.path.relpath(path, ROOT), path


@pytest.mark.timeout(60)
def test_only_the_lock_module_calls_the_interpreters_lock_functions():
    callers = []
    for rel, path in source_files():
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if LOCK_FUNCTIONS.search(line) and rel not in THE_ONE_PLACE:
                    callers.append(f"{rel}:{number}: {line.strip()}")
    assert callers == []
    # The scan reads the files the lock module's calls are in.
    scanned = {rel for rel, _ in source_files()}
    assert THE_ONE_PLACE <= scanned


@pytest.mark.timeout(60)
def test_the_scan_finds_a_call_written_anywhere_else():
    for line in ("PyThreadState* t = PyEval_SaveThread();", "    Py_BEGIN_ALLOW_THREADS", "PyGILState_Ensure()"):
        assert LOCK_FUNCTIONS.search(line)
    for line in ("PyGILState_Check()", "rt::release_lock();", "PyEval_SaveThreadX"):
        assert not LOCK_FUNCTIONS.search(line)


UNWIND_CASES = [(0, "inside a catch handler"), (1, "while an exception unwinds the stack"),
                (2, "inside a frame that cannot unwind")]


@pytest.mark.timeout(120)
@pytest.mark.parametrize("where,said", UNWIND_CASES, ids=["catch handler", "unwinding", "noexcept frame"])
def test_the_unwind_check_stops_a_request_made_while_an_exception_is_handled_or_unwinds(where, said):
    # A thunk of the test module asks for the lock inside a catch handler, in
    # a destructor an exception's unwinding runs, or below a frame marked as
    # one that cannot unwind (a noexcept destructor). With the check on the
    # process stops there, saying where, with the native stack (the thunk's
    # frames and the interpreter's beneath them); off, the lock is taken.
    code = f"import _PyQuor, _PyQuorTest as tm; print(tm.request_while_unwinding({where}), flush=True)"
    env = dict(os.environ, PYTHONPATH=BUILD)
    for check, in_environment in ((True, "1"), (False, "0")):
        env["PYQUOR_UNWIND_CHECK"] = in_environment
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
        if check:
            assert run.returncode == -signal.SIGABRT, run.stderr
            assert run.stdout == ""
            first, *stack = run.stderr.splitlines()
            assert first == "Fatal: unwind check: the interpreter lock requested " + said
            assert any("_PyQuorTest" in line for line in stack) and any("python3" in line for line in stack), stack
        else:
            assert (run.returncode, run.stdout) == (0, "True\n"), run.stderr


@pytest.mark.timeout(120)
@pytest.mark.parametrize("check", ["1", "0"], ids=["unwind check on", "unwind check off"])
def test_a_callback_made_by_a_destructor_that_cannot_unwind_is_skipped(check):
    # A destructor that cannot unwind (noexcept, as an SDK object's that fires
    # a callback) calls a director's method: the callback is skipped, as
    # Python code there could end the thread where no unwinding passes; the
    # same method called outside such a frame runs.
    code = f"""
        import sys
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        import _PyQuor, _PyQuorTest as tm
        from helpers import director_class
        notes = []
        class Sink(director_class(tm, "TestSink", ["Take", "Note"])):
            def Note(self, text):
                notes.append(text)
        sink = Sink()
        tm.note_in_noexcept_destroy(sink)
        print(notes, flush=True)
        tm.sink_feed(sink, tm.new_TestBase(), "outside")
        print(notes, flush=True)
    """
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONPATH=BUILD, PYQUOR_UNWIND_CHECK=check))
    assert (run.returncode, LEAK.sub("", run.stdout)) == (0, "[]\n['outside']\n"), run.stderr[-3000:]


@pytest.mark.timeout(120)
def test_a_director_deleted_by_an_exceptions_unwinding_gives_its_object_back_after_it():
    # A row of the test module takes a director over and throws: the frame
    # that owns it deletes it during the unwinding. Its destructor (an SDK
    # class's, noexcept) requests no lock there (the unwind check would stop
    # the process): the disowned Python object is given back after the
    # unwinding, by the call loop, before the row returns, once.
    code = f"""
        import sys
        sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
        import _PyQuor, _PyQuorTest as tm
        from helpers import director_class
        given_back = []
        class Sink(director_class(tm, "TestSink", ["Take", "Note"])):
            def Note(self, text):
                pass
            def __del__(self):
                given_back.append(len(given_back) + 1)
        sink = Sink()
        tm.disown_TestSink(sink)          # the director keeps its Python object alive
        holder = sink.this
        del sink                          # only the director keeps it now
        try:
            tm.throw_owning_sink(holder)
        except RuntimeError as e:
            print("raised:", e, "| given back by then:", given_back)
        tm.new_TestBase()
        print("given back in all:", given_back)
    """
    env = dict(os.environ, PYTHONPATH=BUILD, PYQUOR_UNWIND_CHECK="1")
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                         timeout=60)
    assert (run.returncode, LEAK.sub("", run.stdout)) == (
        0, "raised: thrown while the frame owns a director | given back by then: [1]\ngiven back in all: [1]\n"), \
        run.stderr
