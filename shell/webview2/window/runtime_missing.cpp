#include "shell/webview2/window/runtime_missing.h"

#include <windows.h>

#include "shell/webview2/page/browser.h"
#include "shell/webview2/window/runtime_version.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void showRuntimeMissing(const std::string& title, const std::string& problem) {
  const StartFailureText box = startFailureText(problem);
  const std::wstring text = toWide(box.text);
  const std::wstring caption = toWide(title);
  if (!box.offersDownload) {
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  // 是 opens the page; the program ends either way.
  if (MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES)
    openInBrowser(kRuntimeDownloadChinese);
}

}  // namespace shell::webview2
