"""Installs both packages as a person would (apt-get install ./…deb), runs `morvex` from the
PATH and through its desktop entry under a virtual desktop, then removes the packages.

Runs as root inside a private mount and network namespace (`unshare --mount --net`, see
CMakeLists.txt): a tmpfs of its own is mounted on a fresh, empty folder (the build folder and
the packages stay in sight wherever the checkout is, /tmp included), and /usr, /etc and /var
(everything apt and dpkg write, their triggers included) become overlays whose upper layers
live in that tmpfs. When the process ends, by success or failure, the namespace and every
change with it are gone; the machine's own /usr, /etc and /var are never written. Port 17891 is
private too (loopback belongs to the network namespace). The tests run in file order and build
on each other.
"""

import contextlib
import json
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import urllib.request
from pathlib import Path

import pytest

from conftest import deb_paths
from desktop_support import Program, engine_env, missing_tools, virtual_desktop, wait_for

DEVTOOLS_PORT = 9333  # Chromium's remote debugging port: tells which page the window shows.
SYSTEM_FOLDERS = ["/usr", "/etc", "/var"]
# The tmpfs of this run: overlay layers, apt's temporary files, the homes and the web data.
PRIVATE = Path(tempfile.mkdtemp(prefix="morvex-install-"))


def in_private_mount_namespace():
    # `unshare` execs this process, so its parent (ctest, a shell) is outside.
    try:
        return os.readlink("/proc/self/ns/mnt") != os.readlink("/proc/%d/ns/mnt" % os.getppid())
    except OSError:
        return False


@pytest.fixture(scope="module", autouse=True)
def overlay_system():
    if os.geteuid() != 0 or not in_private_mount_namespace():
        PRIVATE.rmdir()
        pytest.fail("run as root under `unshare --mount --net` (ctest -R package_install)")
    missing = missing_tools(tray=True)
    assert not missing, "missing tools: %s" % missing
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", str(PRIVATE)], check=True)
    (PRIVATE / "tmp").mkdir(mode=0o1777)
    for folder in SYSTEM_FOLDERS:
        layer = PRIVATE / "overlay" / folder.strip("/")
        (layer / "upper").mkdir(parents=True)
        (layer / "work").mkdir()
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        "lowerdir=%s,upperdir=%s/upper,workdir=%s/work" % (folder, layer, layer),
                        folder], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    yield
    # The mounts end with the namespace; only the empty mount point is the machine's.
    for folder in SYSTEM_FOLDERS + [str(PRIVATE)]:
        subprocess.run(["umount", "-l", folder], check=False)
    shutil.rmtree(PRIVATE, ignore_errors=True)


def apt_get(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", TMPDIR=str(PRIVATE / "tmp"))
    result = subprocess.run(["apt-get", "-y", "-q", "-o", "Dpkg::Use-Pty=0"] + list(args),
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert result.returncode == 0, result.stdout
    return result.stdout


def installed(name):
    status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", name],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return status == "install ok installed"


def processes_running(program):
    """pids of the processes whose program file is `program`."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == program:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0") if a]


def page_shown():
    """The devtools targets of the host's web view: [(url, title)] of its pages."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % DEVTOOLS_PORT,
                                    timeout=2) as answer:
            return [(t["url"], t["title"]) for t in json.load(answer) if t["type"] == "page"]
    except OSError:
        return []


@pytest.fixture(scope="module")
def web_service():
    """The stand-in web service, installed by morvex-standins and started from the PATH."""
    data = PRIVATE / "web-data"
    web = Program(["morvex-web", "--listen", "127.0.0.1:0", "--data", data], PRIVATE / "logs",
                  env=dict(os.environ, PATH="/usr/bin:/bin"))
    line = wait_for(lambda: web.stdout().partition("\n")[0] if "\n" in web.stdout() else None,
                    10, what="morvex-web to listen", programs=[web])
    assert line.startswith("morvex-web: listening on http://"), line
    yield line.split("listening on ", 1)[1].split(",", 1)[0]
    web.end(signal.SIGTERM)


def main_window(env, pid):
    """The host's visible main window; its tray icon's window has the same title, so pick by
    size."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                          "^墨芮帮办$"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    for window in out.split():
        info = subprocess.run(["xwininfo", "-id", window], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout
        for line in info.splitlines():
            if line.strip().startswith("Width:") and int(line.split()[1]) >= 200:
                return window
    return None


@contextlib.contextmanager
def run_host(argv, home, server):
    """Starts the installed host under a fresh virtual desktop and yields (process, env) once
    its window is visible; stops it and the agent it started afterwards."""
    with virtual_desktop(home, tray=True) as desktop:
        assert desktop is not None, "Xvfb did not start"
        env = engine_env(desktop, home)
        env.update(PATH="/usr/bin:/bin", MORVEX_SERVER_URL=server,
                   QTWEBENGINE_REMOTE_DEBUGGING=str(DEVTOOLS_PORT))
        host = Program(argv, home / "logs", env=env, name="morvex")
        try:
            window = wait_for(lambda: main_window(env, host.pid), 90, what="the main window",
                              programs=[host])
            yield host, env, window
        finally:
            host.end(signal.SIGTERM)
            for pid in processes_running("/usr/lib/morvex/morvex-agent"):
                os.kill(pid, 15)
            wait_for(lambda: not processes_running("/usr/lib/morvex/morvex-agent"), 15,
                     what="the agent to end")


def check_running_host(host, env, window, server, home):
    # The program that runs is the installed one, reached through the link on the PATH.
    assert os.readlink("/proc/%d/exe" % host.pid) == "/usr/lib/morvex/morvex"
    # It shows the stand-in web service.
    pages = wait_for(lambda: [p for p in page_shown() if p[0].startswith(server)], 30,
                     what="the window to show %s" % server)
    assert pages, page_shown()
    # The local agent it started is the one beside it, logged in to that service.
    agents = wait_for(lambda: processes_running("/usr/lib/morvex/morvex-agent"), 30,
                      what="/usr/lib/morvex/morvex-agent to run")
    assert len(agents) == 1
    assert cmdline(agents[0])[1:] == ["-server", server]
    # Docks group the window with the desktop entry by its WM_CLASS class.
    wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=env,
                              stdout=subprocess.PIPE, text=True, check=True).stdout
    assert wm_class.strip().endswith('"morvex"'), wm_class
    for skills in [".codex/skills/morvex", ".claude/skills/morvex"]:
        assert (home / skills / "SKILL.md").is_file(), skills
        assert (home / skills / "scripts/morvex.py").is_file(), skills


def test_1_install_both_packages(packages):
    assert not installed("morvex") and not installed("morvex-standins")
    apt_get("install", str(packages["morvex"]), str(packages["morvex-standins"]))
    assert installed("morvex") and installed("morvex-standins")
    # What the host recommends came with it (or was there): apt installs recommendations.
    for alternatives in [["python3"], ["qt6-translations-l10n"], ["qt6-wayland"],
                         ["fonts-noto-cjk", "fonts-wqy-microhei", "fonts-wqy-zenhei"]]:
        assert any(installed(name) for name in alternatives), alternatives
    assert shutil.which("morvex", path="/usr/bin:/bin") == "/usr/bin/morvex"
    assert os.path.realpath("/usr/bin/morvex") == "/usr/lib/morvex/morvex"
    assert os.access("/usr/lib/morvex/morvex-agent", os.X_OK)


def test_2_morvex_from_the_path_in_a_clean_home(web_service):
    home = PRIVATE / "home-path"
    home.mkdir()
    with run_host(["morvex"], home, web_service) as (host, env, window):
        check_running_host(host, env, window, web_service, home)


def test_3_morvex_through_its_desktop_entry(web_service):
    entry = Path("/usr/share/applications/morvex.desktop").read_text(encoding="utf-8")
    exec_line = [line.split("=", 1)[1] for line in entry.splitlines()
                 if line.startswith("Exec=")][0]
    # Field codes (%f, %u, ...) would be expanded by the launcher; the entry has none.
    argv = [a for a in shlex.split(exec_line) if not a.startswith("%")]
    home = PRIVATE / "home-desktop"
    home.mkdir()
    with run_host(argv, home, web_service) as (host, env, window):
        check_running_host(host, env, window, web_service, home)


def test_4_remove_leaves_nothing(packages):
    paths = deb_paths(packages["morvex"]) + deb_paths(packages["morvex-standins"])
    assert all(os.path.lexists(p) for p in paths)
    apt_get("purge", "morvex-standins", "morvex")
    assert not installed("morvex") and not installed("morvex-standins")
    left = [p for p in paths if os.path.lexists(p)]
    left += [d for d in ["/usr/lib/morvex", "/usr/share/doc/morvex",
                         "/usr/share/doc/morvex-standins"] if os.path.lexists(d)]
    assert not left, left
