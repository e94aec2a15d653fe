#include "shell/webview2/page/permissions.h"

#include "shell/core/page/permissions.h"
#include "shell/webview2/com.h"
#include "shell/webview2/window/address.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

void answerPermissionRequests(ICoreWebView2* view, std::shared_ptr<const core::ServiceSite> site) {
  EventRegistrationToken token{};
  view->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler>(
          [site](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            if (FAILED(args->get_PermissionKind(&kind)) ||
                kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
              return S_OK;
            LPWSTR uri = nullptr;
            std::string origin;
            if (SUCCEEDED(args->get_Uri(&uri)) && uri) origin = toUtf8(uri);
            CoTaskMemFree(uri);
            const bool granted = core::permissionGranted(core::PagePermission::Notifications,
                                                         addressParts(origin), *site);
            // Asked again each time rather than kept in the profile: the service's site is
            // the window's, and may be another in the next run.
            if (ComPtr<ICoreWebView2PermissionRequestedEventArgs3> third;
                SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&third))))
              third->put_SavesInProfile(FALSE);
            args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                    : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
}

}  // namespace shell::webview2
