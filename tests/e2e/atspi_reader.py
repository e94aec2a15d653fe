"""What a screen reader finds of a program, read through AT-SPI (pyatspi, as Orca reads it), on
the accessibility bus of the session bus named by DBUS_SESSION_BUS_ADDRESS:

    atspi_reader.py tree PID            the program's tree as JSON: {role, name, children}
    atspi_reader.py focus PID ROLE NAME moves the keyboard focus to the element of that role
                                        and name (what a screen reader's user then types or
                                        presses goes there)

A program of its own per question: pyatspi takes its bus when it is imported."""

import json
import sys

import pyatspi
from pyatspi.role import ROLE_NAMES

DEPTH = 40


def role_name(node):
    """The role's name as pyatspi's own table spells it. libatspi's names change between
    releases (at-spi2-core 2.56, Debian 13, calls a push button "button"); the table, and the role
    it is keyed by, stay the same, so the tests name each role one way on every release."""
    return ROLE_NAMES.get(node.getRole()) or node.getRoleName()


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def tree(node, depth=0):
    """The tree below `node`; a part that goes away while it is read (the page changes) is
    left out."""
    try:
        entry = {"role": role_name(node), "name": node.name or ""}
        count = node.childCount if depth < DEPTH else 0
    except Exception:
        return None
    children = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        part = tree(child, depth + 1) if child is not None else None
        if part is not None:
            children.append(part)
    entry["children"] = children
    return entry


def find(node, test, depth=0):
    if test(node):
        return node
    if depth >= DEPTH:
        return None
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find(child, test, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def main(argv):
    command, pid = argv[0], int(argv[1])
    app = application(pid)
    if app is None:
        print(json.dumps(None))
        return 0
    if command == "tree":
        print(json.dumps(tree(app), ensure_ascii=False))
        return 0
    if command == "focus":
        role, name = argv[2], argv[3]
        found = find(app, lambda n: role_name(n) == role and n.name == name)
        if found is None:
            return 3
        return 0 if found.queryComponent().grabFocus() else 4
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
