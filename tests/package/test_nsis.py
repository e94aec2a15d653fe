"""The Windows installer (cmake/PackagingWindows.cmake, cmake/PackagingNSIS.cmake) made the way
the cross-build makes it, by CPack's NSIS generator and Debian's makensis, over stand-ins for the
host, the WebView2 loader and the local agent (tests/package/nsis). The installer and the
installer's lookup of the WebView2 runtime then run under Wine, in a prefix of their own."""

import os
import shutil
import subprocess
from pathlib import Path
from types import SimpleNamespace

import pytest

RUNTIME_KEY = r"SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
DOWNLOAD_PAGE = "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"
PAYLOAD = ["bin/morvex.exe", "bin/WebView2Loader.dll", "bin/morvex-agent.exe"]


def make_installer(source_dir, version, build, *options):
    """Configures, builds and packs tests/package/nsis in `build`; returns cpack's result."""
    subprocess.run(["cmake", "-G", "Ninja", "-S", str(source_dir / "tests/package/nsis"),
                    "-B", str(build), "-DMORVEX_VERSION=" + version,
                    "-DCMAKE_TOOLCHAIN_FILE=%s" % (source_dir / "cmake/mingw-w64-x86_64.cmake"),
                    *options], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", str(build)], stdout=subprocess.DEVNULL, check=True)
    return subprocess.run(["cpack"], cwd=build, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


@pytest.fixture(scope="module")
def installer(source_dir, version, tmp_path_factory):
    """The built tests/package/nsis: the installer (.exe), the generated script's stripped lines
    (.lines), CPack's staging folder (.staged) and the build folder (.build)."""
    build = tmp_path_factory.mktemp("nsis")
    result = make_installer(source_dir, version, build)
    assert result.returncode == 0, result.stdout
    packages = build / "packages"
    script = next(packages.glob("_CPack_Packages/*/NSIS/project.nsi")).read_text(encoding="utf-8")
    staged = next(packages.glob("_CPack_Packages/*/NSIS/morvex-*-win64"))
    return SimpleNamespace(exe=packages / ("morvex-%s-win64.exe" % version),
                           lines=[line.strip() for line in script.splitlines()],
                           staged=staged, build=build)


def test_installer_script(installer):
    lines = installer.lines
    assert installer.exe.read_bytes()[:2] == b"MZ"
    # A 64-bit Unicode installer (its names are Chinese) into Program Files\morvex.
    assert "Target amd64-unicode" in lines
    assert 'Name "墨芮帮办"' in lines
    assert 'InstallDir "$PROGRAMFILES64\\morvex"' in lines
    # The Start-menu shortcut named 墨芮帮办 starts the host.
    assert 'CreateShortCut "$SMPROGRAMS\\$STARTMENU_FOLDER\\墨芮帮办.lnk" "$INSTDIR\\bin\\morvex.exe"' \
        in lines
    # An uninstaller, written at install time and removing the shortcut again.
    assert 'WriteUninstaller "$INSTDIR\\Uninstall.exe"' in lines
    assert 'Delete "$SMPROGRAMS\\$MUI_TEMP\\墨芮帮办.lnk"' in lines


def test_installer_checks_for_the_webview2_runtime(installer):
    lines = installer.lines
    # The check runs before the first page, through the Modern UI's GUI-init hook.
    # The hook must be defined before the Modern UI makes .onGUIInit (with the first language).
    hook = lines.index("!define MUI_CUSTOMFUNCTION_GUIINIT MorvexCheckWebView2Runtime")
    assert hook < min(number for number, line in enumerate(lines)
                      if line.startswith("!insertmacro MUI_LANGUAGE "))
    assert '!define MORVEX_WEBVIEW2_CLIENT_KEY "%s"' % RUNTIME_KEY in lines
    assert 'ReadRegStr $R0 ${ROOT} "${MORVEX_WEBVIEW2_CLIENT_KEY}" "pv"' in lines
    for place in ("HKLM 64", "HKLM 32", "HKCU 64"):
        assert "!insertmacro MorvexReadWebView2Version " + place in lines
    check = "\n".join(lines[lines.index("Function MorvexCheckWebView2Runtime"):])
    check = check[:check.index("FunctionEnd")]
    assert "Call MorvexWebView2RuntimeVersion" in check
    # Without a runtime: where to get it, in Chinese, and the choice to go on (是) or stop (否).
    message = next(line for line in check.splitlines() if line.startswith("MessageBox"))
    assert message.startswith("MessageBox MB_YESNO|MB_ICONEXCLAMATION ")
    assert '!define MORVEX_WEBVIEW2_DOWNLOAD "%s"' % DOWNLOAD_PAGE in lines
    for text in ("Microsoft Edge WebView2 运行时", "${MORVEX_WEBVIEW2_DOWNLOAD}", "常青版引导程序",
                 "继续安装"):
        assert text in message, "the message lacks %r: %s" % (text, message)
    # A silent install goes on; 否 ends the installer.
    assert message.endswith("/SD IDYES IDYES go_on")
    assert check.split(message, 1)[1].split()[0] == "Quit"


def test_finish_page_starts_the_host_without_administrator_rights(installer):
    lines = installer.lines
    # The box on the finish page calls the function (the Modern UI reads the define at the finish
    # page), which has Explorer start the host with the person's own rights.
    hook = lines.index("!define MUI_FINISHPAGE_RUN_FUNCTION MorvexStartHost")
    assert hook < lines.index("!insertmacro MUI_PAGE_FINISH")
    assert '!define MUI_FINISHPAGE_RUN "$INSTDIR\\bin\\morvex.exe"' in lines
    start = lines[lines.index("Function MorvexStartHost"):]
    start = start[:start.index("FunctionEnd")]
    assert start[1:] == ['Exec \'"$WINDIR\\explorer.exe" "$INSTDIR\\bin\\morvex.exe"\'']


def test_installer_payload(installer):
    staged = installer.staged
    files = sorted(str(path.relative_to(staged)) for path in staged.rglob("*") if path.is_file())
    assert files == sorted(PAYLOAD)
    # The loader is Microsoft's signed DLL: shipped as it is, never stripped.
    assert (staged / "bin/WebView2Loader.dll").read_bytes() == \
        (installer.build / "stand-in/WebView2Loader.dll").read_bytes()


def test_no_installer_without_the_agent(source_dir, version, tmp_path):
    result = make_installer(source_dir, version, tmp_path, "-DMORVEX_AGENT_PROGRAM=")
    assert result.returncode != 0, result.stdout
    assert "The installer would lack bin/morvex-agent.exe" in result.stdout
    assert not list((tmp_path / "packages").glob("*.exe"))


# --- under Wine ---------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def wine(source_dir, tmp_path_factory):
    """Runs a program under Wine through cmake/wine-run.sh, in the installer tests' own prefix
    (kept in the build folder between runs, like the cross-build's)."""
    build = os.environ.get("MORVEX_BUILD_DIR")
    prefix = (Path(build) if build else tmp_path_factory.mktemp("wine")) / "nsis-wineprefix"
    env = dict(os.environ, WINEPREFIX=str(prefix))

    def run(*command, display=None):
        result = subprocess.run([str(source_dir / "cmake/wine-run.sh"), *command],
                                env=dict(env, DISPLAY=display) if display else env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        # 77: Wine cannot start here; scripts/install-deps installs it with the test packages.
        assert result.returncode == 0, "%s: status %d\n%s" % (command, result.returncode,
                                                              result.stdout)
        return result
    run.prefix = prefix
    return run


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


MACHINE = "HKEY_LOCAL_MACHINE\\" + RUNTIME_KEY
MACHINE_32 = MACHINE.replace("SOFTWARE\\Microsoft", "SOFTWARE\\WOW6432Node\\Microsoft")
USER = "HKEY_CURRENT_USER\\" + RUNTIME_KEY
UNINSTALL = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\morvex"


# What the registry holds -> the version the installer's lookup finds ("": no runtime).
RUNTIME_LOOKUP = [
    ({}, ""),
    ({MACHINE_32: "131.0.2903.40"}, "131.0.2903.40"),
    ({MACHINE: "131.0.2903.41"}, "131.0.2903.41"),
    ({USER: "143.0.3650.66"}, "143.0.3650.66"),
    # Left behind by an uninstalled runtime, or written empty: no runtime there.
    ({MACHINE_32: "0.0.0.0", MACHINE: "", USER: "0.0.0.0"}, ""),
    ({MACHINE_32: "0.0.0.0", USER: "143.0.3650.66"}, "143.0.3650.66"),
    ({MACHINE: "", MACHINE_32: "131.0.2903.40"}, "131.0.2903.40"),
    # The key without the value.
    ({MACHINE_32: None, USER: None}, ""),
]


def registry_file(path, values):
    """A .reg file that removes the runtime's three keys and the installed program's entry,
    then writes `values` ({key: pv or None})."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    lines += ["[-%s]" % key for key in (MACHINE, MACHINE_32, USER, UNINSTALL)]
    for key, value in values.items():
        lines += ["", "[%s]" % key] + ([] if value is None else ['"pv"="%s"' % value])
    path.write_text("\r\n".join(lines) + "\r\n", encoding="utf-16")
    return path


def batch_file(path, commands):
    """A batch file that runs `commands` and stops at the first that fails (Wine's cmd runs
    both sides of `a || b`, so each check is a line of its own)."""
    lines = ["@echo off"]
    for command in commands:
        lines += [command, "if errorlevel 1 exit /b 1"]
    path.write_text("\r\n".join(lines) + "\r\n")
    return path


def test_runtime_lookup(wine, installer, tmp_path):
    # One Wine run for the whole table (each start of Wine costs seconds): a batch file that,
    # for each case, sets the registry and runs the lookup.
    commands = []
    for number, (values, _) in enumerate(RUNTIME_LOOKUP):
        case = registry_file(tmp_path / ("case%d.reg" % number), values)
        commands += ["reg import " + windows_path(case),
                     "%s %s" % (windows_path(installer.build / "runtime-lookup.exe"),
                                windows_path(tmp_path / ("found%d.txt" % number)))]
    wine("cmd", "/c", windows_path(batch_file(tmp_path / "lookups.bat", commands)))
    for number, (values, found) in enumerate(RUNTIME_LOOKUP):
        result = (tmp_path / ("found%d.txt" % number)).read_text(encoding="utf-8-sig")
        assert result == "[%s]" % found, "with %s in the registry" % values


def test_silent_install_and_uninstall(wine, installer):
    folder = wine.prefix / "drive_c/morvex-test"
    shortcut = wine.prefix / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" / \
        "墨芮帮办/墨芮帮办.lnk"
    shutil.rmtree(folder, ignore_errors=True)
    # A silent install asks nothing: it goes on whether a WebView2 runtime is there or not.
    wine(str(installer.exe), "/S", r"/D=C:\morvex-test")
    for name in PAYLOAD:
        assert (folder / name).read_bytes() == (installer.staged / name).read_bytes(), name
    assert shortcut.is_file()
    wine(str(folder / "Uninstall.exe"), "/S", r"_?=C:\morvex-test")
    assert not (folder / "bin").exists() and not shortcut.exists()


def windows_of(report):
    """The windows in an installer_driver report: [[their texts]], and the "ended N" line."""
    windows, ended = [], None
    for line in report.read_text(encoding="utf-8").splitlines():
        if line == "window":
            windows.append([])
        elif line.startswith("ended "):
            ended = line
        elif windows:
            windows[-1].append(line)
    return windows, ended


def test_runtime_message(wine, installer, tmp_path):
    """The installer as a person starts it, under Wine on a virtual display: without a runtime
    its first window is the message, and 否 ends it with nothing installed while 是 goes on to
    its pages; with a runtime its first window is its first page."""
    from desktop_support import virtual_desktop
    none = registry_file(tmp_path / "none.reg", {})
    user = registry_file(tmp_path / "user.reg", {USER: "143.0.3650.66"})
    driver = windows_path(installer.build / "installer_driver.exe")
    commands = []
    for registry, answer in ((none, "no"), (none, "yes"), (user, "no")):
        commands += ["reg import " + windows_path(registry),
                     " ".join([driver, windows_path(installer.exe),
                               windows_path(tmp_path / ("%s-%s.txt" % (registry.stem, answer))),
                               answer])]
    folder = wine.prefix / "drive_c/Program Files/morvex"
    shutil.rmtree(folder, ignore_errors=True)
    with virtual_desktop(tmp_path / "home", screen="1024x768") as env:
        assert env, "Xvfb cannot start here"
        wine("cmd", "/c", windows_path(batch_file(tmp_path / "installs.bat", commands)),
             display=env["DISPLAY"])

    def is_message(texts):
        return any("WebView2" in text for text in texts)

    windows, ended = windows_of(tmp_path / "none-no.txt")
    assert windows and is_message(windows[0]), \
        "without a runtime the first window is not the message: %s" % windows
    message = " ".join(windows[0])
    for text in ("Microsoft Edge WebView2 运行时", DOWNLOAD_PAGE, "常青版引导程序", "继续安装"):
        assert text in message, "the message lacks %r: %s" % (text, message)
    assert len(windows) == 1 and ended, "否 did not end the installer: %s %s" % (windows, ended)
    assert not folder.exists()

    windows, ended = windows_of(tmp_path / "none-yes.txt")
    assert len(windows) == 2 and is_message(windows[0]) and not is_message(windows[1]), \
        "是 did not go on to the first page: %s" % windows
    assert any("墨芮帮办" in text for text in windows[1]), windows[1]
    assert not ended, "是 ended the installer"

    windows, ended = windows_of(tmp_path / "user-no.txt")
    assert windows and not is_message(windows[0]), "a message with a runtime: %s" % windows
    assert any("墨芮帮办" in text for text in windows[0]), windows[0]
