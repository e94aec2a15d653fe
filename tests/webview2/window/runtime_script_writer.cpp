// Writes the WebView2 shell's runtime script, as the shell hands it to the web view, to the
// file that its one argument names: for the script's test in Node (runtime_test.js).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "shell/webview2/window/runtime_script.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: runtime_script_writer FILE\n", stderr);
    return 2;
  }
  std::ofstream out(std::filesystem::path(argv[1]), std::ios::binary | std::ios::trunc);
  out << shell::webview2::runtimeScript();
  out.close();
  if (!out) {
    std::fputs("runtime_script_writer: cannot write the script\n", stderr);
    return 1;
  }
  return 0;
}
