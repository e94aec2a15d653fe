// The web service's notifications (the page's `new Notification(...)`), handed to the shell's
// presenter where the runtime hands them to the host (NotificationReceived,
// ICoreWebView2_24); a click on one shows the window. An older runtime shows them itself.
#pragma once

#include <functional>
#include <memory>

#include "shell/core/desktop/notifications.h"
#include "shell/core/page/site.h"

struct ICoreWebView2;

namespace shell::webview2 {

class Subscriptions;

// `showWindow` runs when the person clicks a notification. A notification of another site
// than the service's is dropped (it has no permission to notify, see permissions.h). Where the
// presenter cannot show it (no tray), the runtime shows it. Followed (the notifications and
// each one's closing by the page) in `subscriptions`; `notifications` must outlive the view.
void presentNotifications(ICoreWebView2* view, Subscriptions& subscriptions,
                          std::shared_ptr<const core::ServiceSite> site,
                          core::NotificationPresenter& notifications,
                          std::function<void()> showWindow);

}  // namespace shell::webview2
