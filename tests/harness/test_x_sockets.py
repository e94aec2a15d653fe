"""The X servers of the tests' desktops (Xvfb, weston's XWayland) make their sockets in an
empty folder of their own, as they already run on a loopback of their own: what other programs
of the machine left in /tmp/.X11-unix is not in their way, and their own sockets are not in
anyone else's. Their clients reach them through their abstract sockets."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from desktop_support import own_x_sockets_possible, virtual_desktop

TESTS = Path(__file__).resolve().parents[1]


def answers(display):
    """Whether a client reaches the X server of `display`."""
    return subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                          env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=30).returncode == 0


def test_the_virtual_desktops_x_socket_is_not_in_the_machines_folder(tmp_path):
    if not own_x_sockets_possible():
        pytest.skip("needs root and mount namespaces")
    with virtual_desktop(tmp_path) as desktop:
        assert desktop is not None, "Xvfb did not start"
        number = desktop["DISPLAY"].lstrip(":")
        assert not os.path.exists("/tmp/.X11-unix/X" + number), \
            "the X server made its socket in the machine's folder"
        assert answers(desktop["DISPLAY"])


# A machine on which other programs left root-owned X sockets without lock files, for every
# display number that has no lock file now (its own mount namespace stands for the machine):
# weston, run as an ordinary user, still gives its X server a display.
STALE_SOCKETS = textwrap.dedent("""\
    import ctypes, os, socket, subprocess, sys
    from pathlib import Path
    sys.path.insert(0, %(tests)r)
    libc = ctypes.CDLL(None, use_errno=True)
    CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x20000, 0x4000, 0x40000
    assert libc.unshare(CLONE_NEWNS) == 0
    assert libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) == 0
    assert libc.mount(b"tmpfs", b"/tmp/.X11-unix", b"tmpfs", 0, b"mode=1777") == 0
    for number in range(64):
        if not os.path.exists("/tmp/.X%%d-lock" %% number):
            stale = socket.socket(socket.AF_UNIX)
            stale.bind("/tmp/.X11-unix/X%%d" %% number)
            stale.close()
    from desktop_support import weston_desktop
    with weston_desktop(Path(%(folder)r), xwayland=True) as weston:
        if weston is None:
            sys.exit(77)
        done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                              env=dict(os.environ, DISPLAY=weston["DISPLAY"]),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(done.stdout)
        sys.exit(done.returncode)
    """)


def test_weston_gives_xwayland_a_display_beside_stale_root_owned_sockets(tmp_path):
    if not own_x_sockets_possible():
        pytest.skip("needs root and mount namespaces")
    script = STALE_SOCKETS % {"tests": str(TESTS), "folder": str(tmp_path / "weston")}
    done = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=300)
    if done.returncode == 77:
        pytest.skip("needs weston, Xwayland and xhost (scripts/install-deps)")
    logs = "".join("\n--- %s\n%s" % (f.name, f.read_text(errors="replace")[-3000:])
                   for f in sorted((tmp_path / "weston" / "logs").glob("*")))
    assert done.returncode == 0, done.stdout[-3000:] + logs


def test_a_display_whose_abstract_socket_is_bound_elsewhere_is_not_taken(tmp_path):
    """An X server of a Debian root's suites (another /tmp, the same network) leaves no lock
    file here, only its abstract socket: the desktop takes another number and starts."""
    import socket
    from desktop_support import _claim_display_number
    number, lock = _claim_display_number()
    lock.close()
    other = socket.socket(socket.AF_UNIX)
    try:
        other.bind("\0/tmp/.X11-unix/X%d" % number)
        other.listen(1)
        with virtual_desktop(tmp_path) as desktop:
            assert desktop is not None, "Xvfb did not start"
            assert desktop["DISPLAY"] != ":%d" % number
            assert answers(desktop["DISPLAY"])
    finally:
        other.close()
