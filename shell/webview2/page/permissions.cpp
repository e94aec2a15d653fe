#include "shell/webview2/page/permissions.h"

#include "shell/core/page/permissions.h"
#include "shell/webview2/com.h"
#include "shell/webview2/events.h"
#include "shell/webview2/failure_log.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void answerPermissionRequests(ICoreWebView2* view, Subscriptions& subscriptions,
                              std::shared_ptr<const core::ServiceSite> site) {
  subscriptions.add(
      view, WEBVIEW2_EVENT(ICoreWebView2, PermissionRequested),
      [site](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        if (!succeeded(args->get_PermissionKind(&kind), "get_PermissionKind") ||
            kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
          return S_OK;
        ComText uri;
        succeeded(args->get_Uri(uri.put()), "get_Uri");
        const bool granted = core::permissionGranted(core::PagePermission::Notifications,
                                                     addressParts(uri.utf8()), *site);
        // Asked again each time rather than kept in the profile: the service's site is the
        // window's, and may be another in the next run.
        if (ComPtr<ICoreWebView2PermissionRequestedEventArgs3> third;
            SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&third))))
          succeeded(third->put_SavesInProfile(FALSE), "put_SavesInProfile");
        succeeded(args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                          : COREWEBVIEW2_PERMISSION_STATE_DENY),
                  "put_State");
        return S_OK;
      });
}

}  // namespace shell::webview2
