// The taskbar's theme, which the tray icon follows: light when SystemUsesLightTheme under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize is 1, dark otherwise (the
// value is missing before Windows 10's dark taskbar, which is dark). Read at start and again
// when Windows broadcasts WM_SETTINGCHANGE with "ImmersiveColorSet".
#pragma once

#include <windows.h>

namespace shell::webview2 {

bool taskbarIsLight();

// The apps' theme (AppsUseLightTheme beside it), which the windows' title bars follow; light
// without the value.
bool appsAreLight();

// Whether a WM_SETTINGCHANGE's lParam names the colour set (the theme may have changed).
bool isColourSetChange(LPARAM lParam);

}  // namespace shell::webview2
