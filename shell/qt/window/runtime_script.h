// The shell's runtime script on Qt WebEngine, served at the in-app origin's runtime script
// path: Qt's web channel client followed by the core's runtime script (shell/core/window/
// runtime_script.h) over the web channel (transport.js beside this file).
#pragma once

#include <QByteArray>

namespace shell::qt {

const QByteArray& runtimeScript();

}  // namespace shell::qt
