#!/usr/bin/python3
"""Second-start benchmark: how long a second start of the host takes to hand over to the
running one and end (target: within 2 s), and how long a start takes that finds a host which
does not answer (the host's patience, 5 s).

    /usr/bin/python3 bench/host/second_start.py [--runs 10]

On one virtual desktop (Xvfb, openbox, trayer) the host (`build/bin/morvex`, copied into a
folder of its own with a do-nothing agent beside it) runs on a local page;
then `--runs` second starts, one after the other, each from its start to its end (status 0),
the window minimised again before each. Prints each run, the median and the slowest; then one start
against the host stopped with SIGSTOP."""

import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests"))
from desktop_support import (Program, build_folder, engine_env, virtual_desktop,  # noqa: E402
                             wait_for)


def serve_page():
    class Page(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            body = b"<!doctype html><title>page</title><p>page</p>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d" % server.server_address[1]


def x(env, *args):
    return subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    build = build_folder()
    work = Path(tempfile.mkdtemp(prefix="morvex-second-start-"))
    try:
        shutil.copy2(build / "bin" / "morvex", work / "morvex")
        agent = work / "morvex-agent"
        agent.write_text('#!/bin/sh\necho $$ >> "$(dirname "$0")/agent.pids"\nexec sleep 600\n')
        agent.chmod(0o755)
        (work / "wm-home").mkdir()
        (work / "home").mkdir()
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        with virtual_desktop(work / "wm-home", tray=True) as desktop:
            if desktop is None:
                sys.exit("second_start: Xvfb could not start")
            env = engine_env(dict(os.environ, DISPLAY=desktop["DISPLAY"],
                                  MORVEX_SERVER_URL=serve_page(),
                                  XDG_RUNTIME_DIR=str(runtime)), work / "home")
            host = Program([work / "morvex"], work / "logs", env=env, name="host")
            try:
                def window():
                    found = x(env, "xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(host.pid), "--name", "^墨芮帮办$").split()
                    return found[0] if found else None
                shown = wait_for(window, 60, what="the host's window", programs=[host])
                times = []
                for run in range(args.runs):
                    x(env, "xdotool", "windowminimize", "--sync", shown)
                    began = time.monotonic()
                    second = Program([work / "morvex"], work / "logs", env=env, name="second")
                    status = second.wait(30)
                    times.append(time.monotonic() - began)
                    if status != 0:
                        sys.exit("second_start: the second start ended with %d" % status)
                    wait_for(window, 10, what="the window shown again")
                    print("second start %2d: %.3f s" % (run + 1, times[-1]))
                print("second start: median %.3f s, slowest %.3f s (target: within 2 s)"
                      % (statistics.median(times), max(times)))
                host.send_signal(signal.SIGSTOP)
                began = time.monotonic()
                stuck = Program([work / "morvex"], work / "logs", env=env, name="stuck")
                status = stuck.wait(30)
                host.send_signal(signal.SIGCONT)
                print("against a stopped host: status %d after %.3f s (the patience: 5 s)"
                      % (status, time.monotonic() - began))
            finally:
                host.end()
                pids = work / "agent.pids"
                for pid in (pids.read_text().split() if pids.exists() else []):
                    try:
                        os.kill(int(pid), signal.SIGKILL)
                    except ProcessLookupError:
                        pass
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
