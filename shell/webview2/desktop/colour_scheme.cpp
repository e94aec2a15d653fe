#include "shell/webview2/desktop/colour_scheme.h"

#include "shell/webview2/com.h"
#include "shell/webview2/desktop/taskbar_theme.h"
#include "shell/webview2/failure_log.h"

namespace shell::webview2 {

COREWEBVIEW2_PREFERRED_COLOR_SCHEME colourSchemeForApps(bool appsAreLight) {
  return appsAreLight ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT
                      : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK;
}

void followAppsColourScheme(ICoreWebView2* view) {
  if (!view) return;
  ComPtr<ICoreWebView2_13> withProfile;
  if (FAILED(view->QueryInterface(IID_PPV_ARGS(&withProfile))) || !withProfile) return;
  ComPtr<ICoreWebView2Profile> profile;
  if (!succeeded(withProfile->get_Profile(&profile), "get_Profile") || !profile) return;
  succeeded(profile->put_PreferredColorScheme(colourSchemeForApps(appsAreLight())),
            "put_PreferredColorScheme");
}

}  // namespace shell::webview2
