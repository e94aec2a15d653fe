// The shell's notifications on Linux desktops: the desktop's own notification server
// (org.freedesktop.Notifications on the session bus, as GNOME, KDE Plasma, XFCE and the
// notification daemons of sway and the like run it), else the tray icon's message. The
// presenter (shell/core/desktop/notifications.h) decides; this shows and takes away what it says.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "shell/core/desktop/notifications.h"

class QDBusPendingCallWatcher;

namespace shell::qt {

class Tray;

// How the program's notifications present themselves.
struct NotificationLook {
  QString appName;             // the program's name as the person knows it
  QString desktopEntry;        // its desktop entry, without ".desktop"
  QString iconName;            // its icon in the icon theme, used when the theme has it
  QIcon fallbackIcon;          // sent as the picture itself otherwise
  QString defaultActionLabel;  // the label of a click on the notification
};

class DesktopNotifications : public QObject, public core::NotificationDesktop {
  Q_OBJECT

 public:
  explicit DesktopNotifications(NotificationLook look, QObject* parent = nullptr);

  // Whether a notification server is on the session bus, running or ready to be started.
  static bool available();

  // Where there is no notification server, or it refused one: the tray icon, while there is one
  // (it is made after the windows and goes before them). A tray message replaces the one before
  // it, and cannot be taken back.
  void setTray(Tray* tray) { tray_ = tray; }

  // Through the server while there is one; a notification that replaces one the server shows
  // takes its place there. UI thread.
  bool show(core::NotificationId id, const core::Notification& notification,
            core::NotificationId replaces) override;
  void withdraw(core::NotificationId id) override;

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  struct Sent {
    QString title;
    QString body;
    uint serverId = 0;                   // 0 until the server has answered
    bool withdrawn = false;              // taken back before the server answered
    core::NotificationId replaces = 0;   // the one it takes the place of
    core::NotificationId successor = 0;  // the one waiting for this one's id, to take its place
  };

  // False when there is no tray.
  bool showInTray(core::NotificationId id, const QString& title, const QString& body);
  void askCapabilities();
  void send(core::NotificationId id);
  void answered(core::NotificationId id, QDBusPendingCallWatcher* call);
  void withdrawFromServer(core::NotificationId id);
  void forget(core::NotificationId id);
  // The picture goes along unless the icon theme has the program's icon.
  QVariantMap hints(bool themedIcon) const;

  NotificationLook look_;
  Tray* tray_ = nullptr;
  core::NotificationId inTray_ = 0;  // the one the tray's message shows
  std::optional<QStringList> capabilities_;
  bool askingCapabilities_ = false;
  std::vector<core::NotificationId> waiting_;  // to send once the capabilities are known
  QHash<core::NotificationId, Sent> sent_;
  QHash<uint, core::NotificationId> byServerId_;
};

}  // namespace shell::qt
