// Brings a window's page back once the web service answers again: a load of the watched
// address that fails for a network reason is tried again, with growing pauses, until it loads.
#pragma once

#include <QObject>
#include <QUrl>
#include <chrono>

#include "shell/core/page/load_retry.h"

class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace shell::qt {

using core::RetryDelays;

// Whether a load failure with this error domain and code (QWebEngineLoadingInfo) is one of the
// network's: nothing answered at the address (refused, unreachable, name not resolved, timed
// out and the like), as opposed to an answer that was an error.
bool isNetworkFailure(int errorDomain, int errorCode);

// Watches the loads of `page`, and lives as long as it.
class LoadRetry : public QObject {
 public:
  explicit LoadRetry(QWebEnginePage* page, RetryDelays delays = {});

  // Tries `url` again whenever its load fails for a network reason, until it loads. Given up
  // as soon as any address loads or a load of another address starts. Also armed, for the
  // address shown then, when the page's process ends: the reload that follows may find the
  // web service gone (a try already pending for that address stays). A try is a plain load of
  // the address, never with the body of a form that brought the page there. A try cut off by
  // the end of the page's process is tried again too.
  void watch(const QUrl& url);
  bool watching() const { return !target_.isEmpty(); }

 private:
  void loadingChanged(const QWebEngineLoadingInfo& info);
  void giveUp();

  QWebEnginePage* page_;
  QTimer* timer_;
  QUrl target_;
  core::RetrySchedule schedule_;
  // The page's process ended since the last load started: that load's failure says nothing
  // of the address.
  bool processEnded_ = false;
  QUrl requestedWhenArmed_;  // the page's requested address when the pending try was armed
};

}  // namespace shell::qt
