// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the host opens no second window of its own.
#pragma once

#include "shell/core/page/site.h"

namespace shell::core {

enum class NewWindowRoute {
  InPlace,  // the web service's own site or the in-app origin: the asking window goes there
  Browser,  // another http or https site: the system's default browser
  Refused,  // any other scheme, or no host: nothing opens
};

// The route of a request for `address` (as the shell's toolkit parsed it; `inApp` when the
// shell finds it of the in-app origin) in a window of the web service's `site`.
NewWindowRoute newWindowRoute(const AddressParts& address, bool inApp, const ServiceSite& site);

}  // namespace shell::core
