"""The whole road on one machine: morvex-web, the real host with a temporary HOME (it installs
the client script and starts morvex-agent on 127.0.0.1:17891), and the installed script driving
a task from publication to payment while a person applies and delivers through the web
service's forms. Holds port 17891 (CTest resource lock port17891)."""
import json
import os
import signal
import socket
import subprocess
import sys
from pathlib import Path

import pytest

from programs import processes_running
from support import Program, WebService, cookies_of, fetch, no_session_bus, wait_for

AGENT = "http://127.0.0.1:17891"
EVENT_TYPES = ["task.apply", "task.apply.review", "task.submit", "task.accept", "task.pay"]


def port_17891_busy():
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", 17891)) == 0


def agent_pids(server_url):
    """Processes of morvex-agent started for this web service."""
    return processes_running(
        lambda args: args[0].endswith(b"morvex-agent") and server_url.encode() in args)


def agent_ended(host_pid):
    """Whether the host's morvex-agent child has already ended (a zombie of the host)."""
    for entry in Path("/proc").iterdir():
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
        if comm == "morvex-agent" and int(ppid) == host_pid and state == "Z":
            return True
    return False


def someone_else(server_url):
    """Whether port 17891 answers for something other than an agent of this web service."""
    try:
        answer = fetch("GET", AGENT + "/local/session")
    except OSError:
        return False
    try:
        return answer.json().get("server", server_url) != server_url
    except ValueError:
        return True


@pytest.fixture
def road(bin_dir, tmp_path):
    if not (bin_dir / "morvex").exists():
        pytest.skip("no host program in %s (built without Qt)" % bin_dir)
    # Other test runs on this machine may hold the port for a moment.
    wait_for(lambda: not port_17891_busy(), 60, "port 17891 to be free for the host's agent",
             interval=0.2)
    web = WebService(bin_dir, tmp_path / "web-data")
    home = tmp_path / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home), MORVEX_SERVER_URL=web.url,
               QT_QPA_PLATFORM="offscreen", QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu",
               XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))
    env.pop("MORVEX_LOCAL_URL", None)
    env.pop("DISPLAY", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env["DBUS_SESSION_BUS_ADDRESS"] = no_session_bus(home)
    host = Program([bin_dir / "morvex"], tmp_path / "logs", env=env)
    try:
        yield web, home, host
    finally:
        host.end()
        for pid in agent_pids(web.url):
            os.kill(pid, signal.SIGKILL)
        web.stop()


def test_the_whole_road(road, tmp_path):
    web, home, host = road
    installed = home / ".codex" / "skills" / "morvex" / "scripts" / "morvex.py"
    wait_for(installed.exists, 30, "the host to install the client script")

    def session():
        try:
            answer = fetch("GET", AGENT + "/local/session")
        except OSError:
            return None
        if answer.status != 200:
            return None
        body = answer.json()
        return body["token"] if body.get("server") == web.url else None

    def ours_or_lost():
        return session() or agent_ended(host.pid) or someone_else(web.url)
    wait_for(ours_or_lost, 30, "the agent that the host started to log in")
    if not session():
        # Another program on this machine took the port between the check above and the
        # agent's start: the host's agent could not listen, or the host found that program.
        pytest.skip("port 17891 was taken by another program while the host started its agent"
                    " (%s)" % ("the agent could not listen" if agent_ended(host.pid) else
                               "another program answered the host's probe"))

    env = dict(os.environ, HOME=str(home))
    env.pop("MORVEX_LOCAL_URL", None)

    def script(*args):
        return subprocess.run([sys.executable, str(installed)] + list(args), env=env,
                              capture_output=True, timeout=60)

    printed = []

    def notifications_until(kind):
        def seen():
            run = script("notifications")
            assert run.returncode == 0, run.stderr.decode()
            printed.extend(line for line in run.stdout.decode().splitlines() if line)
            return any(json.loads(line)["type"] == kind for line in printed)
        wait_for(seen, 15, kind + " from notifications")

    # A refused task first, then the promotion task.
    refused = script("publish-inline", "--title", "\\u63a8\\u5e7f", "--content", "x",
                     "--acceptance", "y", "--amount-yuan", "-1")
    assert refused.returncode == 400 % 256
    assert json.loads(refused.stderr.decode().splitlines()[0])["error"] == "task_validation_failed"
    assert "issues/fix_hint" in refused.stderr.decode()
    published = script("publish-download-promo")
    assert published.returncode == 0, published.stderr.decode()
    task = json.loads(published.stdout)
    tid = task["id"]
    assert "青岛市区超市门口推广墨芮桌面端下载" in fetch("GET", web.url + "/").text

    # A person applies through the task page's form.
    login = fetch("POST", web.url + "/login", form={"name": "小李", "next": "/tasks/%d" % tid})
    cookies = cookies_of(login)
    applied = fetch("POST", web.url + "/tasks/%d/apply" % tid, form={"message": "我在市南区"},
                    cookies=cookies, headers={"Origin": web.url})
    assert applied.status == 303
    notifications_until("task.apply")
    apply_id = next(json.loads(l)["apply_id"] for l in printed
                    if json.loads(l)["type"] == "task.apply")

    reviewed = script("review", str(apply_id), "--status", "approved")
    assert reviewed.returncode == 0, reviewed.stderr.decode()
    assert json.loads(reviewed.stdout)["status"] == "approved"

    delivered = fetch("POST", web.url + "/tasks/%d/deliver" % tid,
                      form={"content": "利群超市 市南区 10:00 介绍两位路人下载", "files": "photo.jpg"},
                      cookies=cookies, headers={"Origin": web.url})
    assert delivered.status == 303
    notifications_until("task.submit")

    allocations = tmp_path / "allocations.json"
    allocations.write_text(json.dumps([{"apply_id": apply_id, "amount": task["amount"]}]))
    accepted = script("accept", str(tid), "--json", str(allocations))
    assert accepted.returncode == 0, accepted.stderr.decode()
    paid = script("pay", str(tid))
    assert paid.returncode == 0, paid.stderr.decode()
    assert json.loads(paid.stdout)["status"] == "paid"
    notifications_until("task.pay")

    assert sorted(json.loads(l)["type"] for l in printed) == sorted(EVENT_TYPES)
    assert script("notifications").stdout == b""
    tail = script("events", "--tail", "20")
    assert [json.loads(l)["type"] for l in tail.stdout.decode().splitlines()] == EVENT_TYPES

    # SIGTERM: the host quits cleanly and leaves its agent running.
    host.send_signal(signal.SIGTERM)
    assert host.wait(30) == 0
    assert session()
