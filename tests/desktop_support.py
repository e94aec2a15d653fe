"""What the Python test suites share: the build folder under test, waiting for a condition,
the environment a web-engine program needs, and a virtual desktop (Xvfb, openbox and
optionally trayer). The benchmarks and scripts/run use the same desktop: run as a program,

    desktop_support.py [--tray] -- COMMAND [ARG...]

runs COMMAND on a virtual desktop of its own (DISPLAY set, the rest of the environment as it
is) and ends with COMMAND's status."""

import argparse
import contextlib
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from programs import (Program, SessionBus, ceiling, no_session_bus,  # noqa: F401
                      picture_before_teardown, wait_for)


def build_folder():
    """The build folder under test: MORVEX_BUILD_DIR (CTest sets it), else the checkout's
    build/."""
    default = Path(__file__).resolve().parents[1] / "build"
    return Path(os.environ.get("MORVEX_BUILD_DIR") or default).resolve()


def engine_env(env, home, bus=None):
    """`env` for a Qt WebEngine program with `home` as its home and app-data folder, and
    `bus` as its D-Bus session bus address (by default one where nothing answers: never a bus
    that libdbus would autolaunch)."""
    env = dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu",
               DBUS_SESSION_BUS_ADDRESS=bus or no_session_bus(home))
    env.pop("QT_QPA_PLATFORM", None)
    if os.geteuid() == 0:
        # Chromium will not start as root with its sandbox; the host never turns it off.
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return env


def missing_tools(tray):
    tools = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "convert"]
    if tray:
        tools.append("trayer")
    return [t for t in tools if not shutil.which(t)]


def _root_properties(env):
    return subprocess.run(["xprop", "-root"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout


def _has_window_of_class(env, name):
    return subprocess.run(["xdotool", "search", "--class", name], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.strip()


def start_tray(env, folder):
    """trayer, an XEmbed system tray, at the bottom right of the desktop named by `env`,
    once it is there."""
    tray = Program(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                    "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true"],
                   folder, env=env)
    wait_for(lambda: _has_window_of_class(env, "trayer"), 60, what="trayer", programs=[tray])
    return tray


# Runs the program named by its arguments with an empty folder of X sockets of its own: in a
# mount namespace of its own, a fresh tmpfs on /tmp/.X11-unix. An X server's socket there is
# seen by no other program, and what others left in the machine's folder (a root-owned socket
# of a display that has no lock file, which an ordinary user's X server cannot replace) is not
# in its way. Its clients reach it through its abstract socket, which libxcb tries first, on
# the network namespace that they share with it.
OWN_X_SOCKETS = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x20000, 0x4000, 0x40000
if (libc.unshare(CLONE_NEWNS) != 0
        or libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0
        or libc.mount(b"tmpfs", b"/tmp/.X11-unix", b"tmpfs", 0, b"mode=1777,size=1m") != 0):
    sys.exit("no X socket folder of its own for %s: %s"
             % (sys.argv[1], os.strerror(ctypes.get_errno())))
os.execvp(sys.argv[1], sys.argv[1:])
"""

_own_x_sockets = []


def own_x_sockets_possible():
    """Whether the X servers started here get an X socket folder of their own: as root, where
    the system gives mount namespaces (found out once)."""
    if not _own_x_sockets:
        possible = False
        if os.geteuid() == 0:
            Path("/tmp/.X11-unix").mkdir(mode=0o1777, exist_ok=True)
            possible = subprocess.run([sys.executable, "-c", OWN_X_SOCKETS, "true"],
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0
        _own_x_sockets.append(possible)
    return _own_x_sockets[0]


def with_own_x_sockets(argv):
    """`argv` started with an X socket folder of its own where that is possible, else as it
    is."""
    if not own_x_sockets_possible():
        return list(argv)
    return [sys.executable, "-c", OWN_X_SOCKETS] + [str(a) for a in argv]


def _abstract_x_displays():
    """The display numbers whose abstract X socket is bound on this network namespace: those
    of X servers whose /tmp is not this one (a Debian root's suites, which share the machine's
    network but not its /tmp and so neither its lock files nor its display locks)."""
    prefix = "@/tmp/.X11-unix/X"
    try:
        with open("/proc/net/unix") as table:
            names = [line.split()[-1] for line in table if line.strip()]
    except OSError:
        return set()
    return {int(name[len(prefix):]) for name in names
            if name.startswith(prefix) and name[len(prefix):].isdigit()}


def _claim_display_number():
    """A display number that no X server uses and that no other virtual desktop of these
    tests takes while the returned lock is held. Xvfb's own choice (-displayfd alone) is not
    enough here: it tries numbers by their listening sockets, and a test on a network
    namespace of its own finds every abstract socket free, so two of them would share one."""
    taken = _abstract_x_displays()
    for number in range(20, 1000):
        if number in taken:
            continue
        lock = open("/tmp/.morvex-test-display-%d.lock" % number, "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            lock.close()
            continue
        if os.path.exists("/tmp/.X%d-lock" % number) or \
                os.path.exists("/tmp/.X11-unix/X%d" % number):
            lock.close()
            continue
        return number, lock
    raise AssertionError("no free display number")


def _start_xvfb(folder, env, screen):
    """Xvfb on a display number of its own, its screen `screen` ("WIDTHxHEIGHT") large, once it
    accepts connections: (its Program, the number's lock), or (None, None) when it cannot
    start."""
    for _ in range(5):
        number, lock = _claim_display_number()
        read_fd, write_fd = os.pipe()
        try:
            # -noreset: by default Xvfb resets when its last client leaves, and a client that
            # connects meanwhile is turned away ("Failed to open the display"): openbox, slow
            # to start on a busy machine, after the first poll of the root window's properties.
            xvfb = Program(with_own_x_sockets(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_fd), "-noreset", "-screen",
                 "0", screen + "x24", "-nolisten", "tcp"]), folder, env=env, name="Xvfb",
                pass_fds=(write_fd,), display=":%d" % number)
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            ready = pipe.readline().strip()
        if ready:
            return xvfb, lock
        # Another X server took the number meanwhile: the next one.
        xvfb.end()
        lock.close()
    return None, None


@contextlib.contextmanager
def virtual_desktop(home, tray=False, screen="1600x1000"):
    """A free virtual display of `screen` ("WIDTHxHEIGHT") with openbox (and trayer, an XEmbed
    system tray, at the bottom right): yields the environment that names it, or None when Xvfb
    cannot start. The programs' output goes to `home`/desktop; none of them has a session
    bus."""
    folder = Path(home) / "desktop"
    env = dict(os.environ, HOME=str(home), DBUS_SESSION_BUS_ADDRESS=no_session_bus(home))
    env.pop("DISPLAY", None)
    xvfb, lock = _start_xvfb(folder, env, screen)
    if xvfb is None:
        yield None
        return
    env["DISPLAY"] = xvfb.display
    programs = [xvfb]
    try:
        programs.append(Program(["openbox"], folder, env=env))
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in _root_properties(env), 60,
                 what="openbox", programs=programs)
        if tray:
            programs.append(start_tray(env, folder))
        try:
            yield env
        except BaseException:
            # The failure's report comes after this desktop is gone: its picture now.
            picture_before_teardown(xvfb, folder)
            raise
    finally:
        for p in reversed(programs):
            p.end(signal.SIGTERM)
        lock.close()


SWAY_CONFIG = """# A headless Wayland desktop for the tests: no X server, windows float as on a stacking
# desktop (GNOME, KDE Plasma), so a window keeps the size it asks for, also a size larger than
# the output.
xwayland disable
output HEADLESS-1 resolution %s
floating_maximum_size -1 x -1
for_window [app_id=".*"] floating enable
# A window asked for with a valid activation token takes the focus, as on GNOME and KDE Plasma
# (sway's own default only marks it urgent).
focus_on_window_activation focus
"""


def _compositor_folders(prefix):
    """Folders of a compositor's own, which the user it runs as can reach (a test's folder may
    not be): (the folder, its runtime folder, its home)."""
    own = Path(tempfile.mkdtemp(prefix=prefix))
    runtime = own / "runtime"
    home = own / "home"
    runtime.mkdir(mode=0o700)
    home.mkdir()
    return own, runtime, home


def _as_ordinary_user(argv, *paths):
    """`argv` as the user nobody when the tests run as root (compositors refuse root or should
    not have it), with `paths` handed to that user; else `argv` as it is."""
    if os.geteuid() != 0:
        return list(argv)
    import pwd
    nobody = pwd.getpwnam("nobody")
    for path in paths:
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
    return ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
            "--clear-groups"] + list(argv)


@contextlib.contextmanager
def wayland_desktop(folder, screen="1600x1000"):
    """sway on a headless output of `screen` ("WIDTHxHEIGHT"): yields {"WAYLAND_DISPLAY": its socket's path, "SWAYSOCK": its
    IPC socket's path}, or None when sway is missing. sway refuses to run as root: as root it
    runs as the user nobody, whose sockets root reaches anyway."""
    if not shutil.which("sway"):
        yield None
        return
    folder = Path(folder)
    own, runtime, home = _compositor_folders("morvex-sway-")
    config = own / "config"
    config.write_text(SWAY_CONFIG % screen)
    argv = _as_ordinary_user(["sway", "-c", config], own, runtime, home)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "XDG_RUNTIME_DIR": str(runtime), "WLR_BACKENDS": "headless",
           "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
           "DBUS_SESSION_BUS_ADDRESS": no_session_bus(folder)}
    sway = Program(argv, folder / "logs", env=env, name="sway")
    try:
        sockets = wait_for(lambda: (lambda found: found if len(found) == 2 else None)(
            sorted(runtime.glob("wayland-*[0-9]")) + sorted(runtime.glob("sway-ipc.*.sock"))),
            30, what="sway's sockets", programs=[sway])
        sway.wayland = str(sockets[0])
        yield {"WAYLAND_DISPLAY": str(sockets[0]), "SWAYSOCK": str(sockets[1])}
    except BaseException:
        picture_before_teardown(sway, folder)
        raise
    finally:
        sway.end(signal.SIGTERM)
        shutil.rmtree(own, ignore_errors=True)


def _x11_sockets_folder():
    """/tmp/.X11-unix, where an X server of an ordinary user can make its socket (on a desktop
    the system makes it at boot; on a bare machine the first X server, run as root, does).
    Where the server gets a folder of its own, it is only where that one is mounted."""
    folder = Path("/tmp/.X11-unix")
    folder.mkdir(exist_ok=True)
    if folder.stat().st_uid == os.geteuid() and not own_x_sockets_possible():
        folder.chmod(0o1777)


@contextlib.contextmanager
def weston_desktop(folder, xwayland=False):
    """weston on a headless output: a Wayland compositor that, like GNOME's mutter, draws no
    title bars (it offers no server-side decorations). Yields {"WAYLAND_DISPLAY": its socket's
    path, "DISPLAY": its X server (XWayland) with weston's X11 window manager running, or None
    without `xwayland`}, or None when weston (or Xwayland, xhost) is missing. As root it runs as
    the user nobody, as sway does, and its X server lets root's clients in."""
    tools = ["weston"] + (["Xwayland", "xhost", "xprop"] if xwayland else [])
    if any(not shutil.which(t) for t in tools):
        yield None
        return
    folder = Path(folder)
    own, runtime, home = _compositor_folders("morvex-weston-")
    argv = ["weston", "--backend=headless-backend.so", "--width=1600", "--height=1000",
            "--socket=wayland-0"]
    if xwayland:
        # weston makes its X display when the first X client connects; it names it at once.
        _x11_sockets_folder()
        argv.append("--xwayland")
    argv = _as_ordinary_user(argv, own, runtime, home)
    if xwayland:
        # The sockets of its X server: made by weston itself, as the user it runs as.
        argv = with_own_x_sockets(argv)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "XDG_RUNTIME_DIR": str(runtime), "DBUS_SESSION_BUS_ADDRESS": no_session_bus(folder)}
    weston = Program(argv, folder / "logs", env=env, name="weston")
    try:
        socket_path = runtime / "wayland-0"
        wait_for(socket_path.exists, 30, what="weston's socket", programs=[weston])
        weston.wayland = str(socket_path)
        display = None
        if xwayland:
            def listening():
                for line in weston.stderr():
                    if "xserver listening on display " in line:
                        return line.rsplit(" ", 1)[1]
            display = wait_for(listening, 30, what="weston's X display", programs=[weston])
            x_env = dict(env, DISPLAY=display)
            if os.geteuid() == 0:
                # The X server is the ordinary user's; root's clients need its leave. This first
                # client starts XWayland and with it weston's window manager.
                subprocess.run(_as_ordinary_user(["xhost", "+si:localuser:root"]), env=x_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=ceiling(60), check=True)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in _root_properties(x_env), 60,
                     what="weston's X11 window manager", programs=[weston])
        yield {"WAYLAND_DISPLAY": str(socket_path), "DISPLAY": display}
    except BaseException:
        picture_before_teardown(weston, folder)
        raise
    finally:
        weston.end(signal.SIGTERM)
        shutil.rmtree(own, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser(description="Runs a command on a virtual desktop.")
    parser.add_argument("--tray", action="store_true", help="with a system tray (trayer)")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- COMMAND [ARG...]")
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    missing = missing_tools(args.tray)
    if missing:
        sys.exit("desktop_support: %s missing (scripts/install-deps installs them)"
                 % ", ".join(missing))
    # openbox and trayer keep their settings in a home of their own, not the person's.
    with tempfile.TemporaryDirectory() as home:
        with virtual_desktop(Path(home), tray=args.tray) as desktop:
            if desktop is None:
                sys.exit("desktop_support: Xvfb could not start")
            return subprocess.call(command, env=dict(os.environ, DISPLAY=desktop["DISPLAY"]))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
