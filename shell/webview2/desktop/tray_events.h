// What the taskbar's notification area tells the tray icon's owner window through the icon's
// callback message, in version 4's layout and the old one (docs/desktops.md, "The tray").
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
