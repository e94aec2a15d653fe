"""The test suites' own harness (programs.py): what a failing test reports about the programs
it started, and that nothing it started outlives it. Real processes; an inner pytest run where
the plugin itself is under test."""

import re
import signal
import textwrap
import time
from pathlib import Path

import pytest

import programs
from programs import Program, wait_for

TESTS = Path(__file__).resolve().parents[1]

# A sanitizer report amid a long standard error: 5 lines before it, 250 after it.
NOISY_STDERR = textwrap.dedent("""\
    for i in 1 2 3 4 5; do echo "starting $i" >&2; done
    echo "==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011" >&2
    for i in $(seq 1 30); do echo "    #$i 0x55 in frame_$i shell/qt/window.cpp:$i" >&2; done
    echo "SUMMARY: AddressSanitizer: heap-buffer-overflow shell/qt/window.cpp:1 in frame_1" >&2
    for i in $(seq 1 250); do echo "later line $i" >&2; done
    """)


def started(tmp_path, script, **kwargs):
    return Program(["sh", "-c", script], tmp_path, name="prog", **kwargs)


@pytest.mark.parametrize("ending, expected", [
    ("exit 3", "prog exited with status 3"),
    ("kill -ABRT $$", "prog was ended by SIGABRT (6)"),
    ("kill -SEGV $$", "prog was ended by SIGSEGV (11)"),
])
def test_a_finished_program_says_how_it_ended_with_its_sanitizer_report_whole(
        tmp_path, ending, expected):
    program = started(tmp_path, NOISY_STDERR + ending)
    program.wait()
    text = program.describe()
    assert text.splitlines()[0].startswith(expected), text
    # The whole report, although it lies far before the last 80 lines.
    # (The script itself is in the first line: the report's lines are the indented ones.)
    assert "\n    ==4242==ERROR: AddressSanitizer: heap-buffer-overflow" in text
    assert all("\n        #%d 0x55 in frame_%d shell/qt/window.cpp:%d\n" % (i, i, i) in text
               for i in range(1, 31)), text
    assert "\n    SUMMARY: AddressSanitizer" in text
    # The last 80 lines of standard error, and not the lines between.
    assert "later line 250" in text and "later line 171" in text
    assert "later line 170" not in text and "starting 1" not in text


def test_a_running_program_and_a_plain_tail(tmp_path):
    program = started(tmp_path, "for i in $(seq 1 100); do echo \"line $i\" >&2; done; "
                                "echo ready; exec sleep 600")
    wait_for(lambda: "ready" in program.stdout(), 10, what="ready", programs=[program])
    text = program.describe()
    assert text.startswith("prog is still running (pid %d)" % program.pid), text
    assert "standard error, lines 21 to 100 of 100" in text, text
    assert "line 21" in text and "line 20" not in text
    assert "standard output, its last 1 of 1 lines" in text and "    ready" in text
    program.end()
    assert not program.running()


def test_ending_a_program_ends_its_whole_group(tmp_path):
    # A child in the background that ignores the polite signal, and the program itself.
    child_file = tmp_path / "child"
    program = started(tmp_path, "sh -c 'trap \"\" TERM; echo $$ > %s; exec sleep 600' & "
                                "exec sleep 600" % child_file)
    wait_for(lambda: child_file.exists() and child_file.read_text().strip(), 10,
             what="the child")
    child = int(child_file.read_text())
    program.end(signal.SIGTERM, grace=0.5)
    assert not program.running()
    wait_for(lambda: programs._state(child) in (None, "Z"), 10, what="the child to be gone")


def test_a_wait_stops_when_a_watched_program_ends_and_says_how(tmp_path):
    program = started(tmp_path, "echo 'cannot open display' >&2; exit 1")
    begun = time.monotonic()
    with pytest.raises(AssertionError) as failure:
        wait_for(lambda: False, 60, what="the main window", programs=[program])
    assert time.monotonic() - begun < 30
    assert str(failure.value) == "prog exited with status 1 while waiting for the main window"


def test_a_wait_that_times_out_says_what_it_waited_for():
    with pytest.raises(AssertionError) as failure:
        wait_for(lambda: False, 0.2 / programs.SLOWNESS, what="the tray")
    assert str(failure.value).startswith("timed out after ") and "waiting for the tray" in str(
        failure.value)


@pytest.fixture
def inner(pytester):
    """An inner pytest run of a suite that uses the plugin as the suites do."""
    pytester.makeconftest(textwrap.dedent("""\
        import sys
        sys.path.insert(0, %r)
        import programs

        def pytest_configure(config):
            programs.use_in(config)
        """ % str(TESTS)))
    return pytester


def test_a_failing_test_reports_its_programs(inner):
    inner.makepyfile(test_inner=textwrap.dedent("""\
        from programs import Program, wait_for

        def test_fails(tmp_path):
            p = Program(["sh", "-c", "echo 'qt.qpa.xcb: could not connect' >&2; exit 7"],
                        tmp_path, name="host")
            wait_for(lambda: False, 60, what="the main window", programs=[p])

        def test_passes(tmp_path):
            p = Program(["sh", "-c", "echo quiet >&2"], tmp_path, name="other")
            p.wait()
        """))
    result = inner.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=1, failed=1)
    out = result.stdout.str()
    assert "programs started by the test" in out
    assert "host exited with status 7" in out and "qt.qpa.xcb: could not connect" in out
    # Only the failing test's programs.
    assert "other" not in out.replace("test_passes", "")


def test_a_process_left_running_fails_the_run_and_names_its_test(inner):
    inner.makepyfile(test_inner=textwrap.dedent("""\
        import subprocess

        def test_leaves_one(tmp_path):
            # Leaves its own session, as a daemon does: ending the program would not reach it.
            subprocess.Popen(["setsid", "sleep", "613.5"])

        def test_after(tmp_path):
            pass
        """))
    result = inner.runpytest_subprocess("-p", "no:cacheprovider")
    out = result.stdout.str() + result.stderr.str()
    assert result.ret != 0, out
    found = re.search(r"pid (\d+), started in test_inner.py::test_leaves_one: sleep 613.5", out)
    assert found, out
    # And it was ended.
    assert programs._state(int(found.group(1))) in (None, "Z")
