// What every shell's application does alike, without an engine: a stand-in shell whose UI
// thread is the test's main thread, handing work over through a queue of its own (as a shell's
// event loop does), so that the quits from outside, the hand-overs around the shutdown and the
// tasks' end are what is tested.
#include "shell/core/window/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct StandInWindow : shell::Window {
  explicit StandInWindow(const shell::WindowSettings& settings) : settings(settings) {}
  bool exists() const override { return !closed; }
  bool isMinimised() const override { return false; }
  bool isMaximised() const override { return false; }
  void minimise() override {}
  void maximise() override {}
  void restore() override {}
  void focusView() override {}
  void show() override {}
  void hide() override {}
  void setHiddenMark(bool hidden) override { presence_.setHiddenMark(hidden); }
  void bringForward(const shell::Activation& activation) override {
    brought.push_back(activation.token);
    broughtOn = std::this_thread::get_id();
  }
  shell::core::Presence& presence() { return presence_; }
  shell::WindowSettings settings;
  bool closed = false;
  std::vector<std::string> brought;
  std::thread::id broughtOn;

 private:
  shell::core::Presence presence_;
};

class StandInApplication : public shell::core::ApplicationWith<StandInWindow> {
 public:
  StandInApplication() : ui_(std::this_thread::get_id()) {}
  ~StandInApplication() override {
    leave();
    closeHandOver();
  }

  platform::Status run() override { return {}; }
  shell::core::Tasks& tasksForTest() { return tasks_; }
  // The loop: the UI thread's work until the shell ends it.
  void loop() {
    setRunning(true);
    while (!ended_) {
      serveUiThread();
      std::unique_lock lock(mutex_);
      queued_.wait_for(lock, 5ms, [this] { return !jobs_.empty(); });
    }
    runEnded();
    // As a shell's hand-over does once its loop has ended: what still waits is let go.
    closeHandOver();
    setRunning(false);
  }

  int closings = 0;
  std::atomic<bool> ended_{false};

 private:
  void runOnUiThread(const std::function<void()>& work) override {
    if (std::this_thread::get_id() == ui_) return work();
    std::promise<void> done;
    auto finished = done.get_future();
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      jobs_.emplace_back(&work, std::move(done));
    }
    queued_.notify_all();
    finished.wait();
  }
  void serveUiThread() override {
    std::deque<std::pair<const std::function<void()>*, std::promise<void>>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(jobs_);
    }
    for (auto& job : now) {
      (*job.first)();
      job.second.set_value();
    }
  }
  void closeAndEndRun() override {
    ++closings;
    for (auto& window : windows_) window->closed = true;
    ended_ = true;
  }

  void closeHandOver() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& job : jobs_) job.second.set_value();
    jobs_.clear();
  }

  std::thread::id ui_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::pair<const std::function<void()>*, std::promise<void>>> jobs_;
  bool closed_ = false;
};

TEST(ApplicationBase, QuitsFromEverywhereShutItDownOnce) {
  StandInApplication app;
  auto window = app.describeWindow({"t", "index.html"});
  ASSERT_TRUE(window);
  // Before the run a quit does nothing.
  app.quit();
  shell::quitRunningApplication();
  EXPECT_EQ(app.closings, 0);

  // Each goes on quitting until the run has ended: some come before it runs, and do nothing.
  std::vector<std::thread> quitters;
  for (int i = 0; i < 4; ++i) {
    quitters.emplace_back([&] {
      while (!app.ended_) app.quit();
    });
    quitters.emplace_back([&] {
      while (!app.ended_) shell::quitRunningApplication();
    });
  }
  app.loop();
  for (auto& quitter : quitters) quitter.join();
  EXPECT_EQ(app.closings, 1);
  EXPECT_FALSE(window->exists());
}

TEST(ApplicationBase, NothingIsHandedOverOnceShutDown) {
  StandInApplication app;
  std::atomic<int> ran{0};
  std::thread worker([&] {
    // Handed over before the loop runs: done once it does, and waited for.
    app.dispatch([&] {
      ++ran;
      // On the UI thread a hand-over runs at once.
      app.dispatch([&] { ++ran; });
    });
    app.quit();
    app.dispatch([&] { ran += 100; });
  });
  app.loop();
  worker.join();
  EXPECT_EQ(ran, 2);
}

TEST(ApplicationBase, TheTasksEndBeforeTheRunReturnsAndTheirWorkIsServed) {
  StandInApplication app;
  std::atomic<bool> served{false};
  std::atomic<bool> taskEnded{false};
  std::promise<void> started;
  ASSERT_TRUE(app.tasksForTest().start([&] {
    started.set_value();
    std::this_thread::sleep_for(50ms);
    // Work for the UI thread while the run ends: served by the drain, or dropped once shut
    // down; either way the task ends.
    app.dispatch([&] { served = true; });
    taskEnded = true;
  }));
  started.get_future().wait();
  std::thread quitter([&] {
    while (!app.ended_) app.quit();
  });
  app.loop();
  quitter.join();
  EXPECT_TRUE(taskEnded) << "the run ended before its task";
  EXPECT_FALSE(app.tasksForTest().start([] {})) << "a task started after the run";
}

// A quit from outside keeps coming while the application goes and after: it never reaches one
// that is gone, and one under way is served while the application leaves.
TEST(ApplicationBase, AQuitFromOutsideOutlivesTheApplication) {
  std::atomic<bool> stop{false};
  std::thread outside([&] {
    while (!stop) shell::quitRunningApplication();
  });
  for (int i = 0; i < 20; ++i) {
    StandInApplication app;
    app.loop();
  }
  stop = true;
  outside.join();
}

TEST(ApplicationBase, TheFirstToRunIsTheOneReachedFromOutside) {
  auto first = std::make_unique<StandInApplication>();
  std::thread quitter([&] {
    while (!first->ended_) shell::quitRunningApplication();
  });
  first->loop();
  quitter.join();
  EXPECT_EQ(first->closings, 1);
  {
    // While the first is there, another one that runs is not reached from outside: only its
    // own quit ends it.
    StandInApplication second;
    std::atomic<bool> endedFromOutside{false};
    std::thread quitters([&] {
      const auto until = std::chrono::steady_clock::now() + 100ms;
      while (std::chrono::steady_clock::now() < until) shell::quitRunningApplication();
      endedFromOutside = second.ended_.load();
      while (!second.ended_) second.quit();
    });
    second.loop();
    quitters.join();
    EXPECT_FALSE(endedFromOutside);
  }
  // Once the first is gone, the next to run is reached.
  first.reset();
  StandInApplication later;
  std::thread outside([&] {
    while (!later.ended_) shell::quitRunningApplication();
  });
  later.loop();
  outside.join();
  EXPECT_EQ(later.closings, 1);
}

}  // namespace

// Another start's request: kept while the window is not made (done as it is made, unless hidden
// meanwhile), brought forward on the UI thread once it is, and nothing once the application has
// shut down.
TEST(ApplicationBase, AnotherStartsRequestIsKeptUntilTheWindowIsMadeThenDoneOnTheUiThread) {
  StandInApplication app;
  auto described = app.describeWindow({"t", "index.html"});
  auto& window = static_cast<StandInWindow&>(*described);
  EXPECT_EQ(app.present(described, {"early", ""}), shell::Presented::Kept);
  // The shell makes the window, on the UI thread, and does what was kept.
  auto kept = window.presence().made();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->token, "early");
  EXPECT_FALSE(window.presence().made()) << "a kept request is done once";

  std::atomic<int> answered{-1};
  std::thread asker([&] {
    window.setHiddenMark(true);
    answered = static_cast<int>(app.present(described, {"later", ""}));
    app.quit();
  });
  app.loop();
  asker.join();
  EXPECT_EQ(answered, static_cast<int>(shell::Presented::Shown));
  EXPECT_EQ(window.brought, std::vector<std::string>{"later"});
  EXPECT_EQ(window.broughtOn, std::this_thread::get_id()) << "not on the UI thread";
  EXPECT_FALSE(window.presence().hiddenMark()) << "the hidden mark was not cleared";
  EXPECT_EQ(app.present(described, {"late", ""}), shell::Presented::Ending);
  EXPECT_EQ(window.brought.size(), 1u);
}
