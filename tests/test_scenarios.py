"""Every hostile scenario of tests/scenarios_*.py, a few runs each in its own
process (tests/scenarios.py runs them a hundred times). The runs of one
scenario go side by side, as they do in tests/scenarios.py --jobs: each is a
few threads that mostly wait. The sanitizer build's runs inherit its
environment from the test command."""
import concurrent.futures
import os

import pytest

import scenarios
from helpers import BUILD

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
