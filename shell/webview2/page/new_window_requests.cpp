// The web view's side of the new-window route (new_windows.h).
#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/page/browser.h"
#include "shell/webview2/page/new_windows.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void routeNewWindows(ICoreWebView2* view, Subscriptions& subscriptions,
                     std::shared_ptr<const core::ServiceSite> site,
                     std::function<void(const std::string&)> loadInPlace) {
  subscriptions.add(view, WEBVIEW2_EVENT(ICoreWebView2, NewWindowRequested),
                    [site, loadInPlace](ICoreWebView2*,
                                        ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                      // Handled either way: the runtime's own popup window never opens.
                      succeeded(args->put_Handled(TRUE), "put_Handled");
                      ComText uri;
                      if (!succeeded(args->get_Uri(uri.put()), "get_Uri") || !uri) return S_OK;
                      const std::string address = uri.utf8();
                      // A click or a key in the page or any of its frames: the runtime's word.
                      BOOL userInitiated = FALSE;
                      succeeded(args->get_IsUserInitiated(&userInitiated), "get_IsUserInitiated");
                      switch (newWindowRoute(address, userInitiated != FALSE, *site)) {
                        case NewWindowRoute::InPlace:
                          // In the asking window, so that the site's login goes along.
                          loadInPlace(address);
                          break;
                        case NewWindowRoute::Browser:
                          openInBrowser(address);
                          break;
                        case NewWindowRoute::Refused:
                          break;
                      }
                      return S_OK;
                    });
}

}  // namespace shell::webview2
