// The desktop's own notification server (org.freedesktop.Notifications on the session bus), as
// GNOME, KDE Plasma, XFCE and the notification daemons of sway and the like run it.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "shell/qt/desktop/messages.h"

class QDBusPendingCallWatcher;

namespace shell::qt {

// How the program's notifications present themselves.
struct NotificationLook {
  QString appName;             // the program's name as the person knows it
  QString desktopEntry;        // its desktop entry, without ".desktop"
  QString iconName;            // its icon in the icon theme, used when the theme has it
  QIcon fallbackIcon;          // sent as the picture itself otherwise
  QString defaultActionLabel;  // the label of a click on the notification
};

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  // Messages that the server cannot take (it went away, it refused one) go to `fallback`.
  explicit DesktopNotifications(NotificationLook look, MessageSink fallback = {},
                                QObject* parent = nullptr);

  // Whether a notification server is on the session bus, running or ready to be started.
  static bool available();

  // Shows `message` through the server. A message with the tag of one still shown replaces
  // it. UI thread.
  Withdraw show(Message message);

 private slots:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  struct Shown {
    Message message;
    uint serverId = 0;       // 0 until the server has answered
    bool withdrawn = false;  // taken back before the server answered
    bool clicked = false;    // a click ended it
    quint64 replaces = 0;    // the message with the same tag that this one replaces
    quint64 successor = 0;   // the message waiting for this one's id, to take its place
  };

  void askCapabilities();
  void send(quint64 key);
  void answered(quint64 key, QDBusPendingCallWatcher* call);
  void withdraw(quint64 key);
  void forget(quint64 key);
  // The picture goes along unless the icon theme has the program's icon.
  QVariantMap hints(bool themedIcon) const;

  NotificationLook look_;
  MessageSink fallback_;
  std::optional<QStringList> capabilities_;
  bool askingCapabilities_ = false;
  std::vector<quint64> waiting_;  // messages to send once the capabilities are known
  QHash<quint64, Shown> shown_;
  QHash<uint, quint64> byServerId_;
  QHash<QString, quint64> byTag_;
  quint64 lastKey_ = 0;
};

}  // namespace shell::qt
