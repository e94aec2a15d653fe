# GoogleTest built from Debian's source (package googletest, /usr/src/googletest) for builds
# that have no GoogleTest package of their own, such as the mingw-w64 cross-build. Gives the
# same targets as find_package(GTest): GTest::gtest and GTest::gtest_main.
if(NOT MORVEX_GOOGLETEST_SOURCE)
  set(MORVEX_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source folder" FORCE)
endif()
if(NOT EXISTS "${MORVEX_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest's source is not at ${MORVEX_GOOGLETEST_SOURCE} "
                      "(install the Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# With MSVC: the same C runtime DLL as the rest of the build.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${MORVEX_GOOGLETEST_SOURCE}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
