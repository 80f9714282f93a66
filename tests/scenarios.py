"""Hostile programs, each run in its own interpreter and counted.

A scenario is a short program that uses the module the way a busy,
multi-threaded program may: two threads on one object, a node map reloaded
under its nodes' users, an exit while a thread waits in a call, callbacks
that reach another node map. A run ends one of four ways: clean (the
expected exit status, no fatal error printed), signal (killed by a signal:
a crash or an abort), hang (still running at the time limit) or other (a
wrong status, a fatal error or a sanitizer report, output other than
expected: a scenario may name text its standard output or error must hold,
and text its standard error must not). Each program must end by itself well
within the time limit when the module behaves.

The scenarios live in the modules tests/scenarios_*.py, each with a
SCENARIOS dictionary of name -> Scenario. A module may define PRELUDE, code
run before each of its programs (formatted with {build} and {here}); a
scenario's `before` runs ahead of the module's import (an atexit handler
registered there runs after the module's exit hook).

    /usr/bin/python3 tests/scenarios.py [--runs N] [--jobs N] [--build DIR] [--address | --thread] [-k TEXT]

--address runs the programs on the AddressSanitizer build (build-address/,
the sanitizer's runtime preloaded as tools/test.sh does), --thread on the
ThreadSanitizer build (build-thread/, as tools/tsan.sh does); --jobs runs that
many programs at once (the runs of one scenario). The exit status is 1 when
any run was not clean.
"""
import argparse
import concurrent.futures
import dataclasses
import glob
import importlib
import os
import re
import signal
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

BASE_PRELUDE = """
import os, sys, threading, time
sys.path.insert(0, {build!r}); sys.path.insert(0, {here!r})
import _PyQuor as m

def _thread_failed(args):
    # A thread of the program that fails unexpectedly fails the run: it would
    # otherwise end quietly and leave the rest of the program testing less.
    # One whose call the module refused once the program ends (its exit hook
    # has run) ends as it is meant to.
    if issubclass(args.exc_type, SystemExit) or (issubclass(args.exc_type, RuntimeError)
                                                 and str(args.exc_value) == REFUSAL):
        return
    sys.__excepthook__(args.exc_type, args.exc_value, args.exc_traceback)
    sys.stderr.flush()
    os._exit(THREAD_FAILED)
THREAD_FAILED = 86
REFUSAL = "The program is ending: no new call of the camera SDK starts on this thread."
threading.excepthook = _thread_failed
"""

# Leak lines of classes no proxy registered: printed by design, not a fault.
LEAK = re.compile(r"swig/python detected a memory leak of type '[^']*', no destructor found\.\n?")
FATAL = ("Fatal Python error", "FATAL", "terminate called", "AddressSanitizer", "runtime error:",
         "ThreadSanitizer", "LeakSanitizer", "Segmentation fault")


@dataclasses.dataclass
class Scenario:
    body: str              # the program, after the prelude
    status: int = 0        # the exit status of a clean run
    limit: float = 30.0    # seconds before the run counts as a hang
    expect: str = ""       # text the standard output must hold (a regular expression)
    before: str = ""       # code run before the module is imported
    expect_err: str = ""   # text the standard error must hold (a regular expression)
    forbid_err: str = ""   # text the standard error must not hold (a regular expression)


def load(names=None):
    """{(module, name): (prelude, Scenario)} of every scenario module."""
    found = {}
    for path in sorted(glob.glob(os.path.join(HERE, "scenarios_*.py"))):
        modname = os.path.splitext(os.path.basename(path))[0]
        if names and modname not in names:
            continue
        if HERE not in sys.path:
            sys.path.insert(0, HERE)
        mod = importlib.import_module(modname)
        prelude = getattr(mod, "PRELUDE", "")
        for name, sc in mod.SCENARIOS.items():
            found[(modname, name)] = (prelude, sc)
    return found


def runtime_lib(name):
    return subprocess.run(["g++", f"-print-file-name={name}"], capture_output=True, text=True).stdout.strip()


def thread_sanitizer_env():
    """The environment tools/tsan.sh gives the ThreadSanitizer build."""
    env = dict(os.environ)
    # The C++ library loaded at start-up too, as tools/tsan.sh does (its
    # thread-locals then live in static TLS: see there).
    env["LD_PRELOAD"] = f"{runtime_lib('libtsan.so')} {runtime_lib('libstdc++.so.6')}"
    # tools/tsan.sh sets its options first (a developer's own among them).
    env.setdefault("TSAN_OPTIONS", "halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 history_size=7 "
                   f"suppressions={os.path.join(ROOT, 'tools', 'tsan.supp')}")
    return env


def sanitizer_env():
    """The environment tools/test.sh gives the AddressSanitizer build."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = f"{runtime_lib('libasan.so')}:{runtime_lib('libubsan.so')}"
    env["ASAN_OPTIONS"] = ("detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:suppressions="
                           + os.path.join(ROOT, "tools", "asan.supp"))
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


def stacks(pid):
    """The native stacks of a running process's threads (gdb's, frames'
    functions only), for the report of a hang. Where gdb gets none: why, and
    the kernel's view of each thread still there (its state, what it waits
    in and its kernel stack)."""
    try:
        done = subprocess.run(["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "thread apply all bt 40"],
                              capture_output=True, text=True, errors="replace", timeout=90)
        why = done.stderr.strip().splitlines()[-3:]
    except (OSError, subprocess.TimeoutExpired) as e:
        done, why = None, [str(e)]
    lines = [re.sub(r"^(#\d+) +(?:0x\w+ in )?(\S+).*", r"\1 \2", line) for line in done.stdout.splitlines()
             if line.startswith(("Thread ", "#"))] if done else []
    if lines:
        return "\n".join(lines)
    return "\n".join([f"gdb got no stacks: {' / '.join(why)}"] + kernel_view(pid))


def kernel_view(pid):
    """Lines of each thread of a process as the kernel sees it: its state,
    the kernel function it waits in, and its kernel stack (readable by root)."""
    def read(path):
        try:
            with open(path) as f:
                return f.read().strip()
        except OSError:
            return ""
    lines = []
    for tid in sorted(os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else [], key=int):
        task = f"/proc/{pid}/task/{tid}"
        state = next((line.split(":", 1)[1].strip() for line in read(f"{task}/status").splitlines()
                      if line.startswith("State:")), "gone")
        lines.append(f"task {tid}: {state}, waits in {read(f'{task}/wchan') or '-'}")
        lines += ["  " + frame.split("] ", 1)[-1] for frame in read(f"{task}/stack").splitlines()]
    return lines


def group(pgid):
    """The processes of a process group, the leader first, then by id."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        # The fields after the command's name (which may hold spaces and
        # parentheses): state, parent, group.
        if int(stat[stat.rindex(")") + 2:].split()[2]) == pgid:
            members.append(int(entry))
    return sorted(members, key=lambda pid: (pid != pgid, pid))


def group_stacks(pgid):
    """The native stacks of every process of a group (a hung program and the
    children it made), each under its id and command line."""
    reports = []
    for pid in group(pgid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = " ".join(f.read().replace(b"\0", b" ").decode(errors="replace").split())
        except OSError:
            continue
        role = "the program" if pid == pgid else "a process it made"
        reports.append(f"process {pid} ({role}: {command[:60]}):\n{stacks(pid)}")
    return "\n".join(reports)


def program(build, prelude, sc):
    fill = dict(build=build, here=HERE)
    return (textwrap.dedent(sc.before) + BASE_PRELUDE.format(**fill) + textwrap.dedent(prelude).format(**fill)
            + textwrap.dedent(sc.body))


def run_once(build, prelude, sc, env=None):
    """(outcome, detail): outcome is clean, signal, hang or other."""
    proc = subprocess.Popen([sys.executable, "-c", program(build, prelude, sc)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace", env=env,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=sc.limit)
    except subprocess.TimeoutExpired:
        # Every stack is taken before anything of the group is killed.
        where = group_stacks(proc.pid)
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return "hang", f"no end after {sc.limit:.0f} s: {err[-600:]}\n{where[-12000:]}"
    out = LEAK.sub("", out)
    if proc.returncode < 0:
        return "signal", f"{signal.Signals(-proc.returncode).name}: {err[-1500:]}"
    if proc.returncode != sc.status:
        # A program may print the stacks of a child it found hung before it fails.
        return "other", f"exit status {proc.returncode} (expected {sc.status}): {err[-6000:]}"
    for mark in FATAL:
        if mark in err:
            return "other", f"{mark!r} printed: {err[-1500:]}"
    if sc.expect and not re.search(sc.expect, out):
        return "other", f"output does not match {sc.expect!r}: {out[-600:]} {err[-600:]}"
    if sc.expect_err and not re.search(sc.expect_err, err):
        return "other", f"standard error does not match {sc.expect_err!r}: {err[-1500:]}"
    if sc.forbid_err and (found := re.search(sc.forbid_err, err)):
        return "other", f"standard error holds {found.group(0)!r}: {err[-1500:]}"
    return "clean", ""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--jobs", type=int, default=1, help="programs run at once")
    ap.add_argument("--build")
    which = ap.add_mutually_exclusive_group()
    which.add_argument("--address", action="store_true", help="the AddressSanitizer build")
    which.add_argument("--thread", action="store_true", help="the ThreadSanitizer build")
    ap.add_argument("-k", default="", help="only scenarios whose module or name holds this text")
    ap.add_argument("modules", nargs="*", help="scenario modules (scenarios_x), all by default")
    a = ap.parse_args()
    build = a.build or os.path.join(ROOT, "build-address" if a.address else "build-thread" if a.thread else "build")
    env = sanitizer_env() if a.address else thread_sanitizer_env() if a.thread else None
    bad = 0
    pool = concurrent.futures.ThreadPoolExecutor(max(1, a.jobs))
    for (mod, name), (prelude, sc) in load(a.modules).items():
        if a.k not in f"{mod} {name}":
            continue
        counts = {"clean": 0, "signal": 0, "hang": 0, "other": 0}
        first = {}
        runs = [pool.submit(run_once, build, prelude, sc, env) for _ in range(a.runs)]
        for run in runs:
            outcome, detail = run.result()
            counts[outcome] += 1
            first.setdefault(outcome, detail)
        bad += a.runs - counts["clean"]
        print(f"{mod[10:]:12s} {name:58s} clean {counts['clean']:3d}/{a.runs}  signal {counts['signal']}"
              f"  hang {counts['hang']}  other {counts['other']}", flush=True)
        for outcome, detail in first.items():
            if outcome != "clean":
                print(f"    {outcome}: {detail}".replace("\n", "\n      "))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
