// The window system the host runs on, where the desktop offers a choice.
//
// A Wayland compositor either draws the windows' title bars itself (KDE Plasma's KWin, sway:
// they offer server-side decorations in their registry) or leaves them to the program (GNOME's
// mutter, Cinnamon's, weston). In the second case Qt 6.4 draws a title bar of its own, grey,
// with its own three buttons, that follows neither the desktop's look nor its dark mode, and
// the window cannot centre itself. Every such session also has an X server (XWayland), whose
// window manager gives X11 windows the desktop's own frame and lets them place themselves. So
// there the host runs on X11; everywhere else Qt's own choice stands.
#pragma once

#include <QByteArray>

namespace shell::qt {

// Holds the choice in the environment, where the QApplication reads it, while it lives; when it
// goes, the environment is again as the person gave it, so that the programs the host starts
// later (an opened download, a browser) choose for themselves.
class WindowSystemChoice {
 public:
  WindowSystemChoice() = default;
  explicit WindowSystemChoice(const QByteArray& platform);
  ~WindowSystemChoice();
  WindowSystemChoice(WindowSystemChoice&& other) noexcept;
  WindowSystemChoice(const WindowSystemChoice&) = delete;
  WindowSystemChoice& operator=(const WindowSystemChoice&) = delete;
  WindowSystemChoice& operator=(WindowSystemChoice&&) = delete;

 private:
  bool set_ = false;
};

// In a Wayland session (XDG_SESSION_TYPE=wayland) whose compositor offers no server-side
// decorations, and with an X server at hand (DISPLAY), chooses X11 (Qt's "xcb"). A platform
// the person chose (QT_QPA_PLATFORM, or -platform among the arguments) always stands. Asks the
// compositor only in a Wayland session: one short connection. Before the QApplication exists,
// and the result kept until it does.
[[nodiscard]] WindowSystemChoice chooseWindowSystem(int argc, char** argv);

}  // namespace shell::qt
