#include "shell/webview2/failure_log.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/win32_text.h"

namespace shell::webview2 {

namespace {

// The failures logged so far. Never destroyed: a thread may log while the process ends.
struct Logged {
  std::mutex mutex;
  std::set<std::pair<std::string, HRESULT>> failures;
};

Logged& logged() {
  static auto* instance = new Logged();
  return *instance;
}

}  // namespace

void logFailure(std::string_view call, HRESULT result) {
  {
    std::lock_guard lock(logged().mutex);
    if (!logged().failures.emplace(std::string(call), result).second) return;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  const std::string line =
      "morvex.shell.webview2: " + std::string(call) + " failed (error " + code + ")\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  OutputDebugStringW(platform::toWide(line).c_str());
}

}  // namespace shell::webview2
