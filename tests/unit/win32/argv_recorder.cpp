// Started by the tests through the launcher: writes what it received to the file named by
// MORVEX_ARGV_RECORD, as UTF-8 lines, then ends:
//   arg <text>          one line per argument, as CommandLineToArgvW splits the command line,
//                       the program's own path included; <text> is hex-encoded UTF-8
//   show <flags> <mode> whether STARTF_USESHOWWINDOW is set (1/0) and wShowWindow
//   stdio <a> <b> <c>   for each standard handle: "nul" (a character device that is no
//                       console), "console", "none" or "other"
//   cwd <text>          the current folder (hex-encoded UTF-8)
//   self <text>         platform::ownProgramPath() (hex-encoded UTF-8), or "error"
//   inherited <0|1>     whether the handle value in MORVEX_PROBE_HANDLE is open here
//   end
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace {

using platform::toUtf8;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

const char* kindOf(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) return "console";
  return ::GetFileType(h) == FILE_TYPE_CHAR ? "nul" : "other";
}

}  // namespace

int main() {
  wchar_t recordPath[32768];
  if (!::GetEnvironmentVariableW(L"MORVEX_ARGV_RECORD", recordPath, 32768)) return 3;

  std::string text;
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 0; argv && i < argc; ++i) text += "arg " + hex(toUtf8(argv[i])) + "\n";

  STARTUPINFOW startup{};
  ::GetStartupInfoW(&startup);
  text += "show " + std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0) + " " +
          std::to_string(startup.wShowWindow) + "\n";

  text += std::string("stdio ") + kindOf(::GetStdHandle(STD_INPUT_HANDLE)) + " " +
          kindOf(::GetStdHandle(STD_OUTPUT_HANDLE)) + " " +
          kindOf(::GetStdHandle(STD_ERROR_HANDLE)) + "\n";

  wchar_t cwd[32768];
  const DWORD n = ::GetCurrentDirectoryW(32768, cwd);
  text += "cwd " + hex(toUtf8(std::wstring(cwd, n))) + "\n";

  auto self = platform::ownProgramPath();
  text += "self " + (self ? hex(toUtf8(self->native())) : std::string("error")) + "\n";

  wchar_t probe[64];
  if (::GetEnvironmentVariableW(L"MORVEX_PROBE_HANDLE", probe, 64)) {
    DWORD flags = 0;
    HANDLE h =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(_wcstoui64(probe, nullptr, 10)));
    text += std::string("inherited ") + (::GetHandleInformation(h, &flags) ? "1" : "0") + "\n";
  }
  text += "end\n";

  HANDLE out = ::CreateFileW(recordPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(out);
  return 0;
}
