// The tests' default browser in the Wine prefix: browser_recorder LOG ADDRESS appends ADDRESS,
// as the shell handed it over, to LOG as a line (UTF-8). browser_recorder.h registers it for
// the http, https and mailto addresses that ShellExecuteW opens.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "platform/win32_text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count != 3) return 2;
  std::string line = platform::toUtf8(argv[2]) + "\n";
  // Opened for appending only, so that browsers started at once add whole lines.
  HANDLE log = ::CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(log);
  return wrote && written == line.size() ? 0 : 1;
}
