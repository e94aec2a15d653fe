"""events and notifications: the inbox's events file and the read offset."""
import os
import random

import pytest

LINES25 = "".join('{"n": %d}\n' % i for i in range(1, 26))


def lines(first, last):
    return "".join('{"n": %d}\n' % i for i in range(first, last + 1))


def reference_events(data, count):
    """The recent-events algorithm done the plain way, on the whole file."""
    text = data.decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n")
    found = text.splitlines()
    if count > 0:
        found = found[-count:]
    elif count < 0:
        found = found[-count:]
    return "".join(line + "\n" for line in found)


@pytest.mark.parametrize("args, inbox_exists", [
    (["events"], False), (["events", "--tail", "0"], True), (["notifications"], False),
    (["notifications"], True), (["notifications", "--peek"], True)])
def test_no_events_file(morvex, home, args, inbox_exists):
    if inbox_exists:
        (home / ".morvex" / "inbox").mkdir(parents=True)
    result = morvex(*args)
    assert (result.code, result.out, result.err) == (0, "", "")
    assert not (home / ".morvex" / "inbox" / "codex.offset").exists()


def test_no_events_file_leaves_offset_file_alone(morvex, inbox):
    (inbox / "codex.offset").write_bytes(b"junk")
    assert morvex("notifications").out == ""
    assert (inbox / "codex.offset").read_bytes() == b"junk"


def test_notifications_mark_read(morvex, inbox):
    events = inbox / "events.jsonl"
    events.write_bytes(lines(1, 3).encode())
    first = morvex("notifications")
    assert (first.code, first.out, first.err) == (0, lines(1, 3), "")
    assert (inbox / "codex.offset").read_bytes() == str(len(lines(1, 3))).encode()
    again = morvex("notifications")
    assert (again.code, again.out) == (0, "")
    assert (inbox / "codex.offset").read_bytes() == str(len(lines(1, 3))).encode()
    with open(str(events), "ab") as f:
        f.write(lines(4, 5).encode())
    assert morvex("notifications").out == lines(4, 5)
    assert (inbox / "codex.offset").read_bytes() == str(len(lines(1, 5))).encode()
    assert sorted(os.listdir(str(inbox))) == ["codex.offset", "events.jsonl"]


@pytest.mark.parametrize("offset", [None, b"0", b"12"])
def test_peek_does_not_mark(morvex, inbox, offset):
    (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    if offset is not None:
        (inbox / "codex.offset").write_bytes(offset)
    unread = lines(1, 3)[int(offset or 0):]
    assert morvex("notifications", "--peek").out == unread
    assert morvex("notifications", "--peek").out == unread
    if offset is None:
        assert not (inbox / "codex.offset").exists()
    else:
        assert (inbox / "codex.offset").read_bytes() == offset
    assert morvex("notifications").out == unread


EVENTS = "".join('{"type": "task.apply", "seq": %03d, "pad": "%s"}\n' % (i, "x" * 60)
                 for i in range(1, 6))


# offset file content -> where reading starts
OFFSETS = [
    (b" 120 \n", 120), (b"+120", 120), (b"", 0), (b"  \n", 0), (b"-5", 0), (b"1.5", 0),
    (b"abc", 0), (b"0x10", 0), (b"1_20", 0), ("１２０".encode(), 0), (b"\xff120", 0),
    (str(len(EVENTS)).encode(), len(EVENTS)), (str(len(EVENTS) + 1).encode(), 0),
]


@pytest.mark.parametrize("content, start", OFFSETS, ids=[repr(c) for c, _ in OFFSETS])
def test_read_offset(morvex, inbox, content, start):
    assert len(EVENTS) >= 120
    (inbox / "events.jsonl").write_bytes(EVENTS.encode())
    (inbox / "codex.offset").write_bytes(content)
    result = morvex("notifications")
    unread = EVENTS[start:].rstrip()
    assert (result.code, result.out) == (0, unread + "\n" if unread else "")
    assert (inbox / "codex.offset").read_bytes() == str(len(EVENTS)).encode()


# events file -> what notifications prints (no offset file)
UNREAD = [
    (b"last line without end", "last line without end\n"),
    (b"a\n\n\n", "a\n"),
    (b"a  \t \n ", "a\n"),
    (b" \n\t\n", "\n"),
    (b"x\n\xe4\xb8\xad\n", "x\n中\n"),
    (b"bad \xff byte\n", "bad \ufffd byte\n"),
    (b"crlf\r\nkept\r\n", "crlf\r\nkept\n"),
    ('sep\u2028inside\n'.encode(), "sep\u2028inside\n"),
]


@pytest.mark.parametrize("data, printed", UNREAD, ids=[repr(d)[:30] for d, _ in UNREAD])
def test_unread_part_printing(morvex, inbox, data, printed):
    (inbox / "events.jsonl").write_bytes(data)
    result = morvex("notifications")
    assert (result.code, result.stdout) == (0, printed.encode())
    assert (inbox / "codex.offset").read_bytes() == str(len(data)).encode()


def test_offset_inside_a_character(morvex, inbox):
    data = "ab中文\n".encode()  # 中 is bytes 2..4
    (inbox / "events.jsonl").write_bytes(data)
    (inbox / "codex.offset").write_bytes(b"3")
    assert morvex("notifications").out == "\ufffd\ufffd文\n"


def test_events_file_shorter_than_offset(morvex, inbox):
    (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    morvex("notifications")
    (inbox / "events.jsonl").write_bytes(lines(7, 7).encode())
    assert morvex("notifications").out == lines(7, 7)


def test_removing_offset_file_makes_all_unread(morvex, inbox):
    (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    morvex("notifications")
    (inbox / "codex.offset").unlink()
    assert morvex("notifications").out == lines(1, 3)


def test_offset_file_is_replaced_not_rewritten(morvex, inbox):
    """A reader never finds the offset file half written: it is replaced whole."""
    (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    (inbox / "codex.offset").write_bytes(b"0")
    os.link(str(inbox / "codex.offset"), str(inbox / "old-offset"))
    assert morvex("notifications").out == lines(1, 3)
    assert (inbox / "codex.offset").read_bytes() == str(len(lines(1, 3))).encode()
    assert (inbox / "old-offset").read_bytes() == b"0"
    assert sorted(os.listdir(str(inbox))) == ["codex.offset", "events.jsonl", "old-offset"]


@pytest.mark.skipif(os.name != "posix", reason="uses a POSIX file size limit")
def test_offset_file_cannot_be_written(morvex, inbox):
    import resource

    def no_file_writes():
        resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

    (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    (inbox / "codex.offset").write_bytes(b"0")
    result = morvex("notifications", preexec_fn=no_file_writes)
    assert (result.code, result.out) == (1, lines(1, 3))
    assert "codex.offset" in result.err and result.err.count("\n") == 1
    assert (inbox / "codex.offset").read_bytes() == b"0"
    assert sorted(os.listdir(str(inbox))) == ["codex.offset", "events.jsonl"]


@pytest.mark.parametrize("folder, args", [
    ("events.jsonl", ["events"]), ("events.jsonl", ["notifications"]),
    ("codex.offset", ["notifications"]), ("codex.offset", ["notifications", "--peek"])])
def test_unreadable_inbox_file(morvex, inbox, folder, args):
    if folder == "codex.offset":
        (inbox / "events.jsonl").write_bytes(lines(1, 3).encode())
    (inbox / folder).mkdir()
    result = morvex(*args)
    assert (result.code, result.out) == (1, "")
    assert folder in result.err and result.err.count("\n") == 1


# --tail -> first and last line printed of 25 (None: nothing)
TAILS = [
    ([], (6, 25)), (["--tail", "3"], (23, 25)), (["--tail", "0"], (1, 25)),
    (["--tail", "-3"], (4, 25)), (["--tail=-30"], None), (["--tail", "100"], (1, 25)),
    (["--ta", "1"], (25, 25)),
]


@pytest.mark.parametrize("args, shown", TAILS, ids=[" ".join(a) or "default" for a, _ in TAILS])
def test_events_tail(morvex, inbox, args, shown):
    (inbox / "events.jsonl").write_bytes(LINES25.encode())
    result = morvex("events", *args)
    assert (result.code, result.out, result.err) == (0, lines(*shown) if shown else "", "")
    assert not (inbox / "codex.offset").exists()


# events file -> what `events` prints
EVENT_LINES = [
    (b"no end", "no end\n"),
    (b"a\r\nb\rc\n", "a\nb\nc\n"),
    (b"a\r\r\nb", "a\n\nb\n"),
    ("1\v2\f3\x1c4\x1d5\x1e6\x857\u20288\u20299\n".encode(), "1\n2\n3\n4\n5\n6\n7\n8\n9\n"),
    (b"\x1f\t kept\n", "\x1f\t kept\n"),
    (b"bad\xc2\x85x\xff\n", "bad\n" + "x\ufffd\n"),
    (b"", ""),
]


@pytest.mark.parametrize("data, printed", EVENT_LINES, ids=[repr(d)[:30] for d, _ in EVENT_LINES])
def test_events_line_boundaries(morvex, inbox, data, printed):
    (inbox / "events.jsonl").write_bytes(data)
    assert morvex("events", "--tail", "0").stdout == printed.encode()
    assert reference_events(data, 0) == printed


def test_events_u2028_two_lines_notifications_one_block(morvex, inbox):
    data = '{"a": "x\u2028y"}\n'.encode()
    (inbox / "events.jsonl").write_bytes(data)
    assert morvex("events", "--tail", "1").out == 'y"}\n'
    assert morvex("events", "--tail", "2").out == '{"a": "x\ny"}\n'
    assert morvex("notifications").out == data.decode()


def make_big_events(seed):
    """About 600 KB of lines that stress reading backwards: long lines, every line
    boundary, CR LF pairs, multi-byte and broken UTF-8 at random places."""
    rng = random.Random(seed)
    pieces = []
    parts = ["x" * 1000, "中文", "😀", "\r\n", "\r", "\n", "\u2028", "\x85", "\v", "\x1e",
             "\ud83d", "é", " ", '{"type": "task.apply"}']
    size = 0
    while size < 600000:
        if rng.random() < 0.01:
            piece = ("y" * rng.randint(60000, 140000)).encode()
        elif rng.random() < 0.05:
            piece = bytes([rng.choice([0xff, 0xe4, 0xb8, 0x80, 0xc2, 0xf0])])
        else:
            piece = rng.choice(parts).encode("utf-8", "surrogatepass")
        pieces.append(piece)
        size += len(piece)
    return b"".join(pieces)


@pytest.mark.parametrize("seed", [1, 2])
def test_events_tail_matches_whole_file_reading(morvex, inbox, seed):
    data = make_big_events(seed)
    (inbox / "events.jsonl").write_bytes(data)
    for count in (1, 20, 3000):
        assert morvex("events", "--tail", str(count)).out == reference_events(data, count)
    assert morvex("events", "--tail", "-1000").out == reference_events(data, -1000)


def test_notifications_on_a_big_file_read_from_the_offset(morvex, inbox):
    data = make_big_events(4)
    (inbox / "events.jsonl").write_bytes(data)
    offset = len(data) - 5000
    (inbox / "codex.offset").write_bytes(str(offset).encode())
    expected = data[offset:].decode("utf-8", "replace").rstrip() + "\n"
    assert morvex("notifications").out == expected
    assert (inbox / "codex.offset").read_bytes() == str(len(data)).encode()
