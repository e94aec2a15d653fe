#include "shell/webview2/page/new_windows.h"

#include "shell/webview2/window/address.h"

namespace shell::webview2 {

NewWindowRoute newWindowRoute(std::string_view address, const host::ServiceSite& site) {
  return host::newWindowRoute(addressParts(address), isInAppOrigin(address), site);
}

}  // namespace shell::webview2
