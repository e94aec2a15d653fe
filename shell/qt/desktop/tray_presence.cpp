#include "shell/qt/desktop/tray_presence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

namespace shell::qt {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The test Qt makes: the watcher's property, read through its introspected interface.
bool statusNotifierHostRegistered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(kWatcher).value())
    return false;
  QDBusInterface watcher(kWatcher, kWatcherPath, kWatcher, bus);
  return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

enum class TrayKinds { Always, BusOnly, BusOrXEmbed };

TrayKinds trayKinds() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb")) return TrayKinds::BusOrXEmbed;
  if (platform == QLatin1String("windows") || platform == QLatin1String("cocoa"))
    return TrayKinds::Always;
  // Wayland and the rest: only the bus's tray.
  return TrayKinds::BusOnly;
}

}  // namespace

TrayPresence::TrayPresence(QObject* parent) : QObject(parent) {}

bool TrayPresence::present() {
  switch (trayKinds()) {
    case TrayKinds::Always:
      return true;
    case TrayKinds::BusOnly:
      return statusNotifierHostRegistered();
    case TrayKinds::BusOrXEmbed:
      return xembedTrayPresent() || statusNotifierHostRegistered();
  }
  return false;
}

void TrayPresence::whenPresent(std::function<void()> appeared) {
  appeared_ = std::move(appeared);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // A panel starts its watcher, then registers itself as its host.
    auto* watcher =
        new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayPresence::check);
    bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(check()));
  }
  // An XEmbed tray announces itself on the root window once it holds its selection. Followed
  // before the first look, so that a tray coming in between is not missed.
  if (trayKinds() == TrayKinds::BusOrXEmbed)
    xembedAnnouncements_ = followXEmbedTrayAnnouncements(this, [this] { check(); });
  check();
}

void TrayPresence::check() {
  if (!appeared_ || !present()) return;
  // Later: this may run from the announcement's own call.
  if (QObject* follower = std::exchange(xembedAnnouncements_, nullptr)) follower->deleteLater();
  QDBusConnection::sessionBus().disconnect(kWatcher, kWatcherPath, kWatcher,
                                           QStringLiteral("StatusNotifierHostRegistered"), this,
                                           SLOT(check()));
  // Once, also when two signals arrive together.
  auto appeared = std::exchange(appeared_, {});
  appeared();
}

}  // namespace shell::qt
