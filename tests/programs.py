"""The programs that the Python test suites start, and what a failing test says about them.

Every program started through `Program` runs in a process group of its own, its standard
output and standard error going to files in a folder of the test's (nothing can block on a
pipe that nobody reads), and `end()` ends its whole group. `session_bus()` gives a test a
D-Bus session bus of its own and `no_session_bus()` an address where none answers: every
program a test starts is given one of the two, never what libdbus would autolaunch.

As a pytest plugin (programs_plugin.py: each suite's conftest calls `use_in(config)` from its
pytest_configure; this module itself imports nothing that only the tests have, as scripts/run
uses it through desktop_support.py on a machine without them):
- a failing test's report gets a "programs" section: for every program the test started,
  whether it still runs or how it ended, the last 80 lines of its standard error (a
  sanitizer's whole report where there is one) and a screenshot of its display taken then;
- the test process becomes a child subreaper, so that whatever its programs leave behind
  (a process that daemonised itself, a fork that never reached its exec) comes back to it
  instead of to init; at the end of the run anything still alive is ended, named with the
  test it was started in, and fails the run;
- every program the test process starts must be on OUTSIDE_PROGRAMS.

Waits go through `wait_for`, whose ceilings scale with MORVEX_TEST_SLOWNESS (the sanitizer
build runs several times slower) and which stops at once, saying why, when a program it
watches ends."""

import os
import re
import signal
import subprocess
import time
from pathlib import Path

# How many times slower than the release build the programs under test run: the ceilings of
# every wait are multiplied by it.
SLOWNESS = float(os.environ.get("MORVEX_TEST_SLOWNESS") or 1)

STDERR_TAIL = 80
# The first line of a report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer.
SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: \w+Sanitizer|: runtime error: |^SUMMARY: \w+Sanitizer")
SANITIZER_SUMMARY = re.compile(r"^SUMMARY: \w+Sanitizer")
SANITIZER_LINES = 400


def ceiling(seconds):
    """A wait's ceiling in seconds, for the build under test."""
    return seconds * SLOWNESS


def wait_for(predicate, timeout=30.0, what="condition", interval=0.05, programs=()):
    """Polls `predicate` until it returns something true, which is returned. Fails when the
    ceiling (`timeout` scaled by SLOWNESS) passes, or at once when one of `programs` ends
    before it holds."""
    deadline = time.monotonic() + ceiling(timeout)
    while True:
        value = predicate()
        if value:
            return value
        for program in programs:
            if not program.running():
                # It may have done what was waited for just before it ended.
                value = predicate()
                if value:
                    return value
                raise AssertionError("%s %s while waiting for %s"
                                     % (program.name, program.status(), what))
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %.0f s waiting for %s"
                                 % (ceiling(timeout), what))
        time.sleep(interval)


# --- the programs from outside ----------------------------------------------------------------

# Every program from outside the project that the Python suites start, and what installs it:
# "run" where scripts/run's virtual desktop needs it too (`scripts/install-deps run`), "test"
# where only the tests do (`scripts/install-deps test`). A Program, and in a pytest run any
# subprocess, that is not here is refused; tests/harness/test_dependencies.py checks each one
# against the Debian packages that scripts/install-deps installs. A program given by its path
# is the project's own or a test's, unless the path is in a system folder.
OUTSIDE_PROGRAMS = {
    # the virtual desktop
    "Xvfb": "run", "openbox": "run", "trayer": "run", "xdotool": "run", "xwininfo": "run",
    "xprop": "run", "import": "run", "convert": "run", "python3": "run",
    # the desktops, their services and buses
    "sway": "test", "swaymsg": "test", "grim": "test", "setpriv": "test", "sh": "test",
    "setsid": "test", "dbus-daemon": "test", "dbus-send": "test", "xclip": "test",
    "wmctrl": "test", "curl": "test", "ss": "test", "xrdb": "test", "weston": "test",
    "Xwayland": "test", "xhost": "test",
    # the Debian packages and the install test's namespace
    "cmake": "test", "cpack": "test", "dpkg-deb": "test", "dpkg-query": "test",
    "readelf": "test", "lintian": "test", "desktop-file-validate": "test",
    "appstreamcli": "test", "apt-get": "test", "mount": "test", "umount": "test", "ip": "test",
}
# What the suites need that another program starts for them (CTest, CPack, the session bus):
# checked against the packages the same way.
STARTED_FOR_THE_SUITES = {
    "unshare": "test", "wine": "test", "makensis": "test",
    # the Windows installer's signing, and the certificate its test signs with
    "osslsigncode": "test", "openssl": "test",
    "/usr/libexec/at-spi-bus-launcher": "test",
}
# The project's own programs, also when the install test runs them from the PATH.
OWN_PROGRAMS = {"morvex", "morvex-web", "morvex-agent"}
# The Python modules from outside the standard library that the suites import.
PYTHON_MODULES = {"pytest": "test", "dbus": "test", "gi": "test", "pyatspi": "test"}

SYSTEM_FOLDERS = {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}


def check_listed(program):
    """Refuses (AssertionError) a program from outside that OUTSIDE_PROGRAMS does not name."""
    folder, name = os.path.split(os.fsdecode(program))
    if folder and folder not in SYSTEM_FOLDERS:
        return
    # The system's interpreter by its versioned name (/usr/bin/python3.11).
    name = re.sub(r"^python3\.\d+$", "python3", name)
    if name not in OUTSIDE_PROGRAMS and name not in OWN_PROGRAMS:
        raise AssertionError(
            "%s is not on the list of the programs the tests use (OUTSIDE_PROGRAMS in "
            "tests/programs.py); add it there and its Debian package to scripts/install-deps"
            % program)


# --- the programs a run has started ---------------------------------------------------------

_started = []  # every Program of this run, in order
_test_marks = []  # (test id, boot time at its start) in order, to name a leftover's test
_seen_at_end = {}  # (pid, start time) of a process below this one -> the first test it outlived
_current_test = [None]


def _boot_seconds():
    return time.clock_gettime(time.CLOCK_BOOTTIME)


class Program:
    """A program started in a process group of its own, with standard output and standard
    error in `folder` (`name`.out and `name`.err, numbered when the name repeats). `display`
    names the X display (":N") it shows on, or `wayland` a Wayland socket path, for the
    screenshot of a failure. Other keyword arguments go to subprocess.Popen."""

    def __init__(self, argv, folder, env=None, name=None, display=None, wayland=None,
                 **popen):
        self.argv = [str(a) for a in argv]
        check_listed(self.argv[0])
        self.name = name or Path(self.argv[0]).name
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        stem = self.name
        n = 1
        while (self.folder / (stem + ".err")).exists():
            n += 1
            stem = "%s.%d" % (self.name, n)
        self.out_path = self.folder / (stem + ".out")
        self.err_path = self.folder / (stem + ".err")
        env = dict(os.environ if env is None else env)
        self.display = display or env.get("DISPLAY")
        self.wayland = wayland
        self.test = _current_test[0]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True,
                                         **popen)
        self.pid = self.proc.pid
        _started.append(self)

    def running(self):
        return self.proc.poll() is None

    def send_signal(self, sig):
        self.proc.send_signal(sig)

    def status(self):
        code = self.proc.poll()
        if code is None:
            return "is still running (pid %d)" % self.pid
        if code < 0:
            try:
                name = signal.Signals(-code).name
            except ValueError:
                name = "signal %d" % -code
            return "was ended by %s (%d)" % (name, -code)
        return "exited with status %d" % code

    def stdout(self):
        return self.out_path.read_bytes().decode("utf-8", "replace")

    def stderr(self):
        """Its standard error so far, line by line."""
        return self.err_path.read_bytes().decode("utf-8", "replace").splitlines()

    def wait(self, timeout=30.0):
        """Its exit status, once it has ended within the ceiling."""
        try:
            return self.proc.wait(ceiling(timeout))
        except subprocess.TimeoutExpired:
            raise AssertionError("%s did not end within %.0f s" % (self.name, ceiling(timeout)))

    def end(self, sig=signal.SIGKILL, grace=10.0):
        """Ends its whole process group: `sig` (after which a group still there when `grace`
        has passed is killed), and reaps it."""
        for s in (sig, signal.SIGKILL):
            # Once its leader is reaped and the group is empty, the number may be another's.
            if self.proc.poll() is not None and not _group_alive(self.pid):
                break
            try:
                os.killpg(self.pid, s)
            except (ProcessLookupError, PermissionError):
                break
            try:
                self.proc.wait(ceiling(grace) if s != signal.SIGKILL else 30)
            except subprocess.TimeoutExpired:
                continue
            if not _group_alive(self.pid):
                break
        self.proc.poll()

    def describe(self, lines=STDERR_TAIL):
        err = self.stderr()
        text = ["%s %s: %s" % (self.name, self.status(), " ".join(self.argv))]
        start = max(0, len(err) - lines)
        report = next((i for i, line in enumerate(err) if SANITIZER_REPORT.search(line)), None)
        if report is not None and report < start:
            # A sanitizer's report whole, up to its summary line, then the tail.
            end = next((i + 1 for i in range(report, min(len(err), report + SANITIZER_LINES))
                        if SANITIZER_SUMMARY.search(err[i])), report + SANITIZER_LINES)
            text.append("  its sanitizer report (standard error, lines %d to %d):"
                        % (report + 1, min(end, len(err))))
            text += ["    " + line for line in err[report:end]]
            start = max(start, end)
        if start < len(err):
            text.append("  standard error, lines %d to %d of %d (all in %s):"
                        % (start + 1, len(err), len(err), self.err_path))
            text += ["    " + line for line in err[start:]]
        elif not err:
            text.append("  standard error: empty (%s)" % self.err_path)
        # Some programs (openbox) say why they stopped on standard output.
        out = self.stdout().splitlines()
        if out:
            text.append("  standard output, its last %d of %d lines (all in %s):"
                        % (min(len(out), 20), len(out), self.out_path))
            text += ["    " + line for line in out[-20:]]
        return "\n".join(text)


def _group_alive(pgid):
    return any(_state(pid) not in (None, "Z") for pid in _group_members(pgid))


def _proc_stat(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # state, ppid, pgrp, ... starttime (field 22 of the whole line, 20th after the name)
    return fields


def _state(pid):
    fields = _proc_stat(pid)
    return fields[0] if fields else None


def process_alive(pid):
    """Whether `pid` runs: neither gone nor a zombie. A process that ends while its stat is
    read counts as gone."""
    return _state(pid) not in (None, "Z", "X")


def _all_pids():
    return [int(e) for e in os.listdir("/proc") if e.isdigit()]


def processes_running(matches):
    """pids of the running processes whose command line (its words, as bytes) `matches`."""
    pids = []
    for pid in _all_pids():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if matches(words):
            pids.append(pid)
    return pids


def _group_members(pgid):
    return [pid for pid in _all_pids() if (_proc_stat(pid) or [None, None, None])[2] == str(pgid)]


def _descendants(root):
    children = {}
    for pid in _all_pids():
        fields = _proc_stat(pid)
        if fields:
            children.setdefault(int(fields[1]), []).append(pid)
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _command(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            words = [w.decode("utf-8", "replace") for w in f.read().split(b"\0") if w]
    except OSError:
        return "?"
    return " ".join(words)[:300] or "?"


def _started_in(pid):
    """The test during which process `pid` started: the first whose end found it running,
    else the last to begin before its start time (which the kernel keeps in clock ticks, too
    coarse to tell two quick tests apart)."""
    fields = _proc_stat(pid)
    if not fields:
        return None
    if (pid, fields[19]) in _seen_at_end:
        return _seen_at_end[(pid, fields[19])]
    started = int(fields[19]) / os.sysconf("SC_CLK_TCK")
    test = None
    for name, at in _test_marks:
        if at <= started + 0.01:
            test = name
    return test


# --- sessions buses ---------------------------------------------------------------------------

def no_session_bus(folder):
    """A session bus address where nothing answers: a program given it has no session bus and
    starts none."""
    return "unix:path=%s" % (Path(folder) / "no-session-bus")


class SessionBus:
    """A private D-Bus session bus (dbus-daemon --session) with its socket in `folder`;
    `address` is what DBUS_SESSION_BUS_ADDRESS takes."""

    def __init__(self, folder, env=None):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        socket_path = folder / "session-bus"
        self.address = "unix:path=%s" % socket_path
        self.program = Program(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=" + self.address, "--print-address=1"],
                               folder, env=env, name="dbus-daemon")
        wait_for(lambda: self.address in self.program.stdout(), 30,
                 what="the private session bus", programs=[self.program])

    def close(self):
        self.program.end(signal.SIGTERM)


# --- failure reports ----------------------------------------------------------------------------

def screenshot(program, folder, label):
    """A picture of the display `program` shows on, saved in `folder`: its path, or why
    there is none."""
    path = Path(folder) / ("failure-%s.png" % label)
    if program.wayland:
        argv, env = ["grim", str(path)], dict(os.environ, WAYLAND_DISPLAY=program.wayland)
    elif program.display:
        argv, env = ["import", "-window", "root", str(path)], dict(os.environ,
                                                                 DISPLAY=program.display)
    else:
        return None
    try:
        done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "no screenshot of %s: %s" % (program.display or program.wayland, e)
    if done.returncode != 0 or not path.exists():
        return "no screenshot of %s: %s" % (program.display or program.wayland,
                                            done.stderr.decode("utf-8", "replace").strip())
    return "screenshot of %s taken at the failure: %s" % (program.display or program.wayland,
                                                          path)


# Screenshots taken when a desktop went away because of a failure: {display: text}.
_last_pictures = {}


def picture_before_teardown(program, folder):
    """For a desktop that a failing test is taking down: a screenshot of it, taken now, for
    the failure report."""
    where = program.display or program.wayland
    if where:
        _last_pictures[where] = screenshot(program, folder, re.sub(r"[^\w.-]", "_",
                                                                   where.strip(":/")) + "-at-failure")


def failure_report(test):
    """What the programs that `test` started say at its failure."""
    mine = [p for p in _started if p.test == test]
    # A program of the run's own desktop (a session fixture's) that has ended is news too.
    ended_earlier = [p for p in _started if p.test != test and not p.running()
                     and p.proc.returncode not in (0, -signal.SIGTERM, -signal.SIGKILL)
                     and not getattr(p, "reported", False)]
    sections = []
    shots = {}
    for program in mine + ended_earlier:
        if program in ended_earlier:
            program.reported = True
        sections.append(program.describe())
        where = program.display or program.wayland
        if where and where not in shots and where not in _last_pictures and (
                program.running() or program in mine):
            shots[where] = screenshot(program, program.folder,
                                      re.sub(r"[^\w.-]", "_", where.strip(":/")) + "-" +
                                      re.sub(r"[^\w.-]", "_", test.rsplit("::", 1)[-1])[:80])
        elif where and where not in shots and where in _last_pictures:
            shots[where] = _last_pictures.pop(where)
    sections += [s for s in shots.values() if s]
    return "\n\n".join(sections)


# --- the tests of a run ------------------------------------------------------------------------

def use_in(config):
    """Makes the harness a plugin of the pytest run of `config` (programs_plugin.py, which
    only a pytest run loads: scripts/run's virtual desktop uses this module without pytest)."""
    import programs_plugin
    programs_plugin.register(config)


def test_begins(test):
    """From here on, the programs started belong to `test` (a pytest node id)."""
    _current_test[0] = test
    _test_marks.append((test, _boot_seconds()))


def test_ended(test):
    """Reaps what came back to this process, and notes the processes that outlived `test`."""
    _reap_orphans()
    for pid in _descendants(os.getpid()):
        fields = _proc_stat(pid)
        if fields and fields[0] != "Z":
            _seen_at_end.setdefault((pid, fields[19]), test)


def _reap_orphans():
    """Reaps the zombies handed to this process that no Popen of ours waits for."""
    ours = {p.pid for p in _started}
    for pid in _descendants(os.getpid()):
        fields = _proc_stat(pid)
        if fields and fields[0] == "Z" and int(fields[1]) == os.getpid() and pid not in ours:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def leftovers():
    """The processes below this one that still run: (pid, command, test)."""
    _reap_orphans()
    found = []
    for pid in _descendants(os.getpid()):
        if _state(pid) in (None, "Z"):
            continue
        found.append((pid, _command(pid), _started_in(pid)))
    return found


def end_leftovers():
    """Ends every process still running below this one; returns what was found."""
    found = leftovers()
    for pid, _, _ in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(_state(pid) not in (None, "Z")
                                              for pid, _, _ in found):
        time.sleep(0.05)
    _reap_orphans()
    for program in _started:
        program.proc.poll()
    return found
