#include "shell/webview2/page/page_settings.h"

#include "shell/webview2/failure_log.h"

namespace shell::webview2 {

void applyPageSettings(ICoreWebView2* view, bool devTools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (!succeeded(view->get_Settings(&settings), "get_Settings") || !settings) return;
  succeeded(settings->put_IsScriptEnabled(TRUE), "put_IsScriptEnabled");
  succeeded(settings->put_IsWebMessageEnabled(TRUE), "put_IsWebMessageEnabled");
  succeeded(settings->put_AreDefaultScriptDialogsEnabled(TRUE),
            "put_AreDefaultScriptDialogsEnabled");
  succeeded(settings->put_IsZoomControlEnabled(FALSE), "put_IsZoomControlEnabled");
  succeeded(settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled");
  succeeded(settings->put_AreDefaultContextMenusEnabled(TRUE), "put_AreDefaultContextMenusEnabled");
  succeeded(settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE), "put_AreDevToolsEnabled");
  succeeded(settings->put_AreHostObjectsAllowed(FALSE), "put_AreHostObjectsAllowed");
  if (ComPtr<ICoreWebView2Settings3> third; SUCCEEDED(settings.As(&third)))
    succeeded(third->put_AreBrowserAcceleratorKeysEnabled(FALSE),
              "put_AreBrowserAcceleratorKeysEnabled");
  if (ComPtr<ICoreWebView2Settings4> fourth; SUCCEEDED(settings.As(&fourth))) {
    succeeded(fourth->put_IsPasswordAutosaveEnabled(FALSE), "put_IsPasswordAutosaveEnabled");
    succeeded(fourth->put_IsGeneralAutofillEnabled(FALSE), "put_IsGeneralAutofillEnabled");
  }
  if (ComPtr<ICoreWebView2Settings9> ninth; SUCCEEDED(settings.As(&ninth)))
    succeeded(ninth->put_IsNonClientRegionSupportEnabled(TRUE),
              "put_IsNonClientRegionSupportEnabled");
}

}  // namespace shell::webview2
