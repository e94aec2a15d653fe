// The requests a page makes for its top document, as the engine sends them: the first of each
// navigation, and one more for each redirect the server answers with, each with its method.
// What the engine's own history does not tell: whether the page shown came with a request
// body (a form sent by POST), and where a load was redirected.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

class QWebEnginePage;

namespace shell::qt {

class MainFrameRequests : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  // The watcher of `page`'s requests, made and installed as the page's request interceptor at
  // the first call; it lives as long as the page. UI thread.
  static MainFrameRequests* of(QWebEnginePage* page);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // Whether a request with this method carries a body.
  static bool hasBody(const QByteArray& method);

 signals:
  // A request for the top document: its address, method and the type of its navigation. A
  // redirect the server answered with keeps the type of the navigation it belongs to, while a
  // page's own move elsewhere (a script setting location while it loads) is a navigation of
  // its own, of type NavigationTypeRedirect. Emitted on the UI thread before the request goes.
  void requested(const QUrl& url, const QByteArray& method,
                 QWebEngineUrlRequestInfo::NavigationType type);

 private:
  explicit MainFrameRequests(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
};

}  // namespace shell::qt
