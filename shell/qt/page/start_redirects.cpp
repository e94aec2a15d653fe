#include "shell/qt/page/start_redirects.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include "shell/qt/page/address.h"
#include "shell/qt/page/main_frame_requests.h"

namespace shell::qt {

namespace {

using NavigationType = QWebEngineUrlRequestInfo::NavigationType;

class StartRedirects : public QObject {
 public:
  StartRedirects(QWebEnginePage* page, const QUrl& start, std::shared_ptr<ServiceSite> site)
      : QObject(page), start_(normalisedAddress(start)), site_(std::move(site)) {
    connect(MainFrameRequests::of(page), &MainFrameRequests::requested, this,
            &StartRedirects::requested);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) end();
    });
  }

 private:
  // The requests of one navigation: the first, then one for each redirect of the server,
  // which keeps the navigation's type. Any other request starts another navigation.
  void requested(const QUrl& url, const QByteArray&, NavigationType type) {
    if (following_ && type == type_ && type != NavigationType::NavigationTypeRedirect) {
      follow(url);
      return;
    }
    end();
    if (type != NavigationType::NavigationTypeRedirect && normalisedAddress(url) == start_) {
      following_ = true;
      type_ = type;
      follow(url);
    }
  }

  void follow(const QUrl& url) {
    last_ = url;
    site_->reach(url);
  }

  // The load of the start address has ended, or another navigation has begun: the address it
  // reached last is where the service sent the window.
  void end() {
    if (!following_) return;
    site_->add(last_);
    site_->reach({});
    following_ = false;
  }

  QUrl start_;
  std::shared_ptr<ServiceSite> site_;
  bool following_ = false;
  NavigationType type_ = NavigationType::NavigationTypeOther;
  QUrl last_;
};

}  // namespace

void learnStartRedirects(QWebEnginePage* page, const QUrl& start,
                         std::shared_ptr<ServiceSite> site) {
  new StartRedirects(page, start, std::move(site));
}

}  // namespace shell::qt
