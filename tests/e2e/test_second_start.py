"""A second start of the host for the same web profile: it brings the running host's window
forward (from hidden, from minimised, from behind another window, and on Wayland with the
launcher's token) and ends with status 0, having opened no window or tray icon and started no
agent. A host that does not answer makes it give up with the dated line and status 1; a host that
was killed leaves nothing in its way; of two starts at once one is the host; a host still starting
shows its window as soon as it is made; another profile is a host of its own."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import AGENT_PORT, TITLE, Host, Program, Site, engine_env, wait_for
from desktop_support import wayland_desktop
from test_host import DATED, REPO, choose, mapped, tray_icon
import wayland_token
from test_wayland import windows as sway_windows


@pytest.fixture
def again(start_host, tmp_path):
    """Another start of a host's program with its environment (and `env`'s changes): the same
    web profile. The starts are ended with the test, before its hosts (a host still running
    would start its agent again once that is ended)."""
    starts = []

    def start(host, env=None, name="again"):
        changed = dict(host.env, **(env or {}))
        program = Program([host.folder / "morvex"], tmp_path / "logs", env=changed, name=name,
                          display=changed.get("DISPLAY"))
        starts.append(program)
        return program
    yield start
    for program in starts:
        program.end()


def ended(start, status=0):
    """`start`'s end, with what it said when it was not `status`."""
    code = start.wait(20)
    assert code == status, "exit status %d:\n%s" % (code, "\n".join(start.stderr()))
    return start.stderr()


def active_window(host):
    return host.x("xdotool", "getactivewindow", check=False).stdout.strip()


def on_top(host, window):
    """Whether `window` is above every other window in the window manager's stacking order,
    but for the desktop's docks (the tray's panel)."""
    stacking = host.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
    ids = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", stacking)]
    if int(window) not in ids:
        return False
    above = ids[ids.index(int(window)) + 1:]
    return all("_NET_WM_WINDOW_TYPE_DOCK" in host.x("xprop", "-id", str(w),
                                                     "_NET_WM_WINDOW_TYPE").stdout
               for w in above)


def forward(host, window):
    """The window is mapped, on top and active: where a second start leaves it."""
    return mapped(host, window) and active_window(host) == window and on_top(host, window)


def wait_forward(host, window):
    try:
        wait_for(lambda: forward(host, window), 10, what="the window mapped, on top and active")
    except AssertionError as e:
        raise AssertionError("%s: mapped %s, the active window %s (the host's is %s), on top %s"
                             % (e, mapped(host, window), active_window(host) or "none", window,
                                on_top(host, window)))


def tray_icons(host):
    """How many tray icons of the host's class trayer holds (small, viewable windows)."""
    count = 0
    for w in host.x("xdotool", "search", "--class", "morvex", check=False).stdout.split():
        info = host.x("xwininfo", "-id", w, check=False).stdout
        m = re.search(r"Width:\s+(\d+).*?Height:\s+(\d+)", info, re.S)
        if m and int(m.group(1)) <= 48 and int(m.group(2)) <= 48 and "IsViewable" in info:
            count += 1
    return count


def rendezvous_files(host):
    return sorted(p.name for p in Path(host.env["XDG_RUNTIME_DIR"]).glob("morvex-*"))


def test_a_second_start_brings_the_hidden_window_back_and_ends(again, start_host, site,
                                                               tmp_path):
    host = start_host(site.url)
    window = host.wait_visible()
    tray_icon(host)
    choose(host, "隐藏窗口")
    wait_for(lambda: not mapped(host, window), 10, what="the window to hide")
    # Every start writes the skill again; the second one's server address does not reach the
    # running host.
    skill = host.home / ".codex" / "skills" / "morvex" / "SKILL.md"
    skill.write_text("")
    other = Site()
    try:
        second = again(host, {"MORVEX_SERVER_URL": other.url})
        assert ended(second) == [], "the second start said something"
        wait_forward(host, window)
        assert other.requests == [], "the second start's address reached the running host"
    finally:
        other.close()
    template = (REPO / "assets" / "skill" / "SKILL.md").read_text()
    assert skill.read_text() == template.replace("%s", other.url)
    assert site.requests.count("/") == 1, "the page was loaded again"
    assert len(host.agent_records()) == 1, "the second start started an agent"
    assert tray_icons(host) == 1
    assert host.proc.poll() is None
    # The running host goes on as before: its tray still hides the window.
    choose(host, "隐藏窗口")
    wait_for(lambda: not mapped(host, window), 10, what="the window to hide again")


def test_a_second_start_brings_the_minimised_window_back(again, start_host, site, tmp_path):
    host = start_host(site.url)
    window = host.wait_visible()
    host.x("xdotool", "windowminimize", "--sync", window)
    wait_for(lambda: not mapped(host, window), 10, what="the window to be minimised")
    ended(again(host))
    wait_forward(host, window)
    state = host.x("xprop", "-id", window, "_NET_WM_STATE").stdout
    assert "_NET_WM_STATE_HIDDEN" not in state, state


def test_another_profile_is_a_host_of_its_own_and_a_second_start_comes_in_front_of_it(
        again, start_host, build_dir, display, site, tmp_path):
    host = start_host(site.url)
    window = host.wait_visible()
    # Another profile (another XDG_CONFIG_HOME): a host of its own, with its window in front.
    (tmp_path / "other").mkdir()
    other = Host(build_dir, tmp_path / "other", display, site.url)
    try:
        other_window, = wait_for(lambda: big_windows(host, other.proc.pid), 30,
                                 what="the other profile's window", programs=[other.program])
        wait_for(lambda: len(other.agent_records()) == 1, 10, what="the other host's agent")
        # The person works in the other window: its last touch is newer than anything the first
        # host saw, and a window manager that prevents focus stealing weighs a request by that.
        wait_for(lambda: active_window(host) == other_window, 10,
                 what="the other profile's window to be active")
        user_time = lambda: host.x("xprop", "-id", other_window, "_NET_WM_USER_TIME").stdout
        before = user_time()
        host.x("xdotool", "mousemove", "--window", other_window, "300", "300", "click", "1")
        wait_for(lambda: user_time() != before, 5, what="the other window's user time to move on")
        ended(again(host))
        wait_forward(host, window)
        assert other.proc.poll() is None
    finally:
        other.stop()


def big_windows(host, pid):
    """The visible windows of process `pid` named as the main window and larger than an icon."""
    # --all: by default xdotool finds the windows that match either the process or the name.
    found = host.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                   "^%s$" % TITLE, check=False).stdout.split()
    return [w for w in found
            if int(re.search(r"Width:\s+(\d+)", host.x("xwininfo", "-id", w).stdout).group(1))
            >= 200]


def test_two_starts_at_once_make_one_host(again, start_host, site, tmp_path):
    host = start_host(site.url)
    other = again(host)
    starts = [host.program, other]
    wait_for(lambda: any(not s.running() for s in starts), 30,
             what="one of the two starts to end")
    quit, = [s for s in starts if not s.running()]
    runs, = [s for s in starts if s.running()]
    assert quit.wait(1) == 0, "\n".join(quit.stderr())
    wait_for(lambda: big_windows(host, runs.pid), 30, what="the one host's window",
             programs=[runs])
    assert len(host.agent_records()) == 1, "both starts started an agent"
    wait_for(lambda: tray_icons(host) == 1, 10, what="one tray icon")


def test_a_host_that_does_not_answer_makes_the_second_start_give_up(again, start_host, site,
                                                                    tmp_path):
    host = start_host(site.url)
    window = host.wait_visible()
    host.proc.send_signal(signal.SIGSTOP)
    try:
        second = again(host)
        err = ended(second, 1)
        assert len(err) == 1 and DATED.match(err[0]), err
        assert "did not answer" in err[0] and ("process %d" % host.proc.pid) in err[0], err
        # It opened nothing of its own.
        assert host.x("xdotool", "search", "--pid", str(second.pid), check=False).stdout == ""
        assert len(host.agent_records()) == 1
    finally:
        host.proc.send_signal(signal.SIGCONT)
    # Let go again, the host answers the next start.
    ended(again(host))
    wait_forward(host, window)


def test_a_killed_host_leaves_nothing_in_the_way(again, start_host, site, tmp_path):
    host = start_host(site.url)
    host.wait_visible()
    files = rendezvous_files(host)
    assert any(f.endswith(".socket") for f in files) and any(f.endswith(".lock") for f in files), \
        files
    host.proc.send_signal(signal.SIGKILL)
    host.proc.wait()
    # What it left stays: its socket, its lock file.
    assert rendezvous_files(host) == files
    after = again(host, name="after")
    wait_for(lambda: big_windows(host, after.pid), 30, what="the next start's own window",
             programs=[after])
    wait_for(lambda: len(host.agent_records()) == 2, 10, what="the next start's agent",
             programs=[after])
    # And it holds the profile's rendezvous: the start after it hands over.
    ended(again(host, name="third"))
    assert after.running() and len(host.agent_records()) == 2
    assert [line for line in after.stderr() if "cannot meet" in line] == []


def test_a_host_still_starting_shows_its_window_once_it_is_made(again, start_host, tmp_path,
                                                                agent_port_free):
    # A listener on the agent's port that never answers holds the first host in its agent
    # launcher (the probe waits its second): it holds the profile, with no window yet. Its
    # first page is held back, so only the second start's request can show the window.
    silent = socket.socket()
    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    silent.bind(("127.0.0.1", AGENT_PORT))
    silent.listen(4)
    slow = Site(delay=60)
    try:
        host = start_host(slow.url)
        silent.settimeout(30)
        probe, _ = silent.accept()
        ended(again(host))
        window = wait_for(lambda: host.main_window(visible_only=True), 30,
                          what="the window shown before its first page loaded",
                          programs=[host.program])
        assert not slow.release.is_set()
        probe.close()
    finally:
        slow.close()
        silent.close()


def launch_token(sway):
    """A token as a launcher hands one to the program it starts: sway's own (`exec`, sway 1.9
    and later), which it honours for an activation; an older sway hands none, and honours one
    that a client asked for without a seat (wayland_token)."""
    folder = Path(sway["WAYLAND_DISPLAY"]).parent
    write = 'printf %%s "$XDG_ACTIVATION_TOKEN" > %s/token.part && mv %s/token.part %s/token'
    subprocess.run(["swaymsg", "-s", sway["SWAYSOCK"], "exec", write % (folder, folder, folder)],
                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=True, timeout=20)
    token = wait_for(lambda: (folder / "token").exists() and [(folder / "token").read_text()],
                     20, what="the token sway's exec hands over")[0]
    return token or wayland_token.activation_token(sway["WAYLAND_DISPLAY"])


def sway_focused(sway, pid):
    return [w for w in sway_windows(sway) if w.get("pid") == pid and w.get("focused")]


@pytest.mark.parametrize("with_token", [True, False], ids=["token", "no-token"])
def test_on_wayland_the_launchers_token_brings_the_window_forward(
        again, build_dir, tmp_path, site, agent_port_free, with_token):
    with wayland_desktop(tmp_path / "wayland") as sway:
        if sway is None:
            pytest.skip("needs sway (scripts/install-deps)")
        host = Host(build_dir, tmp_path, None, site.url, wayland=sway["WAYLAND_DISPLAY"])
        other = None
        try:
            wait_for(lambda: [w for w in sway_windows(sway) if w.get("pid") == host.proc.pid],
                     30, what="the host's window", programs=[host.program])
            (tmp_path / "other").mkdir()
            other = Host(build_dir, tmp_path / "other", None, site.url,
                         wayland=sway["WAYLAND_DISPLAY"])
            # The other profile's window, mapped last, has the focus.
            wait_for(lambda: sway_focused(sway, other.proc.pid), 30,
                     what="the other profile's window focused", programs=[other.program])
            env = {}
            if with_token:
                env["XDG_ACTIVATION_TOKEN"] = launch_token(sway)
            ended(again(host, env))
            if with_token:
                wait_for(lambda: sway_focused(sway, host.proc.pid), 10,
                         what="the host's window focused", programs=[host.program])
            else:
                # Without a token the compositor decides: sway leaves the focus where it is.
                time.sleep(1.0)
                assert sway_focused(sway, other.proc.pid)
            assert host.proc.poll() is None
        finally:
            if other:
                other.stop()
            host.stop()
