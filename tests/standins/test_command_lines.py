"""The stand-ins' command lines: help, unknown flags, and each program's own flag form
(morvex-web takes --listen; morvex-agent takes -server and -listen, the form the host passes,
and the two-hyphen form as well)."""
import os
import subprocess

import pytest

from support import first_line

USAGE = {
    "morvex-web": "usage: morvex-web [--listen 127.0.0.1:PORT] [--data DIR]",
    "morvex-agent": "usage: morvex-agent -server URL [-listen 127.0.0.1:PORT]",
}
OPTIONS = {"morvex-web": ("--listen", "--data"), "morvex-agent": ("-server", "-listen")}
NOWHERE = "http://127.0.0.1:1"


def run(bin_dir, tmp_path, program, args):
    return subprocess.run([str(bin_dir / program)] + args, capture_output=True, text=True,
                          timeout=10, env=dict(os.environ, HOME=str(tmp_path)))


HELP = [
    ("morvex-web", ["-h"]),
    ("morvex-web", ["--help"]),
    ("morvex-web", ["--listen", "127.0.0.1:0", "--help"]),
    ("morvex-agent", ["-h"]),
    ("morvex-agent", ["--help"]),
    ("morvex-agent", ["-help"]),
    ("morvex-agent", ["-server", NOWHERE, "-h"]),
]


@pytest.mark.parametrize("program,args", HELP, ids=[p + " " + " ".join(a) for p, a in HELP])
def test_help_prints_the_usage_and_each_option(bin_dir, tmp_path, program, args):
    proc = run(bin_dir, tmp_path, program, args)
    assert (proc.returncode, proc.stderr) == (0, "")
    assert proc.stdout.splitlines()[0] == USAGE[program]
    for option in OPTIONS[program]:
        assert "\n  " + option + " " in proc.stdout
    assert "listening" not in proc.stdout
    assert list(tmp_path.iterdir()) == []  # nothing started, nothing written


UNKNOWN = [
    ("morvex-web", ["--bogus"], "--bogus"),
    ("morvex-web", ["-listen", "127.0.0.1:0"], "-listen"),  # the agent's form, not this one's
    ("morvex-web", ["--listen", "127.0.0.1:0", "--help=1"], "--help=1"),
    ("morvex-agent", ["-bogus"], "-bogus"),
    ("morvex-agent", ["-server", NOWHERE, "--bogus"], "--bogus"),
    ("morvex-agent", ["-server", NOWHERE, "extra"], "extra"),
]


@pytest.mark.parametrize("program,args,named", UNKNOWN,
                         ids=[p + " " + " ".join(a) for p, a, _ in UNKNOWN])
def test_an_unknown_argument_is_a_usage_error(bin_dir, tmp_path, program, args, named):
    proc = run(bin_dir, tmp_path, program, args)
    assert (proc.returncode, proc.stdout) == (2, "")
    assert proc.stderr.splitlines() == [program + ": unexpected argument: " + named,
                                        USAGE[program]]


STARTS = [
    ("morvex-web", ["--listen", "127.0.0.1:0"]),
    ("morvex-web", ["--listen=127.0.0.1:0"]),
    ("morvex-agent", ["-server", NOWHERE, "-listen", "127.0.0.1:0"]),
    ("morvex-agent", ["-server=" + NOWHERE, "-listen=127.0.0.1:0"]),
    ("morvex-agent", ["--server", NOWHERE, "--listen", "127.0.0.1:0"]),
]


@pytest.mark.parametrize("program,args", STARTS, ids=[p + " " + " ".join(a) for p, a in STARTS])
def test_each_program_starts_with_its_flag_forms(bin_dir, tmp_path, program, args):
    if program == "morvex-web":
        args = args + ["--data", str(tmp_path / "data")]
    line = first_line([bin_dir / program] + args, dict(os.environ, HOME=str(tmp_path)),
                      tmp_path / "logs")
    assert line.startswith(program + ": listening on http://127.0.0.1:"), line
