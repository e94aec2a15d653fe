// What a page of a window may do beyond showing itself, as the runtime asks the host
// (PermissionRequested): notifications are allowed for the web service's own site and denied
// for any other (the core's decision, shell/core/page/permissions.h); everything else keeps the
// runtime's default, its own prompt.
#pragma once

#include <memory>

#include "shell/core/page/site.h"

struct ICoreWebView2;

namespace shell::webview2 {

class Subscriptions;

// Answers the requests of `view`'s pages, following them in `subscriptions`.
void answerPermissionRequests(ICoreWebView2* view, Subscriptions& subscriptions,
                              std::shared_ptr<const core::ServiceSite> site);

}  // namespace shell::webview2
