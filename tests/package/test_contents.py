"""The two Debian packages as built: what they hold, their control fields, the field's own
checkers (lintian, desktop-file-validate, appstreamcli), and reproducibility."""

import configparser
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import deb_paths


def control(deb, field):
    return subprocess.run(["dpkg-deb", "-f", str(deb), field], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


@pytest.fixture(scope="module")
def tree(packages, tmp_path_factory):
    """Both packages unpacked into one folder, as they would lie on the system."""
    root = tmp_path_factory.mktemp("root")
    for deb in packages.values():
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def test_each_package_holds_its_files(packages):
    host = set(deb_paths(packages["morvex"]))
    standins = set(deb_paths(packages["morvex-standins"]))
    for path in ["/usr/lib/morvex/morvex", "/usr/bin/morvex",
                 "/usr/share/applications/morvex.desktop",
                 "/usr/share/icons/hicolor/scalable/apps/morvex.svg",
                 "/usr/share/icons/hicolor/16x16/apps/morvex.png",
                 "/usr/share/icons/hicolor/48x48/apps/morvex.png",
                 "/usr/share/icons/hicolor/64x64/apps/morvex.png",
                 "/usr/share/metainfo/cn.morvex.morvex.metainfo.xml",
                 "/usr/share/doc/morvex/copyright", "/usr/share/doc/morvex/changelog.Debian.gz"]:
        assert path in host, path
    for path in ["/usr/bin/morvex-web", "/usr/lib/morvex/morvex-agent",
                 "/usr/share/doc/morvex-standins/copyright"]:
        assert path in standins, path
    assert not host & standins, "files in both packages: %r" % (host & standins)
    assert not [p for p in host if "morvex-agent" in p or "morvex-web" in p]


def test_host_link_and_programs(tree):
    link = tree / "usr/bin/morvex"
    assert link.is_symlink() and os.readlink(link) == "../lib/morvex/morvex"
    assert link.resolve() == (tree / "usr/lib/morvex/morvex").resolve()
    for program in ["usr/lib/morvex/morvex", "usr/lib/morvex/morvex-agent", "usr/bin/morvex-web"]:
        assert os.access(tree / program, os.X_OK), program
        # Stripped: no debugging sections left in the installed programs.
        sections = subprocess.run(["readelf", "-S", "-W", str(tree / program)],
                                  stdout=subprocess.PIPE, text=True, check=True).stdout
        assert ".debug_info" not in sections, program


def test_control_fields(packages, version):
    host, standins = packages["morvex"], packages["morvex-standins"]
    deb_version = control(host, "Version")
    assert deb_version.startswith(version + "-")
    assert control(standins, "Version") == deb_version
    assert host.name == "morvex_%s_amd64.deb" % deb_version
    depends = control(host, "Depends")
    # Computed from the libraries the host links, not written by hand.
    for library in ["libqt6webenginecore6", "libqt6widgets6", "libwayland-client0",
                    "libc6"]:
        assert library + " (>=" in depends, depends
    # What a clean machine lacks and the host needs to be whole: the client script's Python,
    # Qt's translations, Qt's Wayland plugin and a Chinese font.
    recommends = [alternatives.split(" | ") for alternatives in
                  control(host, "Recommends").split(", ")]
    assert recommends == [["python3"], ["qt6-translations-l10n"], ["qt6-wayland"],
                          ["fonts-noto-cjk", "fonts-wqy-microhei", "fonts-wqy-zenhei"]]
    assert "morvex (= %s)" % deb_version in control(standins, "Depends")
    assert "stand-ins" in control(standins, "Description").lower()


def test_desktop_entry(tree):
    path = tree / "usr/share/applications/morvex.desktop"
    subprocess.run(["desktop-file-validate", str(path)], check=True)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    d = entry["Desktop Entry"]
    assert d["Name"] == "墨芮帮办"
    assert d["Exec"] == "morvex" and d["Terminal"] == "false" and d["Comment"]
    assert d["Categories"]
    # The main window's WM_CLASS class is the application's name, "morvex" (read with xprop
    # from the running host in test_install).
    assert d["StartupWMClass"] == "morvex"
    # Launchers hand the program a startup id (X11) or an activation token (Wayland) only then:
    # a second start passes it on to the running host, whose window it brings forward.
    assert d["StartupNotify"] == "true"
    assert d["Icon"] == "morvex"


def test_appstream_metainfo(tree):
    subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                    str(tree / "usr/share/metainfo/cn.morvex.morvex.metainfo.xml")], check=True)
    # The tree as a whole: the metainfo's launchable finds the desktop entry and its icon.
    subprocess.run(["appstreamcli", "validate-tree", "--no-net", str(tree)], check=True)
    text = (tree / "usr/share/metainfo/cn.morvex.morvex.metainfo.xml").read_text()
    assert "<screenshot type=\"default\">" in text


def test_lintian_finds_nothing(packages):
    # Errors and warnings (pedantic ones too) fail; what is overridden carries its reason in
    # packaging/lintian/.
    result = subprocess.run(["lintian", "--fail-on", "error,warning,pedantic", "--pedantic"]
                            + [str(p) for p in packages.values()],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "P:")]
    assert result.returncode == 0 and not tags, result.stdout


def test_two_packagings_give_the_same_bytes(packages, build_dir, tmp_path):
    # A second CPack run from the same build, later in time, into a folder of its own (the
    # build's own configuration: the build folder need not be the preset's).
    subprocess.run(["cpack", "--config", str(build_dir / "CPackConfig.cmake"), "-G", "DEB",
                    "-B", str(tmp_path)], cwd=tmp_path, stdout=subprocess.DEVNULL, check=True)
    for deb in packages.values():
        again = tmp_path / deb.name
        assert again.read_bytes() == deb.read_bytes(), deb.name
