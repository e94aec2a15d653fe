"""Each task command sends exactly one request with the right method, path,
headers and body."""
import json

import pytest

from support import UNSET, header

JSON_TYPE = "application/json; charset=utf-8"
LIBRARY_HEADERS = {"host", "user-agent", "accept-encoding", "connection", "content-length"}


def wire(value):
    """A body as the script puts it on the wire."""
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


# args, files to write first, method, path, body (None: no body)
REQUESTS = [
    (["session"], {}, "GET", "/local/session", None),
    (["list"], {}, "GET", "/api/tasks", None),
    (["list", "--scope", ""], {}, "GET", "/api/tasks", None),
    (["list", "--scope=published"], {}, "GET", "/api/tasks?scope=published", None),
    (["list", "--sc", "applied"], {}, "GET", "/api/tasks?scope=applied", None),
    (["get", "T1"], {}, "GET", "/api/tasks/T1", None),
    (["get", "a/b?c#d"], {}, "GET", "/api/tasks/a%2Fb%3Fc%23d", None),
    (["get", "任务 1~x-y_z.w%"], {}, "GET",
     "/api/tasks/%E4%BB%BB%E5%8A%A1%201~x-y_z.w%25", None),
    (["pay", "T1"], {}, "POST", "/api/tasks/T1/pay", {}),
    (["apply", "T1", "--message-file", "message.txt"],
     {"message.txt": b"line one\r\nline two\r\n"},
     "POST", "/api/tasks/T1/apply", {"message": "line one\nline two\n"}),
    (["apply", "T1", "--message-file", "message.txt"],
     {"message.txt": b"\xef\xbb\xbfa\rb\r\r\nc  "},
     "POST", "/api/tasks/T1/apply", {"message": "\ufeffa\nb\n\nc  "}),
    (["apply", "T1", "--message-file", ""], {}, "POST", "/api/tasks/T1/apply",
     {"message": ""}),
    (["submit", "T1", "--content-file", "result.txt", "--files", "a.png, https://x/y?z"],
     {"result.txt": "交付说明\n".encode()},
     "POST", "/api/tasks/T1/submit", {"content": "交付说明\n", "files": "a.png, https://x/y?z"}),
    (["submit", "--content-file=result.txt", "T1"], {"result.txt": b"done"},
     "POST", "/api/tasks/T1/submit", {"content": "done", "files": ""}),
    (["review", "A/1", "--status", "approved"], {}, "POST", "/api/apply/A%2F1/review",
     {"status": "approved", "note": ""}),
    (["review", "A1", "--status", "rejected", "--note-file", "note.txt"],
     {"note.txt": "不合适\r\n".encode()},
     "POST", "/api/apply/A1/review", {"status": "rejected", "note": "不合适\n"}),
    (["publish", "--json", "task.json"],
     {"task.json": b'{"title":"t","content":"c\\u00e9",\n "acceptance":"a","amount":0,'
                   b'"currency":"CNY","amount":100}'},
     "POST", "/api/tasks",
     {"title": "t", "content": "cé", "acceptance": "a", "amount": 100, "currency": "CNY"}),
    (["publish", "--json", "task.json"], {"task.json": b' [1, 2.5, "x", true, null] '},
     "POST", "/api/tasks", [1, 2.5, "x", True, None]),
    (["accept", "T 1", "--json", "allocations.json"],
     {"allocations.json": '{"allocations": [{"user": "张三", "amount": 500}]}'.encode()},
     "POST", "/api/tasks/T%201/accept", {"allocations": [{"user": "张三", "amount": 500}]}),
    (["publish-inline", "--title", "t", "--content", "c", "--acceptance", "a",
      "--amount-yuan", "19.99"], {}, "POST", "/api/tasks",
     {"title": "t", "content": "c", "acceptance": "a", "amount": 1999, "currency": "CNY"}),
    (["publish-inline", "--currency", "USD", "--amount", "-1", "--acc", "a", "--content", "c",
      "--title", "t"], {}, "POST", "/api/tasks",
     {"title": "t", "content": "c", "acceptance": "a", "amount": -99, "currency": "USD"}),
]


@pytest.mark.parametrize("args, files, method, path, body", REQUESTS,
                         ids=[" ".join(r[0]) for r in REQUESTS])
def test_request(morvex, agent, work, args, files, method, path, body):
    for name, data in files.items():
        (work / name).write_bytes(data)
    agent.answer(200, b'{"ok": true}')
    result = morvex(*args)
    assert (result.code, result.out, result.err) == (0, '{\n  "ok": true\n}\n', "")
    sent = agent.last
    assert (sent.method, sent.path) == (method, path)
    if body is None:
        assert sent.body == b""
        assert header(sent, "Content-Type") == []
    else:
        assert sent.body == wire(body)
        assert header(sent, "Content-Type") == [JSON_TYPE]
    names = {name.lower() for name, _ in sent.headers}
    assert names <= LIBRARY_HEADERS | {"content-type"}


def test_body_layout(morvex, agent, work):
    """One line, a blank after each comma and colon, non-ASCII as itself."""
    (work / "task.json").write_bytes('{\n"b": [1,2],\n"a": "中"}'.encode())
    morvex("publish", "--json", "task.json")
    assert agent.last.body == '{"b": [1, 2], "a": "中"}'.encode()


def test_post_of_json_null_sends_no_body(morvex, agent, work):
    (work / "null.json").write_bytes(b"null")
    result = morvex("publish", "--json", "null.json")
    assert result.code == 0
    sent = agent.last
    assert (sent.method, sent.body, header(sent, "Content-Type")) == ("POST", b"", [])
    assert header(sent, "Content-Length") == ["0"]


@pytest.mark.parametrize("suffix, path", [
    ("", "/local/session"),
    ("///", "/local/session"),
    ("/prefix", "/prefix/local/session"),
])
def test_base_address(morvex, agent, suffix, path):
    agent.answer(200, b"{}")
    assert morvex("session", local=agent.url + suffix).code == 0
    assert agent.last.path == path


LOAD_AND_PRINT_BASE = """\
import sys
namespace = {"__name__": "loaded"}
exec(compile(open(sys.argv[1], "rb").read(), sys.argv[1], "exec"), namespace)
print(namespace["LOCAL"])
"""


@pytest.mark.parametrize("value, expected", [
    (UNSET, "http://127.0.0.1:17891"),
    ("http://127.0.0.1:17891///", "http://127.0.0.1:17891"),
    ("http://localhost:1/x/", "http://localhost:1/x"),
    ("", ""),
])
def test_default_base_address(morvex, value, expected):
    """Read from the loaded script, so that no test needs the fixed port."""
    result = morvex(local=value, code=LOAD_AND_PRINT_BASE)
    assert (result.code, result.out) == (0, expected + "\n")
