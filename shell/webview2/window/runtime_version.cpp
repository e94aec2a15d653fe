#include "shell/webview2/window/runtime_version.h"

namespace shell::webview2 {

std::optional<int> runtimeMajorVersion(std::string_view version) {
  int major = 0;
  size_t at = 0;
  while (at < version.size() && version[at] >= '0' && version[at] <= '9' && at < 6)
    major = major * 10 + (version[at++] - '0');
  if (at == 0 || at >= version.size() || version[at] != '.') return std::nullopt;
  return major;
}

std::optional<std::string> runtimeProblem(bool found, std::string_view version) {
  const std::string getIt = std::string("; get the Evergreen Runtime from ") + kRuntimeDownload;
  if (!found)
    return "cannot open the window: the Microsoft Edge WebView2 Runtime is not installed" + getIt;
  const auto major = runtimeMajorVersion(version);
  if (!major)
    return "cannot open the window: the Microsoft Edge WebView2 Runtime's version \"" +
           std::string(version) + "\" is not readable" + getIt;
  if (*major < kOldestRuntime)
    return "cannot open the window: the Microsoft Edge WebView2 Runtime " + std::string(version) +
           " is too old (" + std::to_string(kOldestRuntime) + " or later is needed)" + getIt;
  return std::nullopt;
}

std::string loaderProblem(std::string_view path) {
  return "cannot open the window: " + std::string(path) +
         " (the WebView2 loader, which comes with the program) is missing or unusable; install "
         "the program again";
}

}  // namespace shell::webview2
