// The stand-in's page processes and navigations beyond a plain load: NavigationStarting,
// ProcessFailed (played by the script's `crash` step), navigations that fail (the script's
// `fail` lines) or that the server redirects (its `redirect` lines) and the profile with its
// preferred colour scheme. The web view (standin.cpp)
// hands its events here.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "shell/webview2/com.h"

namespace standin {

// A line of the record (standin.cpp).
void recordLine(const std::string& text);

// One web view's share.
class PageProcess {
 public:
  PageProcess();
  ~PageProcess();
  PageProcess(const PageProcess&) = delete;
  PageProcess& operator=(const PageProcess&) = delete;

  HRESULT addNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                EventRegistrationToken* token);
  HRESULT removeNavigationStarting(EventRegistrationToken token);
  HRESULT addProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                           EventRegistrationToken* token);
  HRESULT removeProcessFailed(EventRegistrationToken token);
  HRESULT profile(ICoreWebView2Profile** out);

  // Raises NavigationStarting for the navigation `id` of `uri` (`byPage`: the page's own, not
  // one the host asked for; `redirected`: the server answered the request before with a
  // redirect to `uri`).
  void navigationStarting(ICoreWebView2* view, const std::wstring& uri, UINT64 id, bool byPage,
                          bool redirected = false);
  // Whether the navigation of `uri` is to fail (the script's `fail URI COUNT` lines, counted
  // down, and its `answer URI STATUS` steps), with the status it fails with and the HTTP
  // status of the answer (0 for none).
  static bool fails(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS* status,
                    int* httpStatus);
  // Where the server redirects a request for `uri` (the script's `redirect URI TO` lines), or
  // "" where it answers it.
  static std::wstring redirectOf(const std::wstring& uri);
  // Plays `crash render|browser|gpu` and `answer URI STATUS`; false for a step of another
  // verb.
  bool play(ICoreWebView2* view, const std::string& verb, const std::string& rest);

 private:
  template <class Handler>
  struct Handlers {
    std::vector<std::pair<INT64, shell::webview2::ComPtr<Handler>>> list;
    HRESULT add(Handler* handler, EventRegistrationToken* token);
    HRESULT remove(EventRegistrationToken token);
  };
  Handlers<ICoreWebView2NavigationStartingEventHandler> starting_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> failed_;
  shell::webview2::ComPtr<ICoreWebView2Profile> profile_;
};

}  // namespace standin
