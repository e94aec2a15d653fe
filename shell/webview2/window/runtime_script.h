// The shell's runtime script on WebView2: the core's runtime script (shell/core/window/
// runtime_script.h) over chrome.webview's messages (transport.js beside this file).
#pragma once

#include <string>

namespace shell::webview2 {

const std::string& runtimeScript();

}  // namespace shell::webview2
