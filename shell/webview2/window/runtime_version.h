// Whether the WebView2 runtime that the loader found will do: the host needs version 110 or
// later (custom schemes, for the in-app origin). Pure text work, tested without a runtime.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::webview2 {

inline constexpr int kOldestRuntime = 110;
inline constexpr char kRuntimeDownload[] =
    "https://developer.microsoft.com/microsoft-edge/webview2/";
// The same page in Chinese, for the message box (and the installer's messages).
inline constexpr char kRuntimeDownloadChinese[] =
    "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/";

// The major version of a runtime version string ("131.0.2903.40", possibly followed by a
// channel name, " beta"); nullopt when it does not start with one.
std::optional<int> runtimeMajorVersion(std::string_view version);

// What is wrong with the runtime, as one line for a person: `found` is false when the loader
// found none, else `version` is the version it found. nullopt when it will do.
std::optional<std::string> runtimeProblem(bool found, std::string_view version);

// The line for a WebView2Loader.dll that is missing or unusable at `path`.
std::string loaderProblem(std::string_view path);

// What the message box of a failed start says, in Chinese, for one of the lines above. A
// runtime that is missing, too old or unreadable is mended by installing the runtime (its line
// names the download page): the box then offers that page (`offersDownload`). A missing loader
// is mended by installing the program again.
struct StartFailureText {
  std::string text;
  bool offersDownload = false;
};
StartFailureText startFailureText(std::string_view problem);

}  // namespace shell::webview2
