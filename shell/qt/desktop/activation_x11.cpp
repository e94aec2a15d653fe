// Activation on X11 for another start: _NET_ACTIVE_WINDOW with the start's time, and the end of
// its startup notification (the freedesktop.org startup-notification protocol), on a connection
// of its own: the X server's time is read from an event, which Qt's connection would take.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "shell/qt/desktop/activation.h"

namespace shell::qt {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
  Owned<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return atom ? atom->atom : XCB_ATOM_NONE;
}

// The time in a startup id's "_TIME<digits>", the person's launch.
std::optional<uint32_t> launchTime(const std::string& startupId) {
  const size_t at = startupId.rfind("_TIME");
  if (at == std::string::npos) return std::nullopt;
  const char* digits = startupId.c_str() + at + 5;
  char* end = nullptr;
  const unsigned long long time = std::strtoull(digits, &end, 10);
  if (end == digits || time == 0 || time > 0xffffffffull) return std::nullopt;
  return static_cast<uint32_t>(time);
}

// The X server's time now: that of the event a change of `window`'s property makes.
uint32_t serverTime(xcb_connection_t* connection, xcb_window_t window) {
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, 0, "");
  xcb_flush(connection);
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    Owned<xcb_generic_event_t> owned(event, &std::free);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
      return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
  }
  return XCB_CURRENT_TIME;
}

// "remove: ID=..." in the message's quoting: a value with a space, a quote or a backslash is
// quoted, its quotes and backslashes escaped.
std::string removeMessage(const std::string& startupId) {
  std::string value = startupId;
  if (value.find_first_of(" \"\\") != std::string::npos) {
    value = "\"";
    for (const char c : startupId) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  }
  return "remove: ID=" + value;
}

// A startup-notification message, in client messages of 20 bytes (the first of type
// _NET_STARTUP_INFO_BEGIN), its closing nul included, to the root window's listeners.
void sendStartupMessage(xcb_connection_t* connection, xcb_window_t root, xcb_window_t from,
                        const std::string& message) {
  const xcb_atom_t begin = atomNamed(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atomNamed(connection, "_NET_STARTUP_INFO");
  const std::string bytes = message + '\0';
  for (size_t at = 0; at < bytes.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = from;
    event.type = at == 0 ? begin : more;
    std::memcpy(event.data.data8, bytes.data() + at, std::min<size_t>(20, bytes.size() - at));
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
}

}  // namespace

bool activateOnX11(unsigned long target, const std::string& startupId) {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return false;
  }
  const xcb_window_t root = screens.data->root;
  // A window of this connection's own: its property's change gives the time, and startup
  // messages come from it.
  const xcb_window_t own = xcb_generate_id(connection);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, own, root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  const uint32_t time = launchTime(startupId).value_or(serverTime(connection, own));

  // Source 1: an application's request, which the window manager weighs by its time.
  xcb_client_message_event_t activate{};
  activate.response_type = XCB_CLIENT_MESSAGE;
  activate.format = 32;
  activate.window = static_cast<xcb_window_t>(target);
  activate.type = atomNamed(connection, "_NET_ACTIVE_WINDOW");
  activate.data.data32[0] = 1;
  activate.data.data32[1] = time;
  activate.data.data32[2] = XCB_NONE;
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&activate));
  // The launcher's busy cursor for that start ends: it was handed over, not a window of its own.
  if (!startupId.empty()) sendStartupMessage(connection, root, own, removeMessage(startupId));
  xcb_destroy_window(connection, own);
  xcb_flush(connection);
  // The requests reach the server before the connection goes.
  Owned<xcb_get_input_focus_reply_t> synced(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
  xcb_disconnect(connection);
  return true;
}

}  // namespace shell::qt
