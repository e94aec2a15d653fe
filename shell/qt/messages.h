// Short messages for the person, shown at the tray icon: a download that ended, a notification
// of the web service's site. Without a tray they are dropped.
#pragma once

#include <QString>
#include <functional>

namespace shell::qt {

// Shows `title` and `body`; a click on the message runs `onClick` on the UI thread. UI thread.
using MessageSink =
    std::function<void(const QString& title, const QString& body, std::function<void()> onClick)>;

}  // namespace shell::qt
