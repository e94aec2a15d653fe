#include "shell/webview2/page/browser.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void openInBrowser(const std::string& address) {
  ShellExecuteW(nullptr, L"open", toWide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace shell::webview2
