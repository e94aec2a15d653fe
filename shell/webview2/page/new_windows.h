// Where a page's request for a new window goes (a link with target=_blank, window.open, a
// middle or Ctrl click): the core's decision (shell/core/page/new_windows.h) on the address as the
// system reads it. The host opens no second window of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/core/page/new_windows.h"

struct ICoreWebView2;

namespace shell::webview2 {

class Subscriptions;

using core::NewWindowRoute;

// The route of a request for `address` in a window of the web service's `site`;
// `userInitiated` as the runtime tells it (IsUserInitiated).
NewWindowRoute newWindowRoute(std::string_view address, bool userInitiated,
                              const core::ServiceSite& site);

// Answers every request of `view`'s pages for a new window (NewWindowRequested): the
// runtime's own popup never opens; one that no gesture of the person's started opens nothing;
// the service's site loads in the asking view, so that the site's login goes along (through
// `loadInPlace`, so that a pending retry knows of the load); another http or https site opens
// in the default browser. Followed in `subscriptions`.
void routeNewWindows(ICoreWebView2* view, Subscriptions& subscriptions,
                     std::shared_ptr<const core::ServiceSite> site,
                     std::function<void(const std::string&)> loadInPlace);

}  // namespace shell::webview2
