"""No input from Python may kill the interpreter: every function of the
module's method table is called with hostile arguments in a subprocess
(hostile_worker.py: every kind of object the module makes in every position, a
valid prefix before each, keyword arguments, a second thread); a call that
kills or hangs the process is reported by name, and the run goes on after it.
The table is split into parts that run side by side.

The workers run with the dynamic linker's audit library of tests/audit, which
tells them the calls that took the interpreter lock from C++ during the call
(making an array, a statistics record, a director, calling back into
Python). Each such function is then called over and over by a daemon thread of
a program that ends meanwhile: every one of them at once, in a few programs
side by side; a thread inside such a call when the program ends must finish
without touching Python. And each is called over and over by callbacks of
every kind (image, logging and device event handlers and node callbacks on
SDK threads, node callbacks on Python threads) that go on for longer than the
exit hook waits for them: the interpreter ends their threads, which must
unwind to their start and end, and nothing else.

The interpreter ends a thread at its request for the lock wherever it is
once it finalises, also in Python code that a call of the module runs (a
proxy's "this", a sequence NumPy converts, the proxy made for a result, a
collection's __del__) and in the module's destructors that run Python code:
programs of their own end a thread there, a Python thread's or a callback's,
and go on (hostile_worker.py inside); among them the __del__ of a director's
Python object that a call gives back after the director died (deleted,
dropped by the SDK on its thread, unregistered, after the exit hook).
HOSTILE_INSIDE_RUNS sets how many of each such program run side by side (2
by default; the counts reported for the branch were taken with 3 and more).
And a thread inside an SDK call while the interpreter finalises, whose next
step needs the lock, ends without asking for it (hostile_worker.py
finalising)."""
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time
import traceback

import pytest

import scenarios
from helpers import ADDRESS_SANITIZER, BUILD, ROOT, method_rows, method_table
from hostile_worker import CALLBACK_KINDS, DESTRUCTIVE, FINALISING_CALLS, INSIDE_CASES, inside_programs, signatures

sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))
import tabledata  # noqa: E402  (the tables' one loader)

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]

HERE = os.path.dirname(os.path.abspath(__file__))
PARTS = 6
# The tests that do not wait for the method table's run, run side by side
# with it on a worker of their own (tools/test.sh, tests/conftest.py).
APART = pytest.mark.xdist_group("tests/test_hostile.py, apart from the table's run")
# What a row costs the worker, roughly, in milliseconds (measured): a little
# for the row, more for each position of each signature, which takes every
# pool object in turn, and most for a row after which the pool is made afresh.
ROW_COST, POSITION_COST, FRESH_POOL_COST = 1.5, 1.4, 115
# Seconds without progress before a worker counts as hung. The building of
# the argument pool notes its calls too: it takes the sanitizer build minutes
# on two busy cores, and only a stall counts.
# The inside programs also run under ThreadSanitizer (tools/tsan.sh).
THREAD_SANITIZER = "libtsan" in os.environ.get("LD_PRELOAD", "")
HANG_SECONDS = 240 if ADDRESS_SANITIZER or THREAD_SANITIZER else 60

# Proxy classes of which the pool has no object, and why.
NOT_IN_POOL = {
    "LoggingEventData": "made only inside a logging event, for the handler",
}


AUDIT = os.path.abspath(os.path.join(BUILD, "liblock_grants.so"))
# Functions known to take the lock from C++ during a call: the harness must find them.
KNOWN_GRANTS = {"_SWIG_ImgPtr_GetNDArray", "IImage_GetNDArray", "_SWIG_ImgPtr_GetData", "IImage_GetData",
                "new_ChannelStatistics", "_SWIG_ImgPtr_CalculateChannelStatistics", "new_ImageEventHandler"}
# The exit programs run side by side as often as each scenario program
# (tests/test_scenarios.py): three times, once on the sanitizer build.
EXIT_RUNS = int(os.environ.get("PYQUOR_SCENARIO_RUNS", "3"))
# What stops a program: the checks' and sanitizers' reports, and the lock
# check's and unwind check's ("Fatal: lock check: ...", "Fatal: unwind check: ...").
FATAL = (*scenarios.FATAL, "Fatal: ")


def fatal_report(err):
    """The error output from its first fatal report on (the native stacks
    follow it), else its end."""
    at = min((err.index(t) for t in FATAL if t in err), default=None)
    return err[-3000:] if at is None else err[at:at + 6000]


def worker_env(grants=None, recipes=None):
    env = dict(os.environ, PYQUOR_BUILD=os.path.abspath(BUILD))
    if recipes:
        env["HOSTILE_RECIPES"] = recipes
    if ADDRESS_SANITIZER:
        env["PYTHONMALLOC"] = "malloc"    # Python's own objects under the sanitizer's eye too
    if grants:
        with open(grants, "wb") as f:
            f.write(bytes(64))
        env.update(LD_AUDIT=AUDIT, PYQUOR_LOCK_GRANTS=grants)
    return env


def run_part(module, start, stop, tmp_path, report=None, hang_seconds=60):
    """Runs the worker over rows start..stop-1, restarting it after each row
    that killed or hung it; returns the failures."""
    progress = str(tmp_path / f"progress-{start}")
    failures = []
    env = worker_env(str(tmp_path / "grants"))
    first = start
    while True:
        if os.path.exists(progress):
            os.remove(progress)
        cmd = [sys.executable, os.path.join(HERE, "hostile_worker.py"), module, str(first), str(stop), progress]
        if report and first == start:
            cmd.append(report)
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, cwd=str(tmp_path))
        errors = []
        reader = threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True)
        reader.start()
        last, last_change = None, time.monotonic()
        while proc.poll() is None:
            time.sleep(0.05)
            text = read(progress)
            if text != last:
                last, last_change = text, time.monotonic()
            elif time.monotonic() - last_change > hang_seconds:
                proc.send_signal(signal.SIGUSR1)   # its threads' Python stacks, into the report
                time.sleep(2)
                proc.kill()
                proc.wait()
                break
        reader.join(10)
        text = read(progress)
        if text == "done" and proc.returncode == 0:
            return failures
        if not text or text == "done" or text.startswith("setup "):
            stderr = b"".join(errors).decode(errors="replace")
            raise AssertionError(f"worker for rows {first}..{stop} failed outside a call "
                                 f"(status {proc.returncode}, {text or 'nothing'} noted): {stderr[-3000:]}")
        index, name = text.split(None, 1)
        how = "hung" if proc.returncode in (None, -signal.SIGKILL, -signal.SIGUSR1) else f"died with status {proc.returncode}"
        tail = b"".join(errors).decode(errors="replace")[-1500:]
        failures.append(f"{name}: {how}\n{tail}")
        first = int(index) + 1


def read(path):
    try:
        with open(path) as f:
            return f.read().strip() or None
    except FileNotFoundError:
        return None


def part_bounds(pq):
    """The method table cut into PARTS runs of about the same cost: the
    first row of each, and the table's length."""
    costs = [ROW_COST + POSITION_COST * sum(map(len, signatures(name, f.__doc__) or [["?"]])) +
             FRESH_POOL_COST * bool(DESTRUCTIVE.search(name)) for name, f in method_table(pq)]
    total, bounds, spent = sum(costs), [0], 0
    for index, cost in enumerate(costs):
        if spent >= total * len(bounds) / PARTS:
            bounds.append(index)
        spent += cost
    return bounds + [len(costs)]


@pytest.fixture(scope="module")
def harness(pq, tmp_path_factory):
    """The method table's run: the failures, and the lines of the reports."""
    tmp_path = tmp_path_factory.mktemp("hostile")
    bounds = part_bounds(pq)
    reports = [str(tmp_path / f"report{k}") for k in range(PARTS)]
    results = [None] * PARTS

    def part(k):
        d = tmp_path / f"part{k}"
        d.mkdir()
        try:
            results[k] = run_part("_PyQuor", bounds[k], bounds[k + 1], d, reports[k],
                                  hang_seconds=HANG_SECONDS)
        except BaseException:  # noqa: B902  (reported as the part's failure)
            results[k] = [f"rows {bounds[k]}..{bounds[k + 1]}: " + traceback.format_exc()]

    threads = [threading.Thread(target=part, args=(k,)) for k in range(PARTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failures = [f for r in results for f in (r or [])]
    lines = [line for report in reports if os.path.exists(report) for line in open(report).read().splitlines()]
    return failures, lines


# A worker that stops making progress is caught by the harness itself
# (HANG_SECONDS); this only bounds the whole run of the table, which on the
# sanitizer build of a slow, busy machine takes well over ten minutes.
@pytest.mark.timeout(1800)
def test_no_function_kills_the_interpreter(pq, harness):
    failures, lines = harness
    assert failures == [], "\n".join(failures)
    rows = method_rows(pq)

    # The pool held an object of every class the module registers.
    kinds = {line[5:] for line in lines if line.startswith("pool ")}
    records = {r.proxy: r for r in tabledata.load_types() if r.proxy}
    classes = [name[:-len("_swigregister")] for name in rows if name.endswith("_swigregister")]
    absent = sorted(c for c in classes if records[c].spellings[-1] not in kinds and c not in NOT_IN_POOL)
    assert absent == []
    # Functions no argument list got past the argument checks of (a call that
    # ran, or failed in the SDK or on a value) are few: the pool reaches the SDK.
    unreached = [line.split()[1] for line in lines if line.startswith("unreached ")]
    assert len(unreached) < len(rows) // 10, unreached


def exit_while_calling(calls, tmp_path, runs, kind=None):
    """Runs the exit program over `calls` (its JSON lines) `runs` times side
    by side, in daemon threads or, with `kind`, in callbacks of that kind:
    the outcome of each run that was not clean. Its pool is built by the
    harness's recipes, written to `tmp_path` (pool_recipes)."""
    listing = tmp_path / f"calls-{len(calls)}-{abs(hash(calls[0]))}"
    listing.write_text("\n".join(calls) + "\n")
    cmd = [sys.executable, os.path.join(HERE, "hostile_worker.py"), "exit", "_PyQuor", str(listing)]
    cmd += [kind] if kind else []
    recipes = tmp_path / RECIPES

    def once(_):
        try:
            done = subprocess.run(cmd, capture_output=True, text=True, env=worker_env(recipes=str(recipes)),
                                  cwd=str(tmp_path),
                                  timeout=HANG_SECONDS)
        except subprocess.TimeoutExpired:
            return "hung"
        err = scenarios.LEAK.sub("", done.stderr)
        fatal = [t for t in scenarios.FATAL if t in err]
        # Leak lines printed while the main thread prints come out inside its
        # line when Python's output is unbuffered (PYTHONUNBUFFERED): each
        # piece of a print is a write of its own.
        out = scenarios.LEAK.sub("", done.stdout)
        ended = re.search(r"^ending \d+(?: in (\d+) of (\d+))?", out, re.M)
        if done.returncode != 0 or fatal or not ended:
            return f"status {done.returncode}: {err[-1500:]}\nits output: {out[-500:]!r}"
        if ended.group(1) != ended.group(2):
            return f"not every callback ran: {ended.group(0)}"
        return None

    with concurrent.futures.ThreadPoolExecutor(runs) as pool:
        return [o for o in pool.map(once, range(runs)) if o]


RECIPES = "recipes.json"


def pool_recipes(harness, tmp_path):
    """Writes the steps that built the harness's first pool to
    `tmp_path`/RECIPES, for the programs that build the pool again."""
    _, lines = harness
    found = [line[len("recipes "):] for line in lines if line.startswith("recipes ")]
    assert found, "the harness's reports hold no recipes"
    (tmp_path / RECIPES).write_text(found[0])


def grant_calls(harness):
    """The harness's calls that took the interpreter lock from C++ (JSON lines)."""
    _, lines = harness
    calls = sorted({line[len("grants "):] for line in lines if line.startswith("grants ")})
    names = {json.loads(c)["name"] for c in calls}
    assert KNOWN_GRANTS <= names, sorted(KNOWN_GRANTS - names)
    return calls


def name_culprits(calls, tmp_path, kind=None):
    """Names a few of the functions that fail alone: each in a program of its
    own, a few at once, until three are named."""
    culprits = []
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = {pool.submit(exit_while_calling, [c], tmp_path, 1, kind): c for c in calls}
        for run in concurrent.futures.as_completed(runs):
            if run.result():
                culprits.append(f"{json.loads(runs[run])['name']}: {run.result()[0][:300]}")
            if len(culprits) >= 3:
                for other in runs:
                    other.cancel()
                break
    return culprits


EXIT_KINDS = [None, *CALLBACK_KINDS]


@pytest.fixture(scope="module")
def exits(harness, tmp_path_factory):
    """The exit programs of every kind (daemon threads, then each kind of
    callback), two kinds at once: (calls, folder, {kind: failed runs})."""
    calls = grant_calls(harness)
    tmp_path = tmp_path_factory.mktemp("exits")
    pool_recipes(harness, tmp_path)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        runs = {kind: pool.submit(exit_while_calling, calls, tmp_path, EXIT_RUNS, kind) for kind in EXIT_KINDS}
        return calls, tmp_path, {kind: run.result() for kind, run in runs.items()}


# Each such function called over and over while the program ends: by daemon
# threads, and by callbacks of each kind on the threads they run on, which go
# on for longer than the exit hook waits for them.
@pytest.mark.timeout(1800)
@pytest.mark.parametrize("kind", EXIT_KINDS, ids=["daemon threads", *CALLBACK_KINDS])
def test_program_ends_while_calls_take_the_lock(exits, kind):
    calls, tmp_path, failures = exits
    failed = failures[kind]
    if failed:
        pytest.fail(f"{len(failed)} of {EXIT_RUNS} programs ending while {kind or 'daemon threads'} called "
                    f"{len(calls)} functions failed: {failed[0]}\nalone: {name_culprits(calls, tmp_path, kind)}")


def end_program(calls, tmp_path, kind):
    """The program that ends a callback's thread at each request in turn:
    its exit status, output and error output (leak lines left out)."""
    listing = tmp_path / f"calls-{kind}"
    listing.write_text("\n".join(calls) + "\n")
    env = worker_env(str(tmp_path / f"words-{kind}"), str(tmp_path / RECIPES))
    env["LD_BIND_NOW"] = "1"
    done = subprocess.run([sys.executable, os.path.join(HERE, "hostile_worker.py"), "end", "_PyQuor", str(listing),
                           kind], capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=600)
    return done.returncode, scenarios.LEAK.sub("", done.stdout), scenarios.LEAK.sub("", done.stderr)


# Calls whose frame holds a copy of an argument made of Python memory (a
# sequence converted to an array) when their thread is ended where they take
# the lock back: the copy is left, not given back without the lock.
HELD_COPIES = [json.dumps({"name": name, "args": [holder, "scalar [1, 2]"]}) for name, holder in (
    ("CRegisterPtr_Set", "new_CRegisterPtr"), ("RegisterNode_Set", "node_as_RegisterNode"))]


@pytest.fixture(scope="module")
def endings(harness, tmp_path_factory):
    """The ending programs of every kind of callback, all at once."""
    calls = grant_calls(harness) + HELD_COPIES
    tmp_path = tmp_path_factory.mktemp("endings")
    pool_recipes(harness, tmp_path)
    with concurrent.futures.ThreadPoolExecutor(len(CALLBACK_KINDS)) as pool:
        runs = {kind: pool.submit(end_program, calls, tmp_path, kind) for kind in CALLBACK_KINDS}
        return calls, {kind: run.result() for kind, run in runs.items()}


# Every frame between a request for the lock and the start of a thread lets
# the interpreter's end of the thread pass, and what the thread held is given
# back: a callback of each kind calls each such function with its thread
# ended at each of the call's requests in turn (and once in its Python code,
# once after it returns), and the program goes on and ends as if nothing had
# happened.
@pytest.mark.timeout(900)
@pytest.mark.parametrize("kind", CALLBACK_KINDS)
def test_threads_ended_at_each_request_leave_nothing_behind(endings, kind):
    calls, outcomes = endings
    status, out, err = outcomes[kind]
    assert status == 0 and not [t for t in FATAL if t in err], f"{out[-500:]}\n{fatal_report(err)}"
    # A thread ended at a request never got the lock: as it unwinds, nothing
    # asks for it again (a destructor on the way out is refused).
    assert re.findall(r"^asked after its end: .*$", out, re.M) == []
    ended = re.search(r"^ended (\d+) of (\d+) cases of (\d+) functions", out, re.M)
    assert ended, out[-500:]
    # Each function's call takes the lock back at least once after its SDK
    # call (and the Python code once more): every one was ended somewhere.
    assert int(ended.group(1)) >= len(calls) + 1, ended.group(0)
    # No grant was left for the exit hook to wait for.
    waited = float(re.search(r"^exit hook waited ([\d.]+) s", out, re.M).group(1))
    assert waited < 1.0, out[-500:]


# Python code run inside a call, where the interpreter ends the thread once
# it finalises: each case in programs of its own, on a Python thread and in
# callbacks on SDK threads (the destructors' cases where their destructor
# runs), several programs side by side.
INSIDE_RUNS = int(os.environ.get("HOSTILE_INSIDE_RUNS", "2"))
INSIDE_PLACES = ("thread", "image", "node_sdk", "node_python")


def inside_program(where, names, k, tmp_path):
    """One program of end_in_python_code: its exit status, output and error
    output (leak lines left out); status None when it hung."""
    # The audit library cannot share a process with ThreadSanitizer's runtime
    # (no room left in the static TLS): there the program runs without it,
    # and the requests after an ending go uncounted.
    words = str(tmp_path / f"words-{where}-{k}-{len(names)}-{names[0][:12]}")
    env = worker_env(None if THREAD_SANITIZER else words)
    env["LD_BIND_NOW"] = "1"
    cmd = [sys.executable, os.path.join(HERE, "hostile_worker.py"), "inside", "_PyQuor", where, ",".join(names)]
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired as e:
        return None, scenarios.LEAK.sub("", e.stdout.decode() if e.stdout else ""), "hung"
    return done.returncode, scenarios.LEAK.sub("", done.stdout), scenarios.LEAK.sub("", done.stderr)


@pytest.fixture(scope="module")
def insides(tmp_path_factory):
    """Every program of every place, INSIDE_RUNS copies each, four at a time:
    {place: [(label, cases, status, output, error output)]}."""
    tmp_path = tmp_path_factory.mktemp("inside")
    jobs = [(where, names, k) for where in INSIDE_PLACES for names in inside_programs(where) for k in range(INSIDE_RUNS)]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda job: inside_program(*job, tmp_path), jobs))
    runs = {where: [] for where in INSIDE_PLACES}
    for (where, names, k), result in zip(jobs, results):
        label = f"program {k + 1} of " + (names[0] if len(names) == 1 else f"the {len(names)} cases run together")
        runs[where].append((label, names, *result))
    return runs


# A thread ended in Python code that a call runs (also the __del__ of a dead
# director's Python object, which the call gives back), or in a destructor of
# the module that runs Python code, unwinds to its end through the module's
# frames and the SDK's without the lock: the process goes on (no abort, no
# Python memory used without the lock, no request for the lock on the way
# out), the camera stops and starts, the registration is removed and made
# again, the objects the call used are usable and destroyable from the main
# thread, and the program ends with no grant left for the exit hook to wait
# for. Each case ends its thread with a frame of the module on its stack;
# where no converter runs Python code (__index__, __float__) the call is
# refused and nothing ends.
@APART
@pytest.mark.timeout(600)
@pytest.mark.parametrize("where", INSIDE_PLACES)
def test_threads_ended_in_python_code_inside_a_call_go_on_cleanly(insides, where):
    problems = []
    for label, names, status, out, err in insides[where]:
        if status != 0 or [t for t in FATAL if t in err]:
            problems.append(f"{label}: status {status}\n{out[-1500:]}\n{fatal_report(err)}")
            continue
        outcomes = dict(re.findall(r"^case (.+?): (.*)$", out, re.M))
        expected = {name: INSIDE_CASES[name][2] for name in names}
        if outcomes != expected:
            problems.append(f"{label}: outcomes {outcomes}, expected {expected}")
        problems += [f"{label}: {line}" for line in re.findall(r"^fault .*$", out, re.M)]
        waited = re.search(r"^exit hook waited ([\d.]+) s", out, re.M)
        if not waited or float(waited.group(1)) >= 1.0:
            problems.append(f"{label}: a grant was left for the exit hook to wait for "
                            f"({waited.group(0) if waited else out[-500:]})")
    assert problems == [], "\n".join(problems)


# A thread ended without the lock touches nothing of Python on its way out,
# the counts of the call's frame included (see PyQuor/runtime/call.cpp,
# Frame): an object the ended call still counted as used stays usable, and its
# destroy from another thread returns at once and leaves it (to the end of the
# program, the only time the interpreter ends a thread). Exactly the objects
# each case's call held when its thread ended are left so; no other.
LEFT_COUNTED = {"this after a holder": "gcstring", "this after a text": "gcstring", "result __new__": "gcstring",
                "result __setattr__": "gcstring", "image result __setattr__": "ImagePtr",
                "collected in a result": "ImagePtr"}


@APART
@pytest.mark.timeout(600)
@pytest.mark.parametrize("where", ["thread", "image"])
def test_objects_a_call_ended_in_python_code_used_are_left_as_they_were(insides, where):
    for label, names, _, out, _ in insides[where]:
        left = re.findall(r"^left counted (.*)$", out, re.M)
        expected = [f"{name}: {LEFT_COUNTED[name]}" for name in names if name in LEFT_COUNTED]
        assert left == expected, f"{label}: {left} != {expected}"


# A step of a call that needs the interpreter lock, reached by a thread other
# than the one ending the program while the interpreter finalises (a daemon
# thread held inside the SDK until then): the step is refused, and the thread
# ends where the call would take the lock back, by the module's own hand,
# having asked nothing of the interpreter since it was held (the audit
# library's count; without it, under ThreadSanitizer, the thread's end alone).
@APART
@pytest.mark.timeout(300)
@pytest.mark.parametrize("call", sorted(FINALISING_CALLS))
def test_a_step_reached_while_the_interpreter_finalises_ends_its_thread_asking_nothing(call, tmp_path):
    env = worker_env(None if THREAD_SANITIZER else str(tmp_path / "words"))
    env["LD_BIND_NOW"] = "1"
    done = subprocess.run([sys.executable, os.path.join(HERE, "hostile_worker.py"), "finalising", "_PyQuor", call],
                          capture_output=True, text=True, env=env, cwd=str(tmp_path), timeout=HANG_SECONDS)
    out, err = scenarios.LEAK.sub("", done.stdout), scenarios.LEAK.sub("", done.stderr)
    assert done.returncode == 0 and not [t for t in FATAL if t in err], f"{out[-500:]}\n{fatal_report(err)}"
    counted = [] if THREAD_SANITIZER else ["requests since held: 0", "requests after its end: 0",
                                           "ended by the module: True"]
    assert out.splitlines() == ["held", "released while the interpreter finalises: True", "thread gone: True",
                                *counted], err[-2000:]


@APART
def test_worker_reads_signatures():
    from hostile_worker import signatures
    doc = ("\nConvert(format, colorAlgorithm) -> ImagePtr\n\nParameters\n----------\nformat: enum F\n"
           "colorAlgorithm: enum C\n\nConvert(destinationImage, format)\n\nParameters\n----------\n"
           "destinationImage: Quorvane::ImagePtr\nformat: enum F\n\nIImage_Convert(self, destinationImage, format)\n\n"
           "Parameters\n----------\nself: Quorvane::IImage const *\ndestinationImage: Quorvane::ImagePtr\n"
           "format: enum F\n\nSDK text(with parentheses)\n")
    assert signatures("IImage_Convert", doc) == [
        ["Quorvane::IImage const *", "enum F", "enum C"],
        ["Quorvane::IImage const *", "Quorvane::ImagePtr", "enum F"],
    ]
    assert signatures("System_GetInstance", "System_GetInstance() -> SystemPtr") == [[]]
    assert signatures("f", None) == []


# Faults the harness found, each as the program that showed it.
SCENARIOS = {
    # A director built around an object that then dies: its methods see the
    # object gone (no call into freed memory), and disown_ keeps nothing alive.
    "director of a dead object": """
        class Plain:
            pass
        h = pq.new_DeviceEventHandler(Plain())
        gc.collect()
        for f in (pq.IDeviceEventHandler_GetDeviceEventId, pq.IDeviceEventHandler_GetDeviceEventName):
            try:
                f(h)
            except RuntimeError as e:
                print(e)
        pq.disown_DeviceEventHandler(h)
        pq.delete_DeviceEventHandler(h)
        n = pq.new_NodeCallback(Plain())
        gc.collect()
        pq.disown_NodeCallback(n)
        pq.delete_NodeCallback(n)
        # an object that takes no weak reference is held by the director
        big = pq.new_DeviceEventHandler(2**70 + 1)
        try:
            pq.IDeviceEventHandler_GetDeviceEventId(big)
        except RuntimeError as e:
            print(str(e).split(":")[0])
        pq.delete_DeviceEventHandler(big)
    """,
    # A borrowed result outlives the delete_ of the holder it came from: the
    # object goes at once, and the borrowed holders into it (and the holders
    # borrowed from those) die with it instead of reaching freed memory.
    "borrowed result after its owner's delete_": """
        s = pq.System_GetInstance()
        cam = pq.ICameraList___getitem__(pq._SWIG_SysPtr_GetCameras(s), 0)
        pq._SWIG_CamPtr_Init(cam)
        pq._SWIG_CamPtr_BeginAcquisition(cam)
        p = pq._SWIG_CamPtr_GetNextImage(cam, 5000)
        pq._SWIG_CamPtr_EndAcquisition(cam)
        img = pq._SWIG_ImgPtr___deref__(p)
        data = pq.IImage_GetChunkData(img)
        other = pq.Image_Create()
        kept = pq._SWIG_ImgPtr___deref__(other)
        pq.delete_ImagePtr(p)
        print(pq.IImage_IsInUse(kept) is False)
        for h in (img, p):
            try:
                pq.IImage_GetWidth(h)
            except (TypeError, ValueError) as e:
                print(type(e).__name__, str(e).split(",")[0])
        print(pq.IImage_GetWidth(kept))
        try:
            pq.IChunkData_GetFrameID(data)       # borrowed from the borrowed image
        except (TypeError, ValueError) as e:
            print(type(e).__name__, str(e).split(",")[0])
        pq.delete_ImagePtr(p)                    # a dead holder deletes nothing
        pq._SWIG_CamPtr_DeInit(cam)
    """,
}

EXPECTED = {
    "director of a dead object": [
        "The Python object of this director is being destroyed.",
        "The Python object of this director is being destroyed.",
        "SWIG director method error. In method 'GetDeviceEventId'",
    ],
    "borrowed result after its owner's delete_": [
        "True",
        "ValueError invalid null reference in method 'IImage_GetWidth'",
        "TypeError in method 'IImage_GetWidth'",
        "0",
        "ValueError invalid null reference in method 'IChunkData_GetFrameID'",
    ],
}


@APART
@pytest.mark.parametrize("name", sorted(SCENARIOS))
def test_found_faults(name):
    prelude = textwrap.dedent(f"""
        import ctypes, gc, os, sys
        sys.path.insert(0, {BUILD!r})
        import _PyQuor as pq
        live = ctypes.CDLL(os.path.join({BUILD!r}, "lib", "libQuorvane.so.2")).quorvane_sim_live_objects
        live.argtypes, live.restype = [ctypes.c_char_p], ctypes.c_int64
    """)
    r = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(SCENARIOS[name])], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr[-3000:]
    out = scenarios.LEAK.sub("", r.stdout).splitlines()
    assert out == EXPECTED[name]
