// The XEmbed system tray on X11: its manager selection, _NET_SYSTEM_TRAY_S<screen>.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <cstdlib>
#include <memory>
#include <utility>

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

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const QByteArray& name) {
  Owned<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
                            nullptr),
      &std::free);
  return atom ? atom->atom : XCB_ATOM_NONE;
}

// The selection whose owner is the tray of the display's default screen.
QByteArray traySelection() { return "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreen()); }

// Sees the client messages that reach Qt's connection: a tray manager's announcement is a
// MANAGER message, sent to the root window for those that select its structure's events,
// naming the selection it took.
class XEmbedAnnouncements : public QObject, public QAbstractNativeEventFilter {
 public:
  XEmbedAnnouncements(QObject* parent, xcb_atom_t manager, xcb_atom_t selection,
                      std::function<void()> announced)
      : QObject(parent),
        manager_(manager),
        selection_(selection),
        announced_(std::move(announced)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~XEmbedAnnouncements() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // A sent event has the top bit of its type set.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->type != manager_ || client->format != 32 || client->data.data32[1] != selection_)
      return false;
    // After the event: what it leads to asks the X server, which is not done from inside its
    // dispatch. The event stays Qt's too.
    QMetaObject::invokeMethod(this, announced_, Qt::QueuedConnection);
    return false;
  }

 private:
  const xcb_atom_t manager_;
  const xcb_atom_t selection_;
  const std::function<void()> announced_;
};

}  // namespace

bool xembedTrayPresent() {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return false;
  const xcb_atom_t selection = atomNamed(connection, traySelection());
  if (selection == XCB_ATOM_NONE) return false;
  Owned<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection),
                                    nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

QObject* followXEmbedTrayAnnouncements(QObject* parent, std::function<void()> announced) {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return nullptr;
  const xcb_atom_t manager = atomNamed(connection, "MANAGER");
  const xcb_atom_t selection = atomNamed(connection, traySelection());
  if (manager == XCB_ATOM_NONE || selection == XCB_ATOM_NONE) return nullptr;
  auto* follower = new XEmbedAnnouncements(parent, manager, selection, std::move(announced));
  // The announcement reaches the clients that select the root window's structure events. Qt's
  // connection has its own selection there, which is kept: this one is added to it.
  xcb_screen_t* screen = nullptr;
  int index = defaultScreen();
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
       xcb_screen_next(&it), --index) {
    if (index == 0) screen = it.data;
  }
  if (screen) {
    Owned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, screen->root), nullptr),
        &std::free);
    const uint32_t selected = attributes ? attributes->your_event_mask : 0;
    if (!(selected & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
      const uint32_t mask = selected | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
      xcb_flush(connection);
    }
  }
  return follower;
}

}  // namespace shell::qt
