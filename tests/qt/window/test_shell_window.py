"""The shell page in real windows under a virtual display with a window manager (Xvfb and
openbox): the window test program, and the host program itself started with a server address
without a scheme."""

import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import programs  # noqa: E402
from desktop_support import (Program, build_folder, ceiling, engine_env, missing_tools,  # noqa: E402
                             virtual_desktop, wait_for)

BUILD_DIR = build_folder()
AGENT_PORT = 17891
TITLE = "墨芮帮办"


@pytest.fixture(scope="module")
def display(tmp_path_factory):
    missing = missing_tools(tray=False)
    if missing:
        pytest.skip("window tests need %s (scripts/install-deps installs them)"
                    % ", ".join(missing))
    with virtual_desktop(tmp_path_factory.mktemp("wm-home")) as env:
        if env is None:
            pytest.skip("Xvfb could not start")
        yield env


@pytest.fixture
def artefacts():
    path = BUILD_DIR / "shell-artefacts"
    path.mkdir(exist_ok=True)
    return path


def port_free(port, patience=ceiling(60.0)):
    """Whether `port` is free on loopback (nothing would answer the host's probe), waiting a
    while for another program on the machine to let it go."""
    deadline = time.monotonic() + patience
    while True:
        with socket.socket() as probe:
            probe.settimeout(1.0)
            try:
                probe.connect(("127.0.0.1", port))
            except OSError:
                return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.5)


def test_buttons_drag_remote_page_and_close(display, tmp_path):
    tests = Program([BUILD_DIR / "test-bin" / "morvex_shell_window_tests"], tmp_path / "logs",
                    env=engine_env(display, tmp_path))
    status = tests.wait(120)
    print(tests.stdout())
    assert status == 0, tests.stdout()[-4000:]
    assert "[  PASSED  ] 1 test" in tests.stdout()


def pixel(image, x, y):
    out = subprocess.run(["convert", str(image), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                          "txt:-"], stdout=subprocess.PIPE, text=True, check=True).stdout
    # The last line: "0,0: (32,36,43)  #20242B  srgb(32,36,43)".
    return out.strip().splitlines()[-1].split("#", 1)[1][:6].upper()


def client_geometry(env, window):
    info = subprocess.run(["xwininfo", "-id", window], env=env, stdout=subprocess.PIPE,
                          text=True, check=True).stdout
    field = lambda name: int(info.split(name + ":", 1)[1].split()[0])
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width")


def process_gone(pid):
    return not programs.process_alive(pid)


def test_host_without_scheme_shows_shell_page(display, tmp_path, artefacts):
    if not port_free(AGENT_PORT):
        pytest.fail("port 17891 stayed busy for a minute: the host would find an agent there")
    # The host beside a stand-in agent that records its arguments and waits.
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy2(BUILD_DIR / "bin" / "morvex", bindir / "morvex")
    agent = bindir / "morvex-agent"
    agent.write_text('#!/bin/sh\necho "$$ $*" > "$HOME/agent-started"\nexec sleep 600\n')
    agent.chmod(0o755)
    home = tmp_path / "home"
    home.mkdir()
    env = engine_env(display, home)
    env["MORVEX_SERVER_URL"] = "shell"
    host = Program([bindir / "morvex"], tmp_path / "logs", env=env)
    agent_pid = None
    try:
        started = wait_for(lambda: (home / "agent-started").exists() and
                           (home / "agent-started").read_text().strip(), what="the agent",
                           programs=[host])
        agent_pid, args = started.split(" ", 1)
        agent_pid = int(agent_pid)
        assert args == "-server shell"

        window = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$"], env=env,
            stdout=subprocess.PIPE, text=True).stdout.split(), what="the window",
            programs=[host])[0]
        x, y, width = client_geometry(env, window)
        shot = artefacts / "shell-page.png"

        def painted():
            subprocess.run(["import", "-window", "root", str(shot)], env=env, check=True)
            # The dark title bar, and the mark's gold box at its left.
            return (pixel(shot, x + width // 2, y + 5) == "20242B" and
                    pixel(shot, x + 13 + 12, y + 10) == "B78316")
        wait_for(painted, what="the shell page's title bar at %d,%d (width %d) in %s"
                 % (x, y, width, shot), programs=[host])
        # The three buttons, 46 px each at the right end of the title bar, on the dark bar.
        assert pixel(shot, x + width - 3 * 46 - 20, y + 5) == "20242B"

        # The close button: the agent the host started is terminated and the host exits 0.
        subprocess.run(["xdotool", "mousemove", str(x + width - 23), str(y + 21),
                        "click", "1"], env=env, check=True)
        assert host.wait(20) == 0
        assert process_gone(agent_pid)
    finally:
        host.end()
        if agent_pid and not process_gone(agent_pid):
            os.kill(agent_pid, 9)
