# Install rules and CPack settings: Debian packages on Linux, an NSIS installer on Windows.
#
# Linux install tree (the packages install it under /usr; `cmake --install` anywhere):
#   lib/morvex/morvex         the host            (component host     -> package morvex)
#   bin/morvex -> ../lib/morvex/morvex
#   share/applications, share/icons/hicolor, share/metainfo, share/man/man1, share/doc/morvex
#   lib/morvex/morvex-agent   local agent stand-in (component standins -> package morvex-standins)
#   bin/morvex-web            web service stand-in
# The host finds the agent beside its own program file, which it reads through the link.
#
# The version comes from project(); the Debian revision is MORVEX_DEB_RELEASE.

set(MORVEX_HOMEPAGE "https://www.morvex.cn")
set(MORVEX_MAINTAINER "morvex developers <dev@morvex.cn>")
set(MORVEX_DEB_RELEASE 1)
set(MORVEX_DEB_VERSION "${PROJECT_VERSION}-${MORVEX_DEB_RELEASE}")
set(MORVEX_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

set(CPACK_PACKAGE_NAME morvex)
set(CPACK_PACKAGE_VENDOR "morvex")
set(CPACK_PACKAGE_CONTACT "${MORVEX_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${MORVEX_HOMEPAGE}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL host standins)

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake")
  include(CPack)
  return()
endif()

# --- install rules ------------------------------------------------------------------------------
if(TARGET morvex)
  install(TARGETS morvex RUNTIME DESTINATION lib/morvex COMPONENT host)
  # A relative link, made here and installed as a link (file(INSTALL) keeps symbolic links).
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging/bin")
  file(CREATE_LINK ../lib/morvex/morvex "${PROJECT_BINARY_DIR}/packaging/bin/morvex" SYMBOLIC)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/bin/morvex" DESTINATION bin COMPONENT host)

  install(FILES "${MORVEX_PACKAGING_DIR}/morvex.desktop" DESTINATION share/applications
          COMPONENT host)

  # The icon's PNG sizes are the tray's own drawing, written by the shell's code at build time.
  add_executable(morvex_icon_export "${MORVEX_PACKAGING_DIR}/icon_export.cpp")
  target_link_libraries(morvex_icon_export PRIVATE morvex_shell)
  set_target_properties(morvex_icon_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        "${PROJECT_BINARY_DIR}/packaging/tools")
  set(icons "${PROJECT_BINARY_DIR}/packaging/icons")
  add_custom_command(OUTPUT "${icons}/64x64/apps/morvex.png"
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:morvex_icon_export> "${icons}" morvex
    DEPENDS morvex_icon_export
    COMMENT "Drawing the application icon" VERBATIM)
  add_custom_target(morvex_icons ALL DEPENDS "${icons}/64x64/apps/morvex.png")
  install(DIRECTORY "${icons}/" DESTINATION share/icons/hicolor COMPONENT host)
  install(FILES "${MORVEX_PACKAGING_DIR}/icons/morvex.svg"
          DESTINATION share/icons/hicolor/scalable/apps COMPONENT host)
endif()

if(TARGET morvex-agent AND TARGET morvex-web)
  install(TARGETS morvex-agent RUNTIME DESTINATION lib/morvex COMPONENT standins)
  install(TARGETS morvex-web RUNTIME DESTINATION bin COMPONENT standins)
endif()

# Dates: the last commit's, so that two builds of one commit give the same bytes.
find_package(Git QUIET)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MORVEX_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
elseif(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE MORVEX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(NOT MORVEX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" MORVEX_SOURCE_DATE_EPOCH "%s" UTC)
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${MORVEX_SOURCE_DATE_EPOCH}")
string(TIMESTAMP MORVEX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MORVEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(generated "${PROJECT_BINARY_DIR}/packaging")
configure_file("${MORVEX_PACKAGING_DIR}/cn.morvex.morvex.metainfo.xml.in"
               "${generated}/cn.morvex.morvex.metainfo.xml" @ONLY)
configure_file("${MORVEX_PACKAGING_DIR}/changelog.Debian.in" "${generated}/changelog.Debian" @ONLY)

# gzip -n: no name and no time in the header.
set(gzipped)
foreach(pair "${generated}/changelog.Debian" "${MORVEX_PACKAGING_DIR}/morvex.1"
             "${MORVEX_PACKAGING_DIR}/morvex-web.1")
  get_filename_component(name "${pair}" NAME)
  add_custom_command(OUTPUT "${generated}/gz/${name}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${generated}/gz"
    COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" "${pair}" "${generated}/gz/${name}.gz"
    DEPENDS "${pair}" VERBATIM)
  list(APPEND gzipped "${generated}/gz/${name}.gz")
endforeach()
add_custom_target(morvex_package_docs ALL DEPENDS ${gzipped})

install(FILES "${generated}/cn.morvex.morvex.metainfo.xml" DESTINATION share/metainfo
        COMPONENT host)
install(FILES "${generated}/gz/morvex.1.gz" DESTINATION share/man/man1 COMPONENT host)
install(FILES "${generated}/gz/morvex-web.1.gz" DESTINATION share/man/man1 COMPONENT standins)
set(packages morvex morvex-standins)
foreach(component package IN ZIP_LISTS CPACK_COMPONENTS_ALL packages)
  install(FILES "${MORVEX_PACKAGING_DIR}/copyright" "${generated}/gz/changelog.Debian.gz"
          DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES "${MORVEX_PACKAGING_DIR}/lintian/${package}"
          DESTINATION share/lintian/overrides COMPONENT ${component} OPTIONAL)
endforeach()

# --- Debian packages ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MORVEX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MORVEX_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME morvex)
# The host starts without any of these, so they are recommended (apt installs them by default):
# python3 runs the client script; Qt's translations put its own menus in the person's language;
# the Wayland plugin lets it run natively on a Wayland session (without it Qt uses XWayland,
# and a session without XWayland cannot show it); a Chinese font draws the window's and the
# service's texts (Debian's own choice for Chinese desktops first).
set(CPACK_DEBIAN_HOST_PACKAGE_RECOMMENDS
    "python3, qt6-translations-l10n, qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_HOST_DESCRIPTION "desktop host of the morvex task marketplace (墨芮帮办)
The desktop side of a task marketplace in which AI coding agents (Codex,
Claude) hand work that needs a human to people who take it on. The host
installs the morvex skill for the coding agents, starts the local agent and
shows the marketplace in its window, with an icon in the system tray.
.
The coding agents run the skill's client script with Python 3.")
set(CPACK_DEBIAN_STANDINS_PACKAGE_NAME morvex-standins)
set(CPACK_DEBIAN_STANDINS_PACKAGE_DEPENDS "morvex (= ${MORVEX_DEB_VERSION})")
set(CPACK_DEBIAN_STANDINS_DESCRIPTION "local stand-ins for the morvex web service and local agent
These are local stand-ins, not the real services: morvex-web is a small
marketplace web service on 127.0.0.1, and /usr/lib/morvex/morvex-agent a local
agent that the morvex host starts from beside itself. Together they let the
desktop host and its coding-agent skill run on one machine for trying and
testing, without an account on the real marketplace.")

# Package timestamps from SOURCE_DATE_EPOCH, read by CPack's DEB generator when it runs; the
# commit's date at package time unless the caller sets one.
set(CPACK_PROJECT_CONFIG_FILE "${generated}/CPackProjectConfig.cmake")
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" @ONLY CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "@MORVEX_SOURCE_DATE_EPOCH@")
  if("@GIT_EXECUTABLE@")
    execute_process(COMMAND "@GIT_EXECUTABLE@" -C "@PROJECT_SOURCE_DIR@" log -1 --format=%ct
                    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head MATCHES "^[0-9]+$")
      set(epoch "${head}")
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
]])

include(CPack)
