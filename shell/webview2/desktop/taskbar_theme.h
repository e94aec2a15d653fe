// The taskbar's and the apps' light or dark theme, from the user's registry, and whether a
// WM_SETTINGCHANGE says it may have changed (docs/desktops.md, "Light or dark").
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
