// What the taskbar's notification area tells the tray icon's owner window through the icon's
// callback message. With NOTIFYICON_VERSION_4 the message's lParam carries the event in its low
// word and the icon's id in its high word, and wParam the anchor point (screen coordinates);
// in the old layout (a shell that does not take version 4) lParam is the mouse message itself
// and wParam the icon's id. Both are accepted: an icon id is never 0, so the high word tells
// them apart. A balloon's click and its going come the same way in either layout.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace shell::webview2 {

inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;

struct TrayEvent {
  // A balloon shown (NIN_BALLOONSHOW), clicked (NIN_BALLOONUSERCLICK), or gone without a
  // click (timed out, closed).
  enum Kind { None, Click, Menu, BalloonShown, BalloonClick, BalloonGone } kind = None;
  bool hasAnchor = false;  // version 4 gives where; the old layout leaves it to the cursor
  POINT anchor{};
};

TrayEvent decodeTrayMessage(WPARAM wParam, LPARAM lParam, UINT iconId = kTrayIconId);

}  // namespace shell::webview2
