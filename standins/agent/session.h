// The agent's login to the web service, shared by the HTTP handlers and the feed follower.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "agent/web_link.h"

namespace agent {

class Session {
 public:
  std::optional<Login> current() const {
    std::lock_guard lock(mutex_);
    return login_;
  }
  void set(Login login) {
    std::lock_guard lock(mutex_);
    login_ = std::move(login);
  }
  // Forgets the login when it is still `token` (the web service no longer knows it); the
  // follower then logs in again.
  void drop(const std::string& token) {
    {
      std::lock_guard lock(mutex_);
      if (login_ && login_->token == token) login_.reset();
    }
    changed_.notify_all();
  }
  // Waits up to `timeout` for drop(); used by the follower between polls.
  template <class Duration>
  void sleep(Duration timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return !login_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Login> login_;
};

}  // namespace agent
