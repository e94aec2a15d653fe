# The Windows installer of the WebView2 host, cross-built with mingw-w64 (the `windows` preset)
# and made by CPack with NSIS and Debian's makensis (`cpack` in build-windows/, see
# docs/windows.md). It holds, in bin\:
#   morvex.exe           the host (linked statically: no C++ runtime DLL beside it)
#   WebView2Loader.dll   the WebView2 SDK's loader, which the host loads from its own folder
#   morvex-agent.exe     the local agent, which the host starts from its own folder
# The WebView2 runtime is not in it: the installer checks for it (PackagingNSIS.cmake).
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
  # No installer without all three: CPack runs this on its staging folder before makensis.
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/nsis/check-payload.cmake")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/PackagingNSIS.cmake")
