"""What a screen reader finds of a program, read through AT-SPI (pyatspi, as Orca reads it), on
the accessibility bus of the session bus named by DBUS_SESSION_BUS_ADDRESS:

    atspi_reader.py tree PID            the program's tree as JSON: {role, name, children}
    atspi_reader.py type PID NAME TEXT  types TEXT into the text field named NAME (or the first
                                        one when NAME is empty)
    atspi_reader.py press PID NAME      presses the button named NAME

A program of its own per question: pyatspi takes its bus when it is imported."""

import json
import sys

import pyatspi

DEPTH = 40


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
    entry = {"role": node.getRoleName(), "name": node.name or ""}
    if depth < DEPTH:
        children = []
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                children.append(tree(child, depth + 1))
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
    if command == "type":
        name, text = argv[2], argv[3]
        field = find(app, lambda n: n.getRoleName() == "entry" and (not name or n.name == name))
        if field is None:
            return 3
        field.queryEditableText().setTextContents(text)
        return 0
    if command == "press":
        button = find(app, lambda n: n.getRoleName() == "push button" and n.name == argv[2])
        if button is None:
            return 3
        button.queryAction().doAction(0)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
