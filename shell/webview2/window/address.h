// The in-app origin's addresses: morvex://app, the private origin of the shell's pages,
// answered by the shell and the host's asset handler. Pure text work, so that it is tested
// without a web view.
#pragma once

#include <string>
#include <string_view>

namespace shell::webview2 {

inline constexpr char kInAppScheme[] = "morvex";
inline constexpr char kInAppHost[] = "app";
inline constexpr char kInAppOrigin[] = "morvex://app";
// What the WebResourceRequested filter matches: every address of the origin.
inline constexpr wchar_t kInAppFilter[] = L"morvex://app/*";
// The shell's runtime script, answered by the shell itself.
inline constexpr char kRuntimeScriptPath[] = "/_shell/runtime.js";

// Whether `address` (as the web view gives it) belongs to the in-app origin: scheme "morvex",
// host "app" (either in any case), no user, no port.
bool isInAppOrigin(std::string_view address);

// The start page of a window: an address with a scheme as it is; one without is taken in the
// in-app origin ("index.html" and "/index.html" are morvex://app/index.html).
std::string resolveStartPage(std::string_view address);

// The path with its query of an in-app address, "/" when it has none; no fragment.
std::string requestPath(std::string_view address);

// The origin (scheme://host[:port]) of an absolute address, lower case; empty for one without
// an authority.
std::string originOf(std::string_view address);

}  // namespace shell::webview2
