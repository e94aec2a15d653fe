"""The client script's test support: the interpreters to run it with, the fake
local agent, and how a run of the script is set up."""
import collections
import glob
import os
import shutil
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "assets", "skill", "scripts", "morvex.py")
OLDEST = (3, 7)

# Runs the script in-process after lowering its time limit, so that a test can
# wait for a time-out without waiting the real 30 seconds:
#   python -c TIMEOUT_WRAPPER SCRIPT SECONDS ARGS...
TIMEOUT_WRAPPER = """\
import sys
path = sys.argv.pop(1)
seconds = float(sys.argv.pop(1))
namespace = {"__name__": "morvex_with_short_timeout", "__file__": path}
with open(path, "rb") as f:
    exec(compile(f.read(), path, "exec"), namespace)
namespace["TIMEOUT"] = seconds
namespace["main"]()
"""


# --- interpreters -----------------------------------------------------------

def interpreter_candidates():
    yield "/usr/bin/python3"
    yield sys.executable
    roots = [os.environ.get("PYENV_ROOT", ""), os.path.expanduser("~/.pyenv"), "/root/.pyenv"]
    for root in roots:
        if root:
            yield from sorted(glob.glob(os.path.join(root, "versions", "*", "bin", "python3")))
    for minor in range(OLDEST[1], 20):
        found = shutil.which("python3.%d" % minor)
        # pyenv's shims are slow wrappers of the versions found above
        if found and os.sep + "shims" + os.sep not in found:
            yield found


def find_interpreters():
    """Map each Python version (major, minor) >= 3.7 found here to one executable.

    The first candidate that runs, the system's python3, comes first."""
    found = {}
    seen = set()
    for path in interpreter_candidates():
        if not os.path.isfile(path) or os.path.realpath(path) in seen:
            continue
        seen.add(os.path.realpath(path))
        try:
            out = subprocess.run(
                [path, "-c", "import sys; print(sys.version_info[0], sys.version_info[1]); "
                 "print(sys.executable)"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20, check=True,
            ).stdout.decode().split("\n")
            version = (int(out[0].split()[0]), int(out[0].split()[1]))
        except (OSError, subprocess.SubprocessError, ValueError, IndexError):
            continue
        if version >= OLDEST and version not in found:
            found[version] = out[1].strip() or path
    return found


INTERPRETERS = find_interpreters()
SYSTEM_VERSION = next(iter(INTERPRETERS), None)


def interpreter_params(every):
    """The interpreters a test runs the script with: the oldest supported
    version and the system's python3, or with `every` each version found."""
    params = []
    if OLDEST not in INTERPRETERS:
        params.append(pytest.param(None, id="py3.7", marks=pytest.mark.skip(
            reason="Python 3.7 not found (looked on PATH and in ~/.pyenv/versions): "
                   "the oldest supported version is not checked on this machine")))
    for version in sorted(INTERPRETERS):
        if every or version in (OLDEST, SYSTEM_VERSION):
            params.append(pytest.param(INTERPRETERS[version], id="py%d.%d" % version))
    return params


# --- fake local agent ---------------------------------------------------------

Recorded = collections.namedtuple("Recorded", "method path headers body")


class Reply:
    """What the fake agent answers.

    mode "full": a normal answer; "close": close the connection without
    answering; "short": announce 100 more bytes than are sent, then close;
    "stall": wait without answering; "stall-body": send the head and part of
    the body, then wait; "raw": send `body` as the whole answer, bytes as they
    stand.
    """

    def __init__(self, status=200, body=b"", headers=(), mode="full"):
        self.status = status
        self.body = body
        self.headers = list(headers)
        self.mode = mode


class AgentHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        agent = self.server.agent
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        agent.requests.append(Recorded(self.command, self.path, list(self.headers.items()), body))
        reply = agent.reply
        self.close_connection = True
        if reply.mode == "close":
            return
        if reply.mode == "stall":
            agent.release.wait(30)
            return
        if reply.mode == "raw":
            self.wfile.write(reply.body)
            return
        extra = 100 if reply.mode in ("short", "stall-body") else 0
        head = "HTTP/1.1 %d Fake\r\n" % reply.status
        names = {name.lower() for name, _ in reply.headers}
        if "content-length" not in names:
            head += "Content-Length: %d\r\n" % (len(reply.body) + extra)
        for name, value in reply.headers:
            head += "%s: %s\r\n" % (name, value)
        head += "Connection: close\r\n\r\n"
        self.wfile.write(head.encode("latin-1") + reply.body)
        self.wfile.flush()
        if reply.mode == "stall-body":
            agent.release.wait(30)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = answer


class FakeAgent:
    def __init__(self):
        self.requests = []
        self.reply = Reply()
        self.release = threading.Event()
        self.server = ThreadingHTTPServer(("127.0.0.1", 0), AgentHandler)
        self.server.daemon_threads = True
        self.server.agent = self
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def answer(self, status=200, body=b"", headers=(), mode="full"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.reply = Reply(status, body, headers, mode)

    def reset(self):
        self.release.set()
        self.requests = []
        self.reply = Reply()
        self.release = threading.Event()

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()

    @property
    def last(self):
        assert len(self.requests) == 1, "expected one request, got %r" % (self.requests,)
        return self.requests[0]


def header(recorded, name):
    """The values of one header of a recorded request."""
    return [value for key, value in recorded.headers if key.lower() == name.lower()]


# --- running the script -------------------------------------------------------

Result = collections.namedtuple("Result", "code out err stdout stderr")


def base_env(home):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "USERPROFILE": str(home), "LANG": "C.UTF-8"}
    if os.name == "nt":
        env["SYSTEMROOT"] = os.environ.get("SYSTEMROOT", "")
    return env


UNSET = object()


def exit_code(status):
    """The exit status that a caller sees for an HTTP status code on this system."""
    if os.name == "nt":
        return status
    # A status whose low eight bits are all zero would read as success: the script ends with 1.
    return status % 256 or 1


def run_with_reader(command, lines, **popen_args):
    """Run command with a reader of its standard output that takes `lines` lines
    (0: none at all) and then closes the pipe.

    Returns the exit status, the bytes the reader got and standard error.  The
    reader takes a byte at a time, so nothing past those lines leaves the pipe:
    an output longer than the pipe holds meets a closed pipe."""
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=write_end,
                                stderr=subprocess.PIPE, **popen_args)
    except BaseException:
        os.close(read_end)
        raise
    finally:
        os.close(write_end)
    got = b""
    with open(read_end, "rb", buffering=0) as reader:
        while got.count(b"\n") < lines:
            byte = reader.read(1)
            if not byte:
                break
            got += byte
    try:
        err = proc.communicate(timeout=60)[1]
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise
    return proc.returncode, got, err
