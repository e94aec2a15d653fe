# Run by CPack on its staging folder before makensis (CPACK_PRE_BUILD_SCRIPTS): the installer is
# not made unless the host, the WebView2 loader beside it and the local agent are all in bin\,
# and the helper it carries is built.
foreach(program morvex.exe WebView2Loader.dll morvex-agent.exe)
  if(NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/bin/${program}")
    list(APPEND missing "bin/${program}")
  endif()
endforeach()
if(NOT EXISTS "${CPACK_MORVEX_INSTALLER_HELPER}")
  list(APPEND missing "${CPACK_MORVEX_INSTALLER_HELPER}")
endif()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "The installer would lack ${missing} (in ${CPACK_TEMPORARY_DIRECTORY}). "
                      "morvex-agent.exe comes from MORVEX_AGENT_PROGRAM: configure with "
                      "-DMORVEX_AGENT_PROGRAM=path/to/morvex-agent.exe")
endif()
