"""The skill document: its form, and that every command it tells the agents to run is accepted
by the client script exactly as written."""

import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
TEMPLATE = (REPO / "assets" / "skill" / "SKILL.md").read_text(encoding="utf-8")
SECTIONS = ["规则", "接口返回值", "消息提醒", "发布格式", "什么时候发给墨芮", "效率要求", "边界"]


def section(name):
    m = re.search(r"^## %s\n\n(.*?)(?=^## |\Z)" % re.escape(name), TEMPLATE, re.S | re.M)
    assert m, name
    return m.group(1)


def test_form():
    raw = (REPO / "assets" / "skill" / "SKILL.md").read_bytes()
    assert raw.startswith(b"---\nname: \"morvex\"\ndescription: \"")
    assert not raw.startswith(b"\xef\xbb\xbf") and b"\r" not in raw and raw.endswith(b"\n")
    assert raw.count(b"%") == 1 and raw.count(b"%s") == 1
    assert "\n线上页面：\n\n`%s`\n" in TEMPLATE
    assert "\n本机入口：\n\n`http://127.0.0.1:17891`\n" in TEMPLATE
    assert re.search(r"^# 墨芮帮办$", TEMPLATE, re.M)
    assert re.findall(r"^## (.+)$", TEMPLATE, re.M) == SECTIONS
    # Blocks are separated by exactly one empty line.
    assert "\n\n\n" not in TEMPLATE


def test_event_names():
    text = section("消息提醒")
    for event in ("task.apply", "task.submit", "task.apply.review", "task.accept", "task.pay"):
        assert "`%s`" % event in text


class Agent(http.server.BaseHTTPRequestHandler):
    seen = []

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        Agent.seen.append((self.command, self.path, self.rfile.read(length)))
        body = json.dumps({"id": "t1", "status": "open"}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = answer

    def log_message(self, *a):
        pass


@pytest.fixture
def agent():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Agent)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    Agent.seen = []
    yield "http://127.0.0.1:%d" % server.server_address[1]
    server.shutdown()
    server.server_close()


COMMANDS = re.findall(r"`(python scripts/morvex\.py [^`]+)`", section("规则"))


def test_rules_name_every_command():
    names = [c.split()[2] for c in COMMANDS]
    assert names == ["publish", "publish-download-promo", "list", "get", "apply", "submit",
                     "review", "accept", "pay", "notifications", "events"]


@pytest.mark.parametrize("command", COMMANDS)
def test_command_accepted_as_written(command, agent, tmp_path):
    skill = tmp_path / "skill"
    (skill / "scripts").mkdir(parents=True)
    shutil.copy(REPO / "assets" / "skill" / "scripts" / "morvex.py", skill / "scripts")
    (skill / "task.json").write_text(json.dumps({
        "title": "t", "content": "c", "acceptance": "a", "amount": 0, "currency": "CNY"}))
    (skill / "allocations.json").write_text(json.dumps({"allocations": []}))
    for name in ("message.txt", "result.txt"):
        (skill / name).write_text("文本\n", encoding="utf-8")
    args = command.replace("TASK_ID", "t1").replace("APPLY_ID", "a1").replace(
        "URL_OR_PATH", "https://example.invalid/x.png").split()
    assert args[0] == "python"
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, MORVEX_LOCAL_URL=agent, HOME=str(home), USERPROFILE=str(home))
    done = subprocess.run([sys.executable] + args[1:], cwd=str(skill), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")
    makes_request = args[2] not in ("notifications", "events")
    assert len(Agent.seen) == (1 if makes_request else 0)
