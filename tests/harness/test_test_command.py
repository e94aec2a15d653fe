"""scripts/test with one stage failing: every later stage still runs, the summary names each
stage with its status, a failed one with its log and its last lines, and the status is 1.
The checkout is a copy of scripts/test with stub stage commands (scripts/*, and cmake on
PATH) that note that they ran, print a line of their own and fail when told to."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

TREE = Path(__file__).resolve().parents[2]

# Each stub notes its stage's key, prints it, and ends with 3 when $FAIL names that key.
STUB = """#!/bin/bash
key={key}
echo "$key" >>"$RECORDS"
echo "output of $key"
if [ "$key" = "${{FAIL:-}}" ]; then echo "the last words of $key"; exit 3; fi
"""

CMAKE = """#!/bin/bash
# cmake --workflow --preset NAME
key=${3:?}
echo "$key" >>"$RECORDS"
echo "output of $key"
if [ "$key" = "${FAIL:-}" ]; then echo "the last words of $key"; exit 3; fi
"""

DEBIAN_ROOT = """#!/bin/bash
# ccache RELEASE prints the release's cache folder; exec RELEASE COMMAND runs the sanitizer stage.
if [ "$1" = ccache ]; then mkdir -p "$CACHE/$2" && echo "$CACHE/$2"; exit 0; fi
key=sanitize
echo "$key" >>"$RECORDS"
echo "output of $key"
if [ "$key" = "${FAIL:-}" ]; then echo "the last words of $key"; exit 3; fi
"""

# The summary's name of each stage, by its stub's key.
STAGES = {
    "dependencies": "dependencies",
    "format": "format",
    "default": "default build and tests",
    "package": "packages",
    "bookworm": "first command on a clean Debian 12",
    "trixie": "first command on a clean Debian 13",
    "sanitize": "sanitizer build and tests",
    "tsan": "ThreadSanitizer",
    "windows": "Windows cross-build under Wine",
    "leftovers": "leftover processes",
}


@pytest.fixture
def checkout(tmp_path):
    tree = tmp_path / "checkout"
    scripts = tree / "scripts"
    scripts.mkdir(parents=True)
    shutil.copy(TREE / "scripts" / "test", scripts)
    stubs = {
        "install-deps": STUB.format(key="dependencies"),
        "check-format": STUB.format(key="format"),
        "check-leftovers": STUB.format(key="leftovers"),
        "check-first-command": STUB.format(key="$1"),
        "debian-root": DEBIAN_ROOT,
    }
    for name, text in stubs.items():
        (scripts / name).write_text(text)
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "cmake").write_text(CMAKE)
    for path in list(scripts.iterdir()) + [tools / "cmake"]:
        path.chmod(0o755)
    return tree, tools, tmp_path


def run(checkout, lanes, fail):
    tree, tools, tmp_path = checkout
    records = tmp_path / "records"
    records.write_text("")
    env = dict(
        os.environ,
        PATH=f"{tools}:{os.environ['PATH']}",
        RECORDS=str(records),
        CACHE=str(tmp_path / "ccache"),
        MORVEX_CCACHE_DIR=str(tmp_path / "ccache"),
        MORVEX_TEST_LANES=str(lanes),
        FAIL=fail,
    )
    result = subprocess.run(
        ["bash", str(tree / "scripts" / "test")],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        universal_newlines=True,
        timeout=60,
    )
    return result, records.read_text().split()


def summary_lines(stderr):
    lines = stderr.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("test: summary"))
    return [line for line in lines[start + 1 :] if line.startswith("test:   ")]


@pytest.mark.parametrize("lanes", [1, 2])
@pytest.mark.parametrize("fail", ["", "dependencies", "default", "sanitize", "trixie"])
def test_every_stage_runs_and_is_summed_up(checkout, lanes, fail):
    result, ran = run(checkout, lanes, fail)
    report = f"status {result.returncode}\nstderr:\n{result.stderr}"

    assert sorted(ran) == sorted(STAGES), report
    summary = summary_lines(result.stderr)
    assert len(summary) == len(STAGES), report
    for key, name in STAGES.items():
        line = next((line for line in summary if name in line), None)
        assert line is not None, f"{name} is not in the summary\n{report}"
        if key == fail:
            assert "FAILED" in line and "status 3" in line, report
            assert f"log: {checkout[0] / 'build-logs'}" in line, report
        else:
            assert "passed" in line and "FAILED" not in line, report
    # The stages of a lane keep their order; the leftover check comes after both lanes.
    assert ran.index("default") < ran.index("package") < ran.index("bookworm"), report
    assert ran.index("sanitize") < ran.index("tsan") < ran.index("windows"), report
    assert ran[-1] == "leftovers", report

    if fail:
        assert result.returncode == 1, report
        name = STAGES[fail]
        tail = result.stderr.split(f"test: the last lines of {name}", 1)
        assert len(tail) == 2 and f"test: | the last words of {fail}" in tail[1], report
        assert "test: some stages failed" in result.stderr, report
    else:
        assert result.returncode == 0, report
        assert "test: everything passed" in result.stderr, report
    # Each stage's own output is shown as it was written, once.
    lines = result.stderr.splitlines()
    for key in STAGES:
        assert lines.count(f"output of {key}") == 1, report
