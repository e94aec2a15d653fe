#include "shell/webview2/window/runtime_script.h"

#include <string_view>

namespace assets {
extern const std::string_view shellRuntimeWebView2;  // shell/webview2/window/runtime.js
}

namespace shell::webview2 {

const std::string& runtimeScript() {
  static const std::string script(assets::shellRuntimeWebView2);
  return script;
}

}  // namespace shell::webview2
