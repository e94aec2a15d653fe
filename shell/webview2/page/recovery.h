// A window's page coming back by itself, as on Linux (shell/core/page/ decides, this follows the
// runtime's events):
// - a renderer process that died is followed by a reload, a few times a minute at most, never
//   re-sending a form: a page a request with a body brought is loaded afresh without it, and
//   where that plain load only takes the form (a client error), the start page comes instead;
// - a load of the watched address that nobody answered (the web service down) is tried again
//   on the core's schedule, until it loads; a load someone else asks for meanwhile is left to
//   run, and ends the watch;
// - a lost browser process is handed on: the environment and the views are made again, and
//   the page shown then comes back in the new view.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/core/page/crash_reload.h"
#include "shell/core/page/load_retry.h"
#include "shell/webview2/com.h"
#include "webview2_uuids.h"  // WebView2.h with its interfaces' identifiers

namespace shell::webview2 {

// One address however written, as the runtime reports it back: "HTTP://Host:80" is
// "http://host/", and a page's fragment (#part) is no other address. The system reads it
// (CreateUri); an address it does not read is kept as it is.
std::string normalisedAddress(std::string_view address);

// Whether a navigation that failed with this status found nobody answering at the address
// (refused, unreachable, name not resolved, timed out and the like), as opposed to an answer
// that was an error.
bool isNetworkFailure(COREWEBVIEW2_WEB_ERROR_STATUS status);

class PageRecovery {
 public:
  // `window` carries the retry's timer; `start` is the window's start page, watched from the
  // first load; `browserLost` is called when the runtime's browser process is gone.
  PageRecovery(HWND window, std::string start, std::function<void()> browserLost,
               core::RetryDelays delays = {});
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

  // Follows `view`'s events: the first view, or one made again after the browser was lost.
  // Its document requests go through a WebResourceRequested filter to learn their methods.
  void attach(ICoreWebView2* view);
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

  void watch(const std::string& address);
  void giveUp();
  void armRetry();
  static void CALLBACK retryDue(HWND window, UINT message, UINT_PTR id, DWORD time);
  void tryAgain();

  HWND window_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string start_;
  std::function<void()> browserLost_;
  ComPtr<ICoreWebView2> view_;
  std::string resumeAt_;  // after a lost browser: the address shown then

  // Crashes.
  core::TopDocumentRequests requests_;
  core::CrashReloadBudget budget_;
  std::string afresh_;  // the address of a form's page being loaded afresh

  // Load retry.
  std::string target_;  // the watched address; empty: none
  core::RetrySchedule schedule_;
  bool timerArmed_ = false;
  // The page's process ended since the last load started: that load's failure says nothing of
  // the address.
  bool processEnded_ = false;
  std::uint64_t asked_ = 0;           // loads asked for and started, by anyone
  std::uint64_t askedWhenArmed_ = 0;  // ... when the pending try was armed
};

}  // namespace shell::webview2
