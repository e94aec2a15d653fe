#include "shell/webview2/window/runtime_script.h"

#include <string_view>

#include "shell/core/window/runtime_script.h"

namespace assets {
extern const std::string_view shellTransportWebView2;  // shell/webview2/window/transport.js
}

namespace shell::webview2 {

const std::string& runtimeScript() {
  static const std::string script = core::runtimeScript(assets::shellTransportWebView2);
  return script;
}

}  // namespace shell::webview2
