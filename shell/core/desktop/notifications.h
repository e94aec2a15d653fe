// The short messages a window shell shows the person: a notification of the web service's
// pages, a download that ended. One presenter keeps them, the same for every desktop: it gives
// each its id, finds the one a new one replaces (the web's rule for a tag), takes one back and
// passes the person's click on. Each desktop has an adapter (a notification server, a tray's
// balloon) that only shows and takes away what the presenter says, and tells it what the person
// did. All on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace shell::core {

using NotificationId = std::uint64_t;  // 0: none

// How a notification went without a click.
enum class NotificationEnd {
  Dismissed,  // the person closed it
  Expired,    // it timed out, or the desktop took it away (another took its place there)
  Withdrawn,  // taken back by its page, or by the shell
  Replaced,   // a notification of its origin with its tag took its place
};

struct Notification {
  std::string title;
  std::string body;  // plain text
  // A page's notification: its origin, within which its tag names a chain of notifications; a
  // notification with the tag of one still shown takes its place. Empty tag: it replaces none.
  std::string origin;
  std::string tag;
  std::function<void()> onClick;                 // the person clicked it
  std::function<void(NotificationEnd)> onClose;  // it went without a click
};

class NotificationPresenter;

// What a desktop shows notifications with.
class NotificationDesktop {
 public:
  virtual ~NotificationDesktop() = default;
  // Shows `notification` as `id`, in the place of `replaces` (0: of none) where the desktop can;
  // false when there is nothing to show it with.
  virtual bool show(NotificationId id, const Notification& notification,
                    NotificationId replaces) = 0;
  // Takes `id` off the desktop; nothing once it is gone.
  virtual void withdraw(NotificationId id) = 0;

 protected:
  // What the person did, for the presenter.
  void clicked(NotificationId id);
  void closed(NotificationId id, NotificationEnd end);

 private:
  friend class NotificationPresenter;
  NotificationPresenter* presenter_ = nullptr;
};

class NotificationPresenter {
 public:
  // Shows through `desktop`, which must outlive it.
  explicit NotificationPresenter(NotificationDesktop& desktop);
  ~NotificationPresenter();
  NotificationPresenter(const NotificationPresenter&) = delete;
  NotificationPresenter& operator=(const NotificationPresenter&) = delete;

  // Shows `notification`; gives its id, 0 when the desktop cannot show it (then nothing it
  // would replace is replaced).
  NotificationId present(Notification notification);
  // Takes `id` back: off the desktop, and its onClose hears Withdrawn. Nothing once it is gone.
  void withdraw(NotificationId id);

  // Whether `id` is still shown, as far as the presenter knows.
  bool shows(NotificationId id) const { return shown_.count(id) != 0; }

 private:
  friend class NotificationDesktop;
  struct Shown {
    Notification notification;
    bool clicked = false;
  };
  void clicked(NotificationId id);
  void closed(NotificationId id, NotificationEnd end);
  // Takes `id` out; gives what it was.
  Shown forget(std::map<NotificationId, Shown>::iterator it);

  NotificationDesktop& desktop_;
  std::map<NotificationId, Shown> shown_;
  std::map<std::pair<std::string, std::string>, NotificationId> byTag_;  // (origin, tag)
  NotificationId last_ = 0;
};

}  // namespace shell::core
