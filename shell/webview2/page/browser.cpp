#include "shell/webview2/page/browser.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/platform.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// Appends `address` to the test's log; false when the variable is unset or names no file that
// exists (then the browser opens as usual).
bool loggedForTest(const std::string& address) {
  const auto path = platform::environmentVariable("MORVEX_TEST_BROWSER_LOG");
  if (!path || path->empty()) return false;
  HANDLE file = CreateFileW(toWide(*path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string line = address + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace

void openInBrowser(const std::string& address) {
  if (loggedForTest(address)) return;
  ShellExecuteW(nullptr, L"open", toWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace shell::webview2
