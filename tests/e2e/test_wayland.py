"""The host on a Wayland desktop (sway, headless, no X server at all), with the session bus's
tray: a native window, its app id, title and size as the compositor sees them, and the tray's
rows over the bus; on an output smaller than the window's size, a size that fits."""

import json
import subprocess

import pytest

from conftest import TITLE, Host, wait_for
from desktop_support import wayland_desktop
from test_desktops import TRAY_MENU, BusTray, bus, services  # noqa: F401  (fixtures)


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
