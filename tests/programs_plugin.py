"""The harness of programs.py as a pytest plugin: each suite's conftest calls
`programs.use_in(config)` from its pytest_configure, which registers this module.

Only pytest loads it (programs.py and the virtual desktop of desktop_support.py run without
pytest, under scripts/run). It
- adds to a failing test's report a "programs started by the test" section;
- makes the test process a child subreaper and, at the end of the run, ends whatever the tests
  left running, names the test it started in and fails the run;
- refuses every program the test process starts that is not on programs.OUTSIDE_PROGRAMS;
- gives each invocation a temporary folder that stays until the same invocation runs again."""

import ctypes
import hashlib
import os
import re
import sys
import tempfile
from pathlib import Path

import pytest

import programs


def register(config):
    module = sys.modules[__name__]
    if not config.pluginmanager.is_registered(module):
        config.pluginmanager.register(module, "morvex-programs")
    _keep_temporary_folders(config)
    _refuse_unlisted_programs()


def _keep_temporary_folders(config):
    """Gives the run a temporary folder of its own that stays until the same run comes again.

    pytest's default, /tmp/pytest-of-$USER/pytest-N, keeps only the last three runs of any
    suite: with the suites of a build running one after the other, a failing test's logs and
    screenshot were gone before anyone could look. Here each invocation (the folder it ran in
    and its arguments) has a folder of its own, /tmp/morvex-tests-$UID/<file or folder>-<hash>,
    emptied when that invocation runs again. Kept short: sockets live in it. A --basetemp given
    on the command line wins."""
    if config.option.basetemp or getattr(config, "_morvex_basetemp", None):
        return
    if hasattr(config, "_tmp_path_factory"):
        raise RuntimeError("programs.use_in must be called from a conftest's pytest_configure")
    root = Path(tempfile.gettempdir()) / ("morvex-tests-%d" % os.getuid())
    try:
        root.mkdir(mode=0o700, exist_ok=True)
    except OSError:
        return
    if root.stat().st_uid != os.getuid():
        return  # not ours: pytest's own numbered folders then
    invocation = "\0".join([str(config.invocation_params.dir)] +
                           [str(a) for a in config.invocation_params.args])
    suite = Path(str(config.args[0]) if config.args else "tests").resolve()
    name = re.sub(r"^test_", "", suite.stem if suite.is_file() else suite.name) or "tests"
    digest = hashlib.sha256(invocation.encode()).hexdigest()[:6]
    config.option.basetemp = str(root / ("%s-%s" % (name, digest)))
    config._morvex_basetemp = config.option.basetemp


_refusing = [False]


def _refuse_unlisted_programs():
    """Every program this process starts (subprocess, and so Program too) must be on the list
    that scripts/install-deps is checked against."""
    if _refusing[0]:
        return
    _refusing[0] = True

    def hook(event, args):
        if event == "subprocess.Popen":
            executable, argv = args[0], args[1]
            if executable is None:
                # A list's first word; a string (shell=True, or a program alone) its first word.
                first = argv if isinstance(argv, (str, bytes, os.PathLike)) else argv[0]
                executable = os.fsdecode(first).split()[0] if isinstance(
                    first, (str, bytes)) else first
            programs.check_listed(executable)

    sys.addaudithook(hook)


def _become_subreaper():
    PR_SET_CHILD_SUBREAPER = 36
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def pytest_configure(config):
    config._morvex_subreaper = _become_subreaper()


def pytest_runtest_setup(item):
    programs.test_begins(item.nodeid)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        try:
            text = programs.failure_report(item.nodeid)
        except Exception as e:  # the report must never hide the failure itself
            text = "(the programs' report failed: %r)" % e
        if text:
            report.sections.append(("programs started by the test", text))
    if report.when == "teardown":
        programs.test_ended(item.nodeid)


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    # After the session's fixtures (the virtual desktops) are gone.
    found = programs.end_leftovers()
    if not found:
        return
    lines = ["processes started by the tests were still running at the end (now ended):"]
    lines += ["  pid %d, started in %s: %s" % (pid, test or "no test", command)
              for pid, command, test in found]
    session.config._morvex_leftovers = "\n".join(lines)
    session.exitstatus = 1


def pytest_terminal_summary(terminalreporter, exitstatus, config):
    text = getattr(config, "_morvex_leftovers", None)
    if text:
        terminalreporter.section("left behind", sep="=", red=True)
        terminalreporter.write_line(text)
