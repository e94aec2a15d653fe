// The page's preferred colour scheme (what prefers-color-scheme answers the page's styles)
// follows the apps' light or dark theme, as the window's title bar does: set when a page is
// made and again whenever Windows says the colour set changed.
#pragma once

#include "webview2_uuids.h"  // WebView2.h with its interfaces' identifiers

namespace shell::webview2 {

// The scheme for the apps' theme: light or dark (never the runtime's own choice, so that the
// page and the title bar always agree).
COREWEBVIEW2_PREFERRED_COLOR_SCHEME colourSchemeForApps(bool appsAreLight);

// Sets `view`'s profile to the apps' theme, read now. A runtime without profiles (before
// ICoreWebView2_13) keeps its own choice.
void followAppsColourScheme(ICoreWebView2* view);

}  // namespace shell::webview2
