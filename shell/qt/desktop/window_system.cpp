// The window system the host runs on: X11 on a Wayland desktop that draws no title bars, where
// Qt has no title bar like the desktop's own.
#include "shell/qt/desktop/window_system.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef MORVEX_WAYLAND_LOOK
#include <wayland-client.h>
#endif

namespace shell::qt {

namespace {

// Why the host runs on the window system it does, on request (at debug level).
Q_LOGGING_CATEGORY(windowSystemLog, "morvex.shell.windowsystem", QtWarningMsg)

#ifdef MORVEX_WAYLAND_LOOK

// The registry's names of the two protocols through which a compositor draws title bars:
// the standard one, and KDE's older one (KWin).
bool isServerDecorations(const char* interface) {
  return std::strcmp(interface, "zxdg_decoration_manager_v1") == 0 ||
         std::strcmp(interface, "org_kde_kwin_server_decoration_manager") == 0;
}

void onGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
              uint32_t /*version*/) {
  if (isServerDecorations(interface)) *static_cast<bool*>(data) = true;
}

void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// Whether the session's compositor (WAYLAND_DISPLAY in XDG_RUNTIME_DIR, as Qt finds it) offers
// server-side decorations: its registry, read in one round trip, then the connection closes.
// True when that cannot be told (no compositor answers): then nothing is changed here.
bool compositorDrawsTitleBars() {
  // A connection handed over by the program that started the host (WAYLAND_SOCKET) can be
  // taken only once, and it is Qt's.
  if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) {
    qCDebug(windowSystemLog, "the compositor's connection in WAYLAND_SOCKET is left for Qt");
    return true;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    qCDebug(windowSystemLog, "no compositor answers: %s", std::strerror(errno));
    return true;
  }
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &offered);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) qCDebug(windowSystemLog, "the compositor's registry could not be read");
  return offered || !answered;
}

#else

bool compositorDrawsTitleBars() { return true; }

#endif

// Whether Qt's Wayland plugin gives the window a title bar like GNOME's own: Qt 6.8 and later
// ship one (the decoration plugin "adwaita", dark where the desktop is), which Qt takes on
// GNOME (XDG_CURRENT_DESKTOP "GNOME") unless the person names another one, and wherever the
// person names it. Before it, Qt's only title bar was its own grey one.
bool qtDrawsGnomesTitleBar() {
  const QByteArray named = qgetenv("QT_WAYLAND_DECORATION");
  if (named.isEmpty() ? qgetenv("XDG_CURRENT_DESKTOP").toUpper() != "GNOME" : named != "adwaita")
    return false;
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/wayland-decoration-client/libadwaita.so"));
}

bool personChosePlatform(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return true;
  return false;
}

}  // namespace

WindowSystemChoice::WindowSystemChoice(const QByteArray& platform) : set_(true) {
  qputenv("QT_QPA_PLATFORM", platform);
}

WindowSystemChoice::~WindowSystemChoice() {
  if (set_) qunsetenv("QT_QPA_PLATFORM");
}

WindowSystemChoice::WindowSystemChoice(WindowSystemChoice&& other) noexcept
    : set_(std::exchange(other.set_, false)) {}

WindowSystemChoice chooseWindowSystem(int argc, char** argv) {
  if (personChosePlatform(argc, argv)) {
    qCDebug(windowSystemLog, "Qt's choice: the platform given stands");
    return {};
  }
  if (qgetenv("XDG_SESSION_TYPE") != "wayland") {
    qCDebug(windowSystemLog, "Qt's choice: not a Wayland session");
    return {};
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    qCDebug(windowSystemLog, "Qt's choice: no X server (DISPLAY) beside the compositor");
    return {};
  }
  if (compositorDrawsTitleBars()) {
    qCDebug(windowSystemLog, "Qt's choice: the compositor draws title bars, or cannot tell");
    return {};
  }
  if (qtDrawsGnomesTitleBar()) {
    qCDebug(windowSystemLog, "Qt's choice: Qt draws a title bar like GNOME's own (Adwaita)");
    return {};
  }
  qCDebug(windowSystemLog, "X11 (xcb): the compositor draws no title bars, an X server does");
  return WindowSystemChoice("xcb");
}

}  // namespace shell::qt
