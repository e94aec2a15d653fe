# CPack settings of the Windows installer (NSIS): a 64-bit installer into Program Files\morvex,
# with the programs in bin\ (where CPack's Start-menu shortcuts point), a Start-menu shortcut
# named 墨芮帮办 to bin\morvex.exe, an entry in Apps & features, an uninstaller that removes what
# it installed, and a check for the WebView2 runtime before the first page. Included by
# PackagingWindows.cmake, and so by tests/package/nsis, which makes the installer with Debian's
# makensis and runs it under Wine.
set(CPACK_GENERATOR NSIS)
# One installer for everything (the components of the Debian packages do not apply).
set(CPACK_MONOLITHIC_INSTALL ON)
unset(CPACK_COMPONENTS_ALL)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "morvex")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "morvex")
set(CPACK_PACKAGE_FILE_NAME "morvex-${CPACK_PACKAGE_VERSION}-win64")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "墨芮帮办")
set(CPACK_NSIS_DISPLAY_NAME "墨芮帮办")
set(CPACK_PACKAGE_EXECUTABLES "morvex" "墨芮帮办")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\morvex.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${MORVEX_HOMEPAGE}")
set(CPACK_NSIS_CONTACT "${MORVEX_MAINTAINER}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
# The finish page offers to start the host, without the installer's administrator rights
# (nsis/webview2-runtime.nsh).
set(CPACK_NSIS_MUI_FINISHPAGE_RUN "morvex.exe")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# A 64-bit installer for the 64-bit host; it is a Unicode one, as its names are Chinese (CPack's
# script template is UTF-8 but would make an ANSI one).
#
# Then the check for the WebView2 runtime, before the first page, and the finish page's start of
# the host (nsis/webview2-runtime.nsh). Its text goes into the generated script as it is: CPack writes this setting unquoted into
# CPackConfig.cmake, so backslashes, quotes and dollar signs are escaped for CMake here.
file(READ "${CMAKE_CURRENT_LIST_DIR}/nsis/webview2-runtime.nsh" morvex_nsis_runtime_check)
foreach(character "\\" "\"" "\$")
  string(REPLACE "${character}" "\\${character}" morvex_nsis_runtime_check
         "${morvex_nsis_runtime_check}")
endforeach()
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n${morvex_nsis_runtime_check}")
