// A window's page coming back by itself (shell/core/page/recovery.h decides): Qt WebEngine's
// events fed to the core's recovery, and its answers carried out on the page.
#pragma once

#include <QObject>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/page/recovery.h"
#include "shell/qt/page/site.h"

class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace shell::qt {

// Whether a load failure with this error domain and code (QWebEngineLoadingInfo) is one of the
// network's: nothing answered at the address (refused, unreachable, name not resolved, timed
// out and the like), as opposed to an answer that was an error.
bool isNetworkFailure(int errorDomain, int errorCode);

// Follows the loads, requests and renderer of `page`, and lives as long as it. `start` is the
// window's start page; the sites of where its loads lead are added to `site`.
class PageRecovery : public QObject {
 public:
  PageRecovery(QWebEnginePage* page, const QUrl& start, std::shared_ptr<ServiceSite> site,
               core::RecoverySettings settings = {});

  // Loads the start page, watched until it loads.
  void loadFirst();
  // Whether a load retry watches an address. For tests.
  bool watching() const { return !machine_.watched().empty(); }

 private:
  void requested(const QUrl& url, const QByteArray& method,
                 QWebEngineUrlRequestInfo::NavigationType type);
  void loadingChanged(const QWebEngineLoadingInfo& info);
  void carryOut(const core::RecoveryActions& actions);

  QWebEnginePage* page_;
  QUrl start_;
  std::string startKey_;  // the start page as the core compares it
  std::shared_ptr<ServiceSite> site_;
  QTimer* timer_;
  core::PageRecovery machine_;
  QUrl requestedWhenArmed_;  // the page's requested address when the pause was armed
  // The type of the navigation under way: the engine tells no redirect of the server apart,
  // which keeps the type of the navigation it belongs to.
  std::optional<QWebEngineUrlRequestInfo::NavigationType> navigation_;
};

}  // namespace shell::qt
