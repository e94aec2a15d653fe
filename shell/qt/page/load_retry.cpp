#include "shell/qt/page/load_retry.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <algorithm>

#include "shell/qt/page/address.h"

namespace shell::qt {

namespace {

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

}  // namespace

bool isNetworkFailure(int errorDomain, int errorCode) {
  if (errorDomain == QWebEngineLoadingInfo::DnsErrorDomain) return true;
  if (errorDomain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
      errorDomain != QWebEngineLoadingInfo::InternalErrorDomain)
    return false;
  return std::find(std::begin(kNetworkErrors), std::end(kNetworkErrors), errorCode) !=
         std::end(kNetworkErrors);
}

LoadRetry::LoadRetry(QWebEnginePage* page, RetryDelays delays)
    : QObject(page), page_(page), timer_(new QTimer(this)), schedule_(delays) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (!watching()) return;
    // The engine reports a load's start only on a later turn of the event loop, while the
    // address asked for changes at once. A load that someone else asked for since the pause
    // began is left to run: its start ends the watch. Should it never start, the next pause
    // brings the try.
    if (const QUrl requested = page_->requestedUrl(); requested != requestedWhenArmed_) {
      requestedWhenArmed_ = requested;
      timer_->start(schedule_.next());
      return;
    }
    page_->load(target_);
  });
  connect(page, &QWebEnginePage::loadingChanged, this, &LoadRetry::loadingChanged);
  // A try already pending for the address shown stays as it is.
  connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
    processEnded_ = true;
    if (!watching() || normalisedAddress(page_->url()) != target_) watch(page_->url());
  });
}

void LoadRetry::watch(const QUrl& url) {
  timer_->stop();
  target_ = normalisedAddress(url);
  schedule_.restart();
}

void LoadRetry::giveUp() {
  timer_->stop();
  target_.clear();
}

void LoadRetry::loadingChanged(const QWebEngineLoadingInfo& info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) processEnded_ = false;
  if (!watching()) return;
  const bool same = normalisedAddress(info.url()) == target_;
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      if (!same) giveUp();
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      giveUp();
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      // A try whose page process ended under it (its load fails without an error of its own)
      // is tried again like one that nobody answered.
      if (!same || !(processEnded_ || isNetworkFailure(info.errorDomain(), info.errorCode()))) {
        giveUp();
        break;
      }
      processEnded_ = false;
      requestedWhenArmed_ = page_->requestedUrl();
      timer_->start(schedule_.next());
      break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      break;
  }
}

}  // namespace shell::qt
