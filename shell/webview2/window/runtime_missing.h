// A start that failed for want of the WebView2 runtime (or of its loader), told to a person
// who started the host from its shortcut and sees no console: a message box in Chinese, which
// offers to open the runtime's download page in the default browser where that mends it.
#pragma once

#include <string>

namespace shell::webview2 {

// `problem` is the line the start failed with (runtime_version.h); `title` the box's title.
// Returns once the box is answered (and the page handed to the browser).
void showRuntimeMissing(const std::string& title, const std::string& problem);

}  // namespace shell::webview2
