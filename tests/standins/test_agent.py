"""morvex-agent: the login it gives out, who may read it, every task route carried to the web
service, and the inbox it appends to."""
import json
import os
import subprocess
import sys

import pytest

from support import (Agent, IN_APP_ORIGIN, SCRIPT, fetch, free_port, promo_task, wait_for)

# Origin sent -> Access-Control-Allow-Origin expected
ORIGINS = [
    (IN_APP_ORIGIN, IN_APP_ORIGIN),
    (None, None),
    ("null", None),
    ("http://evil.example", None),
    ("http://127.0.0.1:17891", None),
    ("morvex://app.evil.example", None),
    ("morvex://evil", None),
    ("morvex://APP", None),
    ("https://app", None),
]


@pytest.mark.parametrize("origin,allowed", ORIGINS, ids=[str(o[0]) for o in ORIGINS])
def test_only_the_in_app_origin_may_read_the_session(agent, origin, allowed):
    headers = {"Origin": origin} if origin else {}
    answer = fetch("GET", agent.url + "/local/session", headers=headers)
    assert answer.status == 200
    assert answer.header("Access-Control-Allow-Origin") == allowed
    assert answer.header("Vary") == "Origin"
    assert answer.header("Content-Type") == "application/json; charset=utf-8"
    preflight = fetch("OPTIONS", agent.url + "/local/session",
                      headers=dict(headers, **{"Access-Control-Request-Method": "GET"}))
    assert preflight.header("Access-Control-Allow-Origin") == allowed


def test_the_session_token_is_the_web_services_login(agent, web):
    body = fetch("GET", agent.url + "/local/session").json()
    assert body["server"] == web.url
    me = web.api("GET", "/api/me", body["token"]).json()
    assert me["name"] == body["user"] == "主人"


@pytest.mark.parametrize("host", ["evil.example:%d", "127.0.0.1.evil.example:%d", "127.0.0.1:1"])
def test_requests_for_another_host_name_are_refused(agent, host):
    if "%d" in host:
        host = host % agent.port
    for path in ("/local/session", "/api/tasks"):
        answer = fetch("GET", agent.url + path, headers={"Host": host})
        assert answer.status == 403
        assert answer.json()["error"] == "host_not_allowed"


@pytest.mark.parametrize("host", ["127.0.0.1:%d", "localhost:%d"])
def test_loopback_host_names_are_served(agent, host):
    answer = fetch("GET", agent.url + "/local/session", headers={"Host": host % agent.port})
    assert answer.status == 200


@pytest.mark.parametrize("origin", [IN_APP_ORIGIN, "null", "http://evil.example"])
def test_web_pages_cannot_drive_the_task_routes(agent, origin):
    answer = fetch("POST", agent.url + "/api/tasks", json_body=promo_task(),
                   headers={"Origin": origin})
    assert answer.status == 403
    assert answer.json()["error"] == "origin_not_allowed"


def test_without_a_web_service_there_is_no_login(bin_dir, home):
    dead = "http://127.0.0.1:%d" % free_port()
    local = Agent(bin_dir, dead, home)
    try:
        session = fetch("GET", local.url + "/local/session")
        assert session.status == 401 and session.json()["error"] == "not_logged_in"
        task = fetch("GET", local.url + "/api/tasks")
        assert task.status == 503 and task.json()["error"] == "not_logged_in"
    finally:
        local.stop()


def test_logs_in_once_the_web_service_starts(bin_dir, tmp_path, home):
    from support import WebService
    port = free_port()
    local = Agent(bin_dir, "http://127.0.0.1:%d" % port, home)
    try:
        assert fetch("GET", local.url + "/local/session").status == 401
        service = WebService(bin_dir, tmp_path / "late-web", listen="127.0.0.1:%d" % port)
        try:
            local.wait_for_login(timeout=5.0)
        finally:
            service.stop()
        # The web service gone: task routes say so, the login stays.
        answer = fetch("GET", local.url + "/api/tasks")
        assert answer.status == 502 and answer.json()["error"] == "web_service_unavailable"
    finally:
        local.stop()


def test_a_second_agent_on_a_taken_port_stops(bin_dir, agent, web, tmp_path):
    proc = subprocess.run([str(bin_dir / "morvex-agent"), "-server", web.url, "-listen",
                           "127.0.0.1:%d" % agent.port], capture_output=True, text=True,
                          timeout=10, env=dict(os.environ, HOME=str(tmp_path)))
    assert proc.returncode == 1
    assert "cannot listen" in proc.stderr


@pytest.mark.parametrize("args", [[], ["-server"], ["-server", "ftp://x"],
                                  ["-server", "http://127.0.0.1:1", "-listen", "nowhere"],
                                  ["-server", "http://127.0.0.1:1", "-bogus"]])
def test_bad_command_lines_are_usage_errors(bin_dir, args):
    proc = subprocess.run([str(bin_dir / "morvex-agent")] + args, capture_output=True,
                          text=True, timeout=10)
    assert proc.returncode == 2
    assert "usage: morvex-agent -server URL" in proc.stderr


def script(agent, *args):
    env = dict(os.environ, HOME=str(agent.home), MORVEX_LOCAL_URL=agent.url)
    return subprocess.run([sys.executable, str(SCRIPT)] + list(args), capture_output=True,
                          env=env, timeout=60)


def test_every_task_route_is_carried_to_the_web_service(agent, web, tmp_path):
    worker = web.login("小李")
    # The agent's user publishes; a person applies and delivers through the web service.
    published = script(agent, "publish-download-promo")
    assert published.returncode == 0, published.stderr.decode()
    task = json.loads(published.stdout)
    tid = task["id"]
    assert task["title"] == "青岛市区超市门口推广墨芮桌面端下载" and task["amount"] == 500

    listed = json.loads(script(agent, "list").stdout)["tasks"]
    assert [t["id"] for t in listed] == [tid]
    mine = json.loads(script(agent, "list", "--scope", "published").stdout)["tasks"]
    assert [t["id"] for t in mine] == [tid]
    assert json.loads(script(agent, "list", "--scope", "applied").stdout)["tasks"] == []

    aid = web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": "我来"}).json()["id"]
    reviewed = script(agent, "review", str(aid), "--status", "approved")
    assert reviewed.returncode == 0 and json.loads(reviewed.stdout)["status"] == "approved"
    web.api("POST", "/api/tasks/%d/submit" % tid, worker, {"content": "已完成：照片", "files": ""})
    got = json.loads(script(agent, "get", str(tid)).stdout)
    assert got["status"] == "submitted" and len(got["deliveries"]) == 1
    allocations = tmp_path / "allocations.json"
    allocations.write_text(json.dumps([{"apply_id": aid, "amount": 500}]))
    accepted = script(agent, "accept", str(tid), "--json", str(allocations))
    assert accepted.returncode == 0 and json.loads(accepted.stdout)["status"] == "accepted"
    paid = script(agent, "pay", str(tid))
    assert paid.returncode == 0 and json.loads(paid.stdout)["status"] == "paid"

    # A person publishes; the agent's user applies and delivers.
    boss = web.login("老板")
    other = web.api("POST", "/api/tasks", boss, promo_task()).json()["id"]
    message = tmp_path / "message.txt"
    message.write_text("我在青岛\n", encoding="utf-8")
    applied = script(agent, "apply", str(other), "--message-file", str(message))
    assert applied.returncode == 0, applied.stderr.decode()
    application = json.loads(applied.stdout)
    assert application["message"] == "我在青岛\n" and application["applicant"] == "主人"
    assert [t["id"] for t in
            json.loads(script(agent, "list", "--scope", "applied").stdout)["tasks"]] == [other]
    web.api("POST", "/api/apply/%d/review" % application["id"], boss,
            {"status": "approved", "note": ""})
    result = tmp_path / "result.txt"
    result.write_text("利群超市，市南区，照片两张", encoding="utf-8")
    submitted = script(agent, "submit", str(other), "--content-file", str(result), "--files",
                       "https://img/1.jpg")
    assert submitted.returncode == 0, submitted.stderr.decode()
    assert json.loads(submitted.stdout)["files"] == "https://img/1.jpg"


@pytest.mark.parametrize("args,status,error", [
    (["get", "999"], 404, "task_not_found"),
    (["get", "abc"], 404, "not_found"),
    (["pay", "999"], 404, "task_not_found"),
    (["review", "999", "--status", "approved"], 404, "application_not_found"),
    (["publish-inline", "--title", "x", "--content", "y", "--acceptance", "z",
      "--amount-yuan", "-1"], 400, "task_validation_failed"),
])
def test_error_answers_come_back_with_their_status(agent, args, status, error):
    run = script(agent, *args)
    assert run.returncode == status % 256
    assert run.stdout == b""
    assert json.loads(run.stderr.decode().splitlines()[0])["error"] == error


def test_unknown_routes_are_json_404(agent):
    for method, path in [("GET", "/nothing"), ("POST", "/api/tasks/1/delete"),
                         ("GET", "/api/apply/1/review")]:
        answer = fetch(method, agent.url + path)
        assert answer.status == 404
        assert answer.json()["error"] == "not_found"


def test_events_reach_the_inbox_once_across_restarts(agent, web, bin_dir):
    assert not (agent.home / ".morvex").exists()
    token = fetch("GET", agent.url + "/local/session").json()["token"]
    worker = web.login("小李")
    tid = web.api("POST", "/api/tasks", token, promo_task()).json()["id"]
    aid = web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": ""}).json()["id"]
    wait_for(lambda: len(agent.events()) == 1, what="task.apply in the inbox")
    first = agent.events()[0]
    assert first["type"] == "task.apply"
    assert first["task_id"] == tid and first["apply_id"] == aid and first["actor"] == "小李"

    # Killed and started again: nothing is written twice, the next event comes once.
    agent.kill()
    size = agent.events_file.stat().st_size
    agent.start()
    agent.wait_for_login()
    web.api("POST", "/api/apply/%d/review" % aid, token, {"status": "approved", "note": ""})
    wait_for(lambda: len(agent.events()) == 2, what="task.apply.review in the inbox")

    # Killed after an append whose position was not saved yet: the inbox itself tells.
    agent.kill()
    (agent.home / ".morvex" / "agent-state.json").unlink()
    agent.start()
    agent.wait_for_login()
    web.api("POST", "/api/tasks/%d/submit" % tid, worker, {"content": "done", "files": ""})
    wait_for(lambda: len(agent.events()) == 3, what="task.submit in the inbox")
    events = agent.events()
    assert [e["type"] for e in events] == ["task.apply", "task.apply.review", "task.submit"]
    assert len({e["id"] for e in events}) == 3
    data = agent.events_file.read_bytes()
    assert data.endswith(b"\n") and data.count(b"\n") == 3
    assert agent.events_file.read_bytes()[:size] == data[:size]
