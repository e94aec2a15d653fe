"""The host as a person with a screen reader meets it: on a private session bus with the real
accessibility bus (at-spi-bus-launcher, started by the bus as the desktop starts it) and its
setting switched as the desktop switches it when a screen reader runs; the host read and driven
through AT-SPI (atspi_reader.py, pyatspi as Orca uses it), against the web service stand-in."""

import json
import os
import shutil
import sys
import time
import urllib.request
from pathlib import Path

import pytest

from conftest import TITLE, Program, SessionBus, wait_for

dbus = pytest.importorskip("dbus", reason="needs python3-dbus (scripts/install-deps)")
pytest.importorskip("pyatspi", reason="needs python3-pyatspi (scripts/install-deps)")

READER = Path(__file__).resolve().parent / "atspi_reader.py"
LAUNCHER = Path("/usr/libexec/at-spi-bus-launcher")

pytestmark = pytest.mark.skipif(not LAUNCHER.exists() or not shutil.which("dbus-daemon"),
                                reason="needs at-spi2-core and dbus-daemon (scripts/install-deps)")


class AccessibilityBus:
    """A session bus on which the desktop's accessibility bus runs, its setting switchable."""

    def __init__(self, folder):
        folder.mkdir(parents=True)
        (folder / "runtime").mkdir(mode=0o700)
        # The launcher keeps its socket and settings in this home, not the machine's.
        self.env = dict(os.environ, HOME=str(folder), XDG_RUNTIME_DIR=str(folder / "runtime"),
                        GSETTINGS_BACKEND="memory")
        self.env.pop("DISPLAY", None)
        self.bus = SessionBus(folder, env=self.env)
        self.address = self.bus.address
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        connection = dbus.bus.BusConnection(self.address)
        try:
            # Started by the bus on the first call, as on a desktop.
            connection.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
                dbus_interface="org.a11y.Bus")
        finally:
            connection.close()
        self.folder = folder

    def switch(self, on, setting="IsEnabled"):
        """Switches the desktop's accessibility (IsEnabled), or only its screen reader setting
        (ScreenReaderEnabled), as a desktop's settings switch a screen reader on."""
        connection = dbus.bus.BusConnection(self.address)
        try:
            connection.get_object("org.a11y.Bus", "/org/a11y/bus").Set(
                "org.a11y.Status", setting, dbus.Boolean(on, variant_level=1),
                dbus_interface="org.freedesktop.DBus.Properties")
        finally:
            connection.close()

    def status(self):
        connection = dbus.bus.BusConnection(self.address)
        try:
            found = connection.get_object("org.a11y.Bus", "/org/a11y/bus").GetAll(
                "org.a11y.Status", dbus_interface="org.freedesktop.DBus.Properties")
            return {str(k): bool(v) for k, v in found.items()}
        finally:
            connection.close()

    def read(self, *args):
        """What atspi_reader.py says for `args` (its parsed output), or does."""
        reader = Program([sys.executable, READER] + [str(a) for a in args], self.folder,
                         env=self.env, name="atspi_reader")
        assert reader.wait(60) == 0, reader.describe()
        return json.loads(reader.stdout()) if args[0] == "tree" else None

    def close(self):
        self.bus.close()


@pytest.fixture
def accessibility(tmp_path):
    a = AccessibilityBus(tmp_path / "a11y")
    yield a
    a.close()


def nodes(tree):
    """Every node of a tree, depth first."""
    if not tree:
        return
    yield tree
    for child in tree.get("children", []):
        yield from nodes(child)


def named(tree, role, name):
    return next((n for n in nodes(tree) if n["role"] == role and n["name"] == name), None)


def documents(tree):
    return [n for n in nodes(tree) if n["role"] == "document web"]


def promotion_task():
    """The client script's own promotion task, which the stand-in service accepts."""
    import argparse
    import importlib.util
    script = Path(__file__).resolve().parents[2] / "assets" / "skill" / "scripts" / "morvex.py"
    spec = importlib.util.spec_from_file_location("morvex_client", str(script))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.download_promo_task(argparse.Namespace(
        city="青岛市区", place="超市门口", amount_yuan=5.0, site=module.SITE,
        download=module.SITE + "/download/windows"))


def api(method, url, body=None, token=None):
    request = urllib.request.Request(url, method=method, data=json.dumps(body).encode()
                                     if body is not None else None)
    request.add_header("Content-Type", "application/json; charset=utf-8")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


@pytest.fixture
def web_service(build_dir, tmp_path):
    """morvex-web with one task published: (its address, the task's id and title)."""
    web = Program([build_dir / "bin" / "morvex-web", "--listen", "127.0.0.1:0", "--data",
                   tmp_path / "web-data"], tmp_path / "logs")
    line = wait_for(lambda: web.stdout().partition("\n")[1] and web.stdout(), 10,
                    what="morvex-web to listen", programs=[web])
    url = line.split(" on ", 1)[1].split(",", 1)[0]
    token = api("POST", url + "/api/agent/login", {"account": "发布人"})["token"]
    body = promotion_task()
    task = api("POST", url + "/api/tasks", body, token)
    yield url, task["id"], body["title"]
    web.end()


def test_on_at_start_the_window_is_a_frame_and_the_page_can_be_used(start_host, accessibility,
                                                                   web_service):
    url, task, title = web_service
    accessibility.switch(True)
    host = start_host(url + "/login?next=/tasks/%d" % task, bus=accessibility.address)
    host.wait_visible()
    read = lambda: accessibility.read("tree", host.proc.pid)
    # The window is announced by its title, its page inside it.
    frame = wait_for(lambda: named(read(), "frame", TITLE), 30, what="a frame named %s" % TITLE,
                     programs=[host.program])
    wait_for(lambda: named(read(), "push button", "登录"), 30,
             what="the login page's button", programs=[host.program])
    frame = named(read(), "frame", TITLE)
    assert documents(frame), "the page is not inside the window: %s" % frame

    # Logged in as a screen reader's user does: the focus moved to the name's field, the name
    # typed on the keyboard, the focus moved to the button, which the keyboard presses.
    accessibility.read("focus", host.proc.pid, "text", "名字")
    host.x("xdotool", "type", "--delay", "50", "xiaoli")
    accessibility.read("focus", host.proc.pid, "push button", "登录")
    host.x("xdotool", "key", "Return")
    page = wait_for(lambda: (lambda t: t if named(t, "push button", "报名") else None)(read()), 30,
                    what="the task page's apply button", programs=[host.program])
    assert named(page, "heading", title), "no heading with the task's title"
    assert named(page, "heading", "任务描述")


def test_off_the_page_is_not_built_and_switched_on_it_is(start_host, accessibility,
                                                        web_service):
    url, task, title = web_service
    accessibility.switch(False)
    host = start_host(url + "/", bus=accessibility.address)
    host.wait_visible()
    read = lambda: accessibility.read("tree", host.proc.pid)
    # Qt itself is on the accessibility bus (a screen reader may start any time), the engine's
    # tree of the page is not built.
    wait_for(lambda: named(read(), "frame", TITLE), 30, what="a frame named %s" % TITLE,
             programs=[host.program])
    # The page has loaded (the window shows after its first load): read it a few times over.
    for _ in range(3):
        tree = read()
        assert not named(tree, "heading", "悬赏") and not named(tree, "link", title), tree
        time.sleep(0.5)

    accessibility.switch(True)
    page = wait_for(lambda: (lambda t: t if named(t, "link", title) else None)(read()), 20,
                    what="the page's tree once accessibility is on", programs=[host.program])
    assert named(page, "heading", "悬赏")
    assert documents(named(page, "frame", TITLE))


def test_a_screen_reader_on_with_accessibility_off_has_the_page_built(start_host, accessibility,
                                                                     web_service):
    """A screen reader switched on from the desktop's settings: the status says
    ScreenReaderEnabled while IsEnabled stays off."""
    url, task, title = web_service
    # The launcher switches IsEnabled on with the screen reader; the desktop's own switch of it
    # is off.
    accessibility.switch(True, "ScreenReaderEnabled")
    accessibility.switch(False)
    assert accessibility.status() == {"IsEnabled": False, "ScreenReaderEnabled": True}
    host = start_host(url + "/", bus=accessibility.address)
    host.wait_visible()
    read = lambda: accessibility.read("tree", host.proc.pid)
    page = wait_for(lambda: (lambda t: t if named(t, "link", title) else None)(read()), 30,
                    what="the page's tree", programs=[host.program])
    assert named(page, "heading", "悬赏")
    assert documents(named(page, "frame", TITLE))
