"""morvex-web's JSON API: task judging, every route, the event feed, and data kept across a
restart."""
import pytest

from support import WebService, fetch, first_line, promo_task

GOOD_EN = {
    "title": "Photograph the shop front",
    "content": "Goal: a current photo of the shop front.\nSteps: walk to 5 Main St, take a photo.\n"
               "Deliverables: one photo and the time it was taken.",
    "acceptance": "Accept: a clear photo with the shop's sign. Reject: blurred or old photos.",
    "amount": 0,
    "currency": "CNY",
}

# (case, changes to the promotion task, issue code expected)
REFUSALS = [
    ("negative amount", {"amount": -1}, "negative"),
    ("fractional amount", {"amount": 5.5}, "not_integer"),
    ("amount as text", {"amount": "500"}, "not_integer"),
    ("no amount", {"amount": None}, "missing"),
    ("replacement character", {"title": "推广\ufffd墨芮桌面端"}, "garbled"),
    ("mojibake", {"content": promo_task()["content"] + "锟斤拷"}, "garbled"),
    ("lost characters", {"title": "??? ??? ???"}, "garbled"),
    ("control character", {"acceptance": "合格：\x07照片清楚，地点正确"}, "garbled"),
    ("title too short", {"title": "推广"}, "too_short"),
    ("content too short", {"content": "目标 执行 交付"}, "too_short"),
    ("acceptance too short", {"acceptance": "合格：有照片"}, "too_short"),
    ("blank title", {"title": "    \n  "}, "too_short"),
    ("no title", {"title": None}, "missing"),
    ("title not a string", {"title": 12345}, "missing"),
    ("no goal", {"content": "执行要求：去超市门口向路人介绍桌面端。\n交付要求：照片和说明，写明地点和时间。"},
     "missing_goal"),
    ("no steps", {"content": "任务目标：让路人了解桌面端。\n交付要求：照片和说明，写明地点和时间。"},
     "missing_steps"),
    ("no deliverables", {"content": "任务目标：让路人了解桌面端。\n执行要求：去超市门口向路人介绍。"},
     "missing_deliverables"),
    ("no acceptance criteria", {"acceptance": "请认真完成这个任务，谢谢大家的帮助。"}, "missing_criteria"),
    ("no currency", {"currency": None}, "invalid"),
    ("lower-case currency", {"currency": "cny"}, "invalid"),
]


def task_with(changes):
    body = promo_task()
    for key, value in changes.items():
        if value is None:
            body.pop(key)
        else:
            body[key] = value
    return body


@pytest.mark.parametrize("changes,code", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_refused_tasks_name_their_issues(web, changes, code):
    token = web.login("publisher")
    answer = web.api("POST", "/api/tasks", token, task_with(changes))
    assert answer.status == 400
    assert answer.header("Content-Type") == "application/json; charset=utf-8"
    body = answer.json()
    assert body["error"] == "task_validation_failed"
    assert code in [issue["code"] for issue in body["issues"]]
    assert isinstance(body["fix_hint"], str) and body["fix_hint"]
    assert web.api("GET", "/api/tasks", token).json()["tasks"] == []


@pytest.mark.parametrize("raw", [b"[1, 2]", b"\"task\"", b"null"], ids=["array", "string", "null"])
def test_a_task_that_is_no_object_is_refused(web, raw):
    answer = web.api("POST", "/api/tasks", web.login("publisher"), raw=raw)
    assert answer.status == 400
    assert answer.json()["error"] == "task_validation_failed"


ACCEPTED = [
    ("promotion task with its defaults", promo_task()),
    ("amount of 0", promo_task(amount=0)),
    ("English labels", GOOD_EN),
]


@pytest.mark.parametrize("body", [c[1] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED])
def test_good_tasks_are_published(web, body):
    token = web.login("publisher")
    answer = web.api("POST", "/api/tasks", token, body)
    assert answer.status == 201, answer.text
    task = answer.json()
    for key in ("title", "content", "acceptance", "amount", "currency"):
        assert task[key] == body[key]
    assert isinstance(task["id"], int) and task["status"] == "open"
    assert web.api("GET", "/api/tasks/%d" % task["id"], token).json()["title"] == body["title"]


@pytest.mark.parametrize("method,path", [
    ("GET", "/api/me"), ("GET", "/api/tasks"), ("POST", "/api/tasks"), ("GET", "/api/tasks/1"),
    ("POST", "/api/tasks/1/apply"), ("POST", "/api/tasks/1/submit"),
    ("POST", "/api/tasks/1/accept"), ("POST", "/api/tasks/1/pay"),
    ("POST", "/api/apply/1/review"), ("GET", "/api/events"),
])
@pytest.mark.parametrize("token", ["", "not-a-token"], ids=["no token", "unknown token"])
def test_api_wants_a_known_token(web, method, path, token):
    answer = web.api(method, path, token, {})
    assert answer.status == 401
    assert answer.json()["error"] == "unauthorized"


def test_login_gives_a_token_for_the_named_account(web):
    first = fetch("POST", web.url + "/api/agent/login", json_body={})
    assert first.status == 200
    assert first.json()["user"]["name"] == "主人"
    me = web.api("GET", "/api/me", first.json()["token"]).json()
    assert me["name"] == "主人"
    other = web.login("小王")
    assert web.api("GET", "/api/me", other).json()["name"] == "小王"
    assert fetch("POST", web.url + "/api/agent/login", json_body={"account": 7}).status == 400


def feed(web, token, after=0):
    return web.api("GET", "/api/events?after=%d" % after, token).json()["events"]


def test_a_task_lives_through_every_route(web):
    boss, worker, stranger = web.login("boss"), web.login("worker"), web.login("stranger")
    task = web.api("POST", "/api/tasks", boss, promo_task()).json()
    tid = task["id"]

    assert [t["id"] for t in web.api("GET", "/api/tasks", worker).json()["tasks"]] == [tid]
    assert [t["id"] for t in
            web.api("GET", "/api/tasks?scope=published", boss).json()["tasks"]] == [tid]
    assert web.api("GET", "/api/tasks?scope=published", worker).json()["tasks"] == []
    assert web.api("GET", "/api/tasks?scope=other", worker).status == 400

    application = web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": "我在青岛"})
    assert application.status == 201
    aid = application.json()["id"]
    assert application.json()["status"] == "pending"
    assert web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": "again"}).status == 409
    assert [t["id"] for t in
            web.api("GET", "/api/tasks?scope=applied", worker).json()["tasks"]] == [tid]

    # Only the publisher reviews; only an approved worker delivers.
    assert web.api("POST", "/api/tasks/%d/submit" % tid, worker,
                   {"content": "done", "files": ""}).status == 403
    assert web.api("POST", "/api/apply/%d/review" % aid, stranger,
                   {"status": "approved", "note": ""}).status == 403
    assert web.api("POST", "/api/apply/%d/review" % aid, boss, {"status": "maybe"}).status == 400
    reviewed = web.api("POST", "/api/apply/%d/review" % aid, boss,
                       {"status": "approved", "note": "好"})
    assert reviewed.status == 200 and reviewed.json()["status"] == "approved"
    assert web.api("POST", "/api/apply/%d/review" % aid, boss,
                   {"status": "rejected", "note": ""}).status == 409

    assert web.api("POST", "/api/tasks/%d/accept" % tid, boss, []).status == 409
    delivered = web.api("POST", "/api/tasks/%d/submit" % tid, worker,
                        {"content": "利群超市，市南区，10:00，照片见附件", "files": "photo.jpg"})
    assert delivered.status == 201 and delivered.json()["files"] == "photo.jpg"
    detail = web.api("GET", "/api/tasks/%d" % tid, boss).json()
    assert detail["status"] == "submitted"
    assert [a["id"] for a in detail["applications"]] == [aid]
    assert len(detail["deliveries"]) == 1
    assert web.api("GET", "/api/tasks/%d" % tid, stranger).json()["deliveries"] == []

    assert web.api("POST", "/api/tasks/%d/accept" % tid, worker, []).status == 403
    assert web.api("POST", "/api/tasks/%d/accept" % tid, boss,
                   [{"apply_id": aid, "amount": 499}]).status == 400
    assert web.api("POST", "/api/tasks/%d/accept" % tid, boss, {"x": 1}).status == 400
    accepted = web.api("POST", "/api/tasks/%d/accept" % tid, boss,
                       {"allocations": [{"apply_id": aid, "amount": 500}]})
    assert accepted.status == 200, accepted.text
    assert accepted.json()["status"] == "accepted"
    assert accepted.json()["allocations"] == [{"apply_id": aid, "user": "worker", "amount": 500}]
    paid = web.api("POST", "/api/tasks/%d/pay" % tid, boss, {})
    assert paid.status == 200 and paid.json()["status"] == "paid"
    assert web.api("POST", "/api/tasks/%d/pay" % tid, boss, {}).status == 409

    kinds = ["task.apply", "task.apply.review", "task.submit", "task.accept", "task.pay"]
    assert [e["type"] for e in feed(web, boss)] == kinds
    assert [e["type"] for e in feed(web, worker)] == kinds
    assert feed(web, stranger) == []
    events = feed(web, boss)
    assert feed(web, boss, events[2]["id"]) == events[3:]
    assert events[0]["apply_id"] == aid and events[0]["actor"] == "worker"
    assert events[1]["status"] == "approved"


def test_pay_accepts_a_delivery_that_was_not_accepted_yet(web):
    boss, worker = web.login("boss"), web.login("worker")
    tid = web.api("POST", "/api/tasks", boss, GOOD_EN).json()["id"]
    aid = web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": ""}).json()["id"]
    web.api("POST", "/api/apply/%d/review" % aid, boss, {"status": "approved", "note": ""})
    assert web.api("POST", "/api/tasks/%d/pay" % tid, boss, {}).status == 409
    web.api("POST", "/api/tasks/%d/submit" % tid, worker, {"content": "photo taken", "files": ""})
    paid = web.api("POST", "/api/tasks/%d/pay" % tid, boss, {}).json()
    assert paid["status"] == "paid"
    assert paid["allocations"] == [{"apply_id": aid, "user": "worker", "amount": 0}]


@pytest.mark.parametrize("method,path,status", [
    ("GET", "/api/tasks/999", 404),
    ("GET", "/api/tasks/99999999999999999999999", 404),
    ("POST", "/api/tasks/999/apply", 404),
    ("POST", "/api/apply/999/review", 404),
    ("GET", "/api/nothing", 404),
    ("GET", "/api/events?after=x", 400),
])
def test_unknown_objects_and_routes(web, method, path, status):
    answer = web.api(method, path, web.login("someone"), {"status": "approved"})
    assert answer.status == status
    assert answer.header("Content-Type") == "application/json; charset=utf-8"
    assert answer.json()["error"]


@pytest.mark.parametrize("raw", [b"{", b"\xff\xfe", b"{\"message\": \"\xc3\x28\"}"],
                         ids=["cut short", "not UTF-8", "bad UTF-8 in a string"])
def test_bodies_that_are_not_utf8_json_are_refused(web, raw):
    answer = web.api("POST", "/api/tasks", web.login("someone"), raw=raw)
    assert answer.status == 400
    assert answer.json()["error"] == "invalid_json"


def test_a_restart_loses_nothing(web, bin_dir):
    token = web.login("boss")
    worker = web.login("worker")
    tid = web.api("POST", "/api/tasks", token, promo_task()).json()["id"]
    web.api("POST", "/api/tasks/%d/apply" % tid, worker, {"message": "hi"})
    before = web.api("GET", "/api/events?after=0", token).json()
    cookies = web.person("小李")
    web.program.end()  # no clean shutdown

    again = WebService(bin_dir, web.data)
    try:
        assert again.api("GET", "/api/tasks/%d" % tid, token).json()["title"] == promo_task()["title"]
        assert again.api("GET", "/api/events?after=0", token).json() == before
        assert "已登录：小李" in fetch("GET", again.url + "/", cookies=cookies).text
    finally:
        again.stop()


@pytest.mark.parametrize("args,status,message", [
    (["--listen", "nowhere"], 2, "usage: morvex-web"),
    (["--bogus"], 2, "usage: morvex-web"),
    (["--listen", "127.0.0.1:99999"], 2, "usage: morvex-web"),
    (["--listen", "127.0.0.1:0", "--data", "/dev/null/data"], 1, "cannot open the data"),
])
def test_bad_command_lines(bin_dir, args, status, message):
    import subprocess
    run = subprocess.run([str(bin_dir / "morvex-web")] + args, capture_output=True, text=True,
                         timeout=10)
    assert run.returncode == status
    assert message in run.stderr


def test_default_data_folder_is_in_the_users_data_folder(bin_dir, tmp_path):
    env = {"HOME": str(tmp_path), "PATH": "/usr/bin:/bin"}
    line = first_line([bin_dir / "morvex-web", "--listen", "127.0.0.1:0"], env, tmp_path / "logs")
    folder = tmp_path / ".local" / "share" / "morvex-web"
    assert line.rstrip().endswith("data in %s" % folder)
    assert (folder / "morvex-web.sqlite3").exists()
