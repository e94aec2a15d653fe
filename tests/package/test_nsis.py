"""The Windows installer's settings (cmake/PackagingNSIS.cmake) through CPack's NSIS generator
and Debian's makensis, over stand-in files: no Qt build for Windows exists here, but the script
that the MSVC build's `cpack` generates is the same and must compile."""

import subprocess
from pathlib import Path


def test_nsis_installer_script_compiles(source_dir, version, tmp_path):
    build = tmp_path / "nsis"
    subprocess.run(["cmake", "-S", str(source_dir / "tests/package/nsis"), "-B", str(build),
                    "-DMORVEX_VERSION=" + version], stdout=subprocess.DEVNULL, check=True)
    result = subprocess.run(["cpack"], cwd=build, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    assert result.returncode == 0, result.stdout
    installer = build / ("morvex-%s-win64.exe" % version)
    assert installer.read_bytes()[:2] == b"MZ"
    script = next(build.glob("_CPack_Packages/*/NSIS/project.nsi")).read_text(encoding="utf-8")
    lines = [line.strip() for line in script.splitlines()]
    assert "Unicode true" in lines
    assert 'Name "墨芮帮办"' in lines
    assert 'InstallDir "$PROGRAMFILES64\\morvex"' in lines
    # The Start-menu shortcut named 墨芮帮办 starts the host, with morvex-agent.exe beside it.
    assert 'CreateShortCut "$SMPROGRAMS\\$STARTMENU_FOLDER\\墨芮帮办.lnk" "$INSTDIR\\bin\\morvex.exe"' \
        in lines
    staged = next(build.glob("_CPack_Packages/*/NSIS/morvex-*-win64"))
    assert (staged / "bin/morvex.exe").is_file() and (staged / "bin/morvex-agent.exe").is_file()
    # An uninstaller, written at install time and removing the shortcut again.
    assert 'WriteUninstaller "$INSTDIR\\Uninstall.exe"' in lines
    assert 'Delete "$SMPROGRAMS\\$MUI_TEMP\\墨芮帮办.lnk"' in lines
