"""No input from Python may kill the interpreter: every function of the
module's method table is called with hostile arguments in a subprocess; a call
that kills or hangs the process is reported by name."""
import os
import subprocess
import sys
import time

from conftest import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))


def run_all(module, tmp_path, hang_seconds=60):
    progress = str(tmp_path / "progress")
    failures = []
    start = 0
    env = dict(os.environ, PYQUOR_BUILD=BUILD)
    while True:
        if os.path.exists(progress):
            os.remove(progress)
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "hostile_worker.py"), module, str(start), progress],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        last, last_change = None, time.monotonic()
        while proc.poll() is None:
            time.sleep(0.05)
            text = open(progress).read() if os.path.exists(progress) else None
            if text != last:
                last, last_change = text, time.monotonic()
            elif time.monotonic() - last_change > hang_seconds:
                proc.kill()
                proc.wait()
                break
        text = open(progress).read().strip() if os.path.exists(progress) else ""
        if text == "done" and proc.returncode == 0:
            return failures
        if not text or text == "done":
            raise AssertionError(f"worker failed before calling anything: {proc.stderr.read().decode()[-2000:]}")
        index, name = text.split(None, 1)
        how = "hung" if proc.returncode in (None, -9) else f"died with status {proc.returncode}"
        failures.append(f"{name}: {how}")
        start = int(index) + 1


def test_no_function_kills_the_interpreter(pq, tmp_path):
    failures = run_all("_PyQuor", tmp_path)
    assert failures == []
