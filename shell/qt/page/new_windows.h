// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the host opens no second window of its own, and nothing opens for a
// request that no gesture of the person's started.
#pragma once

#include <QUrl>
#include <memory>

#include "shell/core/page/new_windows.h"
#include "shell/qt/page/site.h"

class QWebEnginePage;

namespace shell::qt {

using core::NewWindowRoute;

// The route of a request for `url` in a window of the web service's `site`; `userInitiated`
// as the engine tells it.
NewWindowRoute newWindowRoute(const QUrl& url, bool userInitiated, const ServiceSite& site);

// Routes every new-window request of `page`, from its top page or any frame, in a window of
// the web service's `site`.
void routeNewWindows(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site);

}  // namespace shell::qt
