# Windows-only unit tests and the programs they start. Included from tests/CMakeLists.txt when
# building for Windows, natively or with the mingw-w64 cross-build.
target_sources(morvex_unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform_win32_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_hidden_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skill_installer_win32_test.cpp)

# Started through the launcher: writes down what it received (its arguments as
# CommandLineToArgvW splits its command line, its start-up information, its standard handles,
# its current folder) for the tests to compare.
add_executable(argv_recorder ${CMAKE_CURRENT_LIST_DIR}/argv_recorder.cpp)
target_link_libraries(argv_recorder PRIVATE morvex_platform shell32)
set_target_properties(argv_recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/test-bin")
# Sends its own console a Ctrl+C and writes down what the termination handler did.
add_executable(console_events ${CMAKE_CURRENT_LIST_DIR}/console_events.cpp)
target_link_libraries(console_events PRIVATE morvex_platform)
set_target_properties(console_events PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/test-bin")
add_dependencies(morvex_unit_tests argv_recorder console_events fake_agent)

# The WebView2 shell's pieces that need no web view, and its application with a runtime handed
# in that never makes a web view.
if(TARGET morvex_shell AND MORVEX_WEBVIEW2)
  target_sources(morvex_unit_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/webview2_logic_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_recovery_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_application_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/webview2_com_test.cpp)
  target_link_libraries(morvex_unit_tests PRIVATE morvex_shell)
  # Writes the shell's runtime script as the web view gets it, for its test in Node.
  add_executable(runtime_script_writer ${CMAKE_CURRENT_LIST_DIR}/runtime_script_writer.cpp)
  target_link_libraries(runtime_script_writer PRIVATE morvex_shell)
  target_link_options(runtime_script_writer PRIVATE $<$<BOOL:${MINGW}>:-municode>)
  set_target_properties(runtime_script_writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/test-bin")
endif()

if(CMAKE_CROSSCOMPILING)
  # Wine sees the Linux file system as drive Z:.
  set(windows_path_prefix "Z:")
  set(wine_prefix "${PROJECT_BINARY_DIR}/wineprefix")
else()
  set(windows_path_prefix "")
endif()
set(unit_environment
  "MORVEX_TEST_FAKE_AGENT=${windows_path_prefix}$<TARGET_FILE:fake_agent>"
  "MORVEX_TEST_ARGV_RECORDER=${windows_path_prefix}$<TARGET_FILE:argv_recorder>"
  "MORVEX_TEST_CONSOLE_EVENTS=${windows_path_prefix}$<TARGET_FILE:console_events>")

# The shell's runtime script, the page side of the bridge and the drag regions, in Node: the
# script the shell hands the web view, written out by runtime_script_writer first.
if(TARGET runtime_script_writer)
  find_program(NODE_PROGRAM NAMES node nodejs REQUIRED)
  set(runtime_script "${PROJECT_BINARY_DIR}/test-bin/webview2-runtime.js")
  add_test(NAME webview2_runtime_script_written
           COMMAND runtime_script_writer "${windows_path_prefix}${runtime_script}")
  set_tests_properties(webview2_runtime_script_written PROPERTIES
    LABELS "unit;windows" SKIP_RETURN_CODE 77 TIMEOUT 120 FIXTURES_SETUP webview2_runtime_script)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(webview2_runtime_script_written PROPERTIES
      FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix ENVIRONMENT "WINEPREFIX=${wine_prefix}")
  endif()
  add_test(NAME webview2_runtime_script
           COMMAND "${NODE_PROGRAM}" "${CMAKE_CURRENT_LIST_DIR}/webview2_runtime_test.js"
                   "${runtime_script}")
  set_tests_properties(webview2_runtime_script PROPERTIES
    LABELS "unit;windows" TIMEOUT 60 FIXTURES_REQUIRED webview2_runtime_script)
endif()

# The WebView2 shell's application makes windows, which Wine makes only on a display: under
# Wine those tests run apart, on an Xvfb display of their own.
set(unit_filter)
if(CMAKE_CROSSCOMPILING AND TARGET morvex_shell AND MORVEX_WEBVIEW2)
  set(unit_filter "--gtest_filter=-WebView2Application.*")
endif()

# The whole test program is one CTest test (its output lists every GoogleTest case): under
# Wine every program start costs time.
add_test(NAME unit_windows COMMAND morvex_unit_tests --gtest_color=no ${unit_filter})
set_tests_properties(unit_windows PROPERTIES
  LABELS "unit;windows" SKIP_RETURN_CODE 77 TIMEOUT 600 ENVIRONMENT "${unit_environment}")
if(CMAKE_CROSSCOMPILING)
  # The build folder's own Wine prefix, made once by a setup test. Where Wine cannot start,
  # wine-run.sh says so and exits 77: CTest shows the tests as skipped.
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP wine RESOURCE_LOCK wineprefix LABELS windows SKIP_RETURN_CODE 77 TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${wine_prefix}")
  set_tests_properties(unit_windows PROPERTIES
    FIXTURES_REQUIRED wine RESOURCE_LOCK wineprefix ENVIRONMENT "WINEPREFIX=${wine_prefix};${unit_environment}")
  if(unit_filter)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME unit_windows_shell
             COMMAND "${XVFB_RUN}" -a -s "-screen 0 1280x1024x24" ${CMAKE_CROSSCOMPILING_EMULATOR}
                     $<TARGET_FILE:morvex_unit_tests> --gtest_color=no
                     --gtest_filter=WebView2Application.*)
    set_tests_properties(unit_windows_shell PROPERTIES
      LABELS "unit;windows" SKIP_RETURN_CODE 77 TIMEOUT 300 FIXTURES_REQUIRED wine
      RESOURCE_LOCK wineprefix ENVIRONMENT "WINEPREFIX=${wine_prefix}")
  endif()
endif()
