#include "shell/qt/page/crash_reload.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <deque>

#include "shell/qt/page/address.h"
#include "shell/qt/page/load_retry.h"
#include "shell/qt/page/main_frame_requests.h"

namespace shell::qt {

namespace {

// Addresses of the latest top-document requests that are remembered, with whether each was
// sent with a body; the page shown is nearly always the latest, or one before a request that
// brought no new page (an attachment, an answer without content).
constexpr int kRemembered = 16;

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
    const QUrl address = normalisedAddress(url);
    recent_.removeIf([&](const auto& entry) { return entry.first == address; });
    recent_.prepend({address, MainFrameRequests::hasBody(method)});
    if (recent_.size() > kRemembered) recent_.removeLast();
  }

  // Whether the page at `address` is known to have come without a request body.
  bool cameWithoutBody(const QUrl& address) const {
    for (const auto& [url, body] : recent_)
      if (url == address) return !body;
    return false;
  }

  void terminated(QWebEnginePage::RenderProcessTerminationStatus status) {
    // A normal end is the page going away with its window, not a death.
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    while (!reloads_.empty() && reloads_.front().hasExpired()) reloads_.pop_front();
    if (int(reloads_.size()) >= kCrashReloadsPerMinute) return;
    reloads_.push_back(QDeadlineTimer(60 * 1000, Qt::PreciseTimer));
    // The engine is still tearing the dead renderer down while it reports its end.
    QTimer::singleShot(0, this, [this] {
      const QUrl shown = page_->url();
      afresh_.clear();
      if (cameWithoutBody(normalisedAddress(shown))) {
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
            info.errorCode() >= 400 && info.errorCode() < 500)
          page_->load(start_);
        break;
    }
  }

  QWebEnginePage* page_;
  QUrl start_;
  QList<QPair<QUrl, bool>> recent_;  // the latest first
  std::deque<QDeadlineTimer> reloads_;
  QUrl afresh_;  // the address of a form's page being loaded afresh
};

}  // namespace

void reloadAfterCrash(QWebEnginePage* page, const QUrl& start) { new CrashReload(page, start); }

}  // namespace shell::qt
