// Systems without X11 have no XEmbed tray.
#include "shell/qt/desktop/tray_presence.h"

namespace shell::qt {

bool xembedTrayPresent() { return false; }

}  // namespace shell::qt
