#include "shell/qt/desktop/notifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QImage>
#include <QPointer>

#include "shell/qt/desktop/tray.h"

namespace shell::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr uint kDismissedByThePerson = 2;

// A picture as the notification specification carries it: (iiibiiay).
struct ImageData {
  int width = 0;
  int height = 0;
  int rowStride = 0;
  bool hasAlpha = true;
  int bitsPerSample = 8;
  int channels = 4;
  QByteArray data;
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& image) {
  out.beginStructure();
  out << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
      << image.channels << image.data;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ImageData& image) {
  in.beginStructure();
  in >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
      image.channels >> image.data;
  in.endStructure();
  return in;
}

ImageData imageData(const QIcon& icon) {
  const QImage picture = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_RGBA8888);
  ImageData image;
  image.width = picture.width();
  image.height = picture.height();
  image.rowStride = int(picture.bytesPerLine());
  image.data = QByteArray(reinterpret_cast<const char*>(picture.constBits()),
                          qsizetype(picture.sizeInBytes()));
  return image;
}

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

}  // namespace shell::qt

Q_DECLARE_METATYPE(shell::qt::ImageData)

namespace shell::qt {

DesktopNotifications::DesktopNotifications(NotificationLook look, QObject* parent)
    : QObject(parent), look_(std::move(look)) {
  qDBusRegisterMetaType<ImageData>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The server broadcasts these for every program's notifications: the ids tell ours.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(actionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(notificationClosed(uint, uint)));
}

bool DesktopNotifications::available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (bus.interface()->isServiceRegistered(kService)) return true;
  // Many servers start when the first notification comes.
  const QDBusReply<QStringList> startable =
      bus.interface()->call(QStringLiteral("ListActivatableNames"));
  return startable.isValid() && startable.value().contains(kService);
}

bool DesktopNotifications::show(core::NotificationId id, const core::Notification& notification,
                                core::NotificationId replaces) {
  const QString title = QString::fromStdString(notification.title);
  const QString body = QString::fromStdString(notification.body);
  if (!available()) return showInTray(id, title, body);
  Sent sent;
  sent.title = title;
  sent.body = body;
  if (sent_.contains(replaces)) sent.replaces = replaces;
  sent_.insert(id, std::move(sent));
  if (capabilities_) {
    send(id);
  } else {
    waiting_.push_back(id);
    askCapabilities();
  }
  return true;
}

bool DesktopNotifications::showInTray(core::NotificationId id, const QString& title,
                                      const QString& body) {
  if (!tray_) return false;
  const core::NotificationId before = std::exchange(inTray_, id);
  tray_->showMessage(title, body, [self = QPointer<DesktopNotifications>(this), id] {
    if (self) self->clicked(id);
  });
  // The tray's message before it is gone.
  if (before && before != id) closed(before, core::NotificationEnd::Expired);
  return true;
}

void DesktopNotifications::askCapabilities() {
  if (askingCapabilities_) return;
  askingCapabilities_ = true;
  auto* pending = new QDBusPendingCallWatcher(
      QDBusConnection::sessionBus().asyncCall(call(QStringLiteral("GetCapabilities"))), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* c) {
    c->deleteLater();
    const QDBusPendingReply<QStringList> reply = *c;
    askingCapabilities_ = false;
    capabilities_ = reply.isError() ? QStringList() : reply.value();
    const std::vector<core::NotificationId> waiting = std::exchange(waiting_, {});
    for (core::NotificationId key : waiting) send(key);
  });
}

QVariantMap DesktopNotifications::hints(bool themedIcon) const {
  QVariantMap hints;
  // Lets the desktop name the program, show its icon and offer its notification settings.
  hints.insert(QStringLiteral("desktop-entry"), look_.desktopEntry);
  if (!themedIcon)
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(look_.fallbackIcon)));
  return hints;
}

void DesktopNotifications::send(core::NotificationId key) {
  auto it = sent_.find(key);
  if (it == sent_.end()) return;
  if (it->withdrawn) {
    // Taken back before it was sent: the one it was to replace goes too.
    const core::NotificationId replaced = it->replaces;
    forget(key);
    if (replaced) withdrawFromServer(replaced);
    return;
  }
  // The web's rule for a tag: the new message takes the old one's place on the screen.
  uint replacesId = 0;
  if (it->replaces) {
    auto old = sent_.find(it->replaces);
    if (old != sent_.end() && !old->serverId) {
      // The server has not named the old one yet: this one is sent once it has, so that it
      // takes the old one's place instead of showing beside it.
      old->successor = key;
      return;
    }
    if (old != sent_.end()) {
      replacesId = old->serverId;
      byServerId_.remove(old->serverId);
      sent_.erase(old);
    }
    it = sent_.find(key);
  }
  const QStringList& capabilities = *capabilities_;
  QString body = it->body;
  // The text is the page's own: a server that reads markup must not find any in it.
  if (capabilities.contains(QStringLiteral("body-markup"))) body = body.toHtmlEscaped();
  QStringList actions;
  if (capabilities.contains(QStringLiteral("actions")))
    actions << kDefaultAction << look_.defaultActionLabel;
  const bool themedIcon = QIcon::hasThemeIcon(look_.iconName);
  QDBusMessage notify = call(QStringLiteral("Notify"));
  notify << look_.appName << replacesId << (themedIcon ? look_.iconName : QString()) << it->title
         << body << actions << hints(themedIcon) << -1;
  auto* pending =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this,
          [this, key](QDBusPendingCallWatcher* c) {
            c->deleteLater();
            answered(key, c);
          });
}

void DesktopNotifications::answered(core::NotificationId key, QDBusPendingCallWatcher* pending) {
  const QDBusPendingReply<uint> reply = *pending;
  auto it = sent_.find(key);
  if (it == sent_.end()) return;
  const core::NotificationId successor = it->successor;
  if (reply.isError()) {
    const Sent refused = *it;
    forget(key);
    // Where the tray cannot show it either, it is gone.
    if (!refused.withdrawn && !showInTray(key, refused.title, refused.body))
      closed(key, core::NotificationEnd::Expired);
    if (successor) send(successor);
    return;
  }
  it->serverId = reply.value();
  byServerId_.insert(it->serverId, key);
  if (successor) {
    send(successor);  // takes this one's place (also when this one was taken back meanwhile)
  } else if (it->withdrawn) {
    withdrawFromServer(key);
  }
}

void DesktopNotifications::withdraw(core::NotificationId id) { withdrawFromServer(id); }

void DesktopNotifications::withdrawFromServer(core::NotificationId key) {
  auto it = sent_.find(key);
  if (it == sent_.end()) return;
  if (!it->serverId) {
    it->withdrawn = true;
    return;
  }
  QDBusMessage close = call(QStringLiteral("CloseNotification"));
  close << it->serverId;
  QDBusConnection::sessionBus().asyncCall(close);
  forget(key);
}

void DesktopNotifications::forget(core::NotificationId key) {
  auto it = sent_.find(key);
  if (it == sent_.end()) return;
  if (it->serverId && byServerId_.value(it->serverId) == key) byServerId_.remove(it->serverId);
  sent_.erase(it);
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
  const core::NotificationId key = byServerId_.value(id);
  if (!key || !sent_.contains(key) || action != kDefaultAction) return;
  clicked(key);
}

void DesktopNotifications::notificationClosed(uint id, uint reason) {
  const core::NotificationId key = byServerId_.value(id);
  if (!key || !sent_.contains(key)) return;
  forget(key);
  closed(key, reason == kDismissedByThePerson ? core::NotificationEnd::Dismissed
                                              : core::NotificationEnd::Expired);
}

}  // namespace shell::qt
