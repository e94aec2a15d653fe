// The web service's notifications (the page's `new Notification(...)`), shown as the tray's
// balloon where the runtime hands them to the host (NotificationReceived, ICoreWebView2_24);
// a click on it shows the window. An older runtime shows them itself.
#pragma once

#include <functional>
#include <memory>

#include "shell/core/page/site.h"
#include "shell/webview2/desktop/balloon.h"

struct ICoreWebView2;

namespace shell::webview2 {

// `showWindow` runs when the person clicks a notification's balloon. A notification of
// another site than the service's is dropped (it has no permission to notify, see
// permissions.h). Without a tray the runtime shows it.
void presentNotifications(ICoreWebView2* view, std::shared_ptr<const core::ServiceSite> site,
                          BalloonSink balloons, std::function<void()> showWindow);

}  // namespace shell::webview2
