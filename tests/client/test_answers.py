"""How answers are printed, and the exit status of every kind of answer and of
a local agent that cannot be reached or breaks off."""
import socket

import pytest

from support import exit_code

HINT = "任务被后端判定不合格。Agent 必须读取 issues/fix_hint，修正任务后重新调用发布命令。"
UNAVAILABLE = "local morvex client unavailable: "


# answer body -> what `get` prints
PRINTED = [
    (b"", "{}\n"),
    (b"{}", "{}\n"),
    (b'{"a": {}, "b": []}', '{\n  "a": {},\n  "b": []\n}\n'),
    ('{"z":1,"a":[1,{"k":"中文 ✓"}],"n":null}'.encode(),
     '{\n  "z": 1,\n  "a": [\n    1,\n    {\n      "k": "中文 ✓"\n    }\n  ],\n  "n": null\n}\n'),
    (b'{"t": "\\u4e2d\\ud83d\\ude00"}', '{\n  "t": "中😀"\n}\n'),
    (b'{"a": 1, "a": 2}', '{\n  "a": 2\n}\n'),
    (b' \r\n"text"\n', '"text"\n'),
    (b"123456789012345678901234567890", "123456789012345678901234567890\n"),
    (b'{"lone": "\\ud800"}', '{\n  "lone": "\\ud800"\n}\n'),
]


@pytest.mark.parametrize("body, printed", PRINTED, ids=[repr(b)[:40] for b, _ in PRINTED])
def test_success_answer_is_printed_anew(morvex, agent, body, printed):
    agent.answer(200, body, headers=[("Content-Type", "text/plain")])
    result = morvex("get", "T1")
    assert (result.code, result.out, result.err) == (0, printed, "")


@pytest.mark.parametrize("status", [201, 204, 299])
def test_every_2xx_status_is_success(morvex, agent, status):
    agent.answer(status, b"" if status == 204 else b'{"id": "T1"}')
    result = morvex("pay", "T1")
    assert result.code == 0
    assert result.out == ("{}\n" if status == 204 else '{\n  "id": "T1"\n}\n')


# answer body of a success status that the script cannot use
BAD_SUCCESS = [
    (b"\n", "not valid JSON"),
    (b"{", "not valid JSON"),
    (b"\xef\xbb\xbf{}", "not valid JSON"),
    (b"NaN", "not valid JSON"),
    (b'{"a": "\xff"}', "not valid UTF-8"),
    (b"[" * 100000 + b"]" * 100000, "nested too deeply"),
]


@pytest.mark.parametrize("body, problem", BAD_SUCCESS, ids=[repr(b)[:30] for b, _ in BAD_SUCCESS])
def test_unusable_success_answer(morvex, agent, body, problem):
    agent.answer(200, body)
    result = morvex("get", "T1")
    assert (result.code, result.out) == (1, "")
    assert problem in result.err and result.err.count("\n") == 1


# status, body, what stderr holds
ERRORS = [
    (400, b'{"error": "task_validation_failed", "issues": ["amount"], "fix_hint": "\xe6\x94\xb9"}',
     '{"error": "task_validation_failed", "issues": ["amount"], "fix_hint": "改"}\n' + HINT + "\n"),
    (400, b'[{"error": "task_validation_failed"}]', '[{"error": "task_validation_failed"}]\n'),
    (400, b'{"error": "other"}', '{"error": "other"}\n'),
    (422, b'{"error":"task_validation_failed"}',
     '{"error":"task_validation_failed"}\n' + HINT + "\n"),
    (500, b"", "\n"),
    (500, b"not json \xff\xfe", "not json \ufffd\ufffd\n"),
    (404, b'{"error": "not_found"}\n', '{"error": "not_found"}\n\n'),
    (302, b"moved", "moved\n"),
    (512, b'{"error": "odd"}', '{"error": "odd"}\n'),
    (401, b'{"token": "x", "error": "login"}', '{"token": "x", "error": "login"}\n'),
]


@pytest.mark.parametrize("status, body, err", ERRORS, ids=[str(e[0]) + repr(e[1])[:30] for e in ERRORS])
def test_error_answer(morvex, agent, status, body, err):
    agent.answer(status, body, headers=[("Location", agent.url + "/elsewhere")])
    result = morvex("get", "T1")
    assert (result.code, result.out, result.err) == (exit_code(status), "", err)
    assert len(agent.requests) == 1  # redirects are not followed


def test_validation_hint_for_publish(morvex, agent):
    agent.answer(400, b'{"error": "task_validation_failed", "issues": [], "fix_hint": "x"}')
    result = morvex("publish-download-promo")
    assert result.code == exit_code(400) == 144
    assert result.err.endswith("\n" + HINT + "\n")


# session answer -> must not show the token
SECRET = "sEcReT-tOkEn-42"
S = SECRET.encode()
SESSIONS = [
    (200, b'{"token": "%s", "user": "u1"}' % S),
    (200, b'{"token": "%s", "token": "%s"}' % (S, S)),
    (200, b'{"token": "\\u0073EcReT-tOkEn-42"}'),
    (200, b'{"token": {"value": "%s"}}' % S),
    (401, b'{"token": "%s", "error": "expired"}' % S),
    (500, b'{"error": "x",\n "token": "%s"}' % S),
    (400, b'{"error": "task_validation_failed", "token": "%s"}' % S),
    (200, b'{"token": "%s"' % S),
    (200, b'{"token": "%s", "bad": "\xff"}' % S),
    (200, b'{"token": NaN, "t": "%s"}' % S),
]


@pytest.mark.parametrize("status, body", SESSIONS, ids=[str(i) for i in range(len(SESSIONS))])
def test_session_token_never_shown(morvex, agent, status, body):
    agent.answer(status, body)
    result = morvex("session")
    assert SECRET not in result.out + result.err
    assert result.out == "" or '"token": "***"' in result.out


def test_session_prints_other_members(morvex, agent):
    agent.answer(200, '{"user": "张三", "token": "%s", "logged_in": true}' % SECRET)
    result = morvex("session")
    assert result.code == 0
    assert result.out == '{\n  "user": "张三",\n  "token": "***",\n  "logged_in": true\n}\n'


@pytest.mark.parametrize("body, printed", [
    (b'{"user": null}', '{\n  "user": null\n}\n'),
    (b'["token"]', '[\n  "token"\n]\n'),
    (b"", "{}\n"),
])
def test_session_without_token(morvex, agent, body, printed):
    agent.answer(200, body)
    assert morvex("session").out == printed


def test_session_token_in_garbled_answer(morvex, agent):
    agent.answer(body=("HTTP/1.1 %s\r\n\r\n" % SECRET).encode(), mode="raw")
    result = morvex("session")
    assert result.code == 1
    assert SECRET not in result.out + result.err


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("local, message", [
    ("closed", "refused"),
    ("ftp://127.0.0.1/", "unknown url type: ftp"),
    ("127.0.0.1:17891", "unknown url type"),
    ("http://127.0.0.1:port", "port"),
])
def test_local_agent_unreachable(morvex, agent, local, message):
    if local == "closed":
        local = "http://127.0.0.1:%d" % closed_port()
    result = morvex("pay", "T1", local=local)
    assert (result.code, result.out) == (2, "")
    assert result.err.startswith(UNAVAILABLE) and message in result.err.lower()
    assert result.err.count("\n") == 1
    assert agent.requests == []


def test_empty_base_address(morvex, agent):
    result = morvex("session", local="///")
    assert (result.code, result.out) == (1, "")
    assert "MORVEX_LOCAL_URL" in result.err and "empty" in result.err


# how the fake agent breaks off, its status, the time limit of the run, stderr
BREAK_OFFS = [
    ("close", 200, None, "closed before the answer was complete"),
    ("short", 400, None, "closed before the answer was complete"),
    ("stall", 200, 0.3, "timed out"),
    ("stall-body", 400, 0.3, "timed out"),
]


@pytest.mark.every_python
@pytest.mark.parametrize("mode, status, timeout, message", BREAK_OFFS, ids=[b[0] for b in BREAK_OFFS])
def test_answer_breaks_off(morvex, agent, mode, status, timeout, message):
    agent.answer(status, b'{"id": "T1"}', mode=mode)
    result = morvex("get", "T1", timeout=timeout)
    assert (result.code, result.out) == (1, "")
    assert message in result.err and result.err.count("\n") == 1


def test_garbled_status_line(morvex, agent):
    agent.answer(body=b"NOT HTTP AT ALL\r\n\r\n", mode="raw")
    result = morvex("get", "T1")
    assert (result.code, result.out) == (1, "")
    assert result.err.count("\n") == 1


def test_time_limit_waits_for_a_slow_answer(morvex, agent):
    """The lowered time limit is per wait: an answer that comes in time is used."""
    agent.answer(200, b'{"id": "T1"}')
    result = morvex("get", "T1", timeout=5)
    assert (result.code, result.out) == (0, '{\n  "id": "T1"\n}\n')


@pytest.mark.every_python
@pytest.mark.parametrize("encoding", ["ascii"])
def test_streams_carry_utf8_whatever_the_console(morvex, agent, encoding):
    agent.answer(400, '{"error": "task_validation_failed", "msg": "中"}'.encode())
    result = morvex("get", "T1", env={"PYTHONIOENCODING": encoding})
    assert result.err == '{"error": "task_validation_failed", "msg": "中"}\n' + HINT + "\n"
    agent.answer(200, '{"msg": "中😀"}'.encode())
    result = morvex("get", "T1", env={"PYTHONIOENCODING": encoding})
    assert result.stdout == '{\n  "msg": "中😀"\n}\n'.encode()
