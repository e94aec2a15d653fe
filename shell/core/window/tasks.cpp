#include "shell/core/window/tasks.h"

#include <chrono>
#include <system_error>

namespace shell::core {

Tasks::~Tasks() { drain(); }

bool Tasks::start(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  reapEnded();
  auto slot = threads_.emplace(threads_.end());
  try {
    // The thread records its end under the lock, so not before its handle is in its slot.
    *slot = std::thread([this, slot, task = std::move(task)]() mutable {
      task();
      // What the task holds goes before the task counts as ended.
      task = nullptr;
      std::lock_guard ending(mutex_);
      endedThreads_.push_back(slot);
      --running_;
      ended_.notify_all();
    });
  } catch (const std::system_error&) {
    threads_.erase(slot);
    return false;
  }
  ++running_;
  return true;
}

void Tasks::drain(const std::function<void()>& whileWaiting) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  while (running_ > 0) {
    if (whileWaiting) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
    ended_.wait_for(lock, std::chrono::milliseconds(whileWaiting ? 1 : 50),
                    [this] { return running_ == 0; });
  }
  reapEnded();
}

std::size_t Tasks::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

// A thread that has recorded its end has nothing left to do but return, so joining it here,
// lock held, is short.
void Tasks::reapEnded() {
  for (auto slot : endedThreads_) {
    slot->join();
    threads_.erase(slot);
  }
  endedThreads_.clear();
}

}  // namespace shell::core
