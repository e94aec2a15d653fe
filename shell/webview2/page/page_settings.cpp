#include "shell/webview2/page/page_settings.h"

namespace shell::webview2 {

void applyPageSettings(ICoreWebView2* view, bool devTools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(&settings)) || !settings) return;
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_AreDevToolsEnabled(devTools ? TRUE : FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  if (ComPtr<ICoreWebView2Settings3> third; SUCCEEDED(settings.As(&third)))
    third->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  if (ComPtr<ICoreWebView2Settings4> fourth; SUCCEEDED(settings.As(&fourth))) {
    fourth->put_IsPasswordAutosaveEnabled(FALSE);
    fourth->put_IsGeneralAutofillEnabled(FALSE);
  }
  if (ComPtr<ICoreWebView2Settings9> ninth; SUCCEEDED(settings.As(&ninth)))
    ninth->put_IsNonClientRegionSupportEnabled(TRUE);
}

}  // namespace shell::webview2
