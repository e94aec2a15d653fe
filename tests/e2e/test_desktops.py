"""The host on the desktops people run: a session bus with a StatusNotifierWatcher (the tray
of KDE Plasma, GNOME's AppIndicator extension, XFCE's plugin, waybar) and a notification
server, played by tests/desktop_services.py on a private dbus-daemon; the tray read and
clicked through com.canonical.dbusmenu, the notifications through what the server records."""

import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from urllib.parse import unquote

import pytest

from conftest import (TITLE, Host, Program, SessionBus, Site, process_alive, virtual_desktop,
                      wait_for)
from desktop_support import start_tray
from test_host import console_lines, open_tray_menu, tray_icon

dbus = pytest.importorskip("dbus", reason="needs python3-dbus (scripts/install-deps)")

SERVICES = Path(__file__).resolve().parents[1] / "desktop_services.py"
TRAY_MENU = ["打开墨芮帮办", "隐藏窗口", "-", "退出"]
WARNING = "morvex: no system tray is available yet; the icon appears when one starts"

pytestmark = pytest.mark.skipif(not shutil.which("dbus-daemon"),
                                reason="needs dbus-daemon (scripts/install-deps)")


# --- the desktop's services -------------------------------------------------------------------

class Services:
    """desktop_services.py on `bus`: what it was asked, and the person's clicks."""

    def __init__(self, bus, folder, watcher=True, notifications=True, portal=None,
                 portal_version=2):
        self.bus = bus
        self.record = Path(folder) / ("services-%d.jsonl" % time.monotonic_ns())
        args = [sys.executable, SERVICES, "--record", self.record]
        if watcher:
            args.append("--watcher")
        if notifications:
            args.append("--notifications")
        if portal is not None:
            args += ["--portal", str(portal), "--portal-version", str(portal_version)]
        self.program = Program(args, folder, name="desktop_services",
                               env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address))
        wait_for(lambda: self.calls("ready"), 20, what="the desktop's services",
                 programs=[self.program])

    def calls(self, method=None):
        if not self.record.exists():
            return []
        entries = [json.loads(line) for line in self.record.read_text().splitlines()]
        return [e for e in entries if method is None or e["method"] == method]

    def control(self, method, nid=None):
        connection = dbus.bus.BusConnection(self.bus.address)
        try:
            proxy = connection.get_object("org.freedesktop.Notifications",
                                          "/org/freedesktop/Notifications")
            arguments = [] if nid is None else [dbus.UInt32(nid)]
            getattr(proxy, method)(*arguments, dbus_interface="org.morvex.test.Control")
        finally:
            connection.close()

    def switch_scheme(self, scheme):
        """The person switches the desktop's colour scheme (1 dark, 2 light)."""
        connection = dbus.bus.BusConnection(self.bus.address)
        try:
            proxy = connection.get_object("org.freedesktop.portal.Desktop",
                                          "/org/freedesktop/portal/desktop")
            proxy.SetColorScheme(dbus.UInt32(scheme), dbus_interface="org.morvex.test.Control")
        finally:
            connection.close()

    def stop(self):
        self.program.end(signal.SIGTERM)


class BusTray:
    """The host's icon as a panel sees it: the item the watcher was given, read and clicked
    over the bus."""

    def __init__(self, bus, services, timeout=20):
        registered = wait_for(lambda: services.calls("RegisterStatusNotifierItem"), timeout,
                              what="the icon to register with the watcher")
        item = registered[-1]["item"]
        self.service, _, path = item.partition("/")
        self.path = "/" + path if path else "/StatusNotifierItem"
        self.connection = dbus.bus.BusConnection(bus.address)
        self.item = self.connection.get_object(self.service, self.path)

    def property(self, name):
        return self.item.Get("org.kde.StatusNotifierItem", name,
                             dbus_interface="org.freedesktop.DBus.Properties")

    def rows(self):
        """The menu's rows as [(id, label)], a separator's label being "-"."""
        menu = self.connection.get_object(self.service, self.property("Menu"))
        _, (_, _, children) = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
        rows = []
        for child in children:
            number, props, _ = child
            label = "-" if props.get("type") == "separator" else str(props.get("label", ""))
            rows.append((int(number), label.replace("&", "")))
        return rows

    def choose(self, label):
        menu = self.connection.get_object(self.service, self.property("Menu"))
        number = dict((text, n) for n, text in self.rows())[label]
        menu.Event(number, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")

    def click(self):
        self.item.Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")

    def close(self):
        self.connection.close()


@pytest.fixture
def bus(tmp_path):
    b = SessionBus(tmp_path / "bus")
    yield b
    b.close()


@pytest.fixture
def services(bus, tmp_path):
    made = []

    def start(**kinds):
        s = Services(bus, tmp_path / "logs", **kinds)
        made.append(s)
        return s

    yield start
    for s in made:
        s.stop()


# --- the web service, told what to do next by the test -----------------------------------------

# Its page fetches one command after another; what happens on it goes back as /report?....
PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>
<body style='background:#fff'><h1>web service</h1><script>
const report = (what) => fetch('/report?' + encodeURIComponent(what));
const shown = {};
const run = {
  notify: (c) => {
    const n = new Notification(c.title, {body: c.body, tag: c.tag || ''});
    n.onshow = () => report('show-' + c.id);
    n.onclick = () => report('click-' + c.id);
    n.onclose = () => report('close-' + c.id);
    shown[c.id] = n;
  },
  close: (c) => shown[c.id].close(),
  download: (c) => { location.href = '/file'; },
};
(async () => {
  report('permission=' + await Notification.requestPermission());
  for (;;) {
    const answer = await fetch('/command');
    if (answer.status === 200) run[(await answer.clone().json()).do](await answer.json());
  }
})();
</script></body></html>""" % TITLE


class CommandSite:
    def __init__(self):
        self.requests = []
        self.commands = queue.Queue()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                status, kind, body = 200, "text/html; charset=utf-8", PAGE.encode()
                extra = []
                if self.path == "/command":
                    try:
                        body = json.dumps(site.commands.get(timeout=10)).encode()
                        kind = "application/json"
                    except queue.Empty:
                        status, body = 204, b""
                elif self.path.startswith("/report?"):
                    body = b""
                elif self.path == "/file":
                    kind, body = "application/octet-stream", b"attachment\n"
                    extra = [("Content-Disposition", "attachment; filename=report.txt")]
                self.send_response(status)
                self.send_header("Content-Type", kind)
                for header in extra:
                    self.send_header(*header)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reports(self):
        return [unquote(r.split("?", 1)[1]) for r in self.requests if r.startswith("/report?")]

    def send(self, **command):
        self.commands.put(command)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def command_site():
    s = CommandSite()
    yield s
    s.close()


def notified(services, count):
    return wait_for(lambda: (lambda n: n if len(n) >= count else None)(services.calls("Notify")),
                    20, what="%d notification(s) at the server" % count)


def icon_theme_with_the_program(folder):
    """An XDG data folder whose hicolor icon theme has the program's icon."""
    theme = folder / "icons" / "hicolor"
    (theme / "48x48" / "apps").mkdir(parents=True)
    (theme / "index.theme").write_text(
        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
        "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n")
    subprocess.run(["convert", "-size", "48x48", "xc:#b78316",
                    str(theme / "48x48" / "apps" / "morvex.png")], check=True)
    return folder


# --- the tests ---------------------------------------------------------------------------------

def test_tray_over_the_bus_reads_and_works_and_quit_ends_the_agent(start_host, bus, services,
                                                                   site):
    desktop = services()
    host = start_host(site.url, bus=bus.address)
    window = host.wait_visible()
    tray = BusTray(bus, desktop)
    try:
        tooltip = tray.property("ToolTip")
        assert str(tooltip[2]) == TITLE, tooltip
        assert [label for _, label in tray.rows()] == TRAY_MENU

        tray.choose("隐藏窗口")
        wait_for(lambda: host.main_window(visible_only=True) is None, 10,
                 what="the window to hide", programs=[host.program])
        tray.choose("打开墨芮帮办")
        wait_for(lambda: host.main_window(visible_only=True) == window, 10,
                 what="the window to come back", programs=[host.program])
        tray.choose("隐藏窗口")
        wait_for(lambda: host.main_window(visible_only=True) is None, 10,
                 what="the window to hide again", programs=[host.program])
        tray.click()
        wait_for(lambda: host.main_window(visible_only=True) == window, 10,
                 what="a click on the icon to show the window", programs=[host.program])
        # The page was never loaded again.
        assert site.requests.count("/") == 1

        (agent, _), = host.agent_records()
        tray.choose("退出")
        assert host.wait_exit() == 0
        wait_for(lambda: not process_alive(agent), 10, what="the started agent to end")
    finally:
        tray.close()
    # One icon, registered once.
    assert len(desktop.calls("RegisterStatusNotifierItem")) == 1
    assert console_lines(host) == []


@pytest.mark.parametrize("theme", [False, True], ids=["picture", "theme-icon"])
def test_notification_carries_the_program_and_its_click_brings_the_window_back(
        start_host, bus, services, command_site, tmp_path, theme):
    desktop = services()
    env = {}
    if theme:
        env["XDG_DATA_DIRS"] = str(icon_theme_with_the_program(tmp_path / "data"))
    host = start_host(command_site.url, bus=bus.address, env=env)
    window = host.wait_visible()
    wait_for(lambda: "permission=granted" in command_site.reports(), 20, what="the permission")
    tray = BusTray(bus, desktop)
    try:
        tray.choose("隐藏窗口")
        wait_for(lambda: host.main_window(visible_only=True) is None, 10,
                 what="the window to hide", programs=[host.program])
    finally:
        tray.close()

    command_site.send(do="notify", id="a", title="新的申请 <b>", body="有人申请了<i>任务</i> & 更多")
    (note,) = notified(desktop, 1)
    assert note["app_name"] == TITLE
    assert note["summary"] == "新的申请 <b>"
    # The server reads markup in bodies: the page's text is escaped, shown as it was given.
    assert note["body"] == "有人申请了&lt;i&gt;任务&lt;/i&gt; &amp; 更多"
    assert note["actions"] == ["default", "打开墨芮帮办"]
    assert note["hints"]["desktop-entry"] == "morvex"
    if theme:
        assert note["app_icon"] == "morvex"
        assert "image-data" not in note["hints"]
    else:
        assert note["app_icon"] == ""
        picture = note["hints"]["image-data"]
        assert (picture["width"], picture["height"], picture["channels"]) == (48, 48, 4)
        assert picture["bytes"] == picture["stride"] * 48
    wait_for(lambda: "show-a" in command_site.reports(), 10, what="the page's show event")

    desktop.control("Click", note["id"])
    wait_for(lambda: host.main_window(visible_only=True) == window, 10,
             what="the click to bring the window back", programs=[host.program])
    wait_for(lambda: "click-a" in command_site.reports(), 10, what="the page's click event")
    assert "close-a" not in command_site.reports()
    assert command_site.requests.count("/") == 1


def test_tags_replace_close_withdraws_and_the_person_closing_tells_the_page(
        start_host, bus, services, command_site):
    desktop = services()
    host = start_host(command_site.url, bus=bus.address)
    host.wait_visible()
    wait_for(lambda: "permission=granted" in command_site.reports(), 20, what="the permission")

    command_site.send(do="notify", id="a", title="申请 1", body="一", tag="task-7")
    first, = notified(desktop, 1)
    assert first["replaces_id"] == 0
    # The same tag: the new one takes the old one's place on the screen.
    command_site.send(do="notify", id="b", title="申请 2", body="二", tag="task-7")
    second = notified(desktop, 2)[1]
    assert second["replaces_id"] == first["id"] and second["id"] == first["id"]
    # No tag: one more.
    command_site.send(do="notify", id="c", title="别的", body="三")
    third = notified(desktop, 3)[2]
    assert third["replaces_id"] == 0 and third["id"] != first["id"]

    # The page's close() takes its notification back.
    wait_for(lambda: "show-c" in command_site.reports(), 10, what="the third to show")
    command_site.send(do="close", id="c")
    wait_for(lambda: [c for c in desktop.calls("CloseNotification") if c["id"] == third["id"]],
             10, what="the server to be told to close it")

    # The person closes the tagged one: its current page notification hears it.
    assert "close-b" not in command_site.reports()
    desktop.control("Dismiss", first["id"])
    wait_for(lambda: "close-b" in command_site.reports(), 10, what="the page's close event")
    assert not [c for c in desktop.calls("CloseNotification") if c["id"] == first["id"]]
    assert host.program.running()


def test_a_tagged_message_waits_for_the_server_to_name_the_one_it_replaces(
        start_host, bus, services, command_site):
    # A busy server: the second message of a tag comes before the server has named the first.
    desktop = services()
    host = start_host(command_site.url, bus=bus.address)
    host.wait_visible()
    wait_for(lambda: "permission=granted" in command_site.reports(), 20, what="the permission")

    desktop.control("Hold")
    command_site.send(do="notify", id="a", title="申请 1", body="一", tag="task-7")
    notified(desktop, 1)
    command_site.send(do="notify", id="b", title="申请 2", body="二", tag="task-7")
    # One without a tag after it: by the time it reaches the server, so would have the second,
    # had the host sent it without waiting.
    command_site.send(do="notify", id="c", title="别的", body="三")
    assert [call["summary"] for call in notified(desktop, 2)] == ["申请 1", "别的"]

    desktop.control("Release")
    first, other, second = notified(desktop, 3)
    assert second["summary"] == "申请 2"
    assert second["replaces_id"] == first["id"] and second["id"] == first["id"]
    assert other["id"] != first["id"]
    # The first one was replaced, not closed and shown again.
    assert not desktop.calls("CloseNotification")
    assert host.program.running()


def test_without_a_tray_the_server_still_gets_every_message(build_dir, tmp_path, bus, services,
                                                           command_site, agent_port_free):
    desktop = services(watcher=False)
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=False) as screen:
        host = Host(build_dir, tmp_path, screen["DISPLAY"], command_site.url, bus=bus.address,
                    env={"QT_LOGGING_RULES": None})
        try:
            host.wait_visible()
            wait_for(lambda: "permission=granted" in command_site.reports(), 20,
                     what="the permission")
            command_site.send(do="notify", id="a", title="新的申请", body="有人申请了你的任务")
            note, = notified(desktop, 1)
            assert (note["summary"], note["body"]) == ("新的申请", "有人申请了你的任务")
            # A download's message goes the same way.
            command_site.send(do="download")
            done = notified(desktop, 2)[1]
            assert (done["summary"], done["body"]) == ("下载完成", "report.txt")
            assert done["app_name"] == TITLE and done["hints"]["desktop-entry"] == "morvex"
            assert (host.home / "Downloads" / "report.txt").read_bytes() == b"attachment\n"
        finally:
            host.stop()
    assert console_lines(host) == [WARNING]


def test_a_watcher_that_starts_later_gets_the_icon_and_again_after_a_restart(
        build_dir, tmp_path, bus, services, site, agent_port_free):
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=False) as screen:
        host = Host(build_dir, tmp_path, screen["DISPLAY"], site.url, bus=bus.address,
                    env={"QT_LOGGING_RULES": None})
        try:
            host.wait_visible()
            time.sleep(6)  # the panel starts well after the host
            desktop = services(notifications=False)
            tray = BusTray(bus, desktop, timeout=10)
            try:
                assert str(tray.property("ToolTip")[2]) == TITLE
                assert [label for _, label in tray.rows()] == TRAY_MENU
            finally:
                tray.close()
            # The panel restarts: the icon comes back to the new watcher, once.
            desktop.stop()
            again = services(notifications=False)
            tray = BusTray(bus, again, timeout=10)
            try:
                assert [label for _, label in tray.rows()] == TRAY_MENU
            finally:
                tray.close()
            assert len(again.calls("RegisterStatusNotifierItem")) == 1
            assert len(desktop.calls("RegisterStatusNotifierItem")) == 1
        finally:
            host.stop()
    assert console_lines(host) == [WARNING]


def test_an_xembed_tray_that_starts_later_gets_the_icon(build_dir, tmp_path, site,
                                                       agent_port_free):
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=False) as screen:
        host = Host(build_dir, tmp_path, screen["DISPLAY"], site.url)
        try:
            host.wait_visible()
            time.sleep(3)  # the tray starts well after the host
            tray = start_tray(screen, tmp_path / "tray")
            try:
                tray_icon(host)
                open_tray_menu(host)
                host.x("xdotool", "key", "Escape")
            finally:
                tray.end(signal.SIGTERM)
        finally:
            host.stop()
    assert WARNING in host.stderr()


# --- the desktop's light or dark choice -----------------------------------------------------------

# The page says which scheme it was given: /scheme/dark or /scheme/light.
SCHEME_SCRIPT = ("fetch('/scheme/' + (matchMedia('(prefers-color-scheme: dark)').matches"
                 " ? 'dark' : 'light'))")

# The plate of the tray icon's two variants (shell/qt/desktop/tray.cpp).
PLATES = {(0xe8, 0xb0, 0x3a): "dark", (0xb7, 0x83, 0x16): "light"}


def icon_variant(tray):
    """The variant of the icon that the panel has, told by its plate's colour at the middle of
    the left edge of every size it was given."""
    found = set()
    for width, height, data in tray.property("IconPixmap"):
        data = bytes(data)
        at = (int(height) // 2 * int(width) + 2) * 4
        alpha, red, green, blue = data[at:at + 4]  # ARGB, in network byte order
        found.add(PLATES.get((red, green, blue), "neither (%d, %d, %d, %d)"
                             % (alpha, red, green, blue)))
    assert len(found) == 1, found
    return found.pop()


def page_scheme(site):
    return wait_for(lambda: next((r.rsplit("/", 1)[1] for r in site.requests
                                  if r.startswith("/scheme/")), None),
                    20, what="the page to report its colour scheme")


@pytest.fixture
def scheme_site():
    s = Site(script=SCHEME_SCRIPT)
    yield s
    s.close()


# Debian 12's portal has ReadOne (version 2); older ones only Read.
@pytest.mark.parametrize("version", [2, 1])
def test_a_dark_desktop_gives_a_dark_page_and_tray_icon_and_light_follows_at_once(
        start_host, bus, services, scheme_site, version):
    desktop = services(notifications=False, portal=1, portal_version=version)
    host = start_host(scheme_site.url, bus=bus.address)
    host.wait_visible()
    assert page_scheme(scheme_site) == "dark"
    tray = BusTray(bus, desktop)
    try:
        assert icon_variant(tray) == "dark"
        desktop.switch_scheme(2)
        wait_for(lambda: icon_variant(tray) == "light", 1,
                 what="the tray icon's light variant", programs=[host.program])
        desktop.switch_scheme(1)
        wait_for(lambda: icon_variant(tray) == "dark", 1,
                 what="the tray icon's dark variant again", programs=[host.program])
    finally:
        tray.close()
    asked = [c["method"] for c in desktop.calls() if c["service"] == "portal"]
    assert asked == (["ReadOne"] if version == 2 else ["ReadOne", "Read"])
    assert console_lines(host) == []


@pytest.mark.parametrize("portal", [None, "none", 2], ids=["no-portal", "no-key", "light"])
def test_without_a_dark_choice_the_page_and_the_icon_stay_light_and_nothing_is_said(
        start_host, bus, services, scheme_site, portal):
    desktop = services(notifications=False, portal=portal)
    host = start_host(scheme_site.url, bus=bus.address)
    host.wait_visible()
    assert page_scheme(scheme_site) == "light"
    tray = BusTray(bus, desktop)
    try:
        assert icon_variant(tray) == "light"
    finally:
        tray.close()
    asked = [c["method"] for c in desktop.calls() if c["service"] == "portal"]
    assert asked == ([] if portal is None else ["ReadOne"])
    assert console_lines(host) == []
