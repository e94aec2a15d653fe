// The shell's runtime script (runtime.js beside this file): the page side of the call bridge
// and of the drag regions.
#pragma once

#include <string>

namespace shell::webview2 {

const std::string& runtimeScript();

}  // namespace shell::webview2
