"""End-to-end harness: the real host program under Xvfb with a window manager (openbox) and
an XEmbed system tray (trayer), driven from outside with xdotool. Every program runs through
tests/programs.py: a failing test reports each one's standard error, status and a screenshot,
and nothing a test starts outlives it."""

import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import programs  # noqa: E402
from programs import process_alive  # noqa: E402,F401 (the suites import it from here)
from desktop_support import (Program, SessionBus, build_folder, engine_env,  # noqa: E402
                             missing_tools, virtual_desktop, wait_for)


def pytest_configure(config):
    programs.use_in(config)

AGENT_PORT = 17891
TITLE = "墨芮帮办"


@pytest.fixture(scope="session")
def build_dir():
    path = build_folder()
    if not (path / "bin" / "morvex").exists():
        pytest.fail("no host program in %s/bin: build first" % path)
    return path


@pytest.fixture(scope="session")
def artefacts(build_dir):
    path = build_dir / "e2e-artefacts"
    path.mkdir(exist_ok=True)
    return path


def run(*args, env=None, check=True):
    return subprocess.run(args, env=env, check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="session")
def display(tmp_path_factory):
    """A virtual display with openbox and trayer; skips when they cannot start."""
    missing = missing_tools(tray=True)
    if missing:
        pytest.skip("end-to-end tests need %s (scripts/install-deps installs them)"
                    % ", ".join(missing))
    with virtual_desktop(tmp_path_factory.mktemp("wm-home"), tray=True) as env:
        if env is None:
            pytest.skip("Xvfb could not start")
        yield env["DISPLAY"]


def port_free(port):
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def port_holders(port):
    """Who listens on `port` of loopback, as `ss` tells it."""
    return subprocess.run(["ss", "-Hltnp", "sport = :%d" % port], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout.strip()


@pytest.fixture
def agent_port_free():
    """The local agent's fixed port, free: the host's probe must find nothing there. Another
    program of the machine may be letting it go; it is waited for."""
    try:
        wait_for(lambda: port_free(AGENT_PORT), 60, what="port %d to be free" % AGENT_PORT,
                 interval=0.2)
    except AssertionError as e:
        pytest.fail("%s; the host's agent probe needs it free. It is held by: %s"
                    % (e, port_holders(AGENT_PORT) or "(ss names nobody)"))


class Site:
    """A web service stand-in on an ephemeral port: a page that sets a cookie, or the script
    given for the start page; the first load can be held back to watch the window stay
    unmapped."""

    def __init__(self, delay=0.0, script=""):
        self.delay = delay
        self.requests = []
        self.release = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                if site.delay:
                    site.release.wait(site.delay)
                body = ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title>"
                        "</head><body style='background:#fff'><h1>web service</h1>"
                        "<p id='path'>%s</p><script>%s</script></body></html>"
                        % (TITLE, self.path, script)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Set-Cookie", "morvex_login=kept; Max-Age=86400; Path=/")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def site():
    s = Site()
    yield s
    s.close()


FAKE_AGENT = """#!%s
import os, sys, time
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "agent-record.txt"), "a") as f:
    f.write("%%d %%r\\n" %% (os.getpid(), sys.argv[1:]))
time.sleep(300)
""" % sys.executable


# The shell writes each menu it opens, entries with their screen rectangles, in this logging
# category; the tests find the tray menu's rows from it.
MENU_TRACE = "morvex.shell.menus.debug=true"


class Host:
    """The host program copied into a folder of its own, with a fake agent beside it that
    records its arguments (or, with `with_agent` a text, that program; a path, a copy of that
    program; false, none); its own HOME, XDG_CONFIG_HOME, runtime folder, display and session
    bus (`bus`, by default none). `env` adds to the environment (None removes a variable); by
    default the host traces its menus. Its output is in tmp_path/logs."""

    def __init__(self, build_dir, tmp_path, display, server_url, with_agent=True, env=None,
                 bus=None, wayland=None, pass_fds=()):
        self.folder = tmp_path / "install"
        self.folder.mkdir()
        shutil.copy2(build_dir / "bin" / "morvex", self.folder / "morvex")
        if with_agent:
            agent = self.folder / "morvex-agent"
            if isinstance(with_agent, Path):
                shutil.copy2(with_agent, agent)
            else:
                agent.write_text(with_agent if isinstance(with_agent, str) else FAKE_AGENT)
                agent.chmod(0o755)
        self.home = tmp_path / "home"
        self.home.mkdir()
        # A desktop session has a private runtime folder; without one Qt warns at every start.
        runtime = tmp_path / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = engine_env(dict(os.environ, DISPLAY=display, MORVEX_SERVER_URL=server_url,
                                   XDG_RUNTIME_DIR=str(runtime), QT_LOGGING_RULES=MENU_TRACE),
                              self.home, bus=bus)
        for name, value in (env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.started_at = time.monotonic()
        if wayland:
            # A Wayland session: the socket's path, and no X display unless `env` names one
            # (the session's XWayland).
            self.env.update(WAYLAND_DISPLAY=wayland, XDG_SESSION_TYPE="wayland")
            if not (env or {}).get("DISPLAY"):
                self.env.pop("DISPLAY", None)
        self.program = Program([self.folder / "morvex"], tmp_path / "logs", env=self.env,
                               name="morvex", display=None if wayland else display,
                               wayland=wayland, pass_fds=pass_fds)
        self.proc = self.program.proc

    def stderr(self):
        """The lines written to standard error so far (all of them once the host has ended)."""
        return self.program.stderr()

    def menu_traces(self):
        """Every menu the host has opened, in order: a list of (text, (x, y, width, height))
        per entry, a separator's text being "-"."""
        menus = []
        prefix = "morvex.shell.menus: "
        for line in self.stderr():
            if not line.startswith(prefix):
                continue
            entries = []
            for entry in line[len(prefix):].split(" | "):
                text, _, rect = entry.rpartition(" @")
                entries.append((text, tuple(int(v) for v in rect.split(","))))
            menus.append(entries)
        return menus

    @property
    def record(self):
        return self.folder / "agent-record.txt"

    def agent_records(self):
        if not self.record.exists():
            return []
        lines = self.record.read_text().splitlines()
        return [(int(l.split(" ", 1)[0]), eval(l.split(" ", 1)[1])) for l in lines]

    def x(self, *args, check=True):
        return run(*args, env=self.env, check=check)

    def main_window(self, visible_only=False):
        """The main window: the host's window with the title, larger than the tray icon (which
        carries the application's name too)."""
        args = ["xdotool", "search"]
        if visible_only:
            args.append("--onlyvisible")
        args += ["--pid", str(self.proc.pid), "--name", "^%s$" % TITLE]
        for w in self.x(*args, check=False).stdout.split():
            info = self.x("xwininfo", "-id", w, check=False).stdout
            m = re.search(r"Width:\s+(\d+)", info)
            if m and int(m.group(1)) >= 200:
                return w
        return None

    def wait_visible(self, timeout=30):
        return wait_for(lambda: self.main_window(visible_only=True), timeout,
                        what="the main window to be visible", programs=[self.program])

    def wait_exit(self, timeout=30):
        return self.program.wait(timeout)

    def stop(self):
        self.program.end()
        for pid, _ in self.agent_records():
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass


@pytest.fixture
def start_host(build_dir, tmp_path, display, agent_port_free):
    hosts = []

    def start(server_url, with_agent=True, env=None, bus=None):
        h = Host(build_dir, tmp_path, display, server_url, with_agent, env, bus)
        hosts.append(h)
        return h

    yield start
    for h in hosts:
        h.stop()


def outer_geometry(host, window):
    """The window's outer rectangle, frame included: its inner geometry plus the frame
    extents that the window manager publishes."""
    info = host.x("xwininfo", "-id", window).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    extents = host.x("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
    left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
    return x - left, y - top, w + left + right, h + top + bottom


def window_origin(host, window):
    info = host.x("xwininfo", "-id", window).stdout
    return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
            int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))


def click_in_window(host, window, dx, dy):
    """A person's click at (dx, dy) inside the window, once the window manager has placed it
    (it stays put)."""
    places = []

    def settled():
        places.append(window_origin(host, window))
        return len(places) >= 4 and len(set(places[-4:])) == 1
    wait_for(settled, 10, what="the window to stay put", interval=0.2)
    x, y = places[-1]
    # No --sync: xdotool then waits some 15 s when the pointer is already there (the last
    # test's click). The server takes the move before the click anyway.
    host.x("xdotool", "mousemove", str(x + dx), str(y + dy), "click", "1")


def renderers(host):
    """The host's page processes: the children of its engine's zygote (which keep the zygote's
    command line)."""
    parents, commands = {}, {}
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                commands[int(entry)] = f.read()
        except (ValueError, OSError, IndexError):
            continue
    zygotes = {pid for pid, ppid in parents.items()
               if ppid == host.proc.pid and b"--type=zygote" in commands.get(pid, b"")}
    return sorted(pid for pid, ppid in parents.items()
                  if ppid in zygotes and process_alive(pid))


def work_area(host):
    out = host.x("xprop", "-root", "_NET_WORKAREA").stdout
    x, y, w, h = (int(v) for v in re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out).groups())
    return x, y, w, h
