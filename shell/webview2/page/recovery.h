// A window's page coming back by itself (shell/core/page/recovery.h decides): the runtime's
// events fed to the core's recovery, and its answers carried out on the view. What only this
// shell has: a lost browser process is handed on, so that the environment and the views are
// made again, and the page shown then comes back in the new view.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/core/page/recovery.h"
#include "shell/core/page/site.h"
#include "shell/webview2/com.h"
#include "webview2_uuids.h"  // WebView2.h with its interfaces' identifiers

namespace shell::webview2 {

class Subscriptions;

// One address however written, as the runtime reports it back: "HTTP://Host:80" is
// "http://host/", and a page's fragment (#part) is no other address. The system reads it
// (CreateUri); an address it does not read is kept as it is.
std::string normalisedAddress(std::string_view address);

// Whether a navigation that failed with this status found nobody answering at the address
// (refused, unreachable, name not resolved, timed out and the like), as opposed to an answer
// that was an error.
bool isNetworkFailure(COREWEBVIEW2_WEB_ERROR_STATUS status);

// How a navigation ended, in the core's words (NavigationCompleted's IsSuccess, WebErrorStatus
// and HttpStatusCode): only a failure where nobody answered is the service being down, which
// the core tries again; an HTTP error, a certificate's, a navigation called off are not.
core::LoadOutcome loadOutcome(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int httpStatus);

// What a process's end (ProcessFailed) is to the page.
enum class ProcessEnd {
  None,          // nothing: the GPU, a frame's renderer, a utility process come back by
                 // themselves, and an unresponsive renderer is not dead
  PageRenderer,  // the page's own renderer: the core's crash reload
  Browser,       // the browser process, and every view with it
};
ProcessEnd processEnd(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

class PageRecovery {
 public:
  // `window` carries the retry's timer; `start` is the window's start page, watched from the
  // first load; the sites of where its loads lead are added to `site`; `browserLost` is called
  // when the runtime's browser process is gone.
  PageRecovery(HWND window, std::string start, std::shared_ptr<core::ServiceSite> site,
               std::function<void()> browserLost, core::RecoverySettings settings = {});
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Follows `view`'s events in `subscriptions` (the view's, cleared with it and before this
  // goes): the first view, or one made again after the browser was lost. Its document requests
  // go through a WebResourceRequested filter to learn their methods.
  void attach(ICoreWebView2* view, Subscriptions& subscriptions);
  // Loads the first page in a view just attached: the start page, or after a lost browser
  // the address shown then (a plain load, never a form's body).
  void loadFirst();
  // A load the shell asks for: the retry's pause sees it was asked.
  void navigate(const std::string& address);

 private:
  void starting(ICoreWebView2NavigationStartingEventArgs* args);
  void completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void processFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void documentRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
  std::string shown() const;

  void carryOut(const core::RecoveryActions& actions);
  static void CALLBACK pauseRanOut(HWND window, UINT message, UINT_PTR id, DWORD time);

  HWND window_;
  std::shared_ptr<core::ServiceSite> site_;
  std::function<void()> browserLost_;
  ComPtr<ICoreWebView2> view_;
  core::PageRecovery machine_;
  bool timerArmed_ = false;
};

}  // namespace shell::webview2
