// The shell's tasks off the UI thread: a drain at quit refuses new tasks and returns only when
// every task started has ended, handing out meanwhile the work that the tasks wait for (as the
// UI thread does), whatever the timing of starts against the drain.
#include "shell/core/window/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A stand-in for the UI thread's queue: tasks hand work over and wait until it has run; the
// thread that drains runs it.
class HandOver {
 public:
  void runThere(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([done, work = std::move(work)] {
        work();
        done->set_value();
      });
    }
    finished.wait();
  }

  void runQueued() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(queue_);
    }
    for (auto& work : now) work();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

TEST(Tasks, DrainWaitsForTasksThatWaitForTheDrainingThread) {
  shell::core::Tasks tasks;
  HandOver ui;
  const std::thread::id drainer = std::this_thread::get_id();
  std::atomic<int> finished{0};
  std::atomic<int> handedToDrainer{0};
  // What the tasks hold is gone by the time the drain returns.
  auto held = std::make_shared<int>(0);
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(tasks.start([&, held, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
      ui.runThere([&] {
        if (std::this_thread::get_id() == drainer) ++handedToDrainer;
      });
      std::this_thread::sleep_for(20ms);
      ++finished;
    }));
  tasks.drain([&] { ui.runQueued(); });
  EXPECT_EQ(finished, 8);
  EXPECT_EQ(handedToDrainer, 8);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(tasks.running(), 0u);
}

TEST(Tasks, NoTaskStartsOnceDrained) {
  shell::core::Tasks tasks;
  tasks.drain();
  std::atomic<bool> ran{false};
  EXPECT_FALSE(tasks.start([&] { ran = true; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran);
  // A second drain returns at once.
  tasks.drain();
}

// Starts race the drain from several threads: every start that was accepted has run to its
// end when the drain returns, and nothing runs after it.
TEST(Tasks, StartsRacingTheDrainAreEitherFinishedOrRefused) {
  for (int round = 0; round < 20; ++round) {
    shell::core::Tasks tasks;
    HandOver ui;
    std::atomic<int> accepted{0}, ended{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> starters;
    for (int s = 0; s < 4; ++s)
      starters.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          if (!tasks.start([&] {
                ui.runThere([] {});
                ++ended;
              }))
            break;
          ++accepted;
        }
      });
    go = true;
    std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    tasks.drain([&] { ui.runQueued(); });
    const int endedAtDrain = ended;
    for (auto& s : starters) s.join();
    EXPECT_EQ(endedAtDrain, accepted) << "round " << round;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ended, endedAtDrain) << "round " << round;
  }
}

TEST(Tasks, ManyShortTasksThenTheDestructorWaitsForTheLast) {
  std::atomic<int> finished{0};
  {
    shell::core::Tasks tasks;
    for (int i = 0; i < 200; ++i) {
      auto done = std::make_shared<std::promise<void>>();
      auto ran = done->get_future();
      ASSERT_TRUE(tasks.start([done] { done->set_value(); }));
      ran.wait();
    }
    ASSERT_TRUE(tasks.start([&] {
      std::this_thread::sleep_for(100ms);
      ++finished;
    }));
  }
  EXPECT_EQ(finished, 1);
}

}  // namespace
