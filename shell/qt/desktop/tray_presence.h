// Whether the desktop shows tray icons: a StatusNotifierItem host on the session bus (KDE
// Plasma, GNOME's AppIndicator extension, XFCE's plugin, waybar) or, on X11, an XEmbed system
// tray. Qt chooses between the two once, when the process's first tray icon is made, and never
// again: so the icon is made only once one of them is there.
#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace shell::qt {

class TrayPresence : public QObject {
  Q_OBJECT

 public:
  explicit TrayPresence(QObject* parent = nullptr);

  // Whether a tray is there now. Systems whose tray is always there (Windows, macOS) have one.
  static bool present();

  // Runs `appeared` once, on the UI thread, as soon as a tray is there: a host registering
  // with the bus's StatusNotifierWatcher, or an XEmbed tray taking its selection.
  void whenPresent(std::function<void()> appeared);

 private slots:
  void check();

 private:
  std::function<void()> appeared_;
  QTimer* poll_ = nullptr;
};

// Whether an XEmbed system tray holds the manager selection of the display's default screen
// (X11 only; false elsewhere).
bool xembedTrayPresent();

}  // namespace shell::qt
