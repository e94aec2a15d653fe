#include "shell/core/window/application.h"

#include <cassert>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace shell {

namespace {

// The application that a quit from outside reaches. Such a request comes on a thread of its
// own at any moment, also while the application is being destroyed or after; this is never
// destroyed, so that it outlives every such thread.
struct Current {
  std::mutex mutex;
  Application* app = nullptr;
};

Current& current() {
  static auto* instance = new Current();
  return *instance;
}

}  // namespace

void quitRunningApplication() {
  std::lock_guard lock(current().mutex);
  if (current().app) current().app->quit();
}

namespace core {

ApplicationBase::~ApplicationBase() {
  // The shell's destructor leaves first, while its UI thread can still be served; should it
  // not have, this one still unregisters and waits for the tasks, serving nothing.
  assert(left_);
  if (left_) return;
  {
    std::lock_guard lock(current().mutex);
    if (current().app == this) current().app = nullptr;
  }
  shutDown_ = true;
  tasks_.drain();
}

void ApplicationBase::setRunning(bool running) {
  if (running && !left_) {
    std::lock_guard lock(current().mutex);
    if (!current().app) current().app = this;
  }
  running_ = running;
}

void ApplicationBase::quit() {
  if (!running_) return;
  runOnUiThread([this] { shutDown(); });
}

void ApplicationBase::dispatch(const std::function<void()>& work) {
  if (shutDown_) return;
  // Work handed over just before the shutdown may reach the UI thread after it.
  runOnUiThread([this, &work] {
    if (!shutDown_) work();
  });
}

Presented ApplicationBase::presentWindow(Presence& presence, std::function<void()> bringForward,
                                         const Activation& activation) {
  if (shutDown_) return Presented::Ending;
  if (presence.keepUntilMade(activation)) return Presented::Kept;
  // A task, not a hand-over from the caller's thread: a run that ends meanwhile serves the tasks'
  // hand-overs until they have ended, so the caller is let go whatever comes.
  auto brought = std::make_shared<std::promise<bool>>();
  auto result = brought->get_future();
  const bool started = tasks_.start([this, brought, bringForward = std::move(bringForward)] {
    bool done = false;
    dispatch([&] {
      bringForward();
      done = true;
    });
    brought->set_value(done);
  });
  if (!started) return Presented::Ending;
  return result.get() ? Presented::Shown : Presented::Ending;
}

void ApplicationBase::shutDown() {
  if (shutDown_.exchange(true)) return;
  closeAndEndRun();
}

void ApplicationBase::runEnded() {
  shutDown_ = true;
  drainTasks();
}

void ApplicationBase::leave() {
  if (left_) return;
  left_ = true;
  // A quit from outside may be under way, waiting for the UI thread: it is served while this
  // application stops being reachable.
  while (!current().mutex.try_lock()) {
    serveUiThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (current().app == this) current().app = nullptr;
  current().mutex.unlock();
  shutDown_ = true;
  drainTasks();
}

// The tasks wait for the UI thread to do their window work, so it goes on handing work out.
void ApplicationBase::drainTasks() {
  tasks_.drain([this] { serveUiThread(); });
}

}  // namespace core

}  // namespace shell
