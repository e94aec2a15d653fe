#include "shell/qt/window/in_app.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "shell/core/window/in_app_origin.h"
#include "shell/qt/window/runtime_script.h"

namespace shell::qt {

namespace {

// Answers the in-app origin: the shell's runtime script itself, every other request of the
// origin through the host's handler. Runs on the UI thread.
class InAppSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  InAppSchemeHandler(AssetHandler handler, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), handler_(std::move(handler)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (!isInAppOrigin(url)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    AssetRequest request;
    request.method = job->requestMethod().toStdString();
    request.path = url.path(QUrl::FullyEncoded).toStdString();
    if (url.hasQuery()) request.path += "?" + url.query(QUrl::FullyEncoded).toStdString();
    if (request.path.empty()) request.path = "/";
    const QByteArray& script = runtimeScript();
    const auto answer = core::answerInAppRequest(
        request, std::string_view(script.constData(), static_cast<size_t>(script.size())),
        handler_);
    if (!answer) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    reply(job, QByteArray::fromStdString(answer->contentType),
          QByteArray::fromStdString(answer->body));
  }

 private:
  static void reply(QWebEngineUrlRequestJob* job, const QByteArray& contentType,
                    const QByteArray& body) {
    // The job reads the body after this returns; the buffer lives as long as the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(contentType, buffer);
  }

  AssetHandler handler_;
};

// What a request is for, in the core's words.
core::InAppRequestFor requestFor(QWebEngineUrlRequestInfo::ResourceType type) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
      return core::InAppRequestFor::TopDocument;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
    // An object or embed element shows a page as a frame does.
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
      return core::InAppRequestFor::FrameDocument;
    default:
      return core::InAppRequestFor::Resource;
  }
}

// Refuses the in-app origin's requests that the core refuses (a frame's page). Qt's scheme
// handler cannot add headers to its answers (frame-ancestors), so the frame's request is
// refused before it is made. Every request of the profile's pages passes here, on the UI
// thread, before the page's own interceptor.
class InAppRequests : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (isInAppOrigin(info.requestUrl()) &&
        core::inAppRequestRefused(requestFor(info.resourceType())))
      info.block(true);
  }
};

// The in-app scheme as Qt takes it.
QByteArray inAppScheme() {
  return QByteArray(core::kInAppScheme.data(), static_cast<qsizetype>(core::kInAppScheme.size()));
}

}  // namespace

bool isInAppOrigin(const QUrl& url) {
  const std::string scheme = url.scheme().toStdString();
  const std::string host = url.host().toStdString();
  return core::isInAppOrigin({scheme, host, url.port() != -1, !url.userInfo().isEmpty()});
}

void registerInAppScheme() {
  QWebEngineUrlScheme scheme(inAppScheme());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that the shell page is a secure context; CORS-enabled, so that its module
  // script loads and other origins can answer its requests.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void installInAppHandler(QWebEngineProfile* profile, AssetHandler handler) {
  auto* schemeHandler = new InAppSchemeHandler(std::move(handler), profile);
  profile->installUrlSchemeHandler(inAppScheme(), schemeHandler);
  profile->setUrlRequestInterceptor(new InAppRequests(profile));
}

QUrl resolveStartPage(const std::string& address) {
  const QUrl url(QString::fromStdString(address));
  if (!url.isValid() || !url.scheme().isEmpty()) return url;
  return QUrl(QString::fromStdString(core::inAppOrigin() + "/")).resolved(url);
}

}  // namespace shell::qt
