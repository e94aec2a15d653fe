"""Running a command and measuring its wall time and peak memory (Linux).

Peak memory is the VmHWM of the Python program itself, read from /proc when it
exits.  (A child's ru_maxrss would start from the benchmark's own size, which
it inherits through fork and exec.)
"""
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "assets", "skill", "scripts", "morvex.py")

# python -c PEAK_WRAPPER OUT_FILE (SCRIPT | -c CODE) ARGS...: runs the program
# as python would, then writes its peak resident size in KiB to OUT_FILE.
PEAK_WRAPPER = r'''
import atexit, runpy, sys
out = sys.argv.pop(1)

def report():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                with open(out, "w") as f:
                    f.write(line.split()[1])

atexit.register(report)
if sys.argv[1] == "-c":
    code = sys.argv.pop(2)
    del sys.argv[1]
    exec(compile(code, "<string>", "exec"), {"__name__": "__main__"})
else:
    del sys.argv[0]
    runpy.run_path(sys.argv[0], run_name="__main__")
'''


def wall_time(command, env=None):
    """Run command once; return its wall time in seconds."""
    start = time.perf_counter()
    status = subprocess.call(command, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed with status %d: %s" % (status, command))
    return wall


def peak_memory(command, env=None):
    """Run a Python command once; return its peak resident size in KiB."""
    with tempfile.NamedTemporaryFile(suffix=".peak") as out:
        wall_time([command[0], "-c", PEAK_WRAPPER, out.name] + command[1:], env)
        return int(open(out.name).read())


def is_python(command):
    return "python" in os.path.basename(command[0])


def compare(commands, runs, prepare=None):
    """Run each named (command, env) `runs` times, taking turns so that all of
    them see the same machine; prepare(name) runs before each run.

    Returns {name: (median wall seconds, median peak KiB or None)}."""
    walls = {name: [] for name in commands}
    peaks = {name: [] for name in commands}
    for _ in range(runs):
        for name, (command, env) in commands.items():
            if prepare:
                prepare(name)
            walls[name].append(wall_time(command, env))
            if is_python(command):
                if prepare:
                    prepare(name)
                peaks[name].append(peak_memory(command, env))
    return {name: (statistics.median(walls[name]),
                   statistics.median(peaks[name]) if peaks[name] else None)
            for name in commands}


def ms(seconds):
    return "%7.1f ms" % (seconds * 1000)


def mib(kib):
    return "%7.1f MiB" % (kib / 1024) if kib is not None else "%11s" % "-"
