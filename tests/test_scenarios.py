"""Every hostile scenario of tests/scenarios_*.py, a few runs each in its own
process (tests/scenarios.py runs them a hundred times). The sanitizer build's
runs inherit its environment from the test command."""
import os

import pytest

import scenarios
from helpers import BUILD

RUNS = int(os.environ.get("PYQUOR_SCENARIO_RUNS", "3"))
ALL = scenarios.load()


@pytest.mark.timeout(600)
@pytest.mark.parametrize("key", list(ALL), ids=[f"{m[10:]}:{n}" for m, n in ALL])
def test_scenario_is_clean(key):
    prelude, sc = ALL[key]
    for _ in range(RUNS):
        outcome, detail = scenarios.run_once(BUILD, prelude, sc)
        assert outcome == "clean", f"{outcome}: {detail}"
