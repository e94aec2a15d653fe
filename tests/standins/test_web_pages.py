"""morvex-web's pages: the task list, the task page with its forms, the download page, the
person login, and the login hand-over POST /client/session with its guard on "next"."""
import http.client
import urllib.parse

import pytest

from support import cookies_of, fetch, promo_task

# "next" as sent -> where the browser is sent
NEXT = [
    ("/", "/"),
    ("/tasks/1", "/tasks/1"),
    ("/tasks/1?tab=apply#form", "/tasks/1?tab=apply#form"),
    ("/download/windows", "/download/windows"),
    ("", "/"),
    ("//evil.example", "/"),
    ("//evil.example/tasks", "/"),
    ("/\\evil.example", "/"),
    ("/\\/evil.example", "/"),
    ("\\\\evil.example", "/"),
    ("/tasks\\..\\x", "/"),
    ("https://evil.example/", "/"),
    ("http:/evil.example", "/"),
    ("javascript:alert(1)", "/"),
    ("evil.example", "/"),
    ("tasks/1", "/"),
    (" /tasks/1", "/"),
    ("/\t/evil.example", "/"),
    ("/\n/evil.example", "/"),
    ("/\r\nSet-Cookie: x=1", "/"),
    ("/\x00", "/"),
    ("/\x7f", "/"),
    ("/" + "a" * 3000, "/"),
]


def login_token(web):
    return web.login("主人")


@pytest.mark.parametrize("next_path,location", NEXT, ids=[repr(n[0])[:40] for n in NEXT])
def test_client_session_redirects_only_to_a_path_of_this_site(web, next_path, location):
    answer = fetch("POST", web.url + "/client/session",
                   form={"token": login_token(web), "next": next_path},
                   headers={"Origin": "null"})
    assert answer.status == 303
    assert answer.header("Location") == location


@pytest.mark.parametrize("next_path,location", NEXT[:8], ids=[repr(n[0])[:40] for n in NEXT[:8]])
def test_person_login_redirects_only_to_a_path_of_this_site(web, next_path, location):
    answer = fetch("POST", web.url + "/login", form={"name": "小李", "next": next_path})
    assert answer.status == 303
    assert answer.header("Location") == location


def test_client_session_logs_the_browser_in_as_the_tokens_user(web):
    answer = fetch("POST", web.url + "/client/session",
                   form={"token": web.login("主人"), "next": "/"}, headers={"Origin": "null"})
    cookies = cookies_of(answer)
    assert set(cookies) == {"morvex_session", "morvex_session_lax"}
    attributes = {v.split("=", 1)[0]: v for v in answer.all("Set-Cookie")}
    assert "SameSite=None; Secure" in attributes["morvex_session"]
    assert "HttpOnly" in attributes["morvex_session"]
    page = fetch("GET", web.url + "/", cookies=cookies).text
    assert "已登录：主人" in page
    # Either cookie alone keeps the login.
    for name in cookies:
        assert "已登录：主人" in fetch("GET", web.url + "/", cookies={name: cookies[name]}).text


@pytest.mark.parametrize("token", ["", "unknown"])
def test_client_session_with_a_bad_token_logs_nobody_in(web, token):
    answer = fetch("POST", web.url + "/client/session", form={"token": token, "next": "/"})
    assert answer.status == 401
    assert answer.all("Set-Cookie") == []
    assert "登录令牌无效" in answer.text


@pytest.mark.parametrize("order", ["login last", "login first"])
def test_the_login_is_found_in_any_of_several_cookie_headers(web, order):
    # A browser may send its cookies in more than one Cookie header (HTTP/2's split, kept by a
    # proxy); the session cookie counts in whichever it comes.
    (name, value), = list(web.person("小李").items())[:1]
    headers = [("Cookie", "other=1; theme=dark"), ("Cookie", "%s=%s" % (name, value))]
    if order == "login first":
        headers.reverse()
    parts = urllib.parse.urlsplit(web.url)
    conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    try:
        conn.putrequest("GET", "/")
        for header, text in headers:
            conn.putheader(header, text)
        conn.endheaders()
        page = conn.getresponse().read().decode("utf-8")
    finally:
        conn.close()
    assert "已登录：小李" in page, "the session cookie in a second Cookie header was not seen"


def test_logout_ends_the_session(web):
    cookies = web.person("小李")
    answer = fetch("POST", web.url + "/logout", cookies=cookies)
    assert answer.status == 303
    assert "已登录" not in fetch("GET", web.url + "/", cookies=cookies).text


def test_pages_show_the_tasks(web):
    token = web.login("主人")
    task = web.api("POST", "/api/tasks", token, promo_task()).json()
    listing = fetch("GET", web.url + "/")
    assert listing.status == 200
    assert listing.header("Content-Type") == "text/html; charset=utf-8"
    assert "青岛市区超市门口推广墨芮桌面端下载" in listing.text
    assert "5.00 元" in listing.text
    page = fetch("GET", web.url + "/tasks/%d" % task["id"]).text
    assert "任务目标：" in page and "不合格：" in page
    assert "登录</a>后即可报名" in page
    download = fetch("GET", web.url + "/download/windows")
    assert download.status == 200 and "Windows" in download.text
    assert fetch("GET", web.url + "/tasks/999").status == 404
    assert fetch("GET", web.url + "/nothing").status == 404


def test_task_text_is_escaped(web):
    body = promo_task(title="<script>alert(1)</script>推广墨芮")
    tid = web.api("POST", "/api/tasks", web.login("主人"), body).json()["id"]
    for path in ("/", "/tasks/%d" % tid):
        text = fetch("GET", web.url + path).text
        assert "<script>alert" not in text
        assert "&lt;script&gt;alert(1)&lt;/script&gt;推广墨芮" in text


def test_a_person_applies_and_delivers_with_the_forms(web):
    boss = web.login("主人")
    tid = web.api("POST", "/api/tasks", boss, promo_task()).json()["id"]
    path = "/tasks/%d" % tid
    assert fetch("POST", web.url + path + "/apply", form={"message": "x"}).header(
        "Location").startswith("/login?next=")

    cookies = web.person("小李")
    page = fetch("GET", web.url + path, cookies=cookies).text
    assert 'action="%s/apply"' % path in page
    applied = fetch("POST", web.url + path + "/apply", form={"message": "我在市南区"},
                    cookies=cookies, headers={"Origin": web.url})
    assert applied.status == 303 and applied.header("Location") == path
    again = fetch("POST", web.url + path + "/apply", form={"message": "again"}, cookies=cookies)
    assert again.status == 409
    page = fetch("GET", web.url + path, cookies=cookies).text
    assert "等待发布人验收" in page and 'action="%s/deliver"' % path not in page

    refused = fetch("POST", web.url + path + "/deliver", form={"content": "done", "files": ""},
                    cookies=cookies)
    assert refused.status == 403 and "报名通过之后才能交付" in refused.text

    application = web.api("GET", "/api/tasks/%d" % tid, boss).json()["applications"][0]
    assert application["applicant"] == "小李" and application["message"] == "我在市南区"
    web.api("POST", "/api/apply/%d/review" % application["id"], boss,
            {"status": "approved", "note": ""})
    assert 'action="%s/deliver"' % path in fetch("GET", web.url + path, cookies=cookies).text
    delivered = fetch("POST", web.url + path + "/deliver",
                      form={"content": "利群超市 市南区 10:00", "files": "https://img/1.jpg"},
                      cookies=cookies)
    assert delivered.status == 303
    detail = web.api("GET", "/api/tasks/%d" % tid, boss).json()
    assert detail["status"] == "submitted"
    assert detail["deliveries"][0]["files"] == "https://img/1.jpg"
    events = web.api("GET", "/api/events?after=0", boss).json()["events"]
    assert [e["type"] for e in events] == ["task.apply", "task.apply.review", "task.submit"]


@pytest.mark.parametrize("origin", ["http://evil.example", "null"])
def test_forms_posted_from_another_site_are_refused(web, origin):
    tid = web.api("POST", "/api/tasks", web.login("主人"), promo_task()).json()["id"]
    cookies = web.person("小李")
    answer = fetch("POST", web.url + "/tasks/%d/apply" % tid, form={"message": "x"},
                   cookies=cookies, headers={"Origin": origin})
    assert answer.status == 403
    assert fetch("POST", web.url + "/login", form={"name": "x", "next": "/"},
                 headers={"Origin": origin}).status == 403
    assert web.api("GET", "/api/events?after=0", web.login("主人")).json()["events"] == []


@pytest.mark.parametrize("name", ["", "   ", "a\x01b"])
def test_person_login_wants_a_name(web, name):
    answer = fetch("POST", web.url + "/login", form={"name": name, "next": "/"})
    assert answer.status == 400
    assert answer.all("Set-Cookie") == []


def test_latest_task_id_lets_the_list_refresh_itself(web):
    assert fetch("GET", web.url + "/tasks/latest").json() == {"latest": 0}
    token = web.login("主人")
    first = web.api("POST", "/api/tasks", token, promo_task()).json()["id"]
    second = web.api("POST", "/api/tasks", token, promo_task(amount=0)).json()["id"]
    assert fetch("GET", web.url + "/tasks/latest").json() == {"latest": max(first, second)}
    assert "j.latest!==%d" % max(first, second) in fetch("GET", web.url + "/").text
