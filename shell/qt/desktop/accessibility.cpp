#include "shell/qt/desktop/accessibility.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace shell::qt {

namespace {

const QString kBus = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

void prepareAccessibility() {
  // On Linux Qt WebEngine leaves pages out of Qt's accessibility unless this is set; set, it
  // builds their tree while Qt's accessibility is active, which Accessibility keeps to the
  // desktop's setting.
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  // Qt joins the accessibility bus only if the desktop's setting is on when it starts. Joined
  // always (as GTK programs are), it is there for a screen reader that starts later.
  if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

Accessibility::Accessibility(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return;
  QAccessible::installActivationObserver(this);
  // The accessibility bus's launcher may start later (a screen reader starts it).
  auto* watcher =
      new QDBusServiceWatcher(kBus, bus, QDBusServiceWatcher::WatchForRegistration, this);
  connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &Accessibility::busRegistered);
  bus.connect(kBus, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
              SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  // Asked only while it runs: asking would start it.
  if (bus.interface()->isServiceRegistered(kBus).value()) read();
}

Accessibility::~Accessibility() { QAccessible::removeActivationObserver(this); }

void Accessibility::busRegistered() { read(); }

void Accessibility::propertiesChanged(const QString& interface, const QVariantMap&,
                                      const QStringList&) {
  if (interface == kStatus) read();
}

// At once, so that the engine starts with the desktop's setting.
void Accessibility::read() {
  QDBusMessage getAll =
      QDBusMessage::createMethodCall(kBus, kPath, kProperties, QStringLiteral("GetAll"));
  getAll << kStatus;
  const QDBusReply<QVariantMap> status = QDBusConnection::sessionBus().call(getAll);
  if (!status.isValid()) return;
  known_ = true;
  wanted_ = status.value().value(QStringLiteral("IsEnabled")).toBool() ||
            status.value().value(QStringLiteral("ScreenReaderEnabled")).toBool();
  apply();
}

void Accessibility::apply() {
  if (!known_) return;
  applying_ = true;
  // Tells the activation observers, the engine's among them; Qt's bridge stays as it is.
  QAccessible::setActive(wanted_);
  applying_ = false;
}

void Accessibility::accessibilityActiveChanged(bool active) {
  // Qt's bridge joined (or left) the bus and told the engine so: back to the desktop's setting
  // once every observer has heard it.
  if (!known_ || applying_ || active == wanted_) return;
  QTimer::singleShot(0, this, &Accessibility::apply);
}

}  // namespace shell::qt
