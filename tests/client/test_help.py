"""The help output: `-h` lists the commands one line each, and every command's `-h` explains
each of its arguments."""
import re

import pytest

COMMANDS = ["session", "list", "publish", "publish-inline", "publish-download-promo", "get",
            "apply", "submit", "review", "accept", "pay", "events", "notifications"]


def entries(help_text):
    """[invocation, help text] of each argument listed in a command's help output."""
    found = []
    for line in help_text.splitlines():
        if re.match(r"  \S", line):
            invocation, _, text = line.strip().partition("  ")
            found.append([invocation, text.strip()])
        elif re.match(r"   +\S", line) and found:
            found[-1][1] = (found[-1][1] + " " + line.strip()).strip()
    return found


def command_lines(help_text):
    """The lines of the top-level help that list the commands."""
    lines = help_text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    session "))
    return lines[start:]


def test_help_lists_every_command_on_one_line(morvex, agent):
    result = morvex("-h")
    assert (result.code, result.err) == (0, "")
    listed = command_lines(result.out)
    # in order, one line each: a help text wrapped onto a second line would show up here
    assert [line.split()[0] for line in listed] == COMMANDS
    for line in listed:
        assert len(line.split()) >= 3, line
    assert agent.requests == []


@pytest.mark.parametrize("command", COMMANDS)
def test_every_argument_of_a_command_has_help(morvex, command):
    summary = dict(line.split(None, 1) for line in command_lines(morvex("-h").out))[command]
    result = morvex(command, "-h", env={"COLUMNS": "200"})
    assert (result.code, result.err) == (0, "")
    assert "\n\n" + summary + "\n\n" in result.out  # the command's help, as its description
    listed = entries(result.out)
    assert "-h, --help" in [invocation for invocation, _ in listed]
    for invocation, text in listed:
        assert text, "%s %s has no help" % (command, invocation)


# command, argument as the help shows it, what its help says (blanks folded)
TEXTS = [
    ("events", "--tail TAIL", "(default: 20); 0 prints every line, "
                              "a negative -N every line after the first N"),
    ("publish", "--json JSON", "UTF-8 JSON file with title, content, acceptance, amount, "
                               "currency"),
    ("accept", "--json JSON", "UTF-8 JSON file with allocations array"),
    ("apply", "--message-file MESSAGE_FILE", "UTF-8 text file with the application's message"),
    ("submit", "--content-file CONTENT_FILE", "UTF-8 text file with the delivery's"),
    ("submit", "--files FILES", "sent as given (not opened)"),
    ("review", "--note-file NOTE_FILE", "UTF-8 text file with a note for the applicant"),
    ("list", "--scope {,published,applied}", "empty (the default): every task"),
    ("publish-download-promo", "--city CITY", "(default: 青岛市区)"),
    ("publish-download-promo", "--download DOWNLOAD",
     "(default: https://www.morvex.cn/download/windows)"),
    ("notifications", "--peek", "show unread messages without marking them read"),
]


@pytest.mark.parametrize("command,argument,text", TEXTS,
                         ids=["%s %s" % (c, a.split()[0]) for c, a, _ in TEXTS])
def test_help_says_what_an_option_does(morvex, command, argument, text):
    listed = dict(entries(morvex(command, "-h", env={"COLUMNS": "200"}).out))
    assert text in listed[argument]
