// A page whose renderer process died (a crash, a kill, no memory left) is loaded again, a few
// times a minute at most, so that a page that brings its renderer down does not loop. A page
// that a form brought (reached by a request with a body: an application sent, a payment
// confirmed) is never sent again: a reload would post the form a second time, unasked.
#pragma once

#include <QUrl>

#include "shell/core/page/crash_reload.h"

class QWebEnginePage;

namespace shell::qt {

inline constexpr int kCrashReloadsPerMinute = core::CrashReloadBudget::kPerMinute;

// After `page`'s renderer process ends abnormally, at most kCrashReloadsPerMinute times within
// any minute (otherwise the page is left as it is): a page reached without a request body is
// reloaded; one reached with a body, or by a move the engine did not request (a script's
// history.pushState), has its address loaded afresh, without the body, and where that address
// answers a plain load with a client error (it only takes the form), `start` is loaded instead.
void reloadAfterCrash(QWebEnginePage* page, const QUrl& start);

}  // namespace shell::qt
