# Run by CPack on its staging folder before makensis (CPACK_PRE_BUILD_SCRIPTS, after
# check-payload.cmake): morvex.exe, as the installer carries it (stripped), is signed with the
# release's certificate (sign.sh), or the package is said to be unsigned, once. The installer
# and its uninstaller are signed as makensis writes them (the template's !finalize and
# !uninstfinalize, the same sign.sh). WebView2Loader.dll keeps Microsoft's own signature.
if("$ENV{MORVEX_SIGN_PFX}" STREQUAL "")
  message(STATUS "unsigned: morvex.exe, the installer and its uninstaller are not signed, as "
                 "MORVEX_SIGN_PFX names no certificate (docs/windows.md, \"Signing a release\")")
  return()
endif()
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/sign.sh"
                        "${CPACK_TEMPORARY_DIRECTORY}/bin/morvex.exe"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "morvex.exe could not be signed (status ${status})")
endif()
