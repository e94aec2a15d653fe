"""What the Python test suites share: the build folder under test, waiting for a condition,
the environment a web-engine program needs, and a virtual desktop (Xvfb, openbox and
optionally trayer). The benchmarks and scripts/run use the same desktop: run as a program,

    desktop_support.py [--tray] -- COMMAND [ARG...]

runs COMMAND on a virtual desktop of its own (DISPLAY set, the rest of the environment as it
is) and ends with COMMAND's status."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def build_folder():
    """The build folder under test: MORVEX_BUILD_DIR (CTest sets it), else the checkout's
    build/."""
    default = Path(__file__).resolve().parents[1] / "build"
    return Path(os.environ.get("MORVEX_BUILD_DIR") or default).resolve()


def wait_for(predicate, timeout=30.0, what="condition", interval=0.05):
    """Polls `predicate` until it returns something true, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def engine_env(env, home):
    """`env` for a Qt WebEngine program with `home` as its home and app-data folder."""
    env = dict(env, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
               QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu")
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


@contextlib.contextmanager
def virtual_desktop(home, tray=False):
    """A free virtual display with openbox (and trayer, an XEmbed system tray, at the bottom
    right): yields the environment that names it, or None when Xvfb cannot start."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        yield None
        return
    env = dict(os.environ, DISPLAY=":" + number, HOME=str(home))
    processes = [xvfb]
    try:
        processes.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in _root_properties(env), 60,
                 what="openbox")
        if tray:
            processes.append(subprocess.Popen(
                ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                 "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--class", "trayer"], env=env, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True).stdout.strip(), 60, what="trayer")
        yield env
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in reversed(processes):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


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
