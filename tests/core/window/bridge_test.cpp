// The bridge's dispatcher without an engine: which calls run, on which thread and with which
// window, and what a page is answered when its call does not run.
#include "shell/core/window/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/inert_window.h"

namespace {

using namespace std::chrono_literals;
using shell::core::BridgeDispatcher;
using Refusals = BridgeDispatcher::Refusals;

// A window that does nothing: the calls only carry it.
using testing_support::InertWindow;

// What one operation saw of its calls.
struct Seen {
  std::atomic<int> calls{0};
  std::promise<std::thread::id> thread;
  std::promise<const shell::Window*> window;
};

shell::Service recordingService(const std::string& type, const std::string& operation,
                                std::shared_ptr<Seen> seen) {
  return {type, {{operation, [seen](const shell::CallContext& context) {
                    if (seen->calls++ == 0) {
                      seen->thread.set_value(std::this_thread::get_id());
                      seen->window.set_value(context.window.get());
                    }
                  }}}};
}

// Waits for `future`, failing rather than hanging when it never comes.
template <class T>
T waitFor(std::future<T>& future, const char* what) {
  if (future.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not happen";
    return T{};
  }
  return future.get();
}

class Dispatcher : public testing::Test {
 protected:
  BridgeDispatcher dispatcher(Refusals refusals = Refusals::Answered) {
    return BridgeDispatcher(shell::core::qualifiedOperations(
                                {recordingService("TestService", "Record", seen_)}, "morvex"),
                            tasks_, refusals);
  }

  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::shared_ptr<InertWindow> window_ = std::make_shared<InertWindow>();
  shell::core::Tasks tasks_;
};

TEST_F(Dispatcher, AnInAppCallRunsOnATaskWithItsWindowAndThenReturns) {
  // The operation waits until the call has come back to the page's thread: it runs elsewhere.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> returnedOn;
  auto returned = returnedOn.get_future();
  const BridgeDispatcher blocking({{"morvex.TestService.Wait",
                                    [released, seen = seen_](const shell::CallContext& context) {
                                      released.wait();
                                      seen->thread.set_value(std::this_thread::get_id());
                                      seen->window.set_value(context.window.get());
                                      ++seen->calls;
                                    }}},
                                  tasks_, Refusals::Answered);
  const auto answer =
      blocking.call({true, window_}, "morvex.TestService.Wait", [&returnedOn, seen = seen_] {
        // After the operation, on its task.
        EXPECT_EQ(seen->calls, 1);
        returnedOn.set_value(std::this_thread::get_id());
      });
  EXPECT_EQ(answer, std::nullopt) << "a call that runs is answered once it has returned";
  EXPECT_EQ(seen_->calls, 0);
  release.set_value();

  auto ranOn = seen_->thread.get_future();
  auto window = seen_->window.get_future();
  const std::thread::id task = waitFor(ranOn, "the operation");
  EXPECT_NE(task, std::this_thread::get_id());
  EXPECT_EQ(waitFor(window, "the operation's window"), window_.get());
  EXPECT_EQ(waitFor(returned, "the return"), task);
}

TEST_F(Dispatcher, QualifiedNamesJoinQualifierTypeAndOperation) {
  auto other = std::make_shared<Seen>();
  const auto operations =
      shell::core::qualifiedOperations({recordingService("TestService", "Record", seen_),
                                        recordingService("OtherService", "Record", other)},
                                       "morvex");
  std::vector<std::string> names;
  for (const auto& [name, operation] : operations) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"morvex.OtherService.Record", "morvex.TestService.Record"}));

  const BridgeDispatcher bridge(operations, tasks_, Refusals::Answered);
  std::promise<void> returned;
  auto done = returned.get_future();
  EXPECT_EQ(bridge.call({true, window_}, "morvex.OtherService.Record",
                        [&returned] { returned.set_value(); }),
            std::nullopt);
  waitFor(done, "the call of OtherService");
  EXPECT_EQ(other->calls, 1);
  EXPECT_EQ(seen_->calls, 0);
}

// Every call that does not run, with the answer the page gets at once.
struct NotRun {
  const char* name;
  bool inApp;
  Refusals refusals;
  const char* operation;
  std::optional<std::string> answer;
};
void PrintTo(const NotRun& c, std::ostream* out) { *out << c.name; }

class CallsThatDoNotRun : public Dispatcher, public testing::WithParamInterface<NotRun> {};

TEST_P(CallsThatDoNotRun, AreAnsweredAtOnce) {
  const NotRun& c = GetParam();
  const auto bridge = dispatcher(c.refusals);
  bool returned = false;
  EXPECT_EQ(bridge.call({c.inApp, window_}, c.operation, [&returned] { returned = true; }),
            c.answer);
  tasks_.drain();
  EXPECT_EQ(seen_->calls, 0);
  EXPECT_FALSE(returned);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallsThatDoNotRun,
    testing::Values(NotRun{"another_origin", false, Refusals::Answered, "morvex.TestService.Record",
                           "refused: not an in-app page"},
                    NotRun{"another_origin_unanswered", false, Refusals::Unanswered,
                           "morvex.TestService.Record", std::nullopt},
                    // A refusal comes before the name is looked at.
                    NotRun{"another_origin_unknown_name", false, Refusals::Answered, "nothing",
                           "refused: not an in-app page"},
                    NotRun{"no_qualifier", true, Refusals::Answered, "TestService.Record",
                           "unknown operation: TestService.Record"},
                    NotRun{"other_qualifier", true, Refusals::Answered, "other.TestService.Record",
                           "unknown operation: other.TestService.Record"},
                    NotRun{"other_case", true, Refusals::Unanswered, "morvex.TestService.record",
                           "unknown operation: morvex.TestService.record"},
                    NotRun{"type_only", true, Refusals::Answered, "morvex.TestService",
                           "unknown operation: morvex.TestService"},
                    NotRun{"empty", true, Refusals::Answered, "", "unknown operation: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dispatcher, ACallThatCannotStartSaysSo) {
  const auto bridge = dispatcher();
  tasks_.drain();  // as at quit: no task starts any more
  bool returned = false;
  EXPECT_EQ(
      bridge.call({true, window_}, "morvex.TestService.Record", [&returned] { returned = true; }),
      "cannot start the call: shutting down, or no thread left");
  EXPECT_EQ(seen_->calls, 0);
  EXPECT_FALSE(returned);
}

TEST_F(Dispatcher, ACallWithoutAWindowRunsWithNone) {
  const auto bridge = dispatcher();
  auto window = seen_->window.get_future();
  EXPECT_EQ(bridge.call({true, nullptr}, "morvex.TestService.Record", {}), std::nullopt);
  EXPECT_EQ(waitFor(window, "the operation"), nullptr);
}

TEST_F(Dispatcher, OnlyAnInAppPageMovesItsWindow) {
  for (const Refusals refusals : {Refusals::Answered, Refusals::Unanswered}) {
    const auto bridge = dispatcher(refusals);
    int moves = 0;
    bridge.move({false, window_}, [&moves] { ++moves; });
    EXPECT_EQ(moves, 0);
    bridge.move({true, window_}, [&moves] { ++moves; });
    EXPECT_EQ(moves, 1);
  }
}

}  // namespace
