"""Every command line that the skill document's rules give the agents is
accepted, run from a skill folder with real identifiers and files."""
import json
import os
import re
import shlex
import shutil

import pytest

from support import ROOT, SCRIPT

SKILL_DOCUMENT = os.path.join(ROOT, "assets", "skill", "SKILL.md")

# command line as the skill document writes it -> method and path it requests
# (None: an inbox command, no request)
RULES = {
    "python scripts/morvex.py publish --json task.json": ("POST", "/api/tasks"),
    "python scripts/morvex.py publish-download-promo --amount-yuan 5": ("POST", "/api/tasks"),
    "python scripts/morvex.py list": ("GET", "/api/tasks"),
    "python scripts/morvex.py get TASK_ID": ("GET", "/api/tasks/t-42"),
    "python scripts/morvex.py apply TASK_ID --message-file message.txt":
        ("POST", "/api/tasks/t-42/apply"),
    "python scripts/morvex.py submit TASK_ID --content-file result.txt --files URL_OR_PATH":
        ("POST", "/api/tasks/t-42/submit"),
    "python scripts/morvex.py review APPLY_ID --status approved": ("POST", "/api/apply/a-7/review"),
    "python scripts/morvex.py accept TASK_ID --json allocations.json":
        ("POST", "/api/tasks/t-42/accept"),
    "python scripts/morvex.py pay TASK_ID": ("POST", "/api/tasks/t-42/pay"),
    "python scripts/morvex.py notifications": None,
    "python scripts/morvex.py events --tail 20": None,
}

FILES = {
    "task.json": json.dumps({"title": "到店拍照", "content": "拍门头", "acceptance": "清晰照片",
                             "amount": 500, "currency": "CNY"}, ensure_ascii=False),
    "message.txt": "我可以今天下午去。\n",
    "result.txt": "已拍摄，见附件。\n",
    "allocations.json": '{"allocations": [{"user_id": "u1", "amount": 500}]}',
}
PLACEHOLDERS = {"TASK_ID": "t-42", "APPLY_ID": "a-7", "URL_OR_PATH": "https://example.test/p.jpg"}


def document_rules():
    """The command lines in the rules section of the skill document, if written yet."""
    try:
        with open(SKILL_DOCUMENT, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return []
    section = re.search(r"^## 规则\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        return []
    return re.findall(r"`(python scripts/morvex\.py[^`]*)`", section.group(1))


@pytest.fixture
def skill_folder(tmp_path):
    folder = tmp_path / "skills" / "morvex"
    (folder / "scripts").mkdir(parents=True)
    shutil.copyfile(SCRIPT, str(folder / "scripts" / "morvex.py"))
    for name, text in FILES.items():
        (folder / name).write_bytes(text.encode("utf-8"))
    return folder


@pytest.mark.every_python
@pytest.mark.parametrize("line", sorted(set(RULES) | set(document_rules())))
def test_rule_command_is_accepted(morvex, agent, inbox, skill_folder, line):
    (inbox / "events.jsonl").write_bytes(b'{"type": "task.apply", "task_id": "t-42"}\n')
    agent.answer(200, b'{"id": "t-42", "status": "open"}')
    words = shlex.split(line)
    assert words[:2] == ["python", "scripts/morvex.py"]
    args = [PLACEHOLDERS.get(word, word) for word in words[2:]]
    result = morvex(*args, script="scripts/morvex.py", cwd=skill_folder)
    assert (result.code, result.err) == (0, "")
    expected = RULES.get(line, "unknown")
    if expected is None:
        assert result.out == '{"type": "task.apply", "task_id": "t-42"}\n'
        assert agent.requests == []
    else:
        assert result.out == '{\n  "id": "t-42",\n  "status": "open"\n}\n'
        if expected != "unknown":
            assert (agent.last.method, agent.last.path) == expected


def test_skill_document_names_these_commands():
    found = document_rules()
    if not found:
        pytest.skip("the skill document's 规则 section has no commands yet")
    assert sorted(set(found)) == sorted(RULES)
