# The WebView2 SDK for the Windows host: the pinned NuGet package, restored by
# scripts/restore-webview2-sdk when it is not there yet. Gives
#   webview2_sdk              an interface target: WebView2.h and what mingw-w64 needs beside it
#   MORVEX_WEBVIEW2_LOADER    the path of the x64 WebView2Loader.dll, shipped beside the host
#   MORVEX_WEBVIEW2_VERSION   the SDK's version
set(MORVEX_WEBVIEW2_SDK "" CACHE PATH
    "The WebView2 SDK's package folder (empty: restore the pinned version with NuGet)")
if(NOT MORVEX_WEBVIEW2_SDK)
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/restore-webview2-sdk"
    OUTPUT_VARIABLE sdk_folder OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE restored)
  if(NOT restored EQUAL 0)
    message(FATAL_ERROR "The WebView2 SDK could not be restored (see above)")
  endif()
  set(MORVEX_WEBVIEW2_SDK "${sdk_folder}" CACHE PATH "The WebView2 SDK's package folder" FORCE)
endif()
set(sdk_header "${MORVEX_WEBVIEW2_SDK}/build/native/include/WebView2.h")
if(NOT EXISTS "${sdk_header}")
  message(FATAL_ERROR "No WebView2.h in ${MORVEX_WEBVIEW2_SDK}")
endif()
get_filename_component(MORVEX_WEBVIEW2_VERSION "${MORVEX_WEBVIEW2_SDK}" NAME)
set(MORVEX_WEBVIEW2_LOADER "${MORVEX_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll")

# mingw-w64's MIDL_INTERFACE declares no interface identifiers for __uuidof, and the header's
# IID_ constants are defined nowhere: declare every interface's identifier from its
# MIDL_INTERFACE line, once, into a header of the build.
set(uuid_header "${PROJECT_BINARY_DIR}/webview2/webview2_uuids.h")
if("${sdk_header}" IS_NEWER_THAN "${uuid_header}")
  file(READ "${sdk_header}" sdk_text)
  string(REGEX MATCHALL
         "MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+ : public"
         declarations "${sdk_text}")
  set(lines "// Made by cmake/WebView2Sdk.cmake from WebView2.h ${MORVEX_WEBVIEW2_VERSION}.\n#pragma once\n#include \"WebView2.h\"\n")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "\"([0-9a-fA-F-]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+) : public" _ "${declaration}")
    set(name "${CMAKE_MATCH_2}")
    string(REPLACE "-" "" guid "${CMAKE_MATCH_1}")
    string(SUBSTRING "${guid}" 0 8 part)
    set(parts "0x${part}")
    foreach(at 8 12)
      string(SUBSTRING "${guid}" ${at} 4 part)
      string(APPEND parts ", 0x${part}")
    endforeach()
    foreach(at 16 18 20 22 24 26 28 30)
      string(SUBSTRING "${guid}" ${at} 2 part)
      string(APPEND parts ", 0x${part}")
    endforeach()
    string(APPEND lines "__CRT_UUID_DECL(${name}, ${parts})\n")
  endforeach()
  file(WRITE "${uuid_header}" "${lines}")
endif()

add_library(webview2_sdk INTERFACE)
# shell/webview2/sdk: EventToken.h, which WebView2.h includes by a name mingw-w64 spells in
# lower case.
target_include_directories(webview2_sdk SYSTEM INTERFACE
  "${MORVEX_WEBVIEW2_SDK}/build/native/include" "${PROJECT_SOURCE_DIR}/shell/webview2/sdk"
  "${PROJECT_BINARY_DIR}/webview2")
target_link_libraries(webview2_sdk INTERFACE ole32 oleaut32 shlwapi uuid)
