"""scripts/check-leftovers, the test command's last look for processes the tests left running:
quiet with status 0 when there are none, status 1 naming each one that is left. It runs in a
PID namespace of its own, so that what else runs on the machine does not count."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

TREE = Path(__file__).resolve().parents[2]


def in_own_pid_namespace(script):
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("needs root and unshare for a PID namespace of its own")
    return subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "bash", "-c", script],
                          cwd=TREE, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("left, status", [
    (False, 0),
    (True, 1),
])
def test_says_which_processes_are_left(tmp_path, left, status):
    folder = Path("/tmp") / ("morvex-tests-leftovers-%d" % os.getpid())
    folder.mkdir(exist_ok=True)
    try:
        sleeper = folder / "sleeper"
        shutil.copy("/bin/sleep", sleeper)
        start = "%s 60 & sleep 0.2; " % sleeper if left else ""
        done = in_own_pid_namespace(start + "scripts/check-leftovers")
    finally:
        shutil.rmtree(folder)
    assert done.returncode == status, done.stderr
    if left:
        assert "processes of the tests are still running" in done.stderr
        assert "%s 60" % sleeper in done.stderr
    else:
        assert done.stderr == "" and done.stdout == ""
