// A desktop for the shell's notifications in the engine tests: each one the presenter shows is
// handed to the test, which may click it as the person would.
#pragma once

#include <functional>
#include <utility>

#include "shell/core/desktop/notifications.h"

namespace enginetest {

class TestDesktop : public shell::core::NotificationDesktop {
 public:
  using Shown = std::function<void(shell::core::NotificationId, const shell::core::Notification&)>;
  explicit TestDesktop(Shown shown) : shown_(std::move(shown)) {}

  bool show(shell::core::NotificationId id, const shell::core::Notification& notification,
            shell::core::NotificationId) override {
    shown_(id, notification);
    return true;
  }
  void withdraw(shell::core::NotificationId) override {}
  // The person clicks `id`.
  void click(shell::core::NotificationId id) { clicked(id); }

 private:
  Shown shown_;
};

}  // namespace enginetest
