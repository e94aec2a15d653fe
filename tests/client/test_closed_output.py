"""A reader that stops early: standard output closed under the script, as by
`morvex.py ... | head -1`.  The run ends with status 1 and no traceback, and
`notifications` marks nothing read that was not written out whole."""
import json
import os

import pytest

from support import INTERPRETERS

# Answers and events far longer than a pipe holds (64 KiB on Linux), so that a
# reader that takes one line and closes the pipe always cuts the output off.
BIG_ANSWER = json.dumps({
    "token": "s3cr3t",
    "tasks": [{"id": "T%05d" % i, "title": "任务 %d" % i, "amount": 500} for i in range(4000)],
}).encode()
BIG_EVENTS = "".join('{"type": "task.apply", "seq": %d, "message": "我可以今天下午去。"}\n' % i
                     for i in range(5000)).encode()

FILES = {
    "task.json": b'{"title": "t", "content": "c", "acceptance": "a", "amount": 500, '
                 b'"currency": "CNY"}',
    "allocations.json": b'{"allocations": []}',
    "message.txt": b"message",
    "content.txt": b"content",
}

# Every command that prints, and the help.
COMMANDS = [
    ["session"],
    ["list"],
    ["publish", "--json", "task.json"],
    ["publish-inline", "--title", "t", "--content", "c", "--acceptance", "a",
     "--amount-yuan", "5"],
    ["publish-download-promo"],
    ["get", "T1"],
    ["apply", "T1", "--message-file", "message.txt"],
    ["submit", "T1", "--content-file", "content.txt"],
    ["review", "A1", "--status", "approved"],
    ["accept", "T1", "--json", "allocations.json"],
    ["pay", "T1"],
    ["events", "--tail", "0"],
    ["notifications", "--peek"],
    ["notifications"],
]

# (command, lines the reader takes before it closes the pipe, unbuffered output):
# every command with a reader that takes the first line; a few with a reader
# that is gone before the run starts, and with Python's unbuffered output
# (python -u), whose text stream loses a cut-off write without an error.  The
# help fits the pipe whole, so only a reader that is gone already cuts it off.
SOME = [["get", "T1"], ["events", "--tail", "0"], ["notifications"]]
CASES = [(args, 1, False) for args in COMMANDS]
CASES += [(args, 0, False) for args in SOME] + [(args, 1, True) for args in SOME]
CASES += [(args, 0, unbuffered) for args in (["--help"], ["get", "--help"])
          for unbuffered in (False, True)]


def case_id(case):
    args, lines, unbuffered = case
    return "%s-%s%s" % (" ".join(args), "at-once" if lines == 0 else "after-%d-line" % lines,
                        "-unbuffered" if unbuffered else "")


@pytest.mark.parametrize("args, lines, unbuffered", CASES, ids=[case_id(c) for c in CASES])
def test_reader_stops_early(morvex, python, agent, inbox, work, args, lines, unbuffered):
    version = next(v for v, path in INTERPRETERS.items() if path == python)
    if "--help" in args and unbuffered and version >= (3, 12):
        pytest.skip("from Python 3.12 on, the parser itself drops a failed write of its help "
                    "when output is unbuffered, and the run ends with 0")
    for name, data in FILES.items():
        (work / name).write_bytes(data)
    (inbox / "events.jsonl").write_bytes(BIG_EVENTS)
    agent.answer(200, BIG_ANSWER)
    env = {"PYTHONUNBUFFERED": "1"} if unbuffered else {}
    result = morvex(*args, env=env, reader_lines=lines)
    # The morvex fixture has already checked that no traceback was printed.
    assert result.code == 1, result.err
    assert len(result.err.splitlines()) <= 1, result.err
    assert result.out.count("\n") == lines
    assert not (inbox / "codex.offset").exists()


# marked: the first event was marked read before (else there is no offset file)
@pytest.mark.parametrize("marked", [False, True], ids=["no-offset", "first-marked"])
@pytest.mark.parametrize("lines", [0, 1])
@pytest.mark.parametrize("unbuffered", [False, True], ids=["buffered", "unbuffered"])
def test_notifications_cut_off_stay_unread(morvex, inbox, marked, lines, unbuffered):
    first_line = BIG_EVENTS.index(b"\n") + 1
    start = first_line if marked else 0
    (inbox / "events.jsonl").write_bytes(BIG_EVENTS)
    if marked:
        (inbox / "codex.offset").write_bytes(str(first_line).encode())
    env = {"PYTHONUNBUFFERED": "1"} if unbuffered else {}
    cut = morvex("notifications", env=env, reader_lines=lines)
    assert cut.code == 1, cut.err
    assert cut.stdout == BIG_EVENTS[start:][:len(cut.stdout)]
    if marked:
        assert (inbox / "codex.offset").read_bytes() == str(first_line).encode()
    else:
        assert not (inbox / "codex.offset").exists()
    # The next reader gets everything that the cut-off one did not, and more.
    whole = morvex("notifications", env=env)
    assert (whole.code, whole.stdout) == (0, BIG_EVENTS[start:])
    assert (inbox / "codex.offset").read_bytes() == str(len(BIG_EVENTS)).encode()


def full_device():
    os.dup2(os.open("/dev/full", os.O_WRONLY), 1)


def closed_output():
    os.close(1)


# how standard output fails -> what standard error then names
@pytest.mark.skipif(os.name != "posix", reason="uses /dev/full and POSIX descriptors")
@pytest.mark.parametrize("setup, named", [(full_device, "No space left on device"),
                                          (closed_output, "closed")],
                         ids=["full-device", "closed-descriptor"])
@pytest.mark.parametrize("args", [["notifications"], ["get", "T1"], ["events"]])
def test_output_that_cannot_be_written(morvex, agent, inbox, setup, named, args):
    (inbox / "events.jsonl").write_bytes(b'{"type": "task.pay"}\n')
    agent.answer(200, b'{"id": "T1"}')
    result = morvex(*args, preexec_fn=setup)
    assert result.code == 1
    assert len(result.err.splitlines()) == 1, result.err
    assert "standard output" in result.err and named in result.err
    assert not (inbox / "codex.offset").exists()
