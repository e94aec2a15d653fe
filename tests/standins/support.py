"""Processes and HTTP for the stand-ins' tests."""
import http.client as httplib
import json
import os
import signal
import socket
import sys
import urllib.parse
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from desktop_support import Program, no_session_bus, wait_for  # noqa: E402,F401  (used here and by the tests)

SCRIPT = ROOT / "assets" / "skill" / "scripts" / "morvex.py"
IN_APP_ORIGIN = "morvex://app"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # list of (name, value)
        self.body = body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def all(self, name):
        return [v for k, v in self.headers if k.lower() == name.lower()]

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    @property
    def text(self):
        return self.body.decode("utf-8")


def fetch(method, url, body=None, headers=None, form=None, json_body=None, cookies=None):
    """One request, redirects not followed."""
    parts = urllib.parse.urlsplit(url)
    headers = dict(headers or {})
    if form is not None:
        body = urllib.parse.urlencode(form).encode()
        headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
    if json_body is not None:
        body = json.dumps(json_body, ensure_ascii=False).encode("utf-8")
        headers.setdefault("Content-Type", "application/json; charset=utf-8")
    if isinstance(body, str):
        body = body.encode("utf-8")
    if cookies:
        headers["Cookie"] = "; ".join("%s=%s" % kv for kv in cookies.items())
    conn = httplib.HTTPConnection(parts.hostname, parts.port, timeout=10)
    try:
        target = parts.path or "/"
        if parts.query:
            target += "?" + parts.query
        conn.request(method, target, body=body, headers=headers)
        res = conn.getresponse()
        return Answer(res.status, res.getheaders(), res.read())
    finally:
        conn.close()


def cookies_of(answer):
    """The name=value pairs that an answer sets."""
    jar = {}
    for value in answer.all("Set-Cookie"):
        name, _, rest = value.partition("=")
        jar[name.strip()] = rest.split(";", 1)[0]
    return jar


def first_line_of(program, what):
    """The first line `program` prints, once it has printed it."""
    line = wait_for(lambda: program.stdout().partition("\n")[1] and program.stdout(), 10,
                    what=what, programs=[program])
    return line.split("\n", 1)[0] + "\n"


def first_line(command, env, folder):
    """Starts a program, returns the first line it prints, and stops it."""
    program = Program(command, folder, env=env)
    try:
        return first_line_of(program, "the first line of %s" % program.name)
    finally:
        program.end(signal.SIGTERM)


class WebService:
    """morvex-web on an ephemeral port (or `listen`) with its data in `data`; its output in the
    folder beside `data`."""

    def __init__(self, bin_dir, data, listen="127.0.0.1:0"):
        self.bin_dir = Path(bin_dir)
        self.data = Path(data)
        self.listen = listen
        self.start()

    def start(self):
        self.program = Program(
            [self.bin_dir / "morvex-web", "--listen", self.listen, "--data", self.data],
            self.data.parent / "logs",
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=no_session_bus(self.data.parent)))
        self.proc = self.program.proc
        line = first_line_of(self.program, "morvex-web to listen")
        assert line.startswith("morvex-web: listening on http://"), line
        self.url = line.split(" on ", 1)[1].split(",", 1)[0]

    def stop(self):
        self.program.end(signal.SIGTERM)

    def login(self, account):
        answer = fetch("POST", self.url + "/api/agent/login", json_body={"account": account})
        assert answer.status == 200, answer.text
        return answer.json()["token"]

    def api(self, method, path, token, body=None, raw=None):
        headers = {"Authorization": "Bearer " + token} if token else {}
        if raw is not None:
            return fetch(method, self.url + path, body=raw, headers=headers)
        return fetch(method, self.url + path, json_body=body, headers=headers)

    def person(self, name):
        """Logs a person in through the login form; returns the browser's cookies."""
        answer = fetch("POST", self.url + "/login", form={"name": name, "next": "/"})
        assert answer.status == 303, answer.text
        return cookies_of(answer)


class Agent:
    """morvex-agent for the web service at `server`, with HOME at `home`."""

    def __init__(self, bin_dir, server, home, port=None):
        self.bin_dir = Path(bin_dir)
        self.server = server
        self.home = Path(home)
        self.port = port or 0
        self.start()

    def start(self):
        env = dict(os.environ, HOME=str(self.home),
                   DBUS_SESSION_BUS_ADDRESS=no_session_bus(self.home))
        self.program = Program(
            [self.bin_dir / "morvex-agent", "-server", self.server, "-listen",
             "127.0.0.1:%d" % self.port], self.home.parent / "logs", env=env)
        self.proc = self.program.proc
        line = first_line_of(self.program, "morvex-agent to listen")
        assert line.startswith("morvex-agent: listening on http://"), line
        self.url = line.split(" on ", 1)[1].split(" ", 1)[0]
        self.port = int(self.url.rsplit(":", 1)[1])

    def wait_for_login(self, timeout=5.0):
        def logged_in():
            answer = fetch("GET", self.url + "/local/session")
            return answer.json()["token"] if answer.status == 200 else None
        return wait_for(logged_in, timeout, "the agent's login")

    def kill(self):
        self.program.end()

    stop = kill

    @property
    def events_file(self):
        return self.home / ".morvex" / "inbox" / "events.jsonl"

    def events(self):
        try:
            data = self.events_file.read_bytes()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in data.decode("utf-8").splitlines()]


def promo_task(**overrides):
    """The client script's promotion task body with its defaults, from the script itself."""
    import argparse
    import importlib.util
    spec = importlib.util.spec_from_file_location("morvex_client", str(SCRIPT))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    args = argparse.Namespace(city="青岛市区", place="超市门口", amount_yuan=5.0,
                              site=module.SITE, download=module.SITE + "/download/windows")
    body = module.download_promo_task(args)
    body.update(overrides)
    return body
