// What a page of a window may do beyond showing itself: the notifications of the web service's
// own site. Everything else a page asks for is refused, without a dialog: the host has none.
#pragma once

#include "shell/core/page/site.h"

namespace shell::core {

enum class PagePermission {
  Notifications,
  Other,  // anything else a page may ask for (camera, location, ...)
};

// Whether a page of `origin` (as the shell's toolkit parsed it) gets `permission` in a window
// of the web service's `site`.
bool permissionGranted(PagePermission permission, const AddressParts& origin,
                       const ServiceSite& site);

}  // namespace shell::core
