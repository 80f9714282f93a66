"""Every hostile scenario of tests/scenarios_*.py, a few runs each in its own
process (tests/scenarios.py runs them a hundred times). The runs of one
scenario go side by side, as they do in tests/scenarios.py --jobs: each is a
few threads that mostly wait. The sanitizer build's runs inherit its
environment from the test command."""
import concurrent.futures
import os
import re

import pytest

import scenarios
from helpers import ADDRESS_SANITIZER, BUILD

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]

RUNS = int(os.environ.get("PYQUOR_SCENARIO_RUNS", "3"))
# Runs of one scenario at once: more would crowd the machine when many runs
# are asked for (the test files run side by side too).
AT_ONCE = max(1, min(RUNS, 3))
ALL = scenarios.load()


# Run side by side, the scenarios go in groups of a few (a group runs on one
# worker): each program takes seconds, and there are nearly a hundred.
GROUP = 12


@pytest.mark.timeout(600)
@pytest.mark.parametrize("key", [pytest.param(key, marks=pytest.mark.xdist_group(f"scenarios {k // GROUP}"))
                                 for k, key in enumerate(ALL)], ids=[f"{m[10:]}:{n}" for m, n in ALL])
def test_scenario_is_clean(key):
    prelude, sc = ALL[key]
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        runs = [pool.submit(scenarios.run_once, BUILD, prelude, sc) for _ in range(RUNS)]
        for run in runs:
            outcome, detail = run.result()
            assert outcome == "clean", f"{outcome}: {detail}"


# The runner is the same for either build; on the sanitizer build's
# processes gdb reads the instrumented module's symbols for minutes on a busy
# machine.
@pytest.mark.skipif(ADDRESS_SANITIZER, reason="the runner's report is tried on the normal build")
@pytest.mark.timeout(300)
def test_a_hung_programs_report_holds_the_stacks_of_every_process_it_made():
    # A program that forks a child and waits with it, both past the limit:
    # the report names each process, the program first, with its native
    # stack (the sleep each waits in; the kernel's view of it where gdb got
    # none in time), taken before the group is killed.
    sc = scenarios.Scenario("pid = os.fork()\ntime.sleep(120)\n", limit=5)
    outcome, detail = scenarios.run_once(BUILD, "", sc)
    assert outcome == "hang", detail
    processes = re.findall(r"process (\d+) \((the program|a process it made): ", detail)
    assert [role for _, role in processes] == ["the program", "a process it made"], detail
    assert len(set(pid for pid, _ in processes)) == 2, detail
    for report in re.split(r"process \d+ \(", detail)[1:]:
        assert re.search(r"#\d+ \S*(clock_nanosleep|select)|waits in \S*(nanosleep|select)", report), report
