"""The command line: inline arguments, amounts, files, usage errors and help.
Whatever fails before the request sends nothing."""
import json

import pytest

# --title value -> the title sent
INLINE = [
    ("-starts-with-a-hyphen", "-starts-with-a-hyphen"),
    ("a\\nb", "a\nb"),
    ('say "hi"', 'say "hi"'),
    ("\\b\\f\\n\\r\\t\\/\\\\", "\b\f\n\r\t/\\"),
    ("\\u00e9\\u00C9", "éÉ"),
    ("\\ud83d\\ude00", "😀"),
    ("中文 direct", "中文 direct"),
    ("", ""),
]


@pytest.mark.parametrize("title, sent", INLINE, ids=[t for t, _ in INLINE])
def test_inline_argument(morvex, agent, title, sent):
    result = morvex("publish-inline", "--title=" + title, "--content", "c", "--acceptance", "a",
                    "--amount-yuan", "1")
    assert result.code == 0, result.err
    assert json.loads(agent.last.body.decode("utf-8"))["title"] == sent


INVALID_INLINE = [
    "line\nbreak",
    "tab\there",
    "ends with \\",
    'escaped \\"quote',
    "\\x41",
    "\\u12",
    "\\ud800 lone surrogate",
]


INVALID_CASES = [("--title", value) for value in INVALID_INLINE] + [
    ("--content", "ends with \\"), ("--acceptance", "line\nbreak")]


@pytest.mark.parametrize("option, value", INVALID_CASES, ids=[repr(c) for c in INVALID_CASES])
def test_invalid_inline_argument(morvex, agent, option, value):
    args = {"--title": "t", "--content": "c", "--acceptance": "a"}
    args[option] = value
    command = ["publish-inline", "--amount-yuan", "1"]
    for name, text in args.items():
        command.append(name + "=" + text)
    result = morvex(*command)
    assert (result.code, result.out) == (1, "")
    assert result.err.count("\n") == 1
    assert option in result.err or "UTF-8" in result.err
    assert agent.requests == []


# --amount-yuan -> "amount" in fen
AMOUNTS = [
    ("5", 500), ("0", 0), ("0.01", 1), ("19.99", 1999), ("0.005", 1), ("0.125", 13),
    ("1.005", 100), ("-5", -499), ("-0.01", 0), (" 1e2 ", 10000), ("1e15", 100000000000000000),
]


@pytest.mark.parametrize("yuan, fen", AMOUNTS, ids=[a for a, _ in AMOUNTS])
def test_amount_conversion(morvex, agent, yuan, fen):
    result = morvex("publish-inline", "--title", "t", "--content", "c", "--acceptance", "a",
                    "--amount-yuan=" + yuan)
    assert result.code == 0, result.err
    body = agent.last.body.decode("utf-8")
    assert json.loads(body)["amount"] == fen
    assert '"amount": %d,' % fen in body


NOT_FINITE = [("publish-inline", yuan) for yuan in ["nan", "-Infinity", "1e400", "1e300"]] + [
    ("publish-download-promo", "nan"), ("publish-download-promo", "-inf")]


@pytest.mark.parametrize("command, yuan", NOT_FINITE, ids=[" ".join(c) for c in NOT_FINITE])
def test_amount_not_finite_or_out_of_range(morvex, agent, command, yuan):
    args = [command, "--amount-yuan=" + yuan]
    if command == "publish-inline":
        args += ["--title", "t", "--content", "c", "--acceptance", "a"]
    result = morvex(*args)
    assert (result.code, result.out) == (1, "")
    assert "--amount-yuan" in result.err and result.err.count("\n") == 1
    assert agent.requests == []


# files written first, command -> words the one-line diagnostic holds
FILE_FAILURES = [
    ({}, ["publish", "--json", "missing.json"], "missing.json"),
    ({"folder/x": b""}, ["publish", "--json", "folder"], "folder"),
    ({"t.json": b'{"a": "\xff"}'}, ["publish", "--json", "t.json"], "UTF-8"),
    ({"t.json": b'{"a": 1,}'}, ["publish", "--json", "t.json"], "JSON"),
    ({"t.json": b"\xef\xbb\xbf{}"}, ["publish", "--json", "t.json"], "JSON"),
    ({"t.json": b'{"amount": NaN}'}, ["publish", "--json", "t.json"], "JSON"),
    ({"t.json": b'{"amount": 1e400}'}, ["publish", "--json", "t.json"], "JSON"),
    ({"t.json": b"[" * 100000}, ["publish", "--json", "t.json"], "t.json"),
    ({"a.json": b"{} []"}, ["accept", "T1", "--json", "a.json"], "JSON"),
    ({}, ["apply", "T1", "--message-file", "missing.txt"], "missing.txt"),
    ({"folder/x": b""}, ["apply", "T1", "--message-file", "folder"], "folder"),
    ({"m.txt": b"ok \xe4\xb8"}, ["apply", "T1", "--message-file", "m.txt"], "UTF-8"),
    ({}, ["review", "A1", "--status", "approved", "--note-file", "missing.txt"], "missing.txt"),
]


@pytest.mark.parametrize("files, args, words", FILE_FAILURES,
                         ids=[" ".join(f[1]) + repr(list(f[0].values()))[:20] for f in FILE_FAILURES])
def test_unusable_file(morvex, agent, work, files, args, words):
    for name, data in files.items():
        (work / name).parent.mkdir(parents=True, exist_ok=True)
        (work / name).write_bytes(data)
    result = morvex(*args)
    assert (result.code, result.out) == (1, "")
    assert words in result.err and result.err.count("\n") == 1
    assert agent.requests == []


USAGE_ERRORS = [
    [],
    ["unknown"],
    ["publish"],
    ["publish-inline", "--title", "t", "--content", "c", "--acceptance", "a", "--amount-yuan", "abc"],
    ["publish-inline", "--title", "t", "--c", "c", "--acceptance", "a", "--amount-yuan", "1"],
    ["publish-download-promo", "--amount-yuan", "5元"],
    ["list", "--scope", "all"],
    ["list", "extra"],
    ["get"],
    ["review", "A1", "--status", "ok"],
    ["submit", "T1", "--files", "x"],
    ["pay", "T1", "--json", "x.json"],
    ["events", "--tail", "many"],
    ["notifications", "--peek", "yes"],
    ["--scope", "published", "list"],
    ["publish-inline", "--title", "-x", "--content", "c", "--acceptance", "a", "--amount-yuan", "1"],
]


@pytest.mark.parametrize("args", USAGE_ERRORS, ids=[" ".join(a) or "(none)" for a in USAGE_ERRORS])
def test_usage_error(morvex, agent, args):
    result = morvex(*args)
    assert (result.code, result.out) == (2, "")
    assert result.err.startswith("usage: morvex.py")
    assert "morvex.py" in result.err.splitlines()[-1] and "error:" in result.err
    assert agent.requests == []


@pytest.mark.parametrize("args", [["--help"], ["list", "-h"], ["publish", "--he"]])
def test_help(morvex, agent, args):
    result = morvex(*args)
    assert (result.code, result.err) == (0, "")
    assert result.out.startswith("usage: morvex.py")
    assert agent.requests == []


def test_help_lists_commands_in_order_with_their_help_texts(morvex):
    out = morvex("-h").out
    commands = ("session,list,publish,publish-inline,publish-download-promo,get,apply,submit,"
                "review,accept,pay,events,notifications")
    assert "{" + commands + "}" in out
    texts = {
        "publish": "UTF-8 JSON file with title, content, acceptance, amount, currency",
        "publish-inline": "JSON-escaped string, ASCII safe",
        "accept": "UTF-8 JSON file with allocations array",
        "notifications": "show unread messages without marking them read",
    }
    for command, text in texts.items():
        assert text in " ".join(morvex(command, "-h", env={"COLUMNS": "200"}).out.split())
