#include "shell/webview2/page/new_windows.h"

#include "shell/webview2/window/address.h"

namespace shell::webview2 {

NewWindowRoute newWindowRoute(std::string_view address, bool userInitiated,
                              const core::ServiceSite& site) {
  return core::newWindowRoute(addressParts(address), isInAppOrigin(address), userInitiated, site);
}

}  // namespace shell::webview2
