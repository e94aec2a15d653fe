// Bringing a window to the person for another start of the program, with the desktop's tokens of
// that start (docs/desktops.md, "A second start"): compositors and window managers that prevent
// focus stealing activate a window only for a request they can trace to the person.
#pragma once

#include <string>

#include "shell/shell.h"

class QWidget;

namespace shell::qt {

// Activates the top-level `window` (shown already, perhaps not yet mapped) once the window
// system has mapped it: on Wayland through xdg-activation with the start's token (Qt takes it
// from XDG_ACTIVATION_TOKEN as it activates a window; without a token the compositor decides); on
// X11 with a _NET_ACTIVE_WINDOW request stamped with the start's time (activateOnX11). UI thread.
void activateForAnotherStart(QWidget* window, const Activation& activation);

// X11: asks the window manager to activate `window` (raised, the focus given) as a request of the
// application stamped with the time of the start's startup id ("..._TIME<time>"), or without
// one with the X server's time now (the start came just now); and tells the launcher that the
// start is done ("remove" of its startup notification). False where it cannot reach the display.
bool activateOnX11(unsigned long window, const std::string& startupId);

}  // namespace shell::qt
