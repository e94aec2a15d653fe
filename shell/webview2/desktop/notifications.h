// The shell's notifications on Windows: the tray icon's balloon, a short message beside the
// notification area, one at a time, which the person may click. The presenter
// (shell/core/desktop/notifications.h) decides; this shows and takes away what it says.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "shell/core/desktop/notifications.h"

namespace shell::webview2 {

class Tray;

// Puts `title` and `text` into the balloon fields of `data` (NIF_INFO), cut to the fields'
// sizes, never inside a character; an empty text takes a shown balloon away.
void setBalloonText(NOTIFYICONDATAW& data, const std::string& title, const std::string& text);

// The balloons of the tray, while there is one (the tray is made after the windows and goes
// before them). Each balloon takes the place of the one before, so that a notification with
// the tag of one shown replaces it too. On the UI thread.
class TrayNotifications : public core::NotificationDesktop {
 public:
  void setTray(Tray* tray) { tray_ = tray; }
  // The tray's word on the balloon of `id`: the person clicked it, or it went without.
  void balloonEnded(core::NotificationId id, bool clicked);

  bool show(core::NotificationId id, const core::Notification& notification,
            core::NotificationId replaces) override;
  void withdraw(core::NotificationId id) override;

 private:
  Tray* tray_ = nullptr;
  core::NotificationId replacing_ = 0;  // the one a balloon being shown replaces
};

}  // namespace shell::webview2
