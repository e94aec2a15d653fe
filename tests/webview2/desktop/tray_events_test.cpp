// What the taskbar's notification area tells the tray icon's owner window, in either layout of
// the icon's messages: clicks, the menu, and the balloon's click and going.
#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include "shell/webview2/desktop/tray_events.h"

namespace {

using namespace shell::webview2;

TEST(TrayMessages, VersionFourAndOldLayouts) {
  const struct {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    TrayEvent::Kind kind;
    bool anchored;
    POINT anchor;
  } cases[] = {
      // Version 4: event in the low word, icon id in the high word, anchor in wParam.
      {"v4 select",
       MAKEWPARAM(800, 1050),
       MAKELPARAM(NIN_SELECT, 1),
       TrayEvent::Click,
       true,
       {800, 1050}},
      {"v4 key select",
       MAKEWPARAM(5, 6),
       MAKELPARAM(NIN_KEYSELECT, 1),
       TrayEvent::Click,
       true,
       {5, 6}},
      {"v4 context menu",
       MAKEWPARAM(1900, 1060),
       MAKELPARAM(WM_CONTEXTMENU, 1),
       TrayEvent::Menu,
       true,
       {1900, 1060}},
      // A monitor left of the primary one: negative coordinates.
      {"v4 negative anchor",
       MAKEWPARAM(static_cast<WORD>(-100), 10),
       MAKELPARAM(WM_CONTEXTMENU, 1),
       TrayEvent::Menu,
       true,
       {-100, 10}},
      // The plain mouse messages come besides; acting on them too would act twice.
      {"v4 button up", MAKEWPARAM(1, 2), MAKELPARAM(WM_LBUTTONUP, 1), TrayEvent::None, false, {}},
      {"v4 right up", MAKEWPARAM(1, 2), MAKELPARAM(WM_RBUTTONUP, 1), TrayEvent::None, false, {}},
      {"v4 other icon", MAKEWPARAM(1, 2), MAKELPARAM(NIN_SELECT, 2), TrayEvent::None, false, {}},
      // The old layout: the mouse message in lParam, the icon id in wParam.
      {"old left up", 1, WM_LBUTTONUP, TrayEvent::Click, false, {}},
      {"old right up", 1, WM_RBUTTONUP, TrayEvent::Menu, false, {}},
      {"old left down", 1, WM_LBUTTONDOWN, TrayEvent::None, false, {}},
      {"old mouse move", 1, WM_MOUSEMOVE, TrayEvent::None, false, {}},
      {"old other icon", 2, WM_LBUTTONUP, TrayEvent::None, false, {}},
  };
  for (const auto& c : cases) {
    const TrayEvent event = decodeTrayMessage(c.wParam, c.lParam);
    EXPECT_EQ(event.kind, c.kind) << c.name;
    EXPECT_EQ(event.hasAnchor, c.anchored) << c.name;
    if (c.anchored) {
      EXPECT_EQ(event.anchor.x, c.anchor.x) << c.name;
      EXPECT_EQ(event.anchor.y, c.anchor.y) << c.name;
    }
  }
}

TEST(TrayBalloon, ClickAndGoingInEitherLayout) {
  const struct {
    const char* name;
    WPARAM wParam;
    LPARAM lParam;
    TrayEvent::Kind kind;
  } cases[] = {
      {"v4 click", MAKEWPARAM(10, 20), MAKELPARAM(NIN_BALLOONUSERCLICK, 1),
       TrayEvent::BalloonClick},
      {"v4 timeout", 0, MAKELPARAM(NIN_BALLOONTIMEOUT, 1), TrayEvent::BalloonGone},
      {"v4 hidden", 0, MAKELPARAM(NIN_BALLOONHIDE, 1), TrayEvent::BalloonGone},
      {"v4 shown", 0, MAKELPARAM(NIN_BALLOONSHOW, 1), TrayEvent::BalloonShown},
      {"v4 other icon", 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 2), TrayEvent::None},
      {"old click", 1, NIN_BALLOONUSERCLICK, TrayEvent::BalloonClick},
      {"old timeout", 1, NIN_BALLOONTIMEOUT, TrayEvent::BalloonGone},
      {"old shown", 1, NIN_BALLOONSHOW, TrayEvent::BalloonShown},
      {"old other icon", 2, NIN_BALLOONUSERCLICK, TrayEvent::None},
  };
  for (const auto& c : cases) {
    const TrayEvent event = decodeTrayMessage(c.wParam, c.lParam);
    EXPECT_EQ(event.kind, c.kind) << c.name;
  }
}

}  // namespace
