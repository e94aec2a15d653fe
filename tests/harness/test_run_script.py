"""scripts/run says which step failed and shows that step's own output, and keeps a build that
succeeds quiet. A cmake of the test's own stands first on the PATH: it succeeds or fails at the
configuration or the build, printing what CMake and ninja print."""

import os
import subprocess
from pathlib import Path

import pytest

TREE = Path(__file__).resolve().parents[2]

FAKE_CMAKE = """#!/bin/sh
case " $* " in
  *" --build "*) step=build ;;
  *) step=configuration ;;
esac
echo "-- the $step of $*"
echo "[1/3] Building CXX object standins/web/http_util.cpp.o"
if [ "$step" = "$FAIL" ]; then
  echo "FAILED: standins/web/http_util.cpp.o"
  echo "http_util.cpp:17:52: error: invalid conversion from 'size_t' to 'const char*'" >&2
  exit 1
fi
echo "[3/3] Linking CXX executable bin/morvex"
"""


@pytest.mark.parametrize("fail, says", [
    ("configuration", "run: the configuration failed (status 1): cmake -S . -B "),
    ("build", "run: the build failed (status 1): cmake --build "),
    # The build passes; the next step (the built programs' folder, missing here) fails.
    ("none", "run: failed: bin=$(cd \"$build/bin\" && pwd -P)"),
])
def test_a_failing_step_is_named_with_its_own_output(tmp_path, fail, says):
    if subprocess.run([str(TREE / "scripts" / "install-deps"), "--list", "run"],
                      stdout=subprocess.DEVNULL).returncode != 0:
        pytest.fail("scripts/install-deps --list failed")
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "cmake").write_text(FAKE_CMAKE)
    (fake / "cmake").chmod(0o755)
    env = dict(os.environ, PATH="%s:%s" % (fake, os.environ["PATH"]), FAIL=fail,
               MORVEX_BUILD_DIR=str(tmp_path / "build"), DISPLAY=":none")
    run = subprocess.run([str(TREE / "scripts" / "run")], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120)
    assert run.returncode != 0, "scripts/run passed with a failing %s" % fail
    if fail == "none":
        assert "error:" not in run.stderr and "-- the build" not in run.stdout + run.stderr, (
            "the output of a build that passed was shown:\n" + run.stderr)
    else:
        # The compiler's message, the step's other lines, not ninja's progress lines.
        assert "error: invalid conversion" in run.stderr, run.stderr
        assert "-- the %s of" % fail in run.stderr, run.stderr
        assert "FAILED: " in run.stderr or fail == "configuration", run.stderr
        assert "[1/3] " not in run.stderr, "ninja's progress shown:\n" + run.stderr
    assert says in run.stderr, "no line naming the step:\n" + run.stderr
