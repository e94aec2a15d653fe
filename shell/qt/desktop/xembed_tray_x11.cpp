// The XEmbed system tray on X11: its manager selection, _NET_SYSTEM_TRAY_S<screen>.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "shell/qt/desktop/tray_presence.h"

namespace shell::qt {

namespace {

// The screen of DISPLAY (":0.1" is screen 1), as Qt's own tray code takes it.
int defaultScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  const int dot = display.lastIndexOf('.');
  const int colon = display.lastIndexOf(':');
  return dot > colon ? std::atoi(display.constData() + dot + 1) : 0;
}

}  // namespace

bool xembedTrayPresent() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreen());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                            nullptr),
      &std::free);
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                    nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

}  // namespace shell::qt
