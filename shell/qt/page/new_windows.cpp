#include "shell/qt/page/new_windows.h"

#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

#include "shell/qt/window/in_app.h"

namespace shell::qt {

NewWindowRoute newWindowRoute(const QUrl& url, bool userInitiated, const ServiceSite& site) {
  if (!url.isValid()) return NewWindowRoute::Refused;
  return core::newWindowRoute(addressParts(url), isInAppOrigin(url), userInitiated, site.core());
}

void routeNewWindows(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site) {
  QObject::connect(page, &QWebEnginePage::newWindowRequested, page,
                   [page, site](QWebEngineNewWindowRequest& request) {
                     // Left unanswered, the request opens nothing: the page that Chromium made
                     // for it is dropped.
                     const QUrl url = request.requestedUrl();
                     // A click or a key in the page or any of its frames: the engine's word.
                     switch (newWindowRoute(url, request.isUserInitiated(), *site)) {
                       case NewWindowRoute::InPlace:
                         // In the asking window, so that the site's login goes along.
                         page->load(url);
                         break;
                       case NewWindowRoute::Browser:
                         QDesktopServices::openUrl(url);
                         break;
                       case NewWindowRoute::Refused:
                         break;
                     }
                   });
}

}  // namespace shell::qt
