"""The example workflow (examples/workflow.py) run as a user runs it: Debian's
/usr/bin/python3 in a folder of its own, no PYTHONPATH or LD_LIBRARY_PATH,
against the installed module (tools/install.sh, which tools/test.sh runs
first) and against the build tree. The installed module must be this
checkout's normal build, with the SDK libraries installed beside it (on a
machine that several checkouts share, this one's build is installed again when
another's went in since); and the example must fail, naming the check, when a
result it checks is wrong."""
import contextlib
import fcntl
import glob
import os
import re
import subprocess

import pytest

from helpers import BUILD as _BUILD, ROOT
from scenarios import LEAK

pytestmark = [pytest.mark.runs_long, pytest.mark.own_processes]

BUILD = os.path.abspath(_BUILD)           # the runs start in other folders

WORKFLOW = os.path.join(ROOT, "examples", "workflow.py")
PREFIX = "/usr/local"                     # tools/install.sh's default prefix
NORMAL_BUILD = os.path.join(ROOT, "build")  # what tools/install.sh installs
FRAMES = 12


SANITIZER = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")


def user_env(build_tree=False, **extra):
    """The environment of a user's shell: none of the variables that would
    point Python or the dynamic loader at the build tree. A run on the build
    tree keeps a sanitizer build's runtime first, as the tests have it."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONHOME", "LD_LIBRARY_PATH", "PYQUOR_BUILD") + SANITIZER}
    if build_tree:
        env.update({k: os.environ[k] for k in SANITIZER if k in os.environ})
    env.update(extra)
    return env


def run(args, cwd, env, timeout=240):
    out = subprocess.run(["/usr/bin/python3"] + args, cwd=cwd, env=env, capture_output=True, text=True,
                         timeout=timeout)
    lines = LEAK.sub("", out.stdout).splitlines()
    return out.returncode, lines, out.stderr


def field(lines, name):
    found = [line.split(": ", 1)[1] for line in lines if line.startswith(name + ": ")]
    assert len(found) == 1, (name, lines)
    return found[0]


def build_id(path):
    out = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, timeout=60, check=True)
    ids = re.findall(r"Build ID: ([0-9a-f]+)", out.stdout)
    assert len(ids) == 1, out.stdout
    return ids[0]


def built_module(build):
    found = glob.glob(os.path.join(build, "_PyQuor.*.so"))
    assert len(found) == 1, f"no module built in {build}"
    return found[0]


@contextlib.contextmanager
def installed_files_kept():
    """Holds off installs into the prefix (tools/install.sh takes the same
    lock) while the installed module is checked and run."""
    fd = os.open(PREFIX, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_SH)
        yield
    finally:
        os.close(fd)


def check_run(code, lines, err):
    assert code == 0, "\n".join(lines) + "\n" + err
    assert field(lines, "cameras") == "2"
    assert f"acquired {FRAMES} frames from each camera; image events: {FRAMES}, {FRAMES}" in lines
    assert "firmware of QV-1300M #21000001 updated to 9.8.7" in lines
    assert re.fullmatch(r"all \d+ checks passed", lines[-1]), lines[-1]
    assert int(lines[-1].split()[1]) > 300


def installed_module():
    """The installed module as a user's interpreter finds it from any folder,
    and whether it and the SDK library beside it are this checkout's build."""
    code, lines, err = run(["-c", "import _PyQuor; print(_PyQuor.__file__)"], "/", user_env())
    assert code == 0, f"the installed module cannot be imported (tools/test.sh installs it first):\n{err}"
    installed = lines[-1]
    assert installed.startswith(PREFIX + "/lib/") and not installed.startswith(ROOT), installed
    ours = (build_id(installed) == build_id(built_module(NORMAL_BUILD)) and
            build_id(os.path.join(PREFIX, "lib", "libQuorvane.so.2")) == build_id(
                os.path.join(NORMAL_BUILD, "lib", "libQuorvane.so.2")))
    return installed, ours


@pytest.mark.any_build
def test_the_workflow_on_the_installed_module(tmp_path):
    for _ in range(3):
        with installed_files_kept():
            installed, ours = installed_module()
            if ours:
                code, lines, err = run([WORKFLOW, "--out", str(tmp_path), "--frames", str(FRAMES)], "/", user_env())
                break
        # Another checkout's build was installed since this one was (a machine
        # that several checkouts share): this one goes in again.
        subprocess.run(["bash", os.path.join(ROOT, "tools", "install.sh")], check=True, timeout=600)
    else:
        pytest.fail("the installed module stays another build's")
    check_run(code, lines, err)
    assert field(lines, "module") == installed
    # The module found the installed SDK, not the build tree's.
    assert os.path.realpath(field(lines, "SDK library")) == os.path.realpath(
        os.path.join(PREFIX, "lib", "libQuorvane.so.2"))


def test_the_workflow_on_the_build_tree(tmp_path):
    code, lines, err = run([WORKFLOW, "--build", BUILD, "--out", str(tmp_path / "files"), "--frames", str(FRAMES)],
                           str(tmp_path), user_env(build_tree=True))
    check_run(code, lines, err)
    assert field(lines, "module") == built_module(BUILD)
    assert os.path.realpath(field(lines, "SDK library")) == os.path.realpath(
        os.path.join(BUILD, "lib", "libQuorvane.so.2"))


# A result made wrong on purpose: the example names the failed check and exits 1.
SABOTAGE = """
import runpy, sys
sys.path.insert(0, {examples!r})
import filecheck, zlib
{patch}
sys.argv = [{workflow!r}] + sys.argv[1:]
runpy.run_path({workflow!r}, run_name="__main__")
"""


@pytest.mark.parametrize("patch, env, failure", [
    ("zlib.crc32 = (lambda crc32: lambda data, *a: crc32(data, *a) ^ 1)(zlib.crc32)", {},
     "QV-500C #21000002 frame 0 chunk CRC: got "),
    ("filecheck.read_pgm = (lambda read: lambda path: read(path) ^ 1)(filecheck.read_pgm)", {},
     "QV-1300M #21000001 PGM read back: got False, expected True"),
    ("filecheck.probe = (lambda probe: lambda path: dict(probe(path), nb_read_frames=1))(filecheck.probe)", {},
     "QV-1300M #21000001 video: got ('mjpeg', 320, 240, '15/1', 1), expected ('mjpeg', 320, 240, '15/1', 2)"),
    ("", {"QUORVANE_SIM_CAMERAS": "1"}, "two cameras are needed"),
], ids=["chunk-crc", "pgm-pixels", "video-frames", "one-camera"])
def test_the_workflow_fails_on_a_mismatch(tmp_path, patch, env, failure):
    script = SABOTAGE.format(examples=os.path.dirname(WORKFLOW), workflow=WORKFLOW, patch=patch)
    code, lines, err = run(["-c", script, "--build", BUILD, "--out", str(tmp_path), "--frames", "2"],
                           str(tmp_path), user_env(build_tree=True, **env))
    assert code == 1, "\n".join(lines) + err
    assert any(line.strip().startswith(failure) for line in err.splitlines()), err
    assert "Traceback" not in err
