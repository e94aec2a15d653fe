# CPack settings of the Windows installer (NSIS): installs into Program Files\morvex, with the
# programs in bin\ (where CPack's Start-menu shortcuts point), a Start-menu shortcut named
# 墨芮帮办 to bin\morvex.exe, an entry in Apps & features, and an uninstaller that removes
# what it installed. Included by PackagingWindows.cmake, and by tests/package/nsis to check the
# generated script with Debian's makensis.
set(CPACK_GENERATOR NSIS)
set(CPACK_MONOLITHIC_INSTALL ON)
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
set(CPACK_NSIS_MUI_FINISHPAGE_RUN "morvex.exe")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The names are Chinese: a Unicode installer (CPack's script template is UTF-8 but would make an
# ANSI one).
set(CPACK_NSIS_DEFINES "Unicode true")
