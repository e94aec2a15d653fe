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

# The whole test program is one CTest test (its output lists every GoogleTest case): under
# Wine every program start costs time.
add_test(NAME unit_windows COMMAND morvex_unit_tests --gtest_color=no)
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
endif()
