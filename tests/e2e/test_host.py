"""The host program end to end: skill files, agent start, window, tray menu, the ways it ends."""

import http.server
import os
import re
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import shutil
from pathlib import Path

import pytest

from conftest import (AGENT_PORT, TITLE, Host, Program, Site, engine_env, outer_geometry,
                      process_alive, renderers, virtual_desktop, wait_for, window_origin,
                      work_area)

REPO = Path(__file__).resolve().parents[2]

# The tray menu, top to bottom; "-" is the separator.
TRAY_MENU = ["打开墨芮帮办", "隐藏窗口", "-", "退出"]
DATED = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S")


def tray_icon(host):
    """The host's icon in trayer: a small window of the host's class (the main window has the
    class too, so pick by size)."""
    def find():
        for w in host.x("xdotool", "search", "--class", "morvex", check=False).stdout.split():
            info = host.x("xwininfo", "-id", w, check=False).stdout
            m = re.search(r"Width:\s+(\d+).*?Height:\s+(\d+)", info, re.S)
            if m and int(m.group(1)) <= 48 and int(m.group(2)) <= 48 and "IsViewable" in info:
                x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
                y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
                return x + int(m.group(1)) // 2, y + int(m.group(2)) // 2
        return None
    return wait_for(find, 20, what="the tray icon")


def visible_windows(host):
    out = host.x("xdotool", "search", "--onlyvisible", "--pid", str(host.proc.pid), "--name", "",
                 check=False).stdout
    return set(out.split())


def window_rect(host, window):
    info = host.x("xwininfo", "-id", window, check=False).stdout
    found = [re.search(pattern + r":\s+(-?\d+)", info) for pattern in
             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(m.group(1)) for m in found) if all(found) else None


# What Qt says when a test run turns OpenGL off (QT_XCB_GL_INTEGRATION=none, as the sanitizer
# runs do): lines of that run's own set-up, never of a person's start. From Qt 6.8 on, Qt
# WebEngine probes the GPU's vendor as its engine starts (OpenGL first, then Vulkan) and says
# how each try failed; with OpenGL turned off, and no Vulkan driver on the test machine, every
# start says all of it.
NO_GL_LINES = {"QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are "
               "enabled", "No suitable graphics backend found", "",
               "QXcbIntegration: Cannot create platform offscreen surface, neither GLX nor EGL are "
               "enabled", "QRhiGles2: Failed to create temporary context",
               "QRhiGles2: Failed to create context", "Failed to create Vulkan instance: -9",
               "Failed to create platform Vulkan instance", "Unable to detect GPU vendor."}


def console_lines(host):
    """The host's standard error, less what the test environment's own settings make Qt say."""
    err = host.stderr()
    if os.environ.get("QT_XCB_GL_INTEGRATION") == "none":
        err = [line for line in err if line not in NO_GL_LINES]
    return err


def open_tray_menu(host):
    """Opens the tray menu with a right click on the icon: its window, and its rows as the
    menu itself lays them out, {label: (x, y, width, height)} on the screen. The menu must
    be the one of four entries, shown in a new window of the host that holds its rows."""
    before = visible_windows(host)
    traced = len(host.menu_traces())
    x, y = tray_icon(host)

    def right_click():
        # A click that only closes a popup still open (the page's context menu) opens nothing:
        # click again.
        host.x("xdotool", "mousemove", str(x), str(y), "click", "3")
        try:
            return wait_for(lambda: host.menu_traces()[traced:], 5, what="a traced menu")
        except AssertionError:
            return None
    entries = wait_for(right_click, 16, interval=0,
                       what="the tray menu's rows on standard error")[-1]
    labels = [text.replace("&", "") for text, _ in entries]
    assert labels == TRAY_MENU, "the tray menu reads %r, not %r" % (labels, TRAY_MENU)

    def holds_rows(window):
        rect = window_rect(host, window)
        if not rect:
            return False
        mx, my, mw, mh = rect
        return all(mx <= rx and rx + rw <= mx + mw and my <= ry and ry + rh <= my + mh
                   for _, (rx, ry, rw, rh) in entries)
    menu = wait_for(lambda: next((w for w in visible_windows(host) - before if holds_rows(w)),
                                 None), 10,
                    what="a menu window holding the rows %r" % (entries,))
    return menu, {text.replace("&", ""): rect for text, rect in entries}


def choose(host, label):
    menu, rows = open_tray_menu(host)
    x, y, w, h = rows[label]
    host.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def mapped(host, window):
    return "IsViewable" in host.x("xwininfo", "-id", window, check=False).stdout


def test_skill_files_and_agent_arguments(start_host, site):
    host = start_host(site.url + "/with path/")
    host.wait_visible()
    address = site.url + "/with path"
    template = (REPO / "assets" / "skill" / "SKILL.md").read_bytes()
    script = (REPO / "assets" / "skill" / "scripts" / "morvex.py").read_bytes()
    for agent in (".codex", ".claude"):
        folder = host.home / agent / "skills" / "morvex"
        assert (folder / "SKILL.md").read_bytes() == template.replace(b"%s", address.encode())
        assert (folder / "scripts" / "morvex.py").read_bytes() == script
    records = host.agent_records()
    assert len(records) == 1
    pid, args = records[0]
    assert args == ["-server", address]
    # Started hidden: no window of its own, and its streams on the null device.
    assert os.readlink("/proc/%d/fd/1" % pid) == "/dev/null"


def test_window_unmapped_until_first_load_then_centred_at_outer_size(start_host):
    slow = Site(delay=20)
    try:
        host = start_host(slow.url)
        wait_for(lambda: slow.requests, 30, what="the first page request")
        tray_icon(host)  # the run loop is well under way
        time.sleep(1.0)
        assert host.main_window(visible_only=True) is None, \
            "the window shows before its first page has loaded"
        slow.release.set()
        window = host.wait_visible()
        x, y, w, h = wait_for(lambda: (lambda g: g if g[2:] == (1180, 760) else None)(
            outer_geometry(host, window)), 5, what="the outer size 1180x760")
        ax, ay, aw, ah = work_area(host)
        assert abs((x + w / 2) - (ax + aw / 2)) <= 1
        assert abs((y + h / 2) - (ay + ah / 2)) <= 1
        assert host.x("xdotool", "getwindowname", window).stdout.strip() == TITLE
    finally:
        slow.close()


def test_tray_menu_hides_shows_and_quit_ends_the_started_agent(start_host, site, artefacts):
    host = start_host(site.url)
    window = host.wait_visible()
    menu, _ = open_tray_menu(host)
    host.x("import", "-window", "root", str(artefacts / "window-with-tray-menu.png"))
    host.x("xdotool", "key", "Escape")
    wait_for(lambda: not mapped(host, menu), 5, what="the menu to close")

    choose(host, "隐藏窗口")
    wait_for(lambda: not mapped(host, window), 10, what="the window to hide")
    choose(host, "打开墨芮帮办")
    wait_for(lambda: mapped(host, window), 10, what="the window to come back")
    # The same page, not reloaded.
    assert site.requests.count("/") == 1

    x, y = tray_icon(host)
    choose(host, "隐藏窗口")
    wait_for(lambda: not mapped(host, window), 10, what="the window to hide")
    host.x("xdotool", "mousemove", str(x), str(y), "click", "1")
    wait_for(lambda: mapped(host, window), 10, what="a left click to show the window")

    (pid, _), = host.agent_records()
    assert process_alive(pid)
    choose(host, "退出")
    assert host.wait_exit() == 0
    wait_for(lambda: not process_alive(pid), 5, what="the agent to be ended")


class ReloadingSite:
    """The web service's stand-in for a page that loads again by itself: every load reports
    itself once it has loaded (/report?loaded) and asks for /again, whose answer, which the
    test gives (`reload_once`), makes the page reload itself."""

    PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>"
            "<body style='background:#fff'><p>again and again</p><script>"
            "addEventListener('load', () => fetch('/report?loaded'));"
            "fetch('/again').then(r => { if (r.status === 204) location.reload(); });"
            "</script></body></html>" % TITLE).encode()

    def __init__(self):
        self.requests = []
        self.again = threading.Semaphore(0)
        self.closing = False
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                if self.path == "/again":
                    while not site.again.acquire(timeout=0.5):
                        if site.closing:
                            return
                    self.send_response(204)
                    self.end_headers()
                    return
                body = b"" if self.path.startswith("/report?") else ReloadingSite.PAGE
                self.send_response(204 if not body else 200)
                if body:
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Cache-Control", "no-store")
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def loads(self):
        return self.requests.count("/report?loaded")

    def reload_once(self):
        self.again.release()

    def close(self):
        self.closing = True
        self.server.shutdown()
        self.server.server_close()


def test_a_page_that_loads_again_while_hidden_leaves_the_window_hidden(start_host):
    # Only the first load shows the window: the page reloading itself, or brought back after
    # its process died, leaves the window hidden in the tray.
    site = ReloadingSite()
    try:
        host = start_host(site.url)
        window = host.wait_visible()
        wait_for(lambda: site.loads() == 1, 15, what="the first load")
        choose(host, "隐藏窗口")
        wait_for(lambda: not mapped(host, window), 10, what="the window to hide")
        site.reload_once()
        wait_for(lambda: site.loads() == 2, 15, what="the page's own reload")
        pid, = wait_for(lambda: renderers(host), 15, what="the page process")
        os.kill(pid, signal.SIGKILL)
        wait_for(lambda: site.loads() == 3, 15, what="the crash's reload")
        assert not mapped(host, window), "a load after the first showed the hidden window"
        # Shown again, it is on the same page, loaded no more.
        choose(host, "打开墨芮帮办")
        wait_for(lambda: mapped(host, window), 10, what="the window to come back")
        assert site.loads() == 3
    finally:
        site.close()


def test_window_close_button_exits_zero_and_leaves_the_agent(start_host, site):
    host = start_host(site.url)
    window = host.wait_visible()
    # The window manager asked to close the window (_NET_CLOSE_WINDOW, as a taskbar's close
    # asks it) closes it as its close button does: WM_DELETE_WINDOW. Not Alt+F4 on the
    # keyboard: that goes to whichever window is active, and a key sequence that fails half way
    # leaves Alt and F4 held down, closing every window that comes after.
    host.x("wmctrl", "-i", "-c", window)
    assert host.wait_exit() == 0
    (pid, _), = host.agent_records()
    assert process_alive(pid)


def test_termination_signal_quits_cleanly_keeping_agent_and_login(start_host, site):
    host = start_host(site.url)
    host.wait_visible()
    host.proc.send_signal(signal.SIGTERM)
    assert host.wait_exit() == 0
    (pid, _), = host.agent_records()
    assert process_alive(pid)
    cookies = list((host.home / ".config" / "morvex").rglob("Cookies"))
    assert cookies, "the web profile lives in the app-data folder named after the program"
    with sqlite3.connect(str(cookies[0])) as db:
        names = [r[0] for r in db.execute("select name from cookies")]
    assert "morvex_login" in names


def test_an_agent_already_answering_is_neither_started_nor_ended(start_host, site, tmp_path):
    agent = Program([sys.executable, "-c", (
        "import http.server as h\n"
        "class H(h.BaseHTTPRequestHandler):\n"
        "  def do_GET(self):\n"
        "    self.send_response(401); self.end_headers()\n"
        "  def log_message(self, *a): pass\n"
        "h.HTTPServer(('127.0.0.1', %d), H).serve_forever()\n" % AGENT_PORT)],
        tmp_path / "logs", name="agent")
    try:
        wait_for(lambda: subprocess.run(
            ["curl", "-s", "-o", "/dev/null", "http://127.0.0.1:%d/local/session" % AGENT_PORT]
        ).returncode == 0, 10, what="the running agent", programs=[agent])
        host = start_host(site.url)
        host.wait_visible()
        choose(host, "退出")
        assert host.wait_exit() == 0
        assert host.agent_records() == []
        assert agent.running()
    finally:
        agent.end()


def test_unparsable_server_address_fails_with_one_dated_line(start_host):
    host = start_host("http://[not-a-host")
    assert host.wait_exit() == 1
    err = host.stderr()
    dated = [l for l in err if DATED.match(l)]
    assert len(dated) == 1
    assert err[-1] == dated[0]
    # The skill was installed and the launcher ran before the window was to open.
    assert (host.home / ".codex" / "skills" / "morvex" / "SKILL.md").exists()
    assert len(host.agent_records()) == 1


# The page reports to its own site what it was granted and how wide it is in CSS pixels.
REPORTING_PAGE = """
const report = (what) => fetch('/report?' + what);
if (location.pathname === '/') {
  Notification.requestPermission().then(p => report('notifications=' + p));
  navigator.geolocation.getCurrentPosition(() => report('location=granted'),
                                           e => report('location=refused-' + e.code));
  report('width=' + innerWidth);
  addEventListener('resize', () => report('width=' + innerWidth));
}
"""


def test_site_notifies_other_permissions_denied_and_zoom_fixed(start_host, tmp_path):
    page = Site(script=REPORTING_PAGE)
    try:
        host = start_host(page.url)
        window = host.wait_visible()
        reports = lambda: [r.split("?", 1)[1] for r in page.requests if r.startswith("/report?")]
        wait_for(lambda: any(r.startswith("location=") for r in reports()), 20,
                 what="the page's location report")
        wait_for(lambda: any(r.startswith("notifications=") for r in reports()), 20,
                 what="the page's notifications report")
        # The service's own site may notify (through the tray); nothing else is granted.
        assert "notifications=granted" in reports()
        assert "location=refused-1" in reports()
        width = lambda: [r for r in reports() if r.startswith("width=")][-1]
        time.sleep(1.0)  # the window has taken its final size
        before = width()
        # Zooming in (control with the wheel, control with plus) would narrow the page.
        host.x("xdotool", "mousemove", "--window", window, "400", "300")
        host.x("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
        host.x("xdotool", "key", "--window", window, "ctrl+plus", "ctrl+equal")
        time.sleep(1.5)
        assert width() == before
    finally:
        page.close()


# A page that writes to its console at every level.
NOISY_PAGE = "console.log('page-log'); console.warn('page-warning'); console.error('page-error');"


@pytest.mark.parametrize("rules, expected", [
    # Nothing of the web engine's start-up report, Chromium's notes or the page's console.
    (None, []),
    # Rules that the person gives still take effect; the report shows Chromium told to log
    # only what is fatal. (Qt 6.4 writes the report at the info level, Qt 6.8 at the debug
    # level: the person's rule names the category.)
    ("qt.webenginecontext=true;js=true",
     ["Init Parameters:", "log-level 3", "js: page-warning"]),
], ids=["quiet", "person's-rules"])
def test_console_stays_quiet_unless_asked(start_host, rules, expected):
    page = Site(script=NOISY_PAGE)
    try:
        host = start_host(page.url, env={"QT_LOGGING_RULES": rules})
        host.wait_visible()
        tray_icon(host)
        time.sleep(1.0)
        host.proc.send_signal(signal.SIGTERM)
        assert host.wait_exit() == 0
        err = console_lines(host)
        if not expected:
            assert err == [], "standard error was not empty:\n" + "\n".join(err)
        for text in expected:
            assert any(text in line for line in err), "no %r in:\n%s" % (text, "\n".join(err))
    finally:
        page.close()


def test_a_missing_tray_is_the_one_line_on_the_console(build_dir, tmp_path, site,
                                                      agent_port_free):
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=False) as desktop:
        if desktop is None:
            pytest.skip("Xvfb could not start")
        host = Host(build_dir, tmp_path, desktop["DISPLAY"], site.url,
                    env={"QT_LOGGING_RULES": None})
        try:
            host.wait_visible()
            time.sleep(1.0)
            host.proc.send_signal(signal.SIGTERM)
            assert host.wait_exit() == 0
        finally:
            host.stop()
    assert console_lines(host) == [
        "morvex: no system tray is available yet; the icon appears when one starts"]


@pytest.mark.parametrize("platform, cause", [
    ("xcb", "could not connect to display"),
    ("no-such-platform", '"no-such-platform"'),
])
def test_no_usable_display_is_a_failed_run(build_dir, tmp_path, platform, cause):
    folder = tmp_path / "install"
    folder.mkdir()
    shutil.copy2(build_dir / "bin" / "morvex", folder / "morvex")
    home = tmp_path / "home"
    home.mkdir()
    env = engine_env(dict(os.environ, MORVEX_SERVER_URL="http://127.0.0.1:9"), home)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = platform
    host = Program([folder / "morvex"], tmp_path / "logs", env=env)
    status = host.wait(60)
    err = host.stderr()
    # Not an abort (status -6 here) and no core: a failed run, its dated line last.
    assert status == 1, "status %d:\n%s" % (status, "\n".join(err))
    assert err and DATED.match(err[-1]), "\n".join(err)
    assert cause in err[-1]
    assert len([l for l in err if DATED.match(l)]) == 1
    # Qt's own diagnostics come before it.
    assert any("platform plugin" in l for l in err[:-1])


# The engine's own entries, and the one the window adds for the developer tools, in the
# system's language: the first entry and the last.
@pytest.mark.parametrize("lang, first, inspect", [("zh_CN.UTF-8", "后退", "审核"),
                                                  ("en_US.UTF-8", "Back", "Inspect")])
def test_web_context_menu_in_the_system_language(start_host, site, lang, first, inspect):
    host = start_host(site.url, env={"LANG": lang, "LC_ALL": None, "LC_MESSAGES": None,
                                     "LANGUAGE": None})
    window = host.wait_visible()

    def context_menus():
        return [m for m in host.menu_traces() if m[0][0] != "打开墨芮帮办"]

    def context_menu():
        """The page's context menu, opened with a right click: its rows."""
        opened = len(context_menus())

        def right_click():
            host.x("xdotool", "mousemove", "--window", window, "400", "300", "click", "3")
            try:
                return wait_for(lambda: context_menus()[opened:], 5, what="a traced menu")
            except AssertionError:
                return None
        return wait_for(right_click, 30, what="the page's context menu", interval=0)[-1]

    def check(rows):
        menu = [text.replace("&", "") for text, _ in rows]
        assert menu[0] == first, menu
        # Once, at the end, beside the engine's "view source" as the engine itself places it.
        assert menu[-1] == inspect and menu.count(inspect) == 1, menu
        assert menu[-2] != "-", menu

    rows = context_menu()
    check(rows)
    # The entry opens the developer tools in a window of their own; the menu then still has
    # the one entry (the engine lists its own once the tools are wired up).
    x, y, w, h = rows[-1][1]
    host.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    # By title alone: given a process too, xdotool finds the windows that match either.
    tools = wait_for(lambda: host.x("xdotool", "search", "--onlyvisible", "--name", " - DevTools$",
                                    check=False).stdout.split(), 30,
                     what="the developer tools' window")
    # Out of the way of the right click: the tools' window, wherever the window manager put it
    # and whichever it raised last, would otherwise take the click and show its own menu.
    main_left = outer_geometry(host, window)[0]
    click_x, click_y = (a + b for a, b in zip(window_origin(host, window), (400, 300)))

    moved = set()

    def tools_aside():
        in_the_way = False
        for tool in tools:
            x, y, w, h = outer_geometry(host, tool)
            if x <= click_x < x + w and y <= click_y < y + h:
                in_the_way = True
                if tool not in moved:
                    host.x("wmctrl", "-i", "-r", tool, "-e", "0,0,0,%d,200" % (main_left // 2))
                    moved.add(tool)
        return not in_the_way
    wait_for(tools_aside, 10, what="the developer tools' window away from the click")
    host.x("xdotool", "windowactivate", "--sync", window)
    check(context_menu())
    host.x("xdotool", "key", "Escape")
    # The host's own texts stay as they are.
    open_tray_menu(host)
    host.x("xdotool", "key", "Escape")


# A tray entry's task and the quit of a termination signal at the same moment: the task ends
# before the host's objects go, and the host quits cleanly.
@pytest.mark.parametrize("label, delay", [("隐藏窗口", 0.0), ("打开墨芮帮办", 0.03), ("退出", 0.0)])
def test_tray_entry_chosen_while_a_termination_signal_quits(start_host, site, label, delay):
    host = start_host(site.url)
    host.wait_visible()
    menu, rows = open_tray_menu(host)
    x, y, w, h = rows[label]
    host.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    time.sleep(delay)
    host.proc.send_signal(signal.SIGTERM)
    assert host.wait_exit() == 0
    crash = [l for l in host.stderr()
             if re.search(r"terminate called|Segmentation|Aborted|core dumped|FATAL", l)]
    assert crash == []
