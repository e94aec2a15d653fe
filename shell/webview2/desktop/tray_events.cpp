#include "shell/webview2/desktop/tray_events.h"

namespace shell::webview2 {

namespace {

// The balloon's messages, the same in either layout.
TrayEvent::Kind balloonEvent(UINT message) {
  if (message == NIN_BALLOONSHOW) return TrayEvent::BalloonShown;
  if (message == NIN_BALLOONUSERCLICK) return TrayEvent::BalloonClick;
  if (message == NIN_BALLOONTIMEOUT || message == NIN_BALLOONHIDE) return TrayEvent::BalloonGone;
  return TrayEvent::None;
}

}  // namespace

TrayEvent decodeTrayMessage(WPARAM wParam, LPARAM lParam, UINT iconId) {
  TrayEvent event;
  const auto low = static_cast<UINT>(LOWORD(static_cast<DWORD>(lParam)));
  const auto high = static_cast<UINT>(HIWORD(static_cast<DWORD>(lParam)));
  if (high != 0) {
    // Version 4: the plain mouse messages come besides NIN_SELECT and WM_CONTEXTMENU, which
    // are the ones acted on (so that a click is one click, and the keyboard works too).
    if (high != iconId) return event;
    if (const TrayEvent::Kind balloon = balloonEvent(low); balloon != TrayEvent::None) {
      event.kind = balloon;
      return event;
    }
    if (low == NIN_SELECT || low == NIN_KEYSELECT)
      event.kind = TrayEvent::Click;
    else if (low == WM_CONTEXTMENU)
      event.kind = TrayEvent::Menu;
    else
      return event;
    event.hasAnchor = true;
    event.anchor.x = static_cast<short>(LOWORD(static_cast<DWORD>(wParam)));
    event.anchor.y = static_cast<short>(HIWORD(static_cast<DWORD>(wParam)));
    return event;
  }
  // The old layout (version 0, which the icon falls back to): mouse and balloon messages.
  if (static_cast<UINT>(wParam) != iconId) return event;
  if (const TrayEvent::Kind balloon = balloonEvent(low); balloon != TrayEvent::None)
    event.kind = balloon;
  else if (low == WM_LBUTTONUP)
    event.kind = TrayEvent::Click;
  else if (low == WM_RBUTTONUP)
    event.kind = TrayEvent::Menu;
  return event;
}

}  // namespace shell::webview2
