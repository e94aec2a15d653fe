// Whether the desktop shows tray icons (a StatusNotifierItem host, or on X11 an XEmbed tray),
// and when one comes: Qt chooses between the two once, at the first icon (docs/desktops.md,
// "The tray").
#pragma once

#include <QObject>
#include <functional>

namespace shell::qt {

class TrayPresence : public QObject {
  Q_OBJECT

 public:
  explicit TrayPresence(QObject* parent = nullptr);

  // Whether a tray is there now. Systems whose tray is always there (Windows, macOS) have one.
  static bool present();

  // Runs `appeared` once, on the UI thread, as soon as a tray is there: a host registering
  // with the bus's StatusNotifierWatcher, or an XEmbed tray taking its selection. Both are
  // followed by what they announce, never by asking now and then: an idle host sleeps.
  void whenPresent(std::function<void()> appeared);

 private slots:
  void check();

 private:
  std::function<void()> appeared_;
  QObject* xembedAnnouncements_ = nullptr;
};

// Whether an XEmbed system tray holds the manager selection of the display's default screen
// (X11 only; false elsewhere).
bool xembedTrayPresent();

// Follows the announcements of XEmbed tray managers on X11: a tray that takes its selection
// sends the root window a MANAGER client message, and `announced` runs on the UI thread, after
// the event, for each one. Following stops when the object given back is deleted; it is a child
// of `parent`. Null where there is no X11 connection.
QObject* followXEmbedTrayAnnouncements(QObject* parent, std::function<void()> announced);

}  // namespace shell::qt
