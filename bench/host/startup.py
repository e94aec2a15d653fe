#!/usr/bin/env python3
"""Start-up benchmark of the host against a bare Qt WebEngine window.

Both load the same local page under one virtual display (Xvfb + openbox + trayer). For each
program it measures, over several alternating runs:
  - the time from process start to its main window being visible (xdotool --onlyvisible);
  - the memory of the program and its web-engine helper processes once idle (2 s after the
    window shows): the sum of their proportional set sizes (PSS), and of their RSS.
Then the host again with a listener on 127.0.0.1:17891 that accepts and never answers, to
show what the agent probe's bound adds to start-up.

With --installed, also the host as installed (`cmake --install --strip` into a folder of its
own, started through its link bin/morvex -> lib/morvex/morvex, the agent beside it replaced by
the same do-nothing program), alternating with the build tree's, and the sizes of the Debian
packages in the build folder's packages/.

Both get a D-Bus session bus chosen here: none (an address where nothing answers), or with
--accessibility-bus a private one on which the desktop's accessibility bus runs switched off,
as on a GNOME or KDE desktop where no screen reader runs; with --portal a private one (the
same, with both) on which the desktop's settings portal says the person prefers dark
(tests/desktop_services.py), as on a dark GNOME or KDE desktop.

Usage: [MORVEX_BUILD_DIR=build] bench/host/startup.py [--runs 5] [--installed]
       [--accessibility-bus] [--portal]
Prints one line per measure and the ratios host / bare (and installed / build tree).
"""

import argparse
import contextlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import http.server
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests"))
from desktop_support import SessionBus, build_folder, no_session_bus, virtual_desktop  # noqa: E402

PAGE = b"<!doctype html><meta charset=utf-8><title>page</title><h1>morvex</h1>"


def serve_page():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            self.wfile.write(PAGE)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d" % server.server_address[1]


def accessibility_bus(folder, stack):
    """A private session bus with the accessibility bus running and switched off: its
    address."""
    (folder / "runtime").mkdir(mode=0o700, parents=True)
    env = dict(os.environ, HOME=str(folder), XDG_RUNTIME_DIR=str(folder / "runtime"),
               GSETTINGS_BACKEND="memory")
    env.pop("DISPLAY", None)
    bus = SessionBus(folder, env=env)
    stack.callback(bus.close)
    call = ["dbus-send", "--bus=" + bus.address, "--print-reply", "--dest=org.a11y.Bus",
            "/org/a11y/bus"]
    subprocess.run(call + ["org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(call + ["org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                           "string:IsEnabled", "variant:boolean:false"],
                   stdout=subprocess.DEVNULL, check=True)
    return bus.address


def dark_portal(folder, stack, address=None):
    """The desktop's settings portal, saying "prefer dark", on the bus at `address` (by
    default a private one of its own): the bus's address."""
    folder.mkdir(parents=True, exist_ok=True)
    if address is None:
        bus = SessionBus(folder)
        stack.callback(bus.close)
        address = bus.address
    record = folder / "portal.jsonl"
    services = subprocess.Popen(
        [sys.executable, str(Path(__file__).resolve().parents[2] / "tests" / "desktop_services.py"),
         "--portal", "1", "--record", str(record)],
        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address))
    stack.callback(services.wait)
    stack.callback(services.terminate)
    deadline = time.monotonic() + 20
    while not (record.exists() and "ready" in record.read_text()):
        if time.monotonic() > deadline or services.poll() is not None:
            sys.exit("startup: the settings portal did not start")
        time.sleep(0.05)
    return address


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    pss = rss = 0
    for p in tree(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return pss / 1024.0, rss / 1024.0


def visible(env, pid, title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                          title], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout.split()
    for w in out:
        info = subprocess.run(["xwininfo", "-id", w], env=env, stdout=subprocess.PIPE,
                              text=True).stdout
        for line in info.splitlines():
            if line.strip().startswith("Width:") and int(line.split()[1]) >= 200:
                return True
    return False


def measure(argv, env, title):
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not visible(env, proc.pid, title):
        if proc.poll() is not None or time.monotonic() - start > 60:
            raise SystemExit("%s did not show its window" % argv[0])
        time.sleep(0.01)
    shown = time.monotonic() - start
    time.sleep(2.0)
    pss, rss = memory(proc.pid)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return shown, pss, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--installed", action="store_true",
                        help="also the installed host against the build tree's")
    parser.add_argument("--accessibility-bus", action="store_true",
                        help="a session bus with the accessibility bus running, switched off")
    parser.add_argument("--portal", action="store_true",
                        help="a session bus with the settings portal, which prefers dark")
    args = parser.parse_args()
    build = build_folder()
    work = Path(tempfile.mkdtemp(prefix="morvex-bench-"))
    # The host in a folder of its own, with a do-nothing agent program beside it: the probe and
    # the agent's start are part of the host's start-up, the agent's own work is not.
    shutil.copy2(build / "bin" / "morvex", work / "morvex")
    shutil.copy2(shutil.which("true"), work / "morvex-agent")
    installed = None
    if args.installed:
        prefix = work / "installed"
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix), "--strip"],
                       stdout=subprocess.DEVNULL, check=True)
        shutil.copy2(shutil.which("true"), prefix / "lib" / "morvex" / "morvex-agent")
        installed = prefix / "bin" / "morvex"
    bare = build / "bench-bin" / "bare_window"
    url = serve_page()
    (work / "wm-home").mkdir()
    desktop_stack = contextlib.ExitStack()
    desktop = desktop_stack.enter_context(virtual_desktop(work / "wm-home", tray=True))
    if desktop is None:
        sys.exit("startup: Xvfb could not start")
    display = desktop["DISPLAY"]
    env = dict(os.environ, DISPLAY=display, HOME=str(work), XDG_CONFIG_HOME=str(work / "config"),
               MORVEX_SERVER_URL=url, QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu",
               DBUS_SESSION_BUS_ADDRESS=no_session_bus(work))
    if args.accessibility_bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = accessibility_bus(work / "a11y", desktop_stack)
    if args.portal:
        env["DBUS_SESSION_BUS_ADDRESS"] = dark_portal(
            work / "portal", desktop_stack,
            env["DBUS_SESSION_BUS_ADDRESS"] if args.accessibility_bus else None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    results = {"host": [], "bare": [], "installed host": [], "host, silent agent": []}
    try:
        # Warm the file cache once for each.
        measure([str(work / "morvex")], env, "^墨芮帮办$")
        measure([str(bare), url], env, "^bare$")
        if installed:
            measure([str(installed)], env, "^墨芮帮办$")
        for _ in range(args.runs):
            results["host"].append(measure([str(work / "morvex")], env, "^墨芮帮办$"))
            results["bare"].append(measure([str(bare), url], env, "^bare$"))
            if installed:
                results["installed host"].append(measure([str(installed)], env, "^墨芮帮办$"))
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            silent.bind(("127.0.0.1", 17891))
            silent.listen(16)
            for _ in range(max(2, args.runs // 2)):
                results["host, silent agent"].append(
                    measure([str(work / "morvex")], env, "^墨芮帮办$"))
        except OSError as e:
            print("port 17891 is busy (%s): skipping the silent-agent run" % e)
        finally:
            silent.close()
    finally:
        desktop_stack.close()
        shutil.rmtree(work, ignore_errors=True)

    med = {}
    for name, runs in results.items():
        if not runs:
            continue
        med[name] = tuple(statistics.median(r[i] for r in runs) for i in range(3))
        print("%-20s start to visible %6.3f s   idle PSS %7.1f MiB   RSS %7.1f MiB   (median of %d)"
              % ((name,) + med[name] + (len(runs),)))
        if os.environ.get("MORVEX_BENCH_VERBOSE"):
            print("    times: " + " ".join("%.3f" % r[0] for r in runs))
    h, b = med["host"], med["bare"]
    print("ratio host/bare: time %.2f (target <= 1.15), PSS %.2f (target <= 1.10), RSS %.2f"
          % (h[0] / b[0], h[1] / b[1], h[2] / b[2]))
    if "installed host" in med:
        i = med["installed host"]
        print("ratio installed/build tree: time %.2f (target <= 1.05), PSS %.2f, RSS %.2f"
              % (i[0] / h[0], i[1] / h[1], i[2] / h[2]))
        for deb in sorted((build / "packages").glob("*.deb")):
            print("package %-40s %8.1f KiB" % (deb.name, deb.stat().st_size / 1024.0))
    if "host, silent agent" in med:
        print("silent agent adds %.3f s to start-up (bound: 1 s)"
              % (med["host, silent agent"][0] - h[0]))


if __name__ == "__main__":
    sys.exit(main())
