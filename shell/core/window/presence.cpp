#include "shell/core/window/presence.h"

namespace shell::core {

void Presence::setHiddenMark(bool hidden) {
  std::lock_guard lock(mutex_);
  hidden_ = hidden;
  if (hidden) kept_.reset();
}

bool Presence::hiddenMark() const {
  std::lock_guard lock(mutex_);
  return hidden_;
}

bool Presence::keepUntilMade(const Activation& activation) {
  std::lock_guard lock(mutex_);
  hidden_ = false;
  if (made_) return false;
  // The latest request's tokens are the ones the desktop still honours.
  kept_ = activation;
  return true;
}

std::optional<Activation> Presence::made() {
  std::lock_guard lock(mutex_);
  made_ = true;
  std::optional<Activation> kept = std::move(kept_);
  kept_.reset();
  return kept;
}

}  // namespace shell::core
