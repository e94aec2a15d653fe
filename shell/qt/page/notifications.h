// Web notifications of the pages, shown as the shell's messages at the tray icon.
#pragma once

#include <functional>

#include "shell/qt/desktop/messages.h"

class QWebEngineProfile;

namespace shell::qt {

// Shows every notification of a page of `profile` through `sink`, with the title, body and tag
// the page gave it. A click on the message tells the page (its notification's click event) and
// runs `onClick`; the person closing it tells the page too (its close event); the page's own
// close() takes it back. Only pages granted the permission get as far
// (answerPermissionRequests).
void presentNotifications(QWebEngineProfile* profile, MessageSink sink,
                          std::function<void()> onClick);

}  // namespace shell::qt
