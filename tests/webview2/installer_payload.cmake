# Run by CPack on the staging folder of an installer that the tests make (before
# check-payload.cmake; the configuration installers.cmake writes sets the variables): the local
# agent is the tests' stand-in, and the "previous" installer's programs differ from this
# build's by a few bytes at their end, with a file of their own beside them, so that an upgrade
# can be told from a reinstall. (Its uninstaller ends no running host, as the releases before
# this one did not: MORVEX_TEST_UNINSTALLER_ENDS_NOTHING, in the configuration.)
file(COPY_FILE "${MORVEX_TEST_AGENT}" "${CPACK_TEMPORARY_DIRECTORY}/bin/morvex-agent.exe")
if(MORVEX_TEST_PREVIOUS)
  foreach(program morvex.exe morvex-agent.exe)
    file(APPEND "${CPACK_TEMPORARY_DIRECTORY}/bin/${program}" "previous build")
  endforeach()
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/bin/previous-only.txt" "only in the previous build\n")
endif()
