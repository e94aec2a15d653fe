// A page whose renderer process died (a crash, a kill, no memory left) is loaded again, a few
// times a minute at most, so that a page that brings its renderer down does not loop.
#pragma once

class QWebEnginePage;

namespace shell::qt {

inline constexpr int kCrashReloadsPerMinute = 3;

// Reloads `page`'s current address after its renderer process ends abnormally, at most
// kCrashReloadsPerMinute times within any minute; otherwise the page is left as it is.
void reloadAfterCrash(QWebEnginePage* page);

}  // namespace shell::qt
