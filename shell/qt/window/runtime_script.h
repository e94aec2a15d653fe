// The shell's runtime script, served at kRuntimeScriptPath of the in-app origin: Qt's web
// channel client followed by the page side of the call bridge and the drag regions.
#pragma once

#include <QByteArray>

namespace shell::qt {

inline constexpr char kRuntimeScriptPath[] = "/_shell/runtime.js";

QByteArray runtimeScript();

}  // namespace shell::qt
