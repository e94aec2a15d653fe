// The window system the host runs on, where the desktop offers a choice.
//
// A Wayland compositor either draws the windows' title bars itself (KDE Plasma's KWin, sway:
// they offer server-side decorations in their registry) or leaves them to the program (GNOME's
// mutter, Cinnamon's, weston). In the second case Qt 6.4 draws a title bar of its own, grey,
// with its own three buttons, that follows neither the desktop's look nor its dark mode, and
// the window cannot centre itself. Every such session also has an X server (XWayland), whose
// window manager gives X11 windows the desktop's own frame and lets them place themselves. So
// there the host runs on X11; everywhere else Qt's own choice stands.
//
// From Qt 6.8 on, Qt's Wayland plugin has a title bar of its own like GNOME's (its decoration
// plugin "adwaita": flat, rounded, the title in the middle, the buttons GNOME's settings name,
// dark when the desktop is), which it takes on GNOME. Side by side on weston, the native window
// with it and the X11 window in the window manager's frame look alike, and on GNOME both look
// like GNOME's own windows; native Wayland is then the better of the two: sharp on a screen
// scaled by a fraction (an X11 window is scaled up, blurred), no X11 in between, and a title
// bar that turns dark with the desktop at once. Only the place is the compositor's (mutter
// opens a window in the middle of an empty screen by itself). So where Qt has that title bar
// for the desktop, the host stays native; with Qt 6.4 it runs on X11 as above.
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
// decorations, and with an X server at hand (DISPLAY), chooses X11 (Qt's "xcb"), unless Qt
// draws a title bar like GNOME's there (Qt 6.8 and later on GNOME, or where the person names
// it in QT_WAYLAND_DECORATION). A platform
// the person chose (QT_QPA_PLATFORM, or -platform among the arguments) always stands. Asks the
// compositor only in a Wayland session: one short connection. Before the QApplication exists,
// and the result kept until it does.
[[nodiscard]] WindowSystemChoice chooseWindowSystem(int argc, char** argv);

}  // namespace shell::qt
