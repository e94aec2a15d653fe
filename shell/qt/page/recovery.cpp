#include "shell/qt/page/recovery.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>

#include "shell/qt/page/address.h"
#include "shell/qt/page/main_frame_requests.h"

namespace shell::qt {

namespace {

using NavigationType = QWebEngineUrlRequestInfo::NavigationType;

// The engine's network error codes (Chromium's net errors) that mean nobody answered.
constexpr int kNetworkErrors[] = {
    -7,    // timed out
    -21,   // network changed
    -100,  // connection closed
    -101,  // connection reset
    -102,  // connection refused
    -103,  // connection aborted
    -104,  // connection failed
    -105,  // name not resolved
    -106,  // internet disconnected
    -109,  // address unreachable
    -118,  // connection timed out
    -137,  // name resolution failed
};

std::string key(const QUrl& url) { return normalisedAddress(url).toString().toStdString(); }

QUrl url(const std::string& address) { return QUrl(QString::fromStdString(address)); }

}  // namespace

bool isNetworkFailure(int errorDomain, int errorCode) {
  if (errorDomain == QWebEngineLoadingInfo::DnsErrorDomain) return true;
  if (errorDomain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
      errorDomain != QWebEngineLoadingInfo::InternalErrorDomain)
    return false;
  return std::find(std::begin(kNetworkErrors), std::end(kNetworkErrors), errorCode) !=
         std::end(kNetworkErrors);
}

PageRecovery::PageRecovery(QWebEnginePage* page, const QUrl& start,
                           std::shared_ptr<ServiceSite> site, core::RecoverySettings settings)
    : QObject(page),
      page_(page),
      start_(start),
      startKey_(key(start)),
      site_(std::move(site)),
      timer_(new QTimer(this)),
      machine_(startKey_, settings) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The engine changes the address asked for at once when a load is asked for, and reports
    // its start only on a later turn of the event loop.
    if (page_->requestedUrl() != requestedWhenArmed_) machine_.loadAsked();
    carryOut(machine_.pauseRanOut());
  });
  connect(MainFrameRequests::of(page), &MainFrameRequests::requested, this,
          &PageRecovery::requested);
  connect(page, &QWebEnginePage::loadingChanged, this, &PageRecovery::loadingChanged);
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status) {
            carryOut(machine_.pageProcessEnded(key(page_->url()),
                                               status != QWebEnginePage::NormalTerminationStatus));
          });
}

void PageRecovery::loadFirst() { carryOut(machine_.start()); }

void PageRecovery::requested(const QUrl& address, const QByteArray& method, NavigationType type) {
  const std::string at = key(address);
  machine_.documentRequested(at, std::string_view(method.constData(), size_t(method.size())));
  core::NavigationStep step = core::NavigationStep::First;
  if (type == NavigationType::NavigationTypeRedirect)
    step = core::NavigationStep::PageMove;
  else if (navigation_ && *navigation_ == type)
    step = core::NavigationStep::ServerRedirect;
  if (step != core::NavigationStep::ServerRedirect) navigation_ = type;
  carryOut(machine_.navigationRequested(at, step));
}

void PageRecovery::loadingChanged(const QWebEngineLoadingInfo& info) {
  const std::string at = key(info.url());
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    carryOut(machine_.loadStarted(at));
    return;
  }
  navigation_.reset();
  core::LoadOutcome outcome;
  if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
    outcome.kind = core::LoadOutcome::Stopped;
  } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
    outcome.kind = core::LoadOutcome::Failed;
    outcome.nobodyAnswered = isNetworkFailure(info.errorDomain(), info.errorCode());
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
      outcome.httpStatus = info.errorCode();
  }
  carryOut(machine_.loadFinished(at, outcome));
}

void PageRecovery::carryOut(const core::RecoveryActions& actions) {
  for (const core::RecoveryAction& action : actions) {
    switch (action.kind) {
      case core::RecoveryAction::Reload:
        page_->triggerAction(QWebEnginePage::Reload);
        break;
      case core::RecoveryAction::Load:
        page_->load(action.address == startKey_ ? start_ : url(action.address));
        break;
      case core::RecoveryAction::ArmPause:
        requestedWhenArmed_ = page_->requestedUrl();
        timer_->start(action.pause);
        break;
      case core::RecoveryAction::CancelPause:
        timer_->stop();
        break;
      case core::RecoveryAction::Recover:
        // The engine is still tearing the dead renderer down while it reports its end.
        QTimer::singleShot(0, this, [this] { carryOut(machine_.recover(key(page_->url()))); });
        break;
      case core::RecoveryAction::SiteReached:
        site_->reach(url(action.address));
        break;
      case core::RecoveryAction::SiteGrown:
        site_->add(url(action.address));
        break;
    }
  }
}

}  // namespace shell::qt
