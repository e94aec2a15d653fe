#include "shell/qt/desktop/colour_scheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>

namespace shell::qt {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's values of the key.
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;

// How long the start waits for a portal that runs: it answers in a few milliseconds; one that
// takes longer is heard later, without holding the window back.
constexpr int kStartWait = 300;

bool paletteIsDark() {
  const QPalette palette = QApplication::palette();
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

}  // namespace

ColourScheme::ColourScheme(QObject* parent) : QObject(parent) {
  dark_ = paletteIsDark();
  qApp->installEventFilter(this);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return;
  // Taken as the whole message: Qt 6.4 refuses to connect a slot with a QDBusVariant argument.
  bus.connect(kPortal, kPath, kSettings, QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QDBusMessage)));
  // A portal that is not running yet is started by the question (the bus says at once when
  // there is none to start).
  if (bus.interface()->isServiceRegistered(kPortal).value()) {
    first_ = read(kStartWait);
  } else {
    read(-1);
  }
}

void ColourScheme::settle() {
  // An older portal's answer to ReadOne is a second question, with Read, waited for too.
  while (first_) {
    QDBusPendingCallWatcher* call = first_;
    call->waitForFinished();
    answered(call, firstOlder_);
  }
}

// ReadOne gives the value in a variant; the older Read (portals before version 2) in a
// variant within a variant.
QDBusPendingCallWatcher* ColourScheme::read(int timeout, bool older) {
  QDBusMessage message = QDBusMessage::createMethodCall(
      kPortal, kPath, kSettings, older ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
  message << kGroup << kKey;
  auto* call =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, timeout), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, older](QDBusPendingCallWatcher* c) { answered(c, older); });
  return call;
}

void ColourScheme::answered(QDBusPendingCallWatcher* call, bool older) {
  // Taken once, whether waited for or heard from the loop.
  disconnect(call, nullptr, this, nullptr);
  call->deleteLater();
  const bool first = call == first_;
  if (first) first_ = nullptr;
  const QDBusPendingReply<QDBusVariant> reply = *call;
  if (reply.isError()) {
    const QDBusError::ErrorType error = reply.error().type();
    if (error == QDBusError::UnknownMethod && !older) {
      QDBusPendingCallWatcher* again = read(first ? kStartWait : -1, true);
      if (first) {
        first_ = again;
        firstOlder_ = true;
      }
    } else if (error == QDBusError::NoReply && first) {
      read(-1, older);
    }
    // No portal, or none with the key: the palette decides, as it did.
    return;
  }
  // A change heard meanwhile is newer than this answer.
  if (changeHeard_) return;
  take(reply.value().variant());
}

void ColourScheme::settingChanged(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  if (arguments.size() != 3 || arguments[0].toString() != kGroup || arguments[1].toString() != kKey)
    return;
  changeHeard_ = true;
  take(arguments[2]);
}

void ColourScheme::take(const QVariant& value) {
  QVariant inner = value;
  while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
    inner = inner.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = inner.toUInt(&ok);
  portal_ = ok && (scheme == kPrefersDark || scheme == kPrefersLight) ? int(scheme) : 0;
  update();
}

bool ColourScheme::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) update();
  return QObject::eventFilter(watched, event);
}

void ColourScheme::update() {
  const bool dark = portal_ == int(kPrefersDark) || (portal_ == 0 && paletteIsDark());
  if (dark == dark_) return;
  dark_ = dark;
  emit changed(dark_);
}

QByteArray engineFlagsWithScheme(const QByteArray& flags, bool dark) {
  // Told twice, for the engine takes its pages' scheme in two ways: Qt WebEngine 6.4 from the
  // engine's dark mode (--force-dark-mode), 6.8 from Qt's own idea of the desktop's scheme,
  // which Qt 6.8 has at start only from a desktop it reads itself (KDE Plasma's platform
  // theme; on GNOME it hears only the portal's changes, elsewhere nothing) and which gives
  // light pages where it has none; a Blink setting for the pages (preferredColorScheme 0,
  // dark) stands over that. The person's own flags come first; one of them that names a
  // scheme stays the only say.
  if (!dark || flags.contains("--force-dark-mode") || flags.contains("preferredColorScheme"))
    return flags;
  // Chromium takes the last of a repeated switch: the setting joins the person's own Blink
  // settings, if any, in their last --blink-settings.
  static const QByteArray kBlinkSettings = "--blink-settings=";
  static const QByteArray kDarkPages = "preferredColorScheme=0";
  QByteArray wanted = flags;
  const qsizetype last = wanted.lastIndexOf(kBlinkSettings);
  if (last >= 0 && (last == 0 || wanted[last - 1] == ' ')) {
    qsizetype end = wanted.indexOf(' ', last);
    if (end < 0) end = wanted.size();
    const bool empty = end == last + kBlinkSettings.size();
    wanted.insert(end, empty ? kDarkPages : "," + kDarkPages);
  } else {
    wanted += (wanted.isEmpty() ? "" : " ") + kBlinkSettings + kDarkPages;
  }
  return wanted + " --force-dark-mode";
}

void preferSchemeInEngine(bool dark) {
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const QByteArray wanted = engineFlagsWithScheme(flags, dark);
  if (wanted != flags) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", wanted);
}

}  // namespace shell::qt
