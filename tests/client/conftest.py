"""Fixtures for the client script's tests.

Every test runs assets/skill/scripts/morvex.py as a real subprocess, with HOME
and USERPROFILE pointing at a temporary folder and MORVEX_LOCAL_URL at a fake
local agent that runs inside the test process.  Tests that take the `python`
fixture run once with Python 3.7 and once with the system's python3; those
marked every_python (all of them with --every-python) run once with every
Python of 3.7 or later found on this machine.
"""
import subprocess

import pytest

from support import (INTERPRETERS, SCRIPT, TIMEOUT_WRAPPER, UNSET, FakeAgent, Result,
                     base_env, interpreter_params, run_with_reader)


def pytest_addoption(parser):
    parser.addoption("--every-python", action="store_true",
                     help="run every client script test with every Python 3.7+ found, "
                          "not only the oldest and the system's python3")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "every_python: run with every Python 3.7+ found, not only the oldest "
                   "and the system's python3")


def pytest_generate_tests(metafunc):
    if "python" in metafunc.fixturenames:
        every = (metafunc.config.getoption("every_python")
                 or metafunc.definition.get_closest_marker("every_python") is not None)
        metafunc.parametrize("python", interpreter_params(every))


def pytest_report_header(config):
    return "client script interpreters: " + ", ".join(
        "%d.%d=%s" % (v + (INTERPRETERS[v],)) for v in sorted(INTERPRETERS))


@pytest.fixture(scope="session")
def fake_agent_server():
    agent = FakeAgent()
    yield agent
    agent.stop()


@pytest.fixture
def agent(fake_agent_server):
    fake_agent_server.reset()
    yield fake_agent_server
    fake_agent_server.reset()


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def inbox(home):
    path = home / ".morvex" / "inbox"
    path.mkdir(parents=True)
    return path


@pytest.fixture
def work(tmp_path):
    """The current folder of the script's runs, where tests write their files."""
    path = tmp_path / "work"
    path.mkdir()
    return path


@pytest.fixture
def morvex(python, home, work, agent):
    """Run the script: morvex(*args, env={}, local=..., timeout=None, code=None, ...).

    local: the value of MORVEX_LOCAL_URL (default the fake agent; UNSET leaves
    it out).  timeout: run with the script's time limit lowered to so many
    seconds.  code: run `python -c code SCRIPT args` instead of the script.
    script: the script's path (default the one in assets).  options: the
    interpreter's own options.  reader_lines: standard output goes to a reader
    that takes so many lines and then closes the pipe (support.run_with_reader);
    `out` is what it got.
    """

    def run(*args, env=None, local=None, timeout=None, code=None, script=SCRIPT, cwd=None,
            options=(), preexec_fn=None, reader_lines=None):
        full_env = base_env(home)
        if local is None:
            local = agent.url
        if local is not UNSET:
            full_env["MORVEX_LOCAL_URL"] = local
        full_env.update(env or {})
        if timeout is not None:
            code, args = TIMEOUT_WRAPPER, (str(timeout),) + args
        command = [python] + list(options)
        command += [script] if code is None else ["-c", code, script]
        command += list(args)
        if reader_lines is None:
            proc = subprocess.run(command, env=full_env, cwd=str(cwd or work),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60, preexec_fn=preexec_fn)
            status, stdout, stderr = proc.returncode, proc.stdout, proc.stderr
        else:
            status, stdout, stderr = run_with_reader(command, reader_lines, env=full_env,
                                                   cwd=str(cwd or work), preexec_fn=preexec_fn)
        out = stdout.decode("utf-8")
        err = stderr.decode("utf-8")
        assert "Traceback" not in err, err
        return Result(status, out, err, stdout, stderr)

    return run
