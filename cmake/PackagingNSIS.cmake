# CPack settings of the Windows installer (NSIS), made from this project's own template
# (nsis/NSIS.template.in): a 64-bit Unicode installer, per user by default
# (%LOCALAPPDATA%\Programs\morvex, its entry under HKCU, no administrator's prompt) and per
# machine with /ALLUSERS; the programs in bin\; one Start-menu shortcut 墨芮帮办 to
# bin\morvex.exe; an entry in Apps & features with the values Windows reads; the WebView2
# runtime fetched where it is missing; the running host and its agent ended before files are
# replaced or removed; every text Chinese, no licence page. Included by PackagingWindows.cmake.
set(CPACK_GENERATOR NSIS)
# One installer for everything (the components of the Debian packages do not apply).
set(CPACK_MONOLITHIC_INSTALL ON)
unset(CPACK_COMPONENTS_ALL)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "morvex")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "morvex")
set(CPACK_PACKAGE_FILE_NAME "morvex-${CPACK_PACKAGE_VERSION}-win64")
set(CPACK_NSIS_PACKAGE_NAME "墨芮帮办")
set(CPACK_NSIS_DISPLAY_NAME "墨芮帮办")
set(CPACK_NSIS_URL_INFO_ABOUT "${MORVEX_HOMEPAGE}")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# CPack finds NSIS.template.in here before its own.
set(CPACK_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/nsis")
# What the template takes besides CPack's own settings: its include files, the helper it
# carries (installer-helper.exe: ending the running host, downloading the runtime), the signing
# script, and the copyright of its version information.
set(CPACK_MORVEX_NSIS_DIR "${CMAKE_CURRENT_LIST_DIR}/nsis")
set(CPACK_MORVEX_SIGN "${CMAKE_CURRENT_LIST_DIR}/nsis/sign.sh")
set(CPACK_MORVEX_COPYRIGHT "© 2026 morvex developers")
