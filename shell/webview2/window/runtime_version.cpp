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

StartFailureText startFailureText(std::string_view problem) {
  if (problem.find(kRuntimeDownload) != std::string_view::npos)
    return {
        "墨芮帮办用 Microsoft Edge WebView2 运行时显示它的窗口，这台电脑上没有可用的运行时："
        "没有安装，或者版本太旧（需要 " +
            std::to_string(kOldestRuntime) +
            " 或更新的版本）。\n\n"
            "现在打开微软的下载页面吗？请在那里下载并运行“常青版引导程序”(Evergreen "
            "Bootstrapper)，装好运行时以后再启动墨芮帮办。",
        true};
  return {
      "墨芮帮办的程序文件不完整：它的文件夹里没有可用的 WebView2Loader.dll。\n\n"
      "请重新安装墨芮帮办。",
      false};
}

}  // namespace shell::webview2
