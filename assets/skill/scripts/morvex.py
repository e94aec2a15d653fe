#!/usr/bin/env python3
"""Drive 墨芮帮办 (morvex) tasks from the command line.

Every task command makes one HTTP request to the local morvex client, which
holds the user's login, and prints its JSON answer.  The commands events and
notifications make no request: they read the inbox that the local morvex
client writes.

Usage: python scripts/morvex.py COMMAND [OPTIONS]
"""
import argparse
import errno
import json
import math
import os
import sys

DEFAULT_LOCAL = "http://127.0.0.1:17891"
SITE = "https://www.morvex.cn"
DOWNLOAD = SITE + "/download/windows"
SESSION_PATH = "/local/session"
TIMEOUT = 30  # seconds, for connecting and for each wait for data
TOKEN_MASK = "***"
TAIL_BLOCK = 64 * 1024
UNRESERVED = frozenset(
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
VALIDATION_HINT = ("任务被后端判定不合格。Agent 必须读取 issues/fix_hint，"
                   "修正任务后重新调用发布命令。")

LOCAL = os.environ.get("MORVEX_LOCAL_URL", DEFAULT_LOCAL).rstrip("/")


def fail(message, status=1):
    print(message, file=sys.stderr)
    sys.exit(status)


def reader_gone(err):
    """Whether a failed write of standard output means that its reader closed the pipe."""
    if isinstance(err, BrokenPipeError):
        return True
    # Windows reports a write to a pipe that its reader closed as an invalid argument.
    return os.name == "nt" and err.errno == errno.EINVAL


def output_failed(err):
    # Python flushes standard output once more when it exits: what is left of the output goes
    # to the null device instead, so that no second error shows there.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
    if reader_gone(err):
        # The reader stopped early (head, a pager that was quit): nothing to tell it.
        sys.exit(1)
    fail("cannot write standard output: %s" % (err.strerror or err))


def write_out(text):
    """Write text on standard output; return only once all of it has gone out.

    The bytes go to the binary stream in a loop: with unbuffered output (python -u)
    the text stream drops, without an error, what a cut-off write did not take.
    """
    if not text:
        return
    if sys.stdout is None:
        fail("cannot write standard output: it is closed")
    data = memoryview(text.replace("\n", os.linesep).encode("utf-8", "backslashreplace"))
    try:
        sys.stdout.flush()
        out = sys.stdout.buffer
        while data:
            data = data[out.write(data):]
        out.flush()
    except OSError as err:
        output_failed(err)


def use_utf8_streams():
    for stream in (sys.stdout, sys.stderr):
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(encoding="utf-8", errors="backslashreplace")


def reject_constant(name):
    raise ValueError("%s is not allowed in JSON" % name)


def parse_json(text, what):
    try:
        return json.loads(text, parse_constant=reject_constant)
    except ValueError as err:
        fail("%s is not valid JSON: %s" % (what, err))
    except RecursionError:
        fail("%s is nested too deeply" % what)


def decode_utf8(data, what):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as err:
        fail("%s is not valid UTF-8: %s at byte %d" % (what, err.reason, err.start))


def encode_utf8(text, what):
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError as err:
        fail("%s cannot be encoded as UTF-8: %s at character %d"
             % (what, err.reason, err.start))


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as err:
        fail("cannot read %s: %s" % (path, err.strerror or err))


def read_text(path):
    if not path:
        return ""
    text = decode_utf8(read_file(path), path)
    return text.replace("\r\n", "\n").replace("\r", "\n")


def read_json(path):
    return parse_json(decode_utf8(read_file(path), path), path)


def decode_arg(value, option="argument"):
    try:
        return json.loads('"' + value.replace('"', '\\"') + '"')
    except ValueError as err:
        fail("invalid %s: %s" % (option, err))


def yuan_to_fen(yuan):
    if not math.isfinite(yuan):
        fail("invalid --amount-yuan: %r is not a finite number" % yuan)
    fen = yuan * 100 + 0.5
    if not -2.0 ** 63 <= fen < 2.0 ** 63:
        fail("invalid --amount-yuan: %r is out of range" % yuan)
    return int(fen)


def quote_segment(text):
    data = encode_utf8(text, "id %r" % text)
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in data)


def hide_token(value):
    if isinstance(value, dict) and "token" in value:
        value = dict(value)
        value["token"] = TOKEN_MASK
    return value


def print_json(value):
    try:
        text = json.dumps(value, indent=2, ensure_ascii=False)
    except (ValueError, RecursionError) as err:
        fail("cannot print the answer: %s" % err)
    write_out(text + "\n")


def print_error_answer(path, status, data):
    text = data.decode("utf-8", "replace")
    try:
        value = json.loads(text)
    except (ValueError, RecursionError):
        value = None
    if path == SESSION_PATH and isinstance(value, dict) and "token" in value:
        text = json.dumps(hide_token(value), ensure_ascii=False)
    print(text, file=sys.stderr)
    if isinstance(value, dict) and value.get("error") == "task_validation_failed":
        print(VALIDATION_HINT, file=sys.stderr)
    # Where only the low eight bits of an exit status pass, a status such as 512 would read
    # as success: end with 1 instead.
    if os.name != "nt" and status % 256 == 0:
        status = 1
    sys.exit(status)


def request(method, path, body=None):
    if not LOCAL:
        fail("MORVEX_LOCAL_URL is empty")
    data = None
    headers = {}
    if body is not None:
        try:
            text = json.dumps(body, ensure_ascii=False, allow_nan=False)
        except ValueError as err:
            fail("request body cannot be sent as JSON: %s" % err)
        data = encode_utf8(text, "request body")
        headers["Content-Type"] = "application/json; charset=utf-8"

    # Imported here on purpose: only commands that make a request pay for loading HTTP modules.
    import http.client
    import socket
    import urllib.error
    import urllib.request

    # Plain HTTP(S) only: no proxies (the local client is on the loopback
    # address), no redirects (a 3xx answer is an error answer), no file: URLs.
    opener = urllib.request.OpenerDirector()
    handlers = [urllib.request.HTTPHandler(),
                urllib.request.HTTPDefaultErrorHandler(),
                urllib.request.HTTPErrorProcessor(),
                urllib.request.UnknownHandler()]
    if hasattr(urllib.request, "HTTPSHandler"):
        handlers.append(urllib.request.HTTPSHandler())
    for handler in handlers:
        opener.add_handler(handler)

    try:
        req = urllib.request.Request(LOCAL + path, data=data, headers=headers,
                                     method=method)
        with opener.open(req, timeout=TIMEOUT) as answer:
            raw = answer.read()
    except urllib.error.HTTPError as err:
        try:
            raw = err.read()
        except socket.timeout:
            fail("timed out waiting for the answer of the local morvex client")
        except (http.client.HTTPException, OSError):
            fail("connection closed before the answer was complete")
        print_error_answer(path, err.code, raw)
    except urllib.error.URLError as err:
        fail("local morvex client unavailable: %s" % (err.reason,), 2)
    except (ValueError, http.client.InvalidURL) as err:
        # A base address that cannot be used: no scheme, a bad port, blanks.
        fail("local morvex client unavailable: %s" % (err,), 2)
    except socket.timeout:
        fail("timed out waiting for the answer of the local morvex client")
    except (http.client.IncompleteRead, http.client.RemoteDisconnected,
            ConnectionError):
        fail("connection closed before the answer was complete")
    except http.client.HTTPException as err:
        fail("invalid answer from the local morvex client (%s)"
             % type(err).__name__)
    except OSError as err:
        fail("error while reading the answer: %s" % (err.strerror or err))

    if not raw:
        return {}
    return parse_json(decode_utf8(raw, "answer"), "answer")


def task_path(task_id, action=""):
    return "/api/tasks/" + quote_segment(task_id) + action


def download_promo_task(args):
    city, place, site, download = args.city, args.place, args.site, args.download
    content = "\n".join([
        "任务目标：",
        city + place + "附近，找到真实路人，请对方了解并下载试用「墨芮帮办」桌面端。",
        "",
        "执行要求：",
        "1. 选择人流正常的位置，不影响门店秩序，不拦人、不强迫。",
        "2. 向对方说明这是一个 AI 发布任务、真人接任务的工具，请对方打开官网：" + site,
        "3. 引导对方从官网进入 Windows 桌面端下载地址：" + download,
        "4. 对方愿意下载即可，不要求注册，不索要手机号、微信、身份证等隐私信息。",
        "5. 不诱导、不骚扰、不冒充官方工作人员，不进入超市内部影响经营。",
        "",
        "交付要求：",
        "- 执行地点：超市名称和所在区域。",
        "- 执行时间：具体日期和时间段。",
        "- 现场情况说明：你如何介绍墨芮，对方是否打开官网或下载桌面端。",
        "- 结果证明：不含人脸和隐私信息的现场照片、下载页面照片，"
        "或经对方同意的截图说明。",
    ])
    acceptance = "\n".join([
        "合格：",
        "1. 交付写明超市名称、所在区域和执行时间。",
        "2. 交付说明已向对方告知官网 " + site + " 并引导对方前往下载地址 "
        + download + "。",
        "3. 有能证明真实执行的材料：不含人脸的现场照片、下载页面照片、"
        "截图说明或同等记录。",
        "4. 过程说明清楚，没有强迫、骚扰或诱导对方提供隐私信息。",
        "",
        "不合格：",
        "1. 只写“已完成”，没有地点、时间、过程或证明。",
        "2. 看不出对方打开了官网或下载页面。",
        "3. 证明明显虚假、与任务无关，或侵犯隐私。",
        "4. 执行中有强迫、骚扰或冒充官方工作人员的行为。",
    ])
    return {
        "title": city + place + "推广墨芮桌面端下载",
        "content": content,
        "acceptance": acceptance,
        "amount": yuan_to_fen(args.amount_yuan),
        "currency": "CNY",
    }


def inbox_folder():
    if os.name == "nt" and os.environ.get("USERPROFILE"):
        home = os.environ["USERPROFILE"]
    else:
        home = os.path.expanduser("~")
    return os.path.join(home, ".morvex", "inbox")


def open_events():
    """Open the events file, or return None when there is none."""
    path = os.path.join(inbox_folder(), "events.jsonl")
    try:
        return open(path, "rb")
    except (FileNotFoundError, NotADirectoryError):
        return None
    except OSError as err:
        fail("cannot read %s: %s" % (path, err.strerror or err))


def tail_lines(f, size, count):
    """Return at least the last count lines of the first size bytes of f.

    Reads backwards in growing blocks.  A line feed byte never lies inside a
    UTF-8 sequence and always ends a line, so the text after one decodes and
    splits exactly as it does within the whole file.
    """
    start = size
    block = TAIL_BLOCK
    data = b""
    while start > 0:
        step = min(block, start)
        start -= step
        f.seek(start)
        data = f.read(step) + data
        block *= 2
        cut = data.find(b"\n")
        if start > 0 and cut >= 0:
            lines = data[cut + 1:].decode("utf-8", "replace").splitlines()
            if len(lines) >= count:
                return lines
    return data.decode("utf-8", "replace").splitlines()


def print_events(count):
    f = open_events()
    if f is None:
        return
    try:
        with f:
            size = os.fstat(f.fileno()).st_size
            if count > 0:
                lines = tail_lines(f, size, count)[-count:]
            else:
                lines = f.read(size).decode("utf-8", "replace").splitlines()
                lines = lines[-count:]
    except OSError as err:
        fail("cannot read %s: %s" % (f.name, err.strerror or err))
    write_out("".join(line + "\n" for line in lines))


def read_offset(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return 0
    except OSError as err:
        fail("cannot read %s: %s" % (path, err.strerror or err))
    try:
        text = data.decode("utf-8").strip()
    except UnicodeDecodeError:
        return 0
    digits = text[1:] if text[:1] in ("+", "-") else text
    if digits.isascii() and digits.isdigit():
        return int(text)
    return 0


def write_offset(path, offset):
    temp = "%s.%d.tmp" % (path, os.getpid())
    try:
        with open(temp, "wb") as f:
            f.write(str(offset).encode("utf-8"))
        os.replace(temp, path)
    except OSError as err:
        try:
            os.remove(temp)
        except OSError:
            pass
        fail("cannot write %s: %s" % (path, err.strerror or err))


def print_notifications(mark_read):
    f = open_events()
    if f is None:
        return
    offset_path = os.path.join(inbox_folder(), "codex.offset")
    try:
        with f:
            offset = read_offset(offset_path)
            size = os.fstat(f.fileno()).st_size
            if offset < 0 or offset > size:
                offset = 0
            f.seek(offset)
            unread = f.read(size - offset)
    except OSError as err:
        fail("cannot read %s: %s" % (f.name, err.strerror or err))
    if unread:
        write_out(unread.decode("utf-8", "replace").rstrip() + "\n")
    # Reached only once the unread part has gone out whole: what a reader that stopped early
    # never got stays unread.
    if mark_read:
        write_offset(offset_path, offset + len(unread))


def show_session(args):
    print_json(hide_token(request("GET", SESSION_PATH)))


def list_tasks(args):
    path = "/api/tasks"
    if args.scope:
        path += "?scope=" + args.scope
    print_json(request("GET", path))


def publish(args):
    print_json(request("POST", "/api/tasks", read_json(args.json)))


def publish_inline(args):
    body = {
        "title": decode_arg(args.title, "--title"),
        "content": decode_arg(args.content, "--content"),
        "acceptance": decode_arg(args.acceptance, "--acceptance"),
        "amount": yuan_to_fen(args.amount_yuan),
        "currency": args.currency,
    }
    print_json(request("POST", "/api/tasks", body))


def publish_download_promo(args):
    print_json(request("POST", "/api/tasks", download_promo_task(args)))


def get_task(args):
    print_json(request("GET", task_path(args.task_id)))


def apply_to_task(args):
    body = {"message": read_text(args.message_file)}
    print_json(request("POST", task_path(args.task_id, "/apply"), body))


def submit_delivery(args):
    body = {"content": read_text(args.content_file), "files": args.files}
    print_json(request("POST", task_path(args.task_id, "/submit"), body))


def review_application(args):
    path = "/api/apply/" + quote_segment(args.apply_id) + "/review"
    body = {"status": args.status, "note": read_text(args.note_file or "")}
    print_json(request("POST", path, body))


def accept_delivery(args):
    print_json(request("POST", task_path(args.task_id, "/accept"), read_json(args.json)))


def pay_task(args):
    print_json(request("POST", task_path(args.task_id, "/pay"), {}))


def show_events(args):
    print_events(args.tail)


def show_notifications(args):
    print_notifications(not args.peek)


def parse_arguments(parser):
    """Parse the command line.  The parser prints its help on standard output
    itself and ends the run: a help that cannot go out whole ends it with 1."""
    try:
        try:
            return parser.parse_args()
        finally:
            if sys.stdout is not None:
                sys.stdout.flush()
    except OSError as err:
        output_failed(err)


def add_command(commands, name, handler, summary):
    """Declare a command together with the function that runs it."""
    parser = commands.add_parser(name, help=summary, description=summary)
    parser.set_defaults(handler=handler)
    return parser


def main():
    use_utf8_streams()
    # A wider help column keeps each command and its help text on one line.
    parser = argparse.ArgumentParser(
        prog="morvex.py",
        formatter_class=lambda prog: argparse.HelpFormatter(prog, max_help_position=30),
        description="Drive 墨芮帮办 (morvex) tasks: each task command is one request to the "
                    "local morvex client; events and notifications read its inbox.")
    commands = parser.add_subparsers(title="commands", dest="command", required=True,
                                     prog="morvex.py")

    add_command(commands, "session", show_session,
                "show the local client's login (the token masked)")

    p = add_command(commands, "list", list_tasks, "list tasks")
    p.add_argument("--scope", choices=["", "published", "applied"], default="",
                   help="published: the tasks you published; applied: those you applied "
                        "to; empty (the default): every task")

    p = add_command(commands, "publish", publish, "publish a task from a JSON file")
    p.add_argument("--json", required=True, help="UTF-8 JSON file with title, "
                   "content, acceptance, amount, currency")

    p = add_command(commands, "publish-inline", publish_inline,
                    "publish a task given on the command line")
    for name in ("--title", "--content", "--acceptance"):
        p.add_argument(name, required=True, help="JSON-escaped string, ASCII safe")
    p.add_argument("--amount-yuan", type=float, required=True,
                   help="the reward in yuan, such as 5 or 19.99 (sent in fen)")
    p.add_argument("--currency", default="CNY", help="currency code (default: CNY)")

    p = add_command(commands, "publish-download-promo", publish_download_promo,
                    "publish the ready-made download-promotion task")
    p.add_argument("--city", default="青岛市区", help="city or area (default: %(default)s)")
    p.add_argument("--place", default="超市门口",
                   help="the spot in that city (default: %(default)s)")
    p.add_argument("--amount-yuan", type=float, default=5.0,
                   help="the reward in yuan (default: 5)")
    p.add_argument("--site", default=SITE, help="site address (default: %(default)s)")
    p.add_argument("--download", default=DOWNLOAD,
                   help="download address (default: %(default)s)")

    p = add_command(commands, "get", get_task,
                    "show a task with its applications and deliveries")
    p.add_argument("task_id", help="the task's id")

    p = add_command(commands, "apply", apply_to_task, "apply to a task")
    p.add_argument("task_id", help="the task's id")
    p.add_argument("--message-file", required=True,
                   help="UTF-8 text file with the application's message (an empty path "
                        "sends an empty message)")

    p = add_command(commands, "submit", submit_delivery, "deliver the result of a task")
    p.add_argument("task_id", help="the task's id")
    p.add_argument("--content-file", required=True,
                   help="UTF-8 text file with the delivery's description")
    p.add_argument("--files", default="",
                   help="links or paths of the proof, sent as given (not opened)")

    p = add_command(commands, "review", review_application,
                    "approve or reject an application")
    p.add_argument("apply_id", help="the application's id")
    p.add_argument("--status", required=True, choices=["approved", "rejected"],
                   help="the decision")
    p.add_argument("--note-file",
                   help="UTF-8 text file with a note for the applicant (default: no note)")

    p = add_command(commands, "accept", accept_delivery,
                    "accept a delivery and share out the reward")
    p.add_argument("task_id", help="the task's id")
    p.add_argument("--json", required=True,
                   help="UTF-8 JSON file with allocations array")

    p = add_command(commands, "pay", pay_task, "pay for an accepted or delivered task")
    p.add_argument("task_id", help="the task's id")

    p = add_command(commands, "events", show_events,
                    "print the latest lines of the inbox, read or not")
    p.add_argument("--tail", type=int, default=20,
                   help="print the last TAIL lines (default: 20); 0 prints every line, "
                        "a negative -N every line after the first N")

    p = add_command(commands, "notifications", show_notifications,
                    "print unread inbox events and mark them read")
    p.add_argument("--peek", action="store_true",
                   help="show unread messages without marking them read")

    args = parse_arguments(parser)
    args.handler(args)


if __name__ == "__main__":
    main()
