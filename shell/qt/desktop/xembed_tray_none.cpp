// Systems without X11 have no XEmbed tray.
#include "shell/qt/desktop/tray_presence.h"

namespace shell::qt {

bool xembedTrayPresent() { return false; }

QObject* followXEmbedTrayAnnouncements(QObject*, std::function<void()>) { return nullptr; }

}  // namespace shell::qt
