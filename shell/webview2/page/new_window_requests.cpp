// The web view's side of the new-window route (new_windows.h).
#include "shell/webview2/com.h"
#include "shell/webview2/page/browser.h"
#include "shell/webview2/page/new_windows.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void routeNewWindows(ICoreWebView2* view, std::shared_ptr<const core::ServiceSite> site,
                     std::function<void(const std::string&)> loadInPlace) {
  EventRegistrationToken token{};
  view->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [site, loadInPlace](ICoreWebView2*,
                              ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled either way: the runtime's own popup window never opens.
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri)) || !uri) return S_OK;
            const std::string address = toUtf8(uri);
            CoTaskMemFree(uri);
            switch (newWindowRoute(address, *site)) {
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
          })
          .Get(),
      &token);
}

}  // namespace shell::webview2
