// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the host opens no second window of its own.
#pragma once

#include <string_view>

namespace shell::webview2 {

enum class NewWindowRoute {
  InPlace,  // the web service's own host or the in-app origin: the asking window goes there
  Browser,  // another http or https site: the system's default browser
  Refused,  // any other scheme, or no host: nothing opens
};

// The route of a request for `address` in a window whose start page is `startPage`.
NewWindowRoute newWindowRoute(std::string_view address, std::string_view startPage);

}  // namespace shell::webview2
