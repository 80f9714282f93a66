"""Programs that end while SDK threads deliver events exit cleanly: every
scenario of shutdown_scenarios.py a few times (the script itself runs them a
hundred times each)."""
import pytest

import shutdown_scenarios as sc
from helpers import BUILD

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]


@pytest.mark.timeout(4 * sc.HANG_LIMIT + 120)
@pytest.mark.parametrize("name", list(sc.SCENARIOS))
def test_program_ends_cleanly_while_events_arrive(name):
    failures = [f for f in (sc.run_once(BUILD, name) for _ in range(4)) if f]
    assert not failures, failures[0]
