"""The committed data tables and the files generated from them: the table
checks pass, and every generated file that is committed (the SDK's
enumeration headers, the device descriptions) is what its generator makes
from its table today."""
import os
import subprocess
import sys

import pytest

from helpers import ROOT

pytestmark = pytest.mark.any_build


def run(*cmd):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=120, cwd=ROOT)


def test_module_tables_are_consistent():
    r = run(sys.executable, os.path.join(ROOT, "tools", "check", "check_tables.py"))
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.startswith("tables ok: 194 typed enumerations, 1986 constants, 371 type records")


def test_committed_sdk_files_are_fresh():
    r = run("bash", os.path.join(ROOT, "sdk", "tools", "check.sh"))
    assert r.returncode == 0, r.stdout + r.stderr
