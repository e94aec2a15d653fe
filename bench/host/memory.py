#!/usr/bin/env python3
"""Where a Qt WebEngine program's memory goes: the proportional set size (PSS) of each process
of its tree, named by its part in the engine (the program itself, which is the engine's browser
process, its renderers, its GPU and utility processes, its zygotes), and for the program's own
process the PSS of each kind of mapping (the main heap, glibc's malloc arenas of other threads,
thread stacks, the rest of the anonymous memory, shared memory, each shared library and file).

PSS as the kernel counts it (smaps) shares a page among every process of the machine that maps
it, so a program's figure drops while other programs of the same libraries run (another Qt
WebEngine program's tests, for instance) and swings with them. The breakdown instead shares each
page the tree maps among the tree's own processes and its neighbours only (the programs that
stay while the tree comes and goes: the desktop it runs on): the PSS the tree would have on a
machine that runs nothing else, read from /proc/<pid>/pagemap (the page frame behind each
address; root only). The kernel's own figure stays beside it.

    memory.py PID [PID]

prints the breakdown of the tree under PID (its pages shared among its own processes only), or of
two trees side by side (the second's columns and the differences). The start-up benchmark (startup.py) takes the same snapshots of the host
and of the bare window and prints their medians side by side.

Read from /proc/<pid>/smaps, /proc/<pid>/pagemap, /proc/<pid>/smaps_rollup, /proc/<pid>/status
and /proc/<pid>/cmdline; standard library only."""

import array
import ctypes
import mmap
import os
import re
import statistics
import sys
from collections import Counter

PAGE = os.sysconf("SC_PAGE_SIZE")
# glibc gives each thread that allocates a malloc arena of its own (up to 8 a core) in a
# reserved 64 MiB region aligned to its size; the part in use is read-write, the rest
# inaccessible.
ARENA_REGION = 64 << 20
# A thread stack is a read-write anonymous mapping right after a small inaccessible guard.
STACK_GUARD_MAX = 64 << 10
# /proc/<pid>/pagemap: one 64-bit entry a page.
PRESENT = 1 << 63
FILE_OR_SHARED = 1 << 61
PFN_MASK = (1 << 55) - 1

# What each process row sums, in KiB: the kernel's PSS (shared with the whole machine), its RSS,
# the PSS among the tree and its neighbours ("tree"), split by what backs the pages, and the
# threads.
FIELDS = ("Pss", "Rss", "tree", "anonymous", "files", "shared memory", "threads", "count")


def tree(pid, leave_out=()):
    """pid and all its descendants, but for those in `leave_out` and theirs."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p in leave_out:
            continue
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def process_kind(pid, root):
    """The process's part: "browser" for the program itself, else the engine's --type
    (a utility process with its service), else its program's name."""
    if pid == root:
        return "browser"
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            # The engine's helpers rewrite their command line as one string.
            argv = f.read().decode("utf-8", "replace").replace("\0", " ").split()
    except (FileNotFoundError, ProcessLookupError):
        return "gone"
    kind = sub = None
    for arg in argv:
        if arg.startswith("--type="):
            kind = arg[len("--type="):]
        elif arg.startswith("--utility-sub-type="):
            # network.mojom.NetworkService -> network
            sub = arg[len("--utility-sub-type="):].split(".")[0]
    if kind is None:
        return os.path.basename(argv[0]) if argv else "other"
    return "%s: %s" % (kind, sub) if sub else kind


def rollup(pid):
    """The kernel's Pss and Rss of one process in KiB, and its thread count; None once it is
    gone."""
    values = {"Pss": 0, "Rss": 0, "threads": 0}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Rss"):
                    values[name] = int(rest.split()[0])
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    values["threads"] = int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return values


def _smaps(pid):
    """The mappings of one process: dicts with start, end, perms, path, rss and pss (KiB)."""
    maps = []
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 5)
            if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                start, end = (int(x, 16) for x in head[0].split("-"))
                path = head[5].strip() if len(head) > 5 else ""
                maps.append({"start": start, "end": end, "perms": head[1], "path": path,
                             "rss": 0, "pss": 0})
            elif line.startswith("Rss:") and maps:
                maps[-1]["rss"] = int(line.split()[1])
            elif line.startswith("Pss:") and maps:
                maps[-1]["pss"] = int(line.split()[1])
    return maps


def _file_kind(path, program):
    path = path.replace(" (deleted)", "")
    if path == program:
        return "[the program file]"
    if path.startswith("/memfd:"):
        return "[memfd: %s]" % re.sub(r"[-_.]?\d+$", "", path[len("/memfd:"):])
    if path.startswith("/dev/shm/"):
        return "[shared memory: /dev/shm]"
    if path.startswith("/SYSV"):
        return "[System V shared memory]"
    if path.startswith("/dev/"):
        return "[device: %s]" % path
    if re.search(r"\.(ttf|otf|ttc|pfb|pcf)(\.gz)?$", path, re.I):
        return "[font files]"
    if path.endswith(".qm"):
        return "[translations: .qm files]"
    return os.path.basename(path)


def _mapping_kinds(maps, program):
    """The kind of each mapping, by its name, or for an anonymous one by its shape."""
    kinds = []
    for i, m in enumerate(maps):
        path = m["path"]
        if path.startswith("["):
            kind = "[stack: main thread]" if path == "[stack]" else path
        elif path:
            kind = _file_kind(path, program)
        else:
            before = maps[i - 1] if i > 0 else None
            after = maps[i + 1] if i + 1 < len(maps) else None
            reserved = m["end"] - m["start"]
            if after and not after["path"] and after["start"] == m["end"] and \
                    after["perms"].startswith("---"):
                reserved += after["end"] - after["start"]
            if m["perms"].startswith("---"):
                kind = "[anonymous]"
            elif m["start"] % ARENA_REGION == 0 and reserved == ARENA_REGION:
                kind = "[malloc arenas of other threads]"
            elif before and not before["path"] and before["end"] == m["start"] and \
                    before["perms"].startswith("---") and \
                    before["end"] - before["start"] <= STACK_GUARD_MAX:
                kind = "[stacks of other threads]"
            else:
                kind = "[anonymous]"
        kinds.append(kind)
    return kinds


def _backing(m, kind, entry):
    """What backs one page: anonymous memory, a file, or shared memory."""
    if not entry & FILE_OR_SHARED:
        return "anonymous"
    if not m["path"] or m["perms"][3] == "s" and (
            kind.startswith("[memfd") or kind.startswith("[shared memory") or
            kind.startswith("[System V")):
        return "shared memory"
    return "files"


def _zero_page():
    """The frame of the kernel's shared zero page, which smaps does not count: a page read
    before it is written maps it."""
    try:
        probe = mmap.mmap(-1, PAGE, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
        _ = probe[0]
        address = ctypes.addressof(ctypes.c_char.from_buffer(probe))
        with open("/proc/self/pagemap", "rb") as f:
            f.seek(address // PAGE * 8)
            entry = int.from_bytes(f.read(8), "little")
        return entry & PFN_MASK if entry & PRESENT else None
    except (OSError, ValueError):
        return None


def _pages(pid, program):
    """Every page one process maps: [(frame, mapping kind, backing)]."""
    maps = _smaps(pid)
    kinds = _mapping_kinds(maps, program)
    pages = []
    with open("/proc/%d/pagemap" % pid, "rb") as f:
        for m, kind in zip(maps, kinds):
            if not m["rss"]:
                continue
            f.seek(m["start"] // PAGE * 8)
            entries = array.array("Q")
            entries.frombytes(f.read((m["end"] - m["start"]) // PAGE * 8))
            for entry in entries:
                if entry & PRESENT:
                    pages.append((entry & PFN_MASK, kind, _backing(m, kind, entry)))
    return pages


def snapshot(root, neighbours=(), leave_out=()):
    """The memory of the tree under `root` now, but for the processes in `leave_out` and
    their descendants: {"processes": {kind: {field: KiB}}, "mappings": {kind: KiB} of the
    root's own process}. A page's PSS is shared among the tree's processes and the
    `neighbours` that map it too (the programs that stay while the tree comes and goes: the
    desktop it runs on), no other process of the machine."""
    zero = _zero_page()
    processes, mapped = {}, []
    for pid in tree(root, leave_out):
        values = rollup(pid)
        if values is None or (pid != root and not values["Rss"]):
            continue  # gone, or a zombie
        try:
            program = os.readlink("/proc/%d/exe" % pid).replace(" (deleted)", "")
            pages = [p for p in _pages(pid, program) if p[0] != zero]
        except (FileNotFoundError, ProcessLookupError):
            continue
        mapped.append((pid, process_kind(pid, root), values, pages))
    sharers = Counter(frame for _, _, _, pages in mapped for frame, _, _ in pages)
    for pid in neighbours:
        try:
            sharers.update(p[0] for p in _pages(pid, ""))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass
    kib = PAGE / 1024.0
    mappings = {}
    for pid, kind, values, pages in mapped:
        entry = processes.setdefault(kind, dict.fromkeys(FIELDS, 0))
        entry["count"] += 1
        for name, value in values.items():
            entry[name] += value
        for frame, mapping, backing in pages:
            share = kib / sharers[frame]
            entry["tree"] += share
            entry[backing] += share
            if pid == root:
                mappings[mapping] = mappings.get(mapping, 0) + share
    return {"processes": processes, "mappings": mappings}


def total(shot, field="tree"):
    """The sum of `field` over the snapshot's processes, in KiB: by default the PSS among the
    tree and its neighbours."""
    return sum(p[field] for p in shot["processes"].values())


def median_snapshot(shots):
    """A snapshot whose every figure is the median of that figure over `shots` (a process or a
    mapping kind missing from a run counts as 0 there): the figures no longer add up to the
    median of the totals, but each row is as steady as it can be."""
    out = {"processes": {}, "mappings": {}}
    for kind in {k for s in shots for k in s["processes"]}:
        rows = [s["processes"].get(kind, {}) for s in shots]
        out["processes"][kind] = {n: statistics.median(r.get(n, 0) for r in rows)
                                  for n in FIELDS}
    for kind in {k for s in shots for k in s["mappings"]}:
        out["mappings"][kind] = statistics.median(s["mappings"].get(kind, 0) for s in shots)
    return out


def _process_order(kind):
    order = ["browser", "renderer", "gpu-process", "utility", "zygote"]
    for i, prefix in enumerate(order):
        if kind.startswith(prefix):
            return (i, kind)
    return (len(order), kind)


def _mib(kib):
    return kib / 1024.0


def print_breakdown(left, right, names=("host", "bare"), top=15, out=sys.stdout):
    """Two snapshots (medians, or one run's) side by side: each process's PSS among the tree and
    its neighbours (split into anonymous, file-backed and shared memory), the kernel's PSS
    (shared with the whole machine) and thread count,
    then the `top` largest differences in the browser process by kind of mapping."""
    a, b = names
    write = out.write
    diff = "%s-%s" % (a, b)
    write("PSS by process, MiB%s%8s %8s %9s   kernel's PSS %s/%s   threads\n"
          % (" " * 30, a, b, diff, a, b))
    kinds = sorted(set(left["processes"]) | set(right["processes"]), key=_process_order)
    empty = dict.fromkeys(FIELDS, 0)
    for kind in kinds:
        x = left["processes"].get(kind, empty)
        y = right["processes"].get(kind, empty)
        count = max(x["count"], y["count"])
        label = kind + (" (%d)" % round(count) if count > 1 else "")
        write("  %-46s %8.1f %8.1f %+9.1f   %7.1f/%-7.1f   %3d/%d\n"
              % (label[:46], _mib(x["tree"]), _mib(y["tree"]), _mib(x["tree"] - y["tree"]),
                 _mib(x["Pss"]), _mib(y["Pss"]), round(x["threads"]), round(y["threads"])))
        for field in ("anonymous", "files", "shared memory"):
            write("      %-42s %8.1f %8.1f %+9.1f\n"
                  % (field, _mib(x[field]), _mib(y[field]), _mib(x[field] - y[field])))
    sx, sy = total(left), total(right)
    px, py = total(left, "Pss"), total(right, "Pss")
    write("  %-46s %8.1f %8.1f %+9.1f   %7.1f/%-7.1f\n"
          % ("all processes", _mib(sx), _mib(sy), _mib(sx - sy), _mib(px), _mib(py)))
    lm, rm = left["mappings"], right["mappings"]
    diffs = sorted(set(lm) | set(rm), key=lambda k: -abs(lm.get(k, 0) - rm.get(k, 0)))
    write("largest differences in the browser process by mapping, MiB%s%8s %8s %9s\n"
          % (" " * 7, a, b, diff))
    shown = 0
    for kind in diffs[:top]:
        x, y = lm.get(kind, 0), rm.get(kind, 0)
        shown += x - y
        write("  %-60s %8.2f %8.2f %+9.2f\n" % (kind[:60], _mib(x), _mib(y), _mib(x - y)))
    rest = sum(lm.values()) - sum(rm.values()) - shown
    write("  %-60s %8s %8s %+9.2f\n" % ("the rest", "", "", _mib(rest)))


def main(argv):
    if not 1 <= len(argv) <= 2 or not all(a.isdigit() for a in argv):
        sys.exit("usage: memory.py PID [PID]")
    shots = [snapshot(int(a)) for a in argv]
    if len(shots) == 1:
        shots.append({"processes": {}, "mappings": {}})
    print_breakdown(shots[0], shots[1], names=tuple(argv) + ("-",) * (2 - len(argv)))


if __name__ == "__main__":
    main(sys.argv[1:])
