// What a page of the shell may do in the web view: no zooming, no browser keys (reload,
// find, print, the developer tools' key), no status bar, nothing filled in or saved for forms;
// the default context menu, and the developer tools when the window's settings allow them.
#pragma once

#include "shell/webview2/com.h"

namespace shell::webview2 {

// Newer settings are asked for and left out where the runtime lacks them (CSS app-region drag
// regions, for one, where it has them).
void applyPageSettings(ICoreWebView2* view, bool devTools);

}  // namespace shell::webview2
