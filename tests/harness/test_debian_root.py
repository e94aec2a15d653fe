"""scripts/debian-root from an empty cache, as on a machine that has none of its kept roots yet:
the minimal roots of both releases and the suite root, each made the first time it is asked
for and kept after that. A stand-in debootstrap on PATH lays out a tiny tree (bash, env and
stubs of apt-get and dpkg-query, enough for the script's chroot calls) and records its
arguments; the checkout is a copy of scripts/debian-root with a stub scripts/install-deps that
notes where and how it ran. Needs root (the script's namespaces, mounts and chroot)."""

import hashlib
import os
import shutil
import subprocess
from pathlib import Path

import pytest

TREE = Path(__file__).resolve().parents[2]

DEBOOTSTRAP = r"""#!/bin/bash
# Stand-in debootstrap: DEBOOTSTRAP OPTIONS... RELEASE TARGET MIRROR
set -euo pipefail
printf '%s\n' "$*" >>"$MORVEX_TEST_RECORDS/debootstrap"
target=${@: -2:1}
mkdir -p "$target"/{proc,sys,dev,tmp,root,etc/apt/sources.list.d,etc/dpkg/dpkg.cfg.d} \
  "$target"/{usr/bin,usr/sbin,var/cache/apt/archives,var/lib/dpkg,var/log}
echo "deb $3 $2 main" >"$target/etc/apt/sources.list"
touch "$target/var/cache/apt/archives/left-behind.deb"
# bash and env with the libraries they load, at their own paths.
for program in /bin/bash /usr/bin/env; do
  cp --parents -L "$program" "$target"
  ldd "$program" | grep -o '/[^ ]*' | while read -r library; do
    cp --parents -L "$library" "$target"
  done
done
for stub in apt-get dpkg-query; do
  printf '#!/bin/bash\necho "%s $*" >>/var/log/stubs\nprintf "one\\ntwo\\n"\n' "$stub" \
    >"$target/usr/bin/$stub"
  chmod 755 "$target/usr/bin/$stub"
done
"""

INSTALL_DEPS = """#!/bin/bash
# Stand-in scripts/install-deps: notes that it ran, and how, inside the root.
echo "install-deps $* in $PWD" >>/var/log/install-deps
"""


@pytest.fixture
def checkout(tmp_path):
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("chroot") is None:
        pytest.skip("needs root, unshare and chroot (the script's namespaces and chroot)")
    tree = tmp_path / "checkout"
    (tree / "scripts").mkdir(parents=True)
    shutil.copy(TREE / "scripts" / "debian-root", tree / "scripts")
    (tree / "scripts" / "install-deps").write_text(INSTALL_DEPS)
    (tree / "scripts" / "install-deps").chmod(0o755)
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "debootstrap").write_text(DEBOOTSTRAP)
    (tools / "debootstrap").chmod(0o755)
    records = tmp_path / "records"
    records.mkdir()
    return tree, tools, records, tmp_path / "cache"


def debian_root(checkout, *args):
    tree, tools, records, cache = checkout
    env = dict(os.environ, PATH="%s:%s" % (tools, os.environ["PATH"]),
               MORVEX_CLEAN_ROOT_CACHE=str(cache), MORVEX_TEST_RECORDS=str(records))
    return subprocess.run([str(tree / "scripts" / "debian-root"), *args], cwd=tree, env=env,
                          capture_output=True, text=True, timeout=120)


def debootstrap_calls(checkout):
    record = checkout[2] / "debootstrap"
    return record.read_text().splitlines() if record.exists() else []


def made(checkout, *args):
    done = debian_root(checkout, *args)
    assert done.returncode == 0, "debian-root %s: status %d\n%s" % (
        " ".join(args), done.returncode, done.stderr)
    root = Path(done.stdout.strip())
    assert (root / ".made").is_file(), done.stderr
    return root, done


@pytest.mark.parametrize("release, archives", [
    ("bookworm", "archives"),
    ("trixie", "archives-trixie"),
])
def test_the_minimal_root_is_made_once_and_kept(checkout, release, archives):
    cache = checkout[3]
    root, done = made(checkout, "base", release)
    assert root == cache / ("%s-minbase" % release)
    calls = debootstrap_calls(checkout)
    assert len(calls) == 1, calls
    words = calls[0].split()
    assert words[:2] == ["--variant=minbase", "--cache-dir=%s" % (cache / archives)]
    assert words[2:4] == [release, "%s.new" % root]
    # apt in the root: the release, its updates and its security updates, nothing of
    # debootstrap's own list; no services started; nothing downloaded left inside.
    sources = (root / "etc/apt/sources.list.d/debian.sources").read_text()
    assert "Suites: %s %s-updates\n" % (release, release) in sources
    assert "Suites: %s-security\n" % release in sources
    assert not (root / "etc/apt/sources.list").exists()
    assert os.access(root / "usr/sbin/policy-rc.d", os.X_OK)
    assert not list((root / "var/cache/apt/archives").glob("*.deb"))
    assert not (root.parent / ("%s-minbase.new" % release)).exists()
    assert "made in" in done.stderr

    again, _ = made(checkout, "base", release)
    assert again == root
    assert len(debootstrap_calls(checkout)) == 1, "a kept root was made again"


def test_the_suite_root_is_made_over_the_minimal_one_and_again_for_new_packages(checkout):
    tree, cache = checkout[0], checkout[3]
    root, _ = made(checkout, "suite", "trixie")
    assert root == cache / "trixie-suite"
    assert (cache / "trixie-minbase" / ".made").is_file()
    assert [c.split()[2] for c in debootstrap_calls(checkout)] == ["trixie"]
    ran = (root / "var/log/install-deps").read_text().splitlines()
    assert ran == ["install-deps test in /root/morvex"]
    assert "apt-get install -y -qq ccache" in (root / "var/log/stubs").read_text()
    script = tree / "scripts" / "install-deps"
    wanted = hashlib.sha256(script.read_bytes()).hexdigest()
    assert (root / ".install-deps").read_text().strip() == wanted
    assert not (root / "root" / "morvex").exists()

    made(checkout, "suite", "trixie")
    assert len((root / "var/log/install-deps").read_text().splitlines()) == 1, \
        "a kept suite root was made again"

    # Another package list: the suite root is made again, over the same minimal root.
    script.write_text(script.read_text() + "# one more package\n")
    root, _ = made(checkout, "suite", "trixie")
    assert (root / ".install-deps").read_text().strip() == \
        hashlib.sha256(script.read_bytes()).hexdigest()
    assert len(debootstrap_calls(checkout)) == 1


def test_a_failing_debootstrap_leaves_no_root(checkout):
    tools = checkout[1]
    (tools / "debootstrap").write_text("#!/bin/sh\necho 'E: no mirror answers' >&2\nexit 1\n")
    done = debian_root(checkout, "base", "bookworm")
    assert done.returncode == 1
    assert "E: no mirror answers" in done.stderr and "debootstrap failed" in done.stderr
    assert not (checkout[3] / "bookworm-minbase").exists()
