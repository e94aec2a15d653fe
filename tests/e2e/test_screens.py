"""The main window on the screens people have: a small one (1024x600: a small laptop, a virtual
machine's default window, a 1366x768 laptop at 125 %), where the window is made to fit the work
area so that its title bar and buttons stay within reach; a large one, where it keeps its size,
centred; a HiDPI one (scale factor 2), where the size is in device-independent pixels."""

import subprocess

import pytest

from conftest import Host, outer_geometry, virtual_desktop, wait_for, work_area

WIDTH, HEIGHT = 1180, 760


def settled_outer(host, window, size):
    """The window's outer rectangle once it has the outer `size`."""
    def placed():
        g = outer_geometry(host, window)
        return g if g[2:] == size else None
    return wait_for(placed, 5, what="the outer size %dx%d" % size, programs=[host.program])


def start(build_dir, tmp_path, desktop, site):
    host = Host(build_dir, tmp_path, desktop["DISPLAY"], site.url)
    return host, host.wait_visible()


@pytest.mark.parametrize("screen", ["1024x600", "1920x1080"])
def test_the_whole_frame_is_in_the_work_area_at_the_settings_size_where_it_fits(
        build_dir, tmp_path, site, agent_port_free, screen):
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=True, screen=screen) as desktop:
        if desktop is None:
            pytest.skip("Xvfb could not start")
        host, window = start(build_dir, tmp_path, desktop, site)
        try:
            ax, ay, aw, ah = work_area(host)
            fits = aw >= WIDTH and ah >= HEIGHT
            assert fits == (screen == "1920x1080"), (aw, ah)
            x, y, w, h = settled_outer(host, window, (min(WIDTH, aw), min(HEIGHT, ah)))
            assert ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah, \
                ((x, y, w, h), (ax, ay, aw, ah))
            assert abs((x + w / 2) - (ax + aw / 2)) <= 1
            assert abs((y + h / 2) - (ay + ah / 2)) <= 1
            # The title bar's close button is within reach of the mouse: a click on it (at the
            # frame's top right corner, where openbox puts it) closes the window.
            top = outer_geometry(host, window)[1]
            inner_top = int(host.x("xwininfo", "-id", window).stdout.split(
                "Absolute upper-left Y:")[1].split()[0])
            host.x("xdotool", "mousemove", str(x + w - 12), str((top + inner_top) // 2),
                   "click", "1")
            assert host.wait_exit() == 0
        finally:
            host.stop()


def test_hidpi_the_size_is_in_device_independent_pixels_centred(build_dir, tmp_path, site,
                                                                agent_port_free):
    (tmp_path / "wm-home").mkdir()
    with virtual_desktop(tmp_path / "wm-home", tray=True, screen="2560x1600") as desktop:
        if desktop is None:
            pytest.skip("Xvfb could not start")
        # The desktop's scale factor 2, as GNOME and KDE Plasma publish it to X programs.
        subprocess.run(["xrdb", "-nocpp", "-merge"], input="Xft.dpi: 192\n", env=desktop, text=True,
                       check=True)
        host, window = start(build_dir, tmp_path, desktop, site)
        try:
            ax, ay, aw, ah = work_area(host)
            x, y, w, h = wait_for(lambda: (lambda g: g if abs(g[2] - 2 * WIDTH) <= 3 and
                                           abs(g[3] - 2 * HEIGHT) <= 3 else None)(
                outer_geometry(host, window)), 5, what="the outer size 2360x1520",
                programs=[host.program])
            assert abs((x + w / 2) - (ax + aw / 2)) <= 2
            assert abs((y + h / 2) - (ay + ah / 2)) <= 2
        finally:
            host.stop()
