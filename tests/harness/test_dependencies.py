"""What the suites use from outside the project against what scripts/install-deps installs.

Each program of programs.OUTSIDE_PROGRAMS and STARTED_FOR_THE_SUITES and each module of
PYTHON_MODULES is found on this machine, and the Debian package that holds it (`dpkg -S`) is
one that `scripts/install-deps test` names or pulls in through Depends and Pre-Depends (apt
installs them without recommends), or one that every Debian has (Essential or Priority
required); for what scripts/run needs too, `scripts/install-deps run` alone. The lists cannot
fall behind the code: the harness refuses a program that is not on them, and every module the
suites, the benchmarks and the scripts import from outside the standard library and the tree is
on PYTHON_MODULES."""

import ast
import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import programs

TREE = Path(__file__).resolve().parents[2]
PYTHON_SOURCES = [p for folder in ("tests", "bench") for p in (TREE / folder).rglob("*.py")] + [
    TREE / "scripts" / "screenshots"]

# Where a Debian system keeps its packages' programs (not /usr/local, nor pyenv's shims).
DEBIAN_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

pytestmark = pytest.mark.skipif(not shutil.which("dpkg") or not shutil.which("apt-cache"),
                                reason="needs a Debian system (dpkg, apt-cache)")


def install_deps(which):
    return subprocess.run([str(TREE / "scripts" / "install-deps"), "--list", which],
                          stdout=subprocess.PIPE, text=True, check=True).stdout.split()


def pulled_in(packages):
    """`packages` and everything apt installs with them (Depends, Pre-Depends; every
    alternative and every provider of a virtual package counted)."""
    out = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends",
                          "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                          "--no-enhances"] + packages, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, check=True).stdout
    return {line.strip("<>") for line in out.splitlines() if line and not line[0].isspace()}


def every_debian_has():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Priority}\n"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return {f[0] for f in (line.split("\t") for line in out.splitlines())
            if f[1] == "yes" or f[2] == "required"}


def owners(paths):
    """{path: the Debian package that holds it} for those of `paths` that one holds: the file
    itself or, as dpkg may know it, its name before /usr was merged into /. One dpkg call for
    each form (each call reads dpkg's whole file list)."""
    found = {}
    forms = [lambda p: os.path.realpath(p), lambda p: p,
             lambda p: os.path.realpath(p).replace("/usr", "", 1)]
    for form in forms:
        # Several programs may be one file: Debian 13's ImageMagick has convert and import
        # both lead, through their alternatives, to magick-im7.q16.
        todo = {}
        for p in paths:
            if p not in found:
                todo.setdefault(form(p), []).append(p)
        if not todo:
            break
        out = subprocess.run(["dpkg", "-S"] + list(todo), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        for line in out.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            packages, path = line.split(": ", 1)
            for used in todo.get(path, []):
                found.setdefault(used, packages.split(",")[0].split(":")[0].strip())
    return found


def files_of_what_is_used():
    """(kind, name, needed by, file on this machine or None) of every listed thing."""
    found = []
    for listing in (programs.OUTSIDE_PROGRAMS, programs.STARTED_FOR_THE_SUITES):
        for name, needed_by in sorted(listing.items()):
            found.append(("program", name, needed_by, shutil.which(name, path=DEBIAN_PATH)))
    for name, needed_by in sorted(programs.PYTHON_MODULES.items()):
        spec = importlib.util.find_spec(name)
        found.append(("Python module", name, needed_by, spec and spec.origin))
    return found


def test_every_program_and_module_comes_with_install_deps():
    everywhere = every_debian_has()
    installs = {which: set(install_deps(which)) | pulled_in(install_deps(which)) | everywhere
                for which in ("run", "test")}
    used = files_of_what_is_used()
    held = owners([path for _, _, _, path in used if path])
    wrong = []
    for kind, name, needed_by, path in used:
        if not path:
            wrong.append("%s %s: not found on this machine" % (kind, name))
            continue
        package = held.get(path)
        if package is None:
            wrong.append("%s %s (%s): no Debian package holds it" % (kind, name, path))
        elif package not in installs[needed_by]:
            wrong.append("%s %s (%s) is in the package %s, which `scripts/install-deps %s` "
                         "neither names nor pulls in" % (kind, name, path, package, needed_by))
    assert not wrong, "\n".join(wrong)


def imported_names(path):
    tree = ast.parse(path.read_text(), str(path))
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            yield from (alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            yield node.module.split(".")[0]


def test_every_module_from_outside_is_listed():
    ours = {p.stem for p in PYTHON_SOURCES} | {p.parent.name for p in PYTHON_SOURCES}
    unlisted = {}
    for path in PYTHON_SOURCES:
        for name in imported_names(path):
            if name not in sys.stdlib_module_names and name not in ours and \
                    name not in programs.PYTHON_MODULES and name != "__future__":
                unlisted.setdefault(name, []).append(str(path.relative_to(TREE)))
    assert not unlisted, "imported but not on PYTHON_MODULES in tests/programs.py: %s" % unlisted


def test_a_program_not_on_the_list_is_refused(tmp_path):
    with pytest.raises(AssertionError, match="not on the list of the programs the tests use"):
        programs.Program(["morvex-no-such-tool", "--version"], tmp_path)
    with pytest.raises(AssertionError, match="not on the list"):
        programs.Program(["/usr/bin/morvex-no-such-tool"], tmp_path)
    # The project's own programs and the tests' own scripts, by their paths.
    programs.check_listed(tmp_path / "morvex-agent")
    programs.check_listed("/usr/bin/python3.11")


def test_a_pytest_run_refuses_any_unlisted_program(pytester):
    pytester.makeconftest("import sys\nsys.path.insert(0, %r)\nimport programs\n\n"
                          "def pytest_configure(config):\n    programs.use_in(config)\n"
                          % str(TREE / "tests"))
    pytester.makepyfile(test_inner="import subprocess\n\n"
                        "def test_starts_one():\n"
                        "    subprocess.run(['morvex-no-such-tool'])\n")
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(failed=1)
    assert "morvex-no-such-tool is not on the list" in result.stdout.str()


def test_the_run_commands_desktop_imports_nothing_only_the_tests_have():
    """scripts/run runs under desktop_support.py on a machine with only what
    `scripts/install-deps run` installs: the modules only the tests have are kept out of
    reach, as they are there."""
    test_only = sorted(name for name, needed_by in programs.PYTHON_MODULES.items()
                       if needed_by == "test")
    code = ("import sys\n"
            "class Absent:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name.split('.')[0] in %r:\n"
            "            raise ModuleNotFoundError('No module named %%r' %% name)\n"
            "sys.meta_path.insert(0, Absent())\n"
            "sys.argv = ['desktop_support.py', '--help']\n"
            "sys.path.insert(0, %r)\n"
            "import runpy\n"
            "runpy.run_path(%r, run_name='__main__')\n"
            % (test_only, str(TREE / "tests"), str(TREE / "tests" / "desktop_support.py")))
    done = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 0 and "usage: desktop_support.py" in done.stdout, done.stdout


def test_programs_that_are_one_file_each_have_its_package(tmp_path):
    # As alternatives do it (Debian 13: convert and import -> /etc/alternatives/... ->
    # magick-im7.q16): two links, one file.
    target = shutil.which("dpkg", path=DEBIAN_PATH)
    first, second = tmp_path / "first", tmp_path / "second"
    first.symlink_to(target)
    second.symlink_to(first)
    expected = owners([target])[target]
    assert owners([str(first), str(second)]) == {str(first): expected, str(second): expected}
