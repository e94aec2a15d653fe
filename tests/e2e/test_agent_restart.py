"""The local agent that the host started is started again when it ends by itself, through the
launcher; Close ends the agent of the moment, also during a pause or a restart; the host gives
up, saying so once, on an agent that keeps ending; an agent that the host did not start, and the
agent after the window's own close button, are left alone. Holds port 17891."""

import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import pytest

from conftest import AGENT_PORT, Program, process_alive, wait_for
from programs import ceiling, processes_running
from test_host import DATED, choose, console_lines, open_tray_menu

SESSION = "http://127.0.0.1:%d/local/session" % AGENT_PORT

# Records its start as the e2e suite's fake agent does; ends at once by itself while a file
# "agent-ends-at-once" lies beside it, else waits to be ended.
RESTARTING_AGENT = """#!%s
import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "agent-record.txt"), "a") as f:
    f.write("%%d %%r\\n" %% (os.getpid(), sys.argv[1:]))
if os.path.exists(os.path.join(here, "agent-ends-at-once")):
    sys.exit(3)
time.sleep(300)
""" % sys.executable

# Records its start, then ends at once, every time.
ENDING_AGENT = """#!%s
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "agent-record.txt"), "a") as f:
    f.write("%%d %%r\\n" %% (os.getpid(), sys.argv[1:]))
sys.exit(3)
""" % sys.executable

# An agent answering the session address with 401, as an agent without a login does.
ANSWERING_AGENT = (
    "import http.server as h\n"
    "class H(h.BaseHTTPRequestHandler):\n"
    "  def do_GET(self):\n"
    "    print('asked', flush=True)\n"
    "    self.send_response(401); self.end_headers()\n"
    "  def log_message(self, *a): pass\n"
    "h.HTTPServer(('127.0.0.1', %d), H).serve_forever()\n" % AGENT_PORT)

# The first restart comes at once: this long without one (times the build's slowness) is none.
NO_RESTART_WITHIN = 2.0


def host_agents(host):
    """The running processes of the agent program beside the host (checked by process, not by
    port): their pids."""
    program = str(host.folder / "morvex-agent").encode()
    return [pid for pid in processes_running(lambda args: program in args) if process_alive(pid)]


@pytest.fixture
def agents_ended():
    """Ends, after the test, the hosts the test names and then every process of their agent
    programs (the host would start an agent ended before it again)."""
    hosts = []
    yield hosts.append
    for host in hosts:
        host.program.end()
        for pid in host_agents(host):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def session_status():
    """The status of the session address's answer, or None when nothing answers."""
    try:
        with urllib.request.urlopen(SESSION, timeout=2) as answer:
            return answer.status
    except urllib.error.HTTPError as e:
        return e.code
    except OSError:
        return None


def reaped(pid):
    """Gone altogether: ended and its end gathered by its parent, the host."""
    return not os.path.exists("/proc/%d" % pid)


def said(host):
    """What the host wrote on standard error, less the traces of the menus the test opened."""
    return [l for l in console_lines(host) if not l.startswith("morvex.shell.menus: ")]


def asked(agent):
    """How many times the answering agent was asked."""
    return agent.stdout().count("asked")


def no_restart(host, starts):
    """The host starts no agent within NO_RESTART_WITHIN seconds: still `starts` records."""
    time.sleep(ceiling(NO_RESTART_WITHIN))
    assert len(host.agent_records()) == starts, host.agent_records()


def test_the_stand_in_agent_killed_three_times_answers_again_each_time(
        start_host, build_dir, tmp_path, agents_ended):
    web = Program([build_dir / "bin" / "morvex-web", "--listen", "127.0.0.1:0", "--data",
                   tmp_path / "web-data"], tmp_path / "logs")
    try:
        line = wait_for(lambda: web.stdout().partition("\n")[1] and web.stdout(), 10,
                        what="morvex-web to listen", programs=[web])
        url = line.split(" on ", 1)[1].split(",", 1)[0]
        host = start_host(url, with_agent=build_dir / "bin" / "morvex-agent")
        agents_ended(host)
        host.wait_visible()
        (agent,) = wait_for(lambda: host_agents(host), 10, what="the host's agent")
        wait_for(lambda: session_status() == 200, 10, what="the agent to log in",
                 programs=[host.program])
        for kill in range(3):
            os.kill(agent, signal.SIGKILL)
            wait_for(lambda: reaped(agent) and session_status(), 2,
                     what="an agent answering again after kill %d" % (kill + 1),
                     programs=[host.program])
            (agent,) = host_agents(host)
        assert host.program.running()

        script = host.home / ".codex" / "skills" / "morvex" / "scripts" / "morvex.py"
        env = dict(os.environ, HOME=str(host.home))
        env.pop("MORVEX_LOCAL_URL", None)

        def listed():
            run = subprocess.run([sys.executable, str(script), "list"], env=env,
                                 capture_output=True, timeout=60)
            listed.last = run
            return run.returncode == 0
        wait_for(listed, 10, what="`morvex.py list` to work")
        assert console_lines(host) == []
    finally:
        web.end()


def test_close_during_a_pause_leaves_no_agent_running(start_host, site, agents_ended):
    host = start_host(site.url, with_agent=RESTARTING_AGENT)
    agents_ended(host)
    host.wait_visible()
    (first, _), = wait_for(host.agent_records, 10, what="the agent's start")
    _, rows = open_tray_menu(host)
    (host.folder / "agent-ends-at-once").touch()
    os.kill(first, signal.SIGKILL)
    # Started again at once, and again after 0.5 s and 1 s: the fourth agent's end is followed
    # by a pause of 2 s. It is gathered when the host has seen it end.
    wait_for(lambda: len(host.agent_records()) == 4 and reaped(host.agent_records()[3][0]), 10,
             what="the fourth agent to end", programs=[host.program])
    x, y, w, h = rows["退出"]
    host.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    assert host.wait_exit() == 0
    assert len(host.agent_records()) == 4, "an agent was started after the pause"
    assert host_agents(host) == []
    assert said(host) == []


def test_close_during_a_restart_leaves_no_agent_running(start_host, site, agents_ended):
    host = start_host(site.url, with_agent=RESTARTING_AGENT)
    agents_ended(host)
    host.wait_visible()
    (first, _), = wait_for(host.agent_records, 10, what="the agent's start")
    _, rows = open_tray_menu(host)
    # The restart's probe finds a port that takes the connection and never answers: the
    # launcher waits its second for an answer, and Close comes meanwhile.
    silent = socket.socket()
    silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    silent.bind(("127.0.0.1", AGENT_PORT))
    silent.listen(4)
    probed = threading.Event()
    held = []

    def hold():
        connection, _ = silent.accept()
        held.append(connection)
        probed.set()
    threading.Thread(target=hold, daemon=True).start()
    try:
        os.kill(first, signal.SIGKILL)
        assert probed.wait(ceiling(10)), "the host did not probe for an agent again"
        x, y, w, h = rows["退出"]
        host.x("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        assert host.wait_exit() == 0
    finally:
        silent.close()
        for connection in held:
            connection.close()
    # The probe got no answer, so the agent was started, and ended once Close had come.
    records = host.agent_records()
    assert len(records) <= 2, records
    assert host_agents(host) == []
    assert said(host) == []


def test_an_agent_that_ends_at_once_is_started_five_times_then_said_once(start_host, site,
                                                                          agents_ended):
    host = start_host(site.url, with_agent=ENDING_AGENT)
    agents_ended(host)
    host.wait_visible()
    said = wait_for(lambda: [l for l in console_lines(host) if DATED.match(l)], 15,
                    what="the line that the restarts stop", programs=[host.program])
    assert len(host.agent_records()) == 5
    # Had it gone on, the next start would come 4 s after the fifth end.
    time.sleep(ceiling(5))
    assert len(host.agent_records()) == 5
    host.proc.send_signal(signal.SIGTERM)
    assert host.wait_exit() == 0
    assert console_lines(host) == said
    assert "local agent" in said[0] and "not started again" in said[0], said


def test_an_agent_that_answered_at_start_is_not_started_again(start_host, site, tmp_path,
                                                              agents_ended):
    agent = Program([sys.executable, "-c", ANSWERING_AGENT], tmp_path / "logs", name="agent")
    try:
        wait_for(lambda: session_status() == 401, 10, what="the running agent",
                 programs=[agent])
        ours = asked(agent)
        host = start_host(site.url)
        agents_ended(host)
        host.wait_visible()
        assert asked(agent) > ours, "the host did not probe for an agent"
    finally:
        agent.end()
    assert session_status() is None
    no_restart(host, 0)
    assert session_status() is None
    host.proc.send_signal(signal.SIGTERM)
    assert host.wait_exit() == 0


def test_another_agent_on_the_port_is_used_not_doubled(start_host, site, tmp_path,
                                                       agents_ended):
    host = start_host(site.url)
    agents_ended(host)
    host.wait_visible()
    (first, _), = wait_for(host.agent_records, 10, what="the agent's start")
    other = Program([sys.executable, "-c", ANSWERING_AGENT], tmp_path / "logs", name="other")
    try:
        wait_for(lambda: session_status() == 401, 10, what="the other agent", programs=[other])
        ours = asked(other)
        os.kill(first, signal.SIGKILL)
        wait_for(lambda: asked(other) > ours, 10, what="the host's probe",
                 programs=[other, host.program])
        no_restart(host, 1)
        assert other.running()
        # That counts as no end: no probe after the one, so no end counted toward giving up.
        assert asked(other) == ours + 1, "the host probed %d times" % (asked(other) - ours)
    finally:
        other.end()
    choose(host, "退出")
    assert host.wait_exit() == 0
    assert said(host) == []


def test_after_the_windows_close_button_the_agent_runs_on_unwatched(start_host, site,
                                                                     agents_ended):
    host = start_host(site.url)
    agents_ended(host)
    window = host.wait_visible()
    host.x("wmctrl", "-i", "-c", window)
    assert host.wait_exit() == 0
    (pid, _), = host.agent_records()
    assert process_alive(pid)
    os.kill(pid, signal.SIGKILL)
    no_restart(host, 1)
    assert host_agents(host) == []
