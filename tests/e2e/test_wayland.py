"""The host on a Wayland desktop (sway, headless, no X server at all), with the session bus's
tray: a native window, its app id, title and size as the compositor sees them, and the tray's
rows over the bus; on an output smaller than the window's size, a size that fits. Then the window
system it chooses by what the compositor offers: on one that draws no title bars (weston, as
GNOME's mutter) with an X server at hand (XWayland), X11 and the X11 window manager's frame;
native Wayland everywhere else, wherever the person asks for it, and on a connection handed over
to it; the programs it starts (a link opened in the browser) choose for themselves. Which one it
runs on is read from the Qt platform plugin it loaded."""

import json
import os
import re
import socket
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import MENU_TRACE, TITLE, Host, Site, wait_for
from desktop_support import wayland_desktop, weston_desktop
from test_desktops import TRAY_MENU, BusTray, bus, services  # noqa: F401  (fixtures)
from test_host import console_lines


def windows(sway):
    """The compositor's windows: [{app_id, shell, name, window_rect, ...}]."""
    done = subprocess.run(["swaymsg", "-s", sway["SWAYSOCK"], "-t", "get_tree", "-r"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20)
    if done.returncode != 0:
        return []
    found = []

    def walk(node):
        if node.get("app_id") is not None or node.get("window_properties"):
            found.append(node)
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)
    walk(json.loads(done.stdout))
    return found


def window_systems(pid):
    """The window systems whose Qt platform plugin the process has loaded: a sorted list of
    "xcb" and "wayland". Only a loaded plugin has its code mapped executable: before Qt loads
    the one it chose, it reads the metadata of every plugin in its folder, in the folder's
    order (the Wayland ones before xcb here), each through a short-lived read-only mapping of
    the whole file, which /proc lists under the file's name too."""
    found = set()
    for line in Path("/proc/%d/maps" % pid).read_text().splitlines():
        fields = line.split(None, 5)
        if len(fields) < 6 or "x" not in fields[1]:
            continue
        name = fields[5].rsplit("/", 1)[-1]
        if name.startswith("libqxcb.so"):
            found.add("xcb")
        elif name.startswith("libqwayland-"):
            found.add("wayland")
    return sorted(found)


def rectangle(host, window):
    """An X window's (x, y, width, height) on the screen."""
    info = host.x("xwininfo", "-id", window).stdout
    return tuple(int(re.search(r"%s:\s+(-?\d+)" % key, info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def window_system(host):
    """The one window system the host runs on, once its platform plugin is loaded."""
    loaded = wait_for(lambda: window_systems(host.proc.pid), 30,
                      what="the host's platform plugin", programs=[host.program])
    assert len(loaded) == 1, loaded
    return loaded[0]


def test_native_window_with_its_app_id_title_size_and_the_tray(build_dir, tmp_path, bus, services,
                                                              site, agent_port_free):
    desktop = services()
    with wayland_desktop(tmp_path / "wayland") as sway:
        if sway is None:
            pytest.skip("needs sway (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                    wayland=sway["WAYLAND_DISPLAY"])
        try:
            mine = lambda: [w for w in windows(sway) if w.get("pid") == host.proc.pid]
            window, = wait_for(mine, 30, what="the host's window on the compositor",
                               programs=[host.program])
            # Native Wayland (no X11 through XWayland: there is none), named after the desktop
            # entry whatever the program file is called.
            assert window["shell"] == "xdg_shell"
            assert window_system(host) == "wayland"
            assert window["app_id"] == "morvex"
            assert window["name"] == TITLE
            rect = window["window_rect"]
            assert (rect["width"], rect["height"]) == (1180, 760), rect

            tray = BusTray(bus, desktop)
            try:
                assert [label for _, label in tray.rows()] == TRAY_MENU
                tray.choose("隐藏窗口")
                wait_for(lambda: not mine(), 10, what="the window to hide",
                         programs=[host.program])
                tray.choose("打开墨芮帮办")
                wait_for(mine, 10, what="the window to come back", programs=[host.program])
                tray.choose("退出")
            finally:
                tray.close()
            assert host.wait_exit() == 0
        finally:
            host.stop()
    # On Wayland the window cannot place itself; nothing else is said on the console.
    assert [line for line in host.stderr() if line] == []


def test_on_a_small_output_the_window_takes_a_size_that_fits(build_dir, tmp_path, site,
                                                            agent_port_free):
    with wayland_desktop(tmp_path / "wayland", screen="1024x600") as sway:
        if sway is None:
            pytest.skip("needs sway (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, wayland=sway["WAYLAND_DISPLAY"])
        try:
            mine = lambda: [w for w in windows(sway) if w.get("pid") == host.proc.pid]
            sized = lambda: [w for w in mine()
                             if (w["window_rect"]["width"], w["window_rect"]["height"]) ==
                             (1024, 600)]
            wait_for(sized, 30, what="the host's window at the output's size",
                     programs=[host.program])
        finally:
            host.stop()


# GNOME's session as a new user has it: its compositor draws no title bars.
GNOME = {"XDG_CURRENT_DESKTOP": "GNOME"}

# The host says why it chose its window system, in this logging category, when asked.
WHY = "morvex.shell.windowsystem"
ASK_WHY = {"QT_LOGGING_RULES": "%s;%s.debug=true" % (MENU_TRACE, WHY)}


def reasons(host):
    return [line for line in host.stderr() if line.startswith(WHY + ": ")]


def quit_through_the_tray(bus, desktop, host):
    tray = BusTray(bus, desktop)
    try:
        assert [label for _, label in tray.rows()] == TRAY_MENU
        tray.choose("退出")
    finally:
        tray.close()
    assert host.wait_exit() == 0


def qt_version(host):
    """The version of the Qt the host runs with, as (major, minor), from its QtCore, once it
    is loaded."""
    def loaded():
        for line in Path("/proc/%d/maps" % host.proc.pid).read_text().splitlines():
            found = re.search(r"/libQt6Core\.so\.(\d+)\.(\d+)", line)
            if found:
                return int(found.group(1)), int(found.group(2))
    return wait_for(loaded, 30, what="the host's QtCore", programs=[host.program])


# From Qt 6.8 on, Qt's Wayland plugin draws a title bar like GNOME's own (its decoration plugin
# "adwaita", which it takes on GNOME); before it, only its own grey one.
GNOMES_LOOK = (6, 8)


def decorations(pid):
    """The names of the Wayland decoration plugins the process has loaded."""
    return sorted({line.rsplit("/", 1)[-1] for line in
                   Path("/proc/%d/maps" % pid).read_text().splitlines()
                   if "/wayland-decoration-client/" in line})


def test_without_title_bars_from_the_compositor_the_host_runs_on_xwayland_in_its_wm_frame(
        build_dir, tmp_path, bus, services, site, agent_port_free):
    desktop = services()
    with weston_desktop(tmp_path / "weston", xwayland=True) as weston:
        if weston is None:
            pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                    wayland=weston["WAYLAND_DISPLAY"],
                    env=dict(GNOME, DISPLAY=weston["DISPLAY"], **ASK_WHY))
        try:
            if qt_version(host) >= GNOMES_LOOK:
                pytest.skip("Qt draws GNOME's title bar: the host stays native (the next test)")
            chosen = window_system(host)
            assert chosen == "xcb", "the host runs on %s: %s" % (chosen, reasons(host))
            window = host.wait_visible()
            # weston's X11 window manager put it into a frame of its own: a title bar drawn by
            # the desktop, not by Qt, around the window's 1180x760 (weston publishes no frame
            # extents, so the host cannot count the frame in).
            tree = host.x("xwininfo", "-children", "-id", window).stdout
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1)
            assert parent != root, tree
            frame, inner = (rectangle(host, w) for w in (parent, window))
            assert inner[2:] == (1180, 760), inner
            assert frame[3] > inner[3], (frame, inner)

            # Placed where the host asked, centred on the 1600x1000 screen (the frame's shadow
            # is even on all sides; its title bar moves the centre down a little). weston's
            # window manager shows the frame first at the screen's corner and moves its X
            # window there a moment later.
            last = []

            def centred():
                last[:] = [rectangle(host, parent)]
                x, y, w, h = last[0]
                return abs(x + w / 2 - 800) <= 40 and abs(y + h / 2 - 500) <= 40
            try:
                wait_for(centred, 10, what="the frame centred on the screen",
                         programs=[host.program])
            except AssertionError as failure:
                raise AssertionError("%s; the frame's (x, y, width, height) is %s, the window's "
                                     "%s" % (failure, last, rectangle(host, window))) from None
            # Named after the desktop entry, as on any X11 desktop.
            wm_class = host.x("xprop", "-id", window, "WM_CLASS").stdout
            assert '"morvex"' in wm_class, wm_class

            tray = BusTray(bus, desktop)
            try:
                tray.choose("隐藏窗口")
                wait_for(lambda: not host.main_window(visible_only=True), 10,
                         what="the window to hide", programs=[host.program])
                tray.choose("打开墨芮帮办")
                host.wait_visible(10)
            finally:
                tray.close()
            quit_through_the_tray(bus, desktop, host)
        finally:
            host.stop()
    assert reasons(host) == [
        WHY + ": X11 (xcb): the compositor draws no title bars, an X server does"]
    assert [line for line in console_lines(host) if line and not line.startswith(WHY)] == []


def test_without_title_bars_from_the_compositor_the_host_stays_native_where_qt_has_gnomes_look(
        build_dir, tmp_path, bus, services, site, agent_port_free):
    desktop = services()
    with weston_desktop(tmp_path / "weston", xwayland=True) as weston:
        if weston is None:
            pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                    wayland=weston["WAYLAND_DISPLAY"], env=dict(GNOME, DISPLAY=weston["DISPLAY"]))
        try:
            wait_for(lambda: site.requests, 30, what="the start page's request",
                     programs=[host.program])
            if qt_version(host) < GNOMES_LOOK:
                pytest.skip("Qt has only its own grey title bar: the host runs on X11 (the "
                            "test before)")
            assert window_system(host) == "wayland"
            # No X11 window: the window is the compositor's, its title bar Qt's GNOME-like one.
            assert host.main_window() is None
            assert wait_for(lambda: decorations(host.proc.pid), 30,
                            what="the window's title bar", programs=[host.program]) == [
                "libadwaita.so"]
            quit_through_the_tray(bus, desktop, host)
        finally:
            host.stop()
    assert [line for line in console_lines(host) if line] == []


@pytest.mark.parametrize("xwayland", [True, False], ids=["asked-for", "no-x-server"])
def test_native_wayland_where_asked_for_or_without_an_x_server(
        build_dir, tmp_path, bus, services, site, agent_port_free, xwayland):
    desktop = services()
    with weston_desktop(tmp_path / "weston", xwayland=xwayland) as weston:
        if weston is None:
            pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
        env = dict(GNOME)
        if xwayland:
            # The person's own choice stands, X server or not.
            env.update(DISPLAY=weston["DISPLAY"], QT_QPA_PLATFORM="wayland")
        host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                    wayland=weston["WAYLAND_DISPLAY"], env=env)
        try:
            wait_for(lambda: site.requests, 30, what="the start page's request",
                     programs=[host.program])
            assert window_system(host) == "wayland"
            if xwayland:
                assert host.main_window() is None
            quit_through_the_tray(bus, desktop, host)
        finally:
            host.stop()


def test_a_compositor_that_draws_title_bars_keeps_native_wayland_beside_an_x_server(
        build_dir, tmp_path, bus, services, site, agent_port_free, display):
    desktop = services()
    with wayland_desktop(tmp_path / "wayland") as sway:
        if sway is None:
            pytest.skip("needs sway (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                    wayland=sway["WAYLAND_DISPLAY"], env=dict(GNOME, DISPLAY=display))
        try:
            assert window_system(host) == "wayland"
            mine = lambda: [w for w in windows(sway) if w.get("pid") == host.proc.pid]
            window, = wait_for(mine, 30, what="the host's window on the compositor",
                               programs=[host.program])
            assert window["shell"] == "xdg_shell"
            quit_through_the_tray(bus, desktop, host)
        finally:
            host.stop()


def test_a_connection_handed_over_in_wayland_socket_is_left_for_qt(build_dir, tmp_path, bus,
                                                                   services, site,
                                                                   agent_port_free):
    # A compositor that would call for X11, beside its X server; the host is given a connection
    # to it (as a program that starts another hands one over) and no socket's name.
    desktop = services()
    with weston_desktop(tmp_path / "weston", xwayland=True) as weston:
        if weston is None:
            pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.connect(weston["WAYLAND_DISPLAY"])
        connection.set_inheritable(True)
        host = Host(build_dir, tmp_path, weston["DISPLAY"], site.url, bus=bus.address,
                    env=dict(GNOME, XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=None,
                             WAYLAND_SOCKET=str(connection.fileno()), **ASK_WHY),
                    pass_fds=(connection.fileno(),))
        connection.close()
        try:
            assert window_system(host) == "wayland"
            wait_for(lambda: site.requests, 30, what="the start page's request",
                     programs=[host.program])
            assert host.main_window() is None
            quit_through_the_tray(bus, desktop, host)
        finally:
            host.stop()
    assert reasons(host) == [
        WHY + ": the compositor's connection in WAYLAND_SOCKET is left for Qt",
        WHY + ": Qt's choice: the compositor draws title bars, or cannot tell"]


# Stands in for xdg-open: records the address and the window system the environment chose for
# it, if any.
RECORDING_XDG_OPEN = """#!%s
import os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "opened.txt"), "a") as f:
    f.write("%%s QT_QPA_PLATFORM=%%s\\n" %% (" ".join(sys.argv[1:]),
                                          os.environ.get("QT_QPA_PLATFORM", "(unset)")))
""" % sys.executable


def test_a_program_the_host_starts_on_xwayland_chooses_its_window_system_itself(
        build_dir, tmp_path, bus, services, agent_port_free):
    desktop = services()
    folder = tmp_path / "fake-bin"
    folder.mkdir()
    (folder / "xdg-open").write_text(RECORDING_XDG_OPEN)
    (folder / "xdg-open").chmod(0o755)
    opened = folder / "opened.txt"
    # A click on the start page opens a page of another site: the browser's, through xdg-open.
    # The page says when it has been drawn (two animation frames), from when a click reaches it.
    site = Site(script="document.body.innerHTML = '<button style=\"position:fixed;left:0;top:0;"
                       "width:100%;height:100%\" onclick=\"window.open(\\'http://other.example/"
                       "page\\')\">open</button>';"
                       "requestAnimationFrame(() => requestAnimationFrame(() => fetch('/drawn')));")
    try:
        with weston_desktop(tmp_path / "weston", xwayland=True) as weston:
            if weston is None:
                pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
            # A desktop for which Qt has no title bar like its own (Cinnamon's), on every Qt.
            host = Host(build_dir, tmp_path, None, site.url, bus=bus.address,
                        wayland=weston["WAYLAND_DISPLAY"],
                        env=dict(XDG_CURRENT_DESKTOP="X-Cinnamon", DISPLAY=weston["DISPLAY"],
                                 PATH="%s:%s" % (folder, os.environ.get("PATH", ""))))
            try:
                assert window_system(host) == "xcb"
                # XWayland on a headless weston has no pointer of its own (it stays at the
                # screen's middle, over the window): a click made through XTest takes its X
                # server down, one sent to the window (XSendEvent) reaches the host as a
                # person's. The button fills the page.
                window = host.wait_visible()
                wait_for(lambda: "/drawn" in site.requests, 30, what="the page to be drawn",
                         programs=[host.program])
                host.x("xdotool", "click", "--window", window, "1")
                lines = wait_for(lambda: opened.exists() and opened.read_text().splitlines(),
                                 30, what="the link to reach xdg-open", programs=[host.program])
                assert lines == ["http://other.example/page QT_QPA_PLATFORM=(unset)"]
                quit_through_the_tray(bus, desktop, host)
            finally:
                host.stop()
    finally:
        site.close()
