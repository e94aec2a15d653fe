// The window system the host runs on, where the desktop offers a choice: X11 on a Wayland
// desktop that draws no title bars, where Qt has none like the desktop's own (why:
// docs/desktops.md, "Wayland or X11").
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
