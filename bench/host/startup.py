#!/usr/bin/env python3
"""Start-up benchmark of the host against a bare Qt WebEngine window.

Both load the same local page under one virtual display (Xvfb + openbox + trayer). For each
program it measures, over several alternating runs:
  - the time from process start to its main window being visible (managed by the window
    manager and viewable, asked of the X server every 10 ms: x_windows.py);
  - the memory of the program and its web-engine helper processes once idle (2 s after the
    window shows; the agent the host starts is not the host's): the sum of their proportional set sizes (PSS), each page shared among them
    and the benchmark's desktop only, not among other programs of the machine (memory.py), and
    the sum of their RSS.
  - for the host and the bare window it is held to, the idle wakeups: the context switches a
    second of every thread of the tree (and its CPU use) over 10 s, counted from 15 s after the
    window shows; on this desktop with a tray and, in runs of their own, on one without a tray
    (GNOME's default has none).
Then the host again with a listener on 127.0.0.1:17891 that accepts and never answers, to
show what the agent probe's bound adds to start-up.

With --installed, also the host as installed (`cmake --install --strip` into a folder of its
own, started through its link bin/morvex -> lib/morvex/morvex, the agent beside it replaced by
the same do-nothing program), alternating with the build tree's, and the sizes of the Debian
packages in the build folder's packages/.

Both get a D-Bus session bus chosen here: none (an address where nothing answers); with
--accessibility-bus a private one on which the desktop's accessibility bus runs switched off,
as on a GNOME or KDE desktop where no screen reader runs; with --session-bus the same bus with
a tray watcher (a panel registered) and a notification server too, as on a KDE Plasma or XFCE
desktop; with --portal a private one (or the same, with either of those) on which the desktop's
settings portal says the person prefers dark (tests/desktop_services.py), as on a dark GNOME or
KDE desktop.

Last, where the memory goes (memory.py): each process's PSS, host beside bare, and the largest
differences in the program's own process by kind of mapping, medians over the runs.

Usage: [MORVEX_BUILD_DIR=build] bench/host/startup.py [--runs 5] [--installed]
       [--accessibility-bus | --session-bus] [--portal] [--idle-seconds 10] [--top 15]
Prints one line per measure, the ratios host / bare (and installed / build tree), then the
breakdown.
"""

import argparse
import contextlib
import os
import shutil
import signal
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
from desktop_support import (Program, SessionBus, build_folder, no_session_bus,  # noqa: E402
                             virtual_desktop, wait_for)

import memory as breakdown  # noqa: E402
import x_windows  # noqa: E402

SERVICES = Path(__file__).resolve().parents[2] / "tests" / "desktop_services.py"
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


def desktop_bus(folder, stack, services):
    """A private session bus on which the desktop's accessibility bus runs switched off, as on
    a GNOME or KDE desktop where no screen reader runs, and with `services` also a tray
    watcher with a panel registered and a notification server (tests/desktop_services.py):
    its address."""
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
    if services:
        record = folder / "services.jsonl"
        program = Program([sys.executable, SERVICES, "--watcher", "--notifications", "--record",
                           record], folder, name="desktop_services",
                          env=dict(env, DBUS_SESSION_BUS_ADDRESS=bus.address))
        stack.callback(program.end, signal.SIGTERM)
        wait_for(lambda: record.exists() and '"ready"' in record.read_text(), 30,
                 what="the desktop's services", programs=[program])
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


def agents(pid):
    """The agent programs the host `pid` started (with the processes they started): no part of
    the host's memory."""
    found = []
    for p in breakdown.tree(pid):
        try:
            with open("/proc/%d/cmdline" % p, "rb") as f:
                argv = f.read().split(b"\0")
        except (FileNotFoundError, ProcessLookupError):
            continue
        if any(Path(a.decode(errors="replace")).name == "morvex-agent" for a in argv[:2]):
            found.append(p)
    return found


def memory(pid):
    """The tree's memory now, the agent it started left out: (PSS MiB, RSS MiB, its snapshot
    for the breakdown). Its pages are shared among its own processes and the benchmark's others
    (the desktop: X server, window manager, tray, buses; the agent), as on a machine that runs
    nothing else."""
    leave_out = agents(pid)
    mine = set(breakdown.tree(pid, leave_out))
    neighbours = [p for p in breakdown.tree(os.getpid()) if p != os.getpid() and p not in mine]
    shot = breakdown.snapshot(pid, neighbours, leave_out)
    return breakdown.total(shot) / 1024.0, breakdown.total(shot, "Rss") / 1024.0, shot


def wait_shown(screen, proc, title, start):
    """Seconds from `start` until the process `proc` has its window named `title` on the
    screen; looked for every 10 ms."""
    while not screen.shows(proc.pid, title):
        if proc.poll() is not None or time.monotonic() - start > 60:
            raise SystemExit("%s did not show its window" % proc.args[0])
        time.sleep(0.01)
    return time.monotonic() - start


def activity(pid):
    """What the tree of `pid` (the agent it started left out) has done so far: ({(process,
    thread): its context switches}, the CPU time of its processes in clock ticks)."""
    switches, ticks = {}, 0
    for p in breakdown.tree(pid, agents(pid)):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/status" % (p, task)) as f:
                    counts = [int(line.split()[1]) for line in f if "ctxt_switches:" in line]
                switches[(p, task)] = sum(counts)
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            pass
    return switches, ticks


def idle_wakeups(pid, seconds):
    """The tree's context switches a second, and its CPU use in per cent of one core, over
    `seconds` of doing nothing."""
    before, ticks = activity(pid)
    time.sleep(seconds)
    after, ticks_after = activity(pid)
    woken = sum(n - before.get(thread, 0) for thread, n in after.items())
    cpu = (ticks_after - ticks) / os.sysconf("SC_CLK_TCK") / seconds * 100
    return woken / seconds, cpu


# The engine's own start-up work goes on for several seconds after the window shows (the bare
# window wakes 20 times a second in the first five, about once in the third five): the idle
# wakeups are counted from this long after it.
IDLE_AFTER = 15.0


def measure(argv, env, title, idle_seconds=0):
    """Starts `argv` and waits for its window named `title`: (seconds from the start to the
    window on the screen, PSS MiB 2 s later, RSS MiB, the memory's snapshot, and with
    `idle_seconds` the wakeups a second and the CPU use over that long, IDLE_AFTER seconds
    after the window showed)."""
    with x_windows.Screen(env["DISPLAY"]) as screen:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        shown = wait_shown(screen, proc, title, start)
    shown_at = time.monotonic()
    time.sleep(2.0)
    pss, rss, shot = memory(proc.pid)
    idle = None
    if idle_seconds:
        time.sleep(max(0.0, shown_at + IDLE_AFTER - time.monotonic()))
        idle = idle_wakeups(proc.pid, idle_seconds)
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return shown, pss, rss, shot, idle


def idle_agent(path):
    """A do-nothing agent program at `path` that stays while the host that started it runs (one
    that ended at once would be started again by the host) and ends within a second of it."""
    path.write_text('#!/bin/sh\nwhile kill -0 "$PPID" 2>/dev/null; do sleep 1; done\n')
    path.chmod(0o755)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--installed", action="store_true",
                        help="also the installed host against the build tree's")
    parser.add_argument("--accessibility-bus", action="store_true",
                        help="a session bus with the accessibility bus running, switched off")
    parser.add_argument("--portal", action="store_true",
                        help="a session bus with the settings portal, which prefers dark")
    parser.add_argument("--session-bus", action="store_true",
                        help="a desktop's session bus: the accessibility bus running switched "
                        "off, a tray watcher with a panel and a notification server")
    parser.add_argument("--idle-seconds", type=float, default=10,
                        help="how long the idle wakeups are counted each run (default 10; 0: "
                        "not counted)")
    parser.add_argument("--top", type=int, default=15,
                        help="how many mapping kinds the breakdown lists (default 15)")
    args = parser.parse_args()
    build = build_folder()
    work = Path(tempfile.mkdtemp(prefix="morvex-bench-"))
    # The host in a folder of its own, with a do-nothing agent program beside it: the probe and
    # the agent's start are part of the host's start-up, the agent's own work is not.
    shutil.copy2(build / "bin" / "morvex", work / "morvex")
    idle_agent(work / "morvex-agent")
    installed = None
    if args.installed:
        prefix = work / "installed"
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix), "--strip"],
                       stdout=subprocess.DEVNULL, check=True)
        idle_agent(prefix / "lib" / "morvex" / "morvex-agent")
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
    if args.accessibility_bus or args.session_bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = desktop_bus(work / "bus", desktop_stack,
                                                      services=args.session_bus)
    if args.portal:
        env["DBUS_SESSION_BUS_ADDRESS"] = dark_portal(
            work / "portal", desktop_stack,
            env["DBUS_SESSION_BUS_ADDRESS"] if args.accessibility_bus or args.session_bus
            else None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.pop("QT_QPA_PLATFORM", None)
    host = ([str(work / "morvex")], "墨芮帮办")
    # The bare window with a profile kept on disk, as the host's must be (the login is kept
    # between runs), is the one the host is held to; the engine's default off-the-record profile
    # shows what keeping the profile costs.
    programs = {"host": host,
                "bare": ([str(bare), "--persistent", url], "bare"),
                "bare, off the record": ([str(bare), url], "bare")}
    if installed:
        programs["installed host"] = ([str(installed)], "墨芮帮办")
    results = {name: [] for name in programs}
    results["host, silent agent"] = []
    results["host, no tray"] = []
    results["bare, no tray"] = []
    # The idle wakeups are counted for the host and the bare window it is held to.
    idle = {"host": args.idle_seconds, "bare": args.idle_seconds}
    try:
        # Warm the file cache once for each.
        for argv, title in programs.values():
            measure(argv, env, title)
        for _ in range(args.runs):
            for name, (argv, title) in programs.items():
                results[name].append(measure(argv, env, title, idle.get(name, 0)))
        if args.idle_seconds:
            # The same two on a desktop without a tray (GNOME's default has none), in turn.
            (work / "wm-home-no-tray").mkdir()
            with virtual_desktop(work / "wm-home-no-tray", tray=False) as plain:
                if plain is None:
                    sys.exit("startup: Xvfb could not start")
                plain_env = dict(env, DISPLAY=plain["DISPLAY"])
                for _ in range(max(2, args.runs // 2)):
                    for name in ("host", "bare"):
                        argv, title = programs[name]
                        results[name + ", no tray"].append(
                            measure(argv, plain_env, title, args.idle_seconds))
        silent = socket.socket()
        silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            silent.bind(("127.0.0.1", 17891))
            silent.listen(16)
            for _ in range(max(2, args.runs // 2)):
                results["host, silent agent"].append(measure(host[0], env, host[1]))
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
        med[name] = tuple(statistics.median(r[i] for r in runs) for i in range(3)) + (
            statistics.median(breakdown.total(r[3], "Pss") / 1024.0 for r in runs),)
        print("%-22s start to visible %6.3f s   idle PSS %6.1f MiB   RSS %6.1f MiB   kernel's PSS"
              " %6.1f MiB   (median of %d)" % ((name,) + med[name] + (len(runs),)))
        if os.environ.get("MORVEX_BENCH_VERBOSE"):
            print("    times: " + " ".join("%.3f" % r[0] for r in runs))
            print("    PSS:   " + " ".join("%.1f" % r[1] for r in runs))
    h, b, o = med["host"], med["bare"], med["bare, off the record"]
    print("ratio host/bare: time %.2f (target <= 1.05), PSS %.2f (target <= 1.03), RSS %.2f,"
          " kernel's PSS %.2f" % (h[0] / b[0], h[1] / b[1], h[2] / b[2], h[3] / b[3]))
    print("ratio host/bare off the record: time %.2f, PSS %.2f, RSS %.2f, kernel's PSS %.2f"
          % (h[0] / o[0], h[1] / o[1], h[2] / o[2], h[3] / o[3]))
    print("the persistent profile: %+.1f MiB PSS, %+.3f s (bare / bare off the record)"
          % (b[1] - o[1], b[0] - o[0]))
    if "installed host" in med:
        i = med["installed host"]
        print("ratio installed/build tree: time %.2f (target <= 1.05), PSS %.2f, RSS %.2f"
              % (i[0] / h[0], i[1] / h[1], i[2] / h[2]))
        for deb in sorted((build / "packages").glob("*.deb")):
            print("package %-40s %8.1f KiB" % (deb.name, deb.stat().st_size / 1024.0))
    if "host, silent agent" in med:
        print("silent agent adds %.3f s to start-up (bound: 1 s)"
              % (med["host, silent agent"][0] - h[0]))
    if args.idle_seconds:
        for kind, suffix in (("with a tray", ""), ("without a tray", ", no tray")):
            host_idle = [r[4] for r in results["host" + suffix]]
            bare_idle = [r[4] for r in results["bare" + suffix]]
            print("idle, %-14s wakeups/s host %5.1f, bare %5.1f (target: no more than bare);"
                  " CPU host %.2f %%, bare %.2f %%   (medians of %d runs of %g s)"
                  % (kind, statistics.median(r[0] for r in host_idle),
                     statistics.median(r[0] for r in bare_idle),
                     statistics.median(r[1] for r in host_idle),
                     statistics.median(r[1] for r in bare_idle), len(host_idle),
                     args.idle_seconds))
            if os.environ.get("MORVEX_BENCH_VERBOSE"):
                print("    wakeups/s: host " + " ".join("%.1f" % r[0] for r in host_idle)
                      + ", bare " + " ".join("%.1f" % r[0] for r in bare_idle))
    # Where the host's memory goes, beside the bare window's.
    print()
    breakdown.print_breakdown(breakdown.median_snapshot([r[3] for r in results["host"]]),
                              breakdown.median_snapshot([r[3] for r in results["bare"]]),
                              names=("host", "bare"), top=args.top)
    print()
    breakdown.print_breakdown(breakdown.median_snapshot([r[3] for r in results["bare"]]),
                              breakdown.median_snapshot(
                                  [r[3] for r in results["bare, off the record"]]),
                              names=("bare", "b. otr"), top=args.top)


if __name__ == "__main__":
    sys.exit(main())
