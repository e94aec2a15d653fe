// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the core's decision (host/page/new_windows.h) on the address as the
// system reads it. The host opens no second window of its own.
#pragma once

#include <string_view>

#include "host/page/new_windows.h"

namespace shell::webview2 {

using host::NewWindowRoute;

// The route of a request for `address` in a window of the web service's `site`.
NewWindowRoute newWindowRoute(std::string_view address, const host::ServiceSite& site);

}  // namespace shell::webview2
