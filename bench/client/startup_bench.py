#!/usr/bin/env python3
"""What a run of the script costs beyond starting Python, and beyond curl.

Prints, as ratios of median wall times measured side by side:
- `notifications --peek` on an empty inbox against `python3 -c pass`
  (the inbox commands load no HTTP module);
- one `get` against a fake local agent on the loopback address against `curl`
  of the same URL.

Usage: python3 bench/client/startup_bench.py [--runs N] [--python PYTHON]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from measure import SCRIPT, compare, mib, ms

ANSWER = ('{"id": "T1", "title": "到店拍照", "content": "拍门头", "acceptance": "清晰照片", '
          '"amount": 500, "status": "open"}').encode()


class AgentHandler(BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(ANSWER)))
        self.end_headers()
        self.wfile.write(ANSWER)

    def log_message(self, *args):
        pass


def print_table(title, results, base):
    print(title)
    base_wall, base_peak = results[base]
    for name, (wall, peak) in results.items():
        print("  %-36s %s  %5.2fx   peak %s" % (name, ms(wall), wall / base_wall, mib(peak)))
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=30, help="runs of each command (default 30)")
    parser.add_argument("--python", default=sys.executable,
                        help="interpreter that runs the script (default this one)")
    args = parser.parse_args()
    python = args.python

    with tempfile.TemporaryDirectory(prefix="morvex-bench-") as home:
        inbox = os.path.join(home, ".morvex", "inbox")
        os.makedirs(inbox)
        open(os.path.join(inbox, "events.jsonl"), "wb").close()
        server = ThreadingHTTPServer(("127.0.0.1", 0), AgentHandler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        local = "http://127.0.0.1:%d" % server.server_address[1]
        env = dict(os.environ, HOME=home, USERPROFILE=home, MORVEX_LOCAL_URL=local)
        for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)

        version = subprocess.run([python, "-c", "import platform; print(platform.python_version())"],
                                 stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        print("Python %s, median of %d runs each, taking turns" % (version, args.runs))
        print()

        results = compare({
            "python3 -c pass": ([python, "-c", "pass"], env),
            "morvex.py notifications --peek": ([python, SCRIPT, "notifications", "--peek"], env),
        }, args.runs)
        print_table("Inbox command on an empty inbox", results, "python3 -c pass")

        curl = shutil.which("curl")
        if not curl:
            print("curl not found: the request comparison is left out")
            return
        results = compare({
            "curl -s URL": ([curl, "-s", "--noproxy", "*", local + "/api/tasks/T1"], env),
            "morvex.py get T1": ([python, SCRIPT, "get", "T1"], env),
            "python3 -c pass": ([python, "-c", "pass"], env),
        }, args.runs)
        print_table("One request to a local agent on the loopback address", results, "curl -s URL")
        server.shutdown()


if __name__ == "__main__":
    main()
