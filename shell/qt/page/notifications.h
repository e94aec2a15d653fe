// Web notifications of the pages, handed to the shell's presenter.
#pragma once

#include <functional>

#include "shell/core/desktop/notifications.h"

class QWebEngineProfile;

namespace shell::qt {

// Shows every notification of a page of `profile` through `notifications` (which must outlive
// the profile), with the title, body and tag the page gave it. A click on it tells the page
// (its notification's click event) and runs `onClick`; the person closing it tells the page too
// (its close event); the page's own close() takes it back. Only pages granted the permission
// get as far (answerPermissionRequests).
void presentNotifications(QWebEngineProfile* profile, core::NotificationPresenter& notifications,
                          std::function<void()> onClick);

}  // namespace shell::qt
