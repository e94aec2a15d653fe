#include "shell/core/desktop/notifications.h"

namespace shell::core {

void NotificationDesktop::clicked(NotificationId id) {
  if (presenter_) presenter_->clicked(id);
}

void NotificationDesktop::closed(NotificationId id, NotificationEnd end) {
  if (presenter_) presenter_->closed(id, end);
}

NotificationPresenter::NotificationPresenter(NotificationDesktop& desktop) : desktop_(desktop) {
  desktop_.presenter_ = this;
}

NotificationPresenter::~NotificationPresenter() { desktop_.presenter_ = nullptr; }

NotificationId NotificationPresenter::present(Notification notification) {
  const NotificationId id = ++last_;
  NotificationId replaced = 0;
  std::pair<std::string, std::string> tag{notification.origin, notification.tag};
  if (!tag.second.empty())
    if (auto it = byTag_.find(tag); it != byTag_.end()) replaced = it->second;
  shown_[id].notification = std::move(notification);
  // The desktop may tell of others meanwhile (the one it showed before is gone from it).
  if (!desktop_.show(id, shown_[id].notification, replaced)) {
    shown_.erase(id);
    return 0;
  }
  if (!tag.second.empty()) byTag_[tag] = id;
  if (auto old = shown_.find(replaced); replaced && old != shown_.end()) {
    const Shown gone = forget(old);
    if (gone.notification.onClose) gone.notification.onClose(NotificationEnd::Replaced);
  }
  return id;
}

void NotificationPresenter::withdraw(NotificationId id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  // Out first: the desktop may tell of its going.
  const Shown gone = forget(it);
  desktop_.withdraw(id);
  if (gone.notification.onClose) gone.notification.onClose(NotificationEnd::Withdrawn);
}

void NotificationPresenter::clicked(NotificationId id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  it->second.clicked = true;
  const auto onClick = it->second.notification.onClick;
  if (onClick) onClick();
}

void NotificationPresenter::closed(NotificationId id, NotificationEnd end) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  const Shown gone = forget(it);
  if (!gone.clicked && gone.notification.onClose) gone.notification.onClose(end);
}

NotificationPresenter::Shown NotificationPresenter::forget(
    std::map<NotificationId, Shown>::iterator it) {
  Shown gone = std::move(it->second);
  const NotificationId id = it->first;
  shown_.erase(it);
  const std::pair<std::string, std::string> tag{gone.notification.origin, gone.notification.tag};
  if (auto byTag = byTag_.find(tag); byTag != byTag_.end() && byTag->second == id)
    byTag_.erase(byTag);
  return gone;
}

}  // namespace shell::core
