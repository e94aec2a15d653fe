#include "shell/qt/page/page_permissions.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "host/page/permissions.h"

namespace shell::qt {

void answerPermissionRequests(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site) {
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page, site](const QUrl& origin, QWebEnginePage::Feature feature) {
                     const bool granted =
                         host::permissionGranted(feature == QWebEnginePage::Notifications
                                                     ? host::PagePermission::Notifications
                                                     : host::PagePermission::Other,
                                                 addressParts(origin), site->core());
                     page->setFeaturePermission(origin, feature,
                                                granted ? QWebEnginePage::PermissionGrantedByUser
                                                        : QWebEnginePage::PermissionDeniedByUser);
                   });
}

void allowClipboardWriting(QWebEnginePage* page) {
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // Reading would hand a page whatever the person copied elsewhere; the engine refuses
  // navigator.clipboard.readText() and a scripted paste while this is off.
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
}

}  // namespace shell::qt
