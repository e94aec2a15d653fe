"""The script's text: what the host embeds byte for byte and what any Python
from 3.7 on must accept."""
import ast
import sys

import pytest

from support import SCRIPT


def source_bytes():
    with open(SCRIPT, "rb") as f:
        return f.read()


def test_text_form():
    data = source_bytes()
    text = data.decode("utf-8")
    assert text.startswith("#!/usr/bin/env python3\n")
    assert not text.startswith("\ufeff")
    assert "\r" not in text and text.endswith("\n") and not text.endswith("\n\n")


def test_parses_as_python_3_7():
    ast.parse(source_bytes(), SCRIPT, feature_version=(3, 7))


def test_imports_only_the_standard_library():
    if not hasattr(sys, "stdlib_module_names"):
        pytest.skip("needs Python 3.10 or later to list the standard library")
    tree = ast.parse(source_bytes())
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            names.add(node.module.split(".")[0])
    assert names and names <= set(sys.stdlib_module_names)


NETWORK_MODULES = ("urllib", "http", "socket", "ssl", "email")


def imported_modules(importtime_output):
    names = set()
    for line in importtime_output.splitlines():
        if line.startswith("import time:") and "|" in line:
            names.add(line.rsplit("|", 1)[1].strip())
    return names


# command -> whether it may load the HTTP modules
COMMANDS = [
    (["notifications", "--peek"], False),
    (["events", "--tail", "3"], False),
    (["get", "T1"], True),
]


@pytest.mark.every_python
@pytest.mark.parametrize("args, network", COMMANDS, ids=[" ".join(a) for a, _ in COMMANDS])
def test_http_modules_load_only_for_requests(morvex, agent, inbox, args, network):
    (inbox / "events.jsonl").write_bytes(b'{"type": "task.pay"}\n')
    agent.answer(200, b"{}")
    result = morvex(*args, options=["-X", "importtime"])
    assert result.code == 0
    modules = imported_modules(result.err)
    assert "argparse" in modules and "json" in modules
    loaded = sorted(m for m in modules if m.split(".")[0] in NETWORK_MODULES)
    assert bool(loaded) == network, loaded
