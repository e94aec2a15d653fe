# Makes the installers the installer tests run (the test windows.installer_packages):
#   cmake -DCPACK=cpack -DBUILD=FOLDER -DCONFIGS=FOLDER -DOUT=FOLDER [-DAGENT=PATH]
#         -P make_installers.cmake
# For each of CONFIGS' current.cmake and previous.cmake (tests/webview2/CMakeLists.txt writes
# them: this build's CPack configuration with the tests' agent), CPack makes the installer in
# OUT/current or OUT/previous, its staging folder beside it. Without a certificate, CPack must
# say once that the installer is unsigned. And where the build names no agent to ship (AGENT,
# its MORVEX_AGENT_PROGRAM, is empty), its own configuration makes no installer at all.
if(NOT AGENT)
  file(REMOVE_RECURSE "${OUT}/release")
  execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -B "${OUT}/release"
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  file(GLOB made "${OUT}/release/*.exe")
  if(status EQUAL 0 OR made OR
     NOT output MATCHES "The installer would lack bin/morvex-agent.exe")
    message(FATAL_ERROR "Without MORVEX_AGENT_PROGRAM, CPack should make no installer and say "
                        "it lacks the agent (status ${status}, made: ${made}):\n${output}")
  endif()
  message(STATUS "without an agent to ship, no installer: as it should be")
endif()
foreach(variant current previous)
  file(REMOVE_RECURSE "${OUT}/${variant}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=MORVEX_SIGN_PFX --unset=MORVEX_SIGN_PASSWORD
            "${CPACK}" --config "${CONFIGS}/${variant}.cmake" -B "${OUT}/${variant}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CPack could not make the ${variant} installer (status ${status}):\n"
                        "${output}")
  endif()
  string(REGEX MATCHALL "unsigned: [^\n]*" said "${output}")
  list(LENGTH said times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "CPack said ${times} times that the ${variant} installer is unsigned, "
                        "not once:\n${output}")
  endif()
  file(GLOB made "${OUT}/${variant}/morvex-*-win64.exe")
  message(STATUS "the ${variant} installer: ${made}")
  list(GET said 0 line)
  message(STATUS "CPack said: ${line}")
endforeach()
