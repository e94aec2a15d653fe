// Systems without X11 have no X window manager to ask.
#include "shell/qt/desktop/activation.h"

namespace shell::qt {

bool activateOnX11(unsigned long, const std::string&) { return false; }

}  // namespace shell::qt
