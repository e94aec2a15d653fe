# The Windows installer of the WebView2 host, cross-built with mingw-w64 (the `windows` preset)
# and made by CPack with NSIS and Debian's makensis (`cpack` in build-windows/, see
# docs/windows.md). It holds, in bin\:
#   morvex.exe           the host (linked statically: no C++ runtime DLL beside it)
#   WebView2Loader.dll   the WebView2 SDK's loader, which the host loads from its own folder
#   morvex-agent.exe     the local agent, which the host starts from its own folder
# and, not installed, installer-helper.exe (packaging/windows/installer_helper.cpp), which the
# installer and its uninstaller run from their temporary folder. The WebView2 runtime is not in
# it: the installer fetches it where it is missing (PackagingNSIS.cmake).
#
# The local agent is not built here: MORVEX_AGENT_PROGRAM names the morvex-agent.exe to ship.
set(MORVEX_AGENT_PROGRAM "" CACHE FILEPATH "morvex-agent.exe to put beside the host in the installer")

if(TARGET morvex)
  if(NOT MORVEX_WEBVIEW2_LOADER AND MORVEX_WEBVIEW2_SDK)
    set(MORVEX_WEBVIEW2_LOADER "${MORVEX_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll")
  endif()
  if(NOT EXISTS "${MORVEX_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "The installer needs WebView2Loader.dll beside the host; "
                        "not found: '${MORVEX_WEBVIEW2_LOADER}' (see cmake/WebView2Sdk.cmake)")
  endif()
  install(TARGETS morvex RUNTIME DESTINATION bin)
  install(PROGRAMS "${MORVEX_WEBVIEW2_LOADER}" DESTINATION bin)
  if(MORVEX_AGENT_PROGRAM)
    install(PROGRAMS "${MORVEX_AGENT_PROGRAM}" DESTINATION bin RENAME morvex-agent.exe)
  endif()

  add_executable(morvex_installer_helper WIN32
                 "${PROJECT_SOURCE_DIR}/packaging/windows/installer_helper.cpp")
  target_include_directories(morvex_installer_helper PRIVATE "${PROJECT_SOURCE_DIR}")
  target_compile_definitions(morvex_installer_helper PRIVATE UNICODE _UNICODE NOMINMAX)
  target_link_libraries(morvex_installer_helper PRIVATE wininet shell32 user32)
  target_link_options(morvex_installer_helper PRIVATE -municode)
  set_target_properties(morvex_installer_helper PROPERTIES OUTPUT_NAME installer-helper
                        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/packaging")
  set(CPACK_MORVEX_INSTALLER_HELPER "${PROJECT_BINARY_DIR}/packaging/installer-helper.exe")

  # On CPack's staging folder before makensis: no installer without all three programs, then
  # morvex.exe signed (or the package said to be unsigned).
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/nsis/check-payload.cmake"
                              "${CMAKE_CURRENT_LIST_DIR}/nsis/sign-payload.cmake")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/PackagingNSIS.cmake")
