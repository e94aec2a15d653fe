// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the host opens no second window of its own, and a page opens nothing
// that no gesture of the person's asked for (a popup from a timer, or from an advertisement in
// one of its frames, in a loop).
#pragma once

#include "shell/core/page/site.h"

namespace shell::core {

enum class NewWindowRoute {
  InPlace,  // the web service's own site or the in-app origin: the asking window goes there
  Browser,  // another http or https site: the system's default browser
  Refused,  // any other scheme, no host, or no gesture of the person's: nothing opens
};

// The route of a request for `address` (as the shell's toolkit parsed it; `inApp` when the
// shell finds it of the in-app origin) in a window of the web service's `site`;
// `userInitiated` when the engine says a gesture of the person's (a click, a key) started it,
// in the page or in any of its frames.
NewWindowRoute newWindowRoute(const AddressParts& address, bool inApp, bool userInitiated,
                              const ServiceSite& site);

}  // namespace shell::core
