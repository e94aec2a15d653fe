#!/usr/bin/env python3
"""How the inbox commands scale with the events file.

Runs `notifications` with one new event and `events --tail 20` on a 256 MiB
events file and on a 1 KiB one, and prints the ratios of wall time and peak
memory (256 MiB over 1 KiB).  Side by side, the same commands of a
straightforward version that reads the whole events file, swapped into the
script at run time.  The events files are written into a temporary folder.

Usage: python3 bench/client/inbox_bench.py [--runs N] [--whole-file-runs N]
                                           [--python PYTHON] [--mib N]
"""
import argparse
import os
import subprocess
import sys
import tempfile

from measure import SCRIPT, compare, mib, ms

NEW_EVENT = ('{"type": "task.apply", "task_id": "T999999", "apply_id": "A999999", '
             '"time": "2024-05-01T12:00:00+08:00", "message": "我可以今天下午去。"}\n').encode()

# The script with its two inbox operations replaced by ones that read the
# whole events file, as a plain implementation would.
WHOLE_FILE = r'''
import os, sys
path = sys.argv.pop(1)
ns = {"__name__": "morvex_whole_file"}
with open(path, "rb") as f:
    exec(compile(f.read(), path, "exec"), ns)


def print_events(count):
    events = os.path.join(ns["inbox_folder"](), "events.jsonl")
    if not os.path.exists(events):
        return
    with open(events, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").splitlines()
    if count != 0:
        lines = lines[-count:]
    for line in lines:
        print(line)


def print_notifications(mark_read):
    folder = ns["inbox_folder"]()
    events = os.path.join(folder, "events.jsonl")
    if not os.path.exists(events):
        return
    offset_path = os.path.join(folder, "codex.offset")
    offset = ns["read_offset"](offset_path)
    with open(events, "rb") as f:
        data = f.read()
    if offset < 0 or offset > len(data):
        offset = 0
    unread = data[offset:]
    if unread:
        print(unread.decode("utf-8", "replace").rstrip())
    if mark_read:
        with open(offset_path, "w", encoding="utf-8") as f:
            f.write(str(len(data)))


ns["print_events"] = print_events
ns["print_notifications"] = print_notifications
ns["main"]()
'''


def event_line(number):
    return ('{"type": "task.submit", "task_id": "T%06d", "apply_id": "A%06d", '
            '"time": "2024-05-01T12:00:00+08:00", "message": "已交付，请验收。"}\n'
            % (number, number)).encode()


def write_inbox(home, size):
    """Write an events file of `size` bytes whose last line is NEW_EVENT."""
    inbox = os.path.join(home, ".morvex", "inbox")
    os.makedirs(inbox)
    path = os.path.join(inbox, "events.jsonl")
    target = size - len(NEW_EVENT)
    block = b"".join(event_line(n) for n in range(min(size, 1 << 20) // len(event_line(0))))
    with open(path, "wb") as f:
        written = 0
        while block and written + len(block) <= target:
            f.write(block)
            written += len(block)
        number = 0
        while written + len(event_line(number)) + 12 <= target:
            f.write(event_line(number))
            written += len(event_line(number))
            number += 1
        if written < target:
            filler = b'{"pad": "' + b"x" * (target - written - 12) + b'"}\n'
            f.write(filler)
            written += len(filler)
        f.write(NEW_EVENT)
    return inbox, os.path.getsize(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10,
                        help="runs of each command of the script (default 10)")
    parser.add_argument("--whole-file-runs", type=int, default=3,
                        help="runs of each command of the whole-file version (default 3)")
    parser.add_argument("--python", default=sys.executable,
                        help="interpreter that runs the script (default this one)")
    parser.add_argument("--mib", type=int, default=256, help="size of the big events file")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="morvex-bench-") as temp:
        homes = {"small": os.path.join(temp, "small"), "big": os.path.join(temp, "big")}
        inboxes = {}
        for name, size in (("small", 1024), ("big", args.mib << 20)):
            inboxes[name] = write_inbox(homes[name], size)

        def prepare(name):
            size_name = name.rsplit(" ", 1)[1]
            inbox, length = inboxes[size_name]
            with open(os.path.join(inbox, "codex.offset"), "w") as f:
                f.write(str(length - len(NEW_EVENT)))

        versions = {"script": [args.python, SCRIPT],
                    "whole-file": [args.python, "-c", WHOLE_FILE, SCRIPT]}
        commands = {"notifications": ["notifications"], "events --tail 20": ["events", "--tail", "20"]}

        # Both versions must print the same.
        for size_name in homes:
            env = dict(os.environ, HOME=homes[size_name], USERPROFILE=homes[size_name])
            for command in commands.values():
                outputs = []
                for version in versions.values():
                    prepare("x " + size_name)
                    outputs.append(subprocess.run(version + command, env=env, check=True,
                                                  stdout=subprocess.PIPE).stdout)
                assert outputs[0] == outputs[1], (size_name, command)

        print("Python %s, events files of %d bytes (small) and %d bytes (big), median of "
              "%d runs (whole-file version: %d)" % (subprocess.run(
                  [args.python, "-c", "import platform; print(platform.python_version())"],
                  stdout=subprocess.PIPE, check=True).stdout.decode().strip(),
                  inboxes["small"][1], inboxes["big"][1], args.runs, args.whole_file_runs))
        print()
        print("%-32s %11s %11s %7s   %11s %11s %7s" % (
            "", "wall small", "wall big", "ratio", "peak small", "peak big", "ratio"))
        for version_name, version in versions.items():
            for command_name, command in commands.items():
                runs = {}
                for size_name in homes:
                    env = dict(os.environ, HOME=homes[size_name], USERPROFILE=homes[size_name])
                    runs["%s %s" % (command_name, size_name)] = (version + command, env)
                prep = prepare if command_name == "notifications" else None
                count = args.runs if version_name == "script" else args.whole_file_runs
                result = compare(runs, count, prep)
                (wall_small, peak_small), (wall_big, peak_big) = (
                    result[command_name + " small"], result[command_name + " big"])
                print("%-32s %s %s %6.2fx   %s %s %6.2fx" % (
                    version_name + ": " + command_name, ms(wall_small), ms(wall_big),
                    wall_big / wall_small, mib(peak_small), mib(peak_big), peak_big / peak_small))


if __name__ == "__main__":
    main()
