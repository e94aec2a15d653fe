// The shell's runtime script, the page side of the call bridge and of the drag regions: one
// script for every engine (runtime.js beside this file), called with the in-app origin's names
// and the backend's transport. Each backend serves it at kRuntimeScriptPath of the in-app
// origin, after whatever its transport needs loaded first (Qt's web channel client).
#pragma once

#include <string>
#include <string_view>

namespace shell::core {

// The script for a backend whose transport is the JavaScript expression `transport`: an object
// {connect(receive), cssRegions}, as runtime.js describes it.
std::string runtimeScript(std::string_view transport);

}  // namespace shell::core
