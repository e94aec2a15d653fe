#include "shell/webview2/desktop/notifications.h"

#include <cwchar>
#include <string_view>

#include "shell/webview2/desktop/tray.h"
#include "shell/webview2/window/text.h"

namespace shell::webview2 {

namespace {

// Copies `text` into `field` (of `size` characters with its terminator); a longer text ends
// in "…", never with half of a surrogate pair.
void copyInto(wchar_t* field, size_t size, const std::string& text) {
  std::wstring value = toWide(text);
  if (value.size() >= size) {
    value.resize(size - 2);
    if (!value.empty() && IS_HIGH_SURROGATE(value.back())) value.pop_back();
    value += L'\u2026';
  }
  std::wmemcpy(field, value.c_str(), value.size() + 1);
}

}  // namespace

void setBalloonText(NOTIFYICONDATAW& data, const std::string& title, const std::string& text) {
  data.uFlags |= NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copyInto(data.szInfoTitle, std::size(data.szInfoTitle), title);
  copyInto(data.szInfo, std::size(data.szInfo), text);
}

bool TrayNotifications::show(core::NotificationId id, const core::Notification& notification,
                             core::NotificationId replaces) {
  if (!tray_) return false;
  // A notification without a body still says something in the balloon (an empty text would
  // take it away).
  const bool bodyless = notification.body.empty();
  replacing_ = replaces;
  const bool shown = tray_->showBalloon(id, bodyless ? std::string() : notification.title,
                                        bodyless ? notification.title : notification.body);
  replacing_ = 0;
  return shown;
}

void TrayNotifications::withdraw(core::NotificationId id) {
  if (tray_) tray_->withdrawBalloon(id);
}

void TrayNotifications::balloonEnded(core::NotificationId id, bool clicked) {
  // The one a new balloon replaces ends as replaced, which the presenter tells.
  if (id == replacing_) return;
  if (clicked) this->clicked(id);
  closed(id, core::NotificationEnd::Expired);
}

}  // namespace shell::webview2
