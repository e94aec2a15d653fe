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

// The major version of a runtime version string ("131.0.2903.40", possibly followed by a
// channel name, " beta"); nullopt when it does not start with one.
std::optional<int> runtimeMajorVersion(std::string_view version);

// What is wrong with the runtime, as one line for a person: `found` is false when the loader
// found none, else `version` is the version it found. nullopt when it will do.
std::optional<std::string> runtimeProblem(bool found, std::string_view version);

// The line for a WebView2Loader.dll that is missing or unusable at `path`.
std::string loaderProblem(std::string_view path);

}  // namespace shell::webview2
