#include "shell/qt/page/permissions.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#include <QWebEngineProfile>
#endif

#include "shell/core/page/permissions.h"

namespace shell::qt {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

namespace {

// Qt 6.8 asks the page's owner about reading the clipboard (JavascriptCanPaste off no longer
// refuses it by itself), and a page that asks first what it may do hears "prompt" until an
// answer is stored for its origin: the refusal is stored for each page's origin as it loads.
void refuseClipboardReading(QWebEnginePage* page, const QUrl& url) {
  const QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                   QUrl::RemoveUserInfo);
  if (!origin.isValid() || origin.host().isEmpty() ||
      (origin.scheme() != QLatin1String("http") && origin.scheme() != QLatin1String("https")))
    return;
  QWebEnginePermission permission = page->profile()->queryPermission(
      origin, QWebEnginePermission::PermissionType::ClipboardReadWrite);
  if (permission.state() != QWebEnginePermission::State::Denied) permission.deny();
}

}  // namespace

void answerPermissionRequests(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site) {
  QObject::connect(
      page, &QWebEnginePage::permissionRequested, page, [site](QWebEnginePermission permission) {
        const bool notifications =
            permission.permissionType() == QWebEnginePermission::PermissionType::Notifications;
        if (core::permissionGranted(
                notifications ? core::PagePermission::Notifications : core::PagePermission::Other,
                addressParts(permission.origin()), site->core()))
          permission.grant();
        else
          permission.deny();
      });
  QObject::connect(page, &QWebEnginePage::urlChanged, page,
                   [page](const QUrl& url) { refuseClipboardReading(page, url); });
}

#else

void answerPermissionRequests(QWebEnginePage* page, std::shared_ptr<const ServiceSite> site) {
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page, site](const QUrl& origin, QWebEnginePage::Feature feature) {
                     const bool granted =
                         core::permissionGranted(feature == QWebEnginePage::Notifications
                                                     ? core::PagePermission::Notifications
                                                     : core::PagePermission::Other,
                                                 addressParts(origin), site->core());
                     page->setFeaturePermission(origin, feature,
                                                granted ? QWebEnginePage::PermissionGrantedByUser
                                                        : QWebEnginePage::PermissionDeniedByUser);
                   });
}

#endif

void allowClipboardWriting(QWebEnginePage* page) {
  QWebEngineSettings* settings = page->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  // Reading would hand a page whatever the person copied elsewhere; the engine refuses
  // navigator.clipboard.readText() and a scripted paste while this is off (and Qt 6.8 asks
  // answerPermissionRequests' handler, which refuses).
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
}

}  // namespace shell::qt
