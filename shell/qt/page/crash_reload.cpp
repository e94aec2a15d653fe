#include "shell/qt/page/crash_reload.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <string>

#include "shell/qt/page/address.h"
#include "shell/qt/page/load_retry.h"
#include "shell/qt/page/main_frame_requests.h"

namespace shell::qt {

namespace {

std::string key(const QUrl& url) { return normalisedAddress(url).toString().toStdString(); }

class CrashReload : public QObject {
 public:
  CrashReload(QWebEnginePage* page, const QUrl& start) : QObject(page), page_(page), start_(start) {
    connect(MainFrameRequests::of(page), &MainFrameRequests::requested, this,
            [this](const QUrl& url, const QByteArray& method) { remember(url, method); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &CrashReload::terminated);
    connect(page, &QWebEnginePage::loadingChanged, this, &CrashReload::loadingChanged);
  }

 private:
  void remember(const QUrl& url, const QByteArray& method) {
    requests_.remember(key(url), std::string_view(method.constData(), size_t(method.size())));
  }

  void terminated(QWebEnginePage::RenderProcessTerminationStatus status) {
    // A normal end is the page going away with its window, not a death.
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    if (!budget_.take(core::CrashReloadBudget::Clock::now())) return;
    // The engine is still tearing the dead renderer down while it reports its end.
    QTimer::singleShot(0, this, [this] {
      const QUrl shown = page_->url();
      afresh_.clear();
      if (requests_.after(key(shown)) == core::CrashReload::Reload) {
        page_->triggerAction(QWebEnginePage::Reload);
      } else {
        afresh_ = normalisedAddress(shown);
        page_->load(shown);
      }
    });
  }

  // Follows the fresh load of a form's page, also through the tries of a load retry while the
  // web service cannot be reached.
  void loadingChanged(const QWebEngineLoadingInfo& info) {
    if (afresh_.isEmpty()) return;
    const bool same = normalisedAddress(info.url()) == afresh_;
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        if (!same) afresh_.clear();
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
      case QWebEngineLoadingInfo::LoadStoppedStatus:
        afresh_.clear();
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        // Nobody answered: a load retry may try the address again.
        if (same && isNetworkFailure(info.errorDomain(), info.errorCode())) break;
        afresh_.clear();
        // The address takes only the form: the service's start page instead.
        if (same && info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
            core::onlyTakesTheForm(info.errorCode()))
          page_->load(start_);
        break;
    }
  }

  QWebEnginePage* page_;
  QUrl start_;
  core::TopDocumentRequests requests_;
  core::CrashReloadBudget budget_;
  QUrl afresh_;  // the address of a form's page being loaded afresh
};

}  // namespace

void reloadAfterCrash(QWebEnginePage* page, const QUrl& start) { new CrashReload(page, start); }

}  // namespace shell::qt
