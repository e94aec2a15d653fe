# The Windows installer of the MSVC build, made by CPack with NSIS (`cpack --preset
# windows-msvc-installer`, see docs/windows.md): bin\morvex.exe, bin\morvex-agent.exe beside it
# (the host starts it from its own folder), and the Qt runtime that windeployqt gathers for the
# host (Qt's DLLs, plugins, QtWebEngineProcess.exe, its resources and locales).
#
# The local agent is not built here: MORVEX_AGENT_PROGRAM names the morvex-agent.exe to ship.
set(MORVEX_AGENT_PROGRAM "" CACHE FILEPATH "morvex-agent.exe to put beside the host in the installer")

if(TARGET morvex)
  install(TARGETS morvex RUNTIME DESTINATION bin)
  if(MORVEX_AGENT_PROGRAM)
    install(PROGRAMS "${MORVEX_AGENT_PROGRAM}" DESTINATION bin RENAME morvex-agent.exe)
  endif()
  if(MORVEX_QT)
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    get_filename_component(qt_bin "${qmake}" DIRECTORY)
    find_program(MORVEX_WINDEPLOYQT windeployqt HINTS "${qt_bin}" REQUIRED)
    # Runs on the installed host, in CPack's staging folder as well as in `cmake --install`'s.
    install(CODE "
      execute_process(
        COMMAND \"${MORVEX_WINDEPLOYQT}\" --release --no-compiler-runtime --no-system-d3d-compiler
                --no-opengl-sw --verbose 0 \"\${CMAKE_INSTALL_PREFIX}/bin/morvex.exe\"
        COMMAND_ERROR_IS_FATAL ANY)")
    # The MSVC runtime that the programs need, into bin\ too.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
    include(InstallRequiredSystemLibraries)
  endif()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/PackagingNSIS.cmake")
