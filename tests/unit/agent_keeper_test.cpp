// The keeper of the agent that the host started: it starts the agent again when it ends by
// itself, gives up when told to, stops for good when another program's agent answers, and lets
// the agent run on when it is dropped. Close from the window service is in
// window_service_test.cpp; here close() is seen on its own, the keeper kept after it. The agents
// are real processes (the fake agent); the launcher and the schedule are stand-ins that the tests
// watch.
#include "host/agent_keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "support/keeper_notes.h"
#include "support/support.h"

namespace {

using namespace std::chrono_literals;
using Clock = host::AgentKeeper::Clock;
using testsupport::notedRestarts;
using testsupport::Notes;
using testsupport::notingTermination;
using testsupport::startFakeAgent;

// Drops the keeper on a thread of its own and tells whether that came back within `ceiling`;
// if not, `unblock` is run so that the test can end.
bool dropsWithin(std::unique_ptr<host::AgentKeeper>& keeper, std::chrono::seconds ceiling,
                 const std::function<void()>& unblock) {
  auto dropped = std::async(std::launch::async, [&] { keeper.reset(); });
  if (dropped.wait_for(ceiling) == std::future_status::ready) return true;
  unblock();
  dropped.wait();
  return false;
}

TEST(AgentKeeper, StartsTheAgentAgainEachTimeItEndsByItself) {
  Notes notes;
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    notedRestarts(notes, {0ms}));

  ASSERT_TRUE(testsupport::endById(firstId));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.started.size() == 1; }));
  const auto second = notes.started[0];
  ASSERT_GT(second, 0);
  ASSERT_TRUE(testsupport::endById(second));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.started.size() == 2; }));
  const auto third = notes.started[1];
  ASSERT_TRUE(testsupport::isRunning(third));

  // Each end is told with the start of the agent that ended, and after it.
  ASSERT_EQ(notes.ends.size(), 2u);
  EXPECT_LE(notes.ends[0].first, notes.ends[0].second);
  EXPECT_LT(notes.ends[0].second, notes.ends[1].first);
  EXPECT_LE(notes.ends[1].first, notes.ends[1].second);

  // The agent may still be on its way from the launcher to the keeper: then the keeper's
  // thread ends it, before the keeper is gone.
  keeper->close();
  keeper.reset();
  EXPECT_EQ(notes.terminated, std::vector<std::int64_t>{third});
  EXPECT_TRUE(testsupport::endsWithin(third));
  EXPECT_EQ(notes.gaveUp, 0);
}

TEST(AgentKeeper, AStartThatFailsCountsAsAnEnd) {
  Notes notes;
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto restarts = notedRestarts(notes, {0ms});
  int tries = 0;
  auto launch = restarts.launch;
  // The first two starts fail, the third succeeds.
  restarts.launch = [&tries, launch] { return ++tries <= 2 ? host::AgentStart{} : launch(); };
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    std::move(restarts));

  ASSERT_TRUE(testsupport::endById(firstId));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.started.size() == 1; }));
  EXPECT_EQ(notes.ends.size(), 3u);
  keeper->close();
  keeper.reset();
  EXPECT_EQ(notes.terminated, notes.started);
}

TEST(AgentKeeper, GivesUpOnceWhenTheScheduleSaysSo) {
  Notes notes;
  auto first = startFakeAgent("exit-at-once");
  ASSERT_TRUE(first);
  host::AgentKeeper keeper(
      std::move(first), notingTermination(notes),
      notedRestarts(notes, {0ms, 0ms, 0ms, 0ms, std::nullopt}, "exit-at-once"));

  ASSERT_TRUE(notes.waitUntil([&] { return notes.gaveUp > 0; }));
  keeper.close();
  EXPECT_EQ(notes.started.size(), 4u);
  EXPECT_EQ(notes.ends.size(), 5u);
  EXPECT_EQ(notes.gaveUp, 1);
  EXPECT_TRUE(notes.terminated.empty());
}

// The ways of ending the host other than Close drop the keeper: the agent runs on, unwatched.
TEST(AgentKeeper, DroppedItLeavesTheAgentRunningAndStartsNoOther) {
  Notes notes;
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  testsupport::ChildWatch child(firstId);
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    notedRestarts(notes, {0ms}));
  EXPECT_TRUE(dropsWithin(keeper, 20s, [&] { testsupport::endById(firstId); }))
      << "the keeper's thread went on waiting for the agent's end";
  EXPECT_TRUE(testsupport::isRunning(firstId));
  ASSERT_TRUE(testsupport::endById(firstId));
  EXPECT_TRUE(child.endedByForce());
  EXPECT_TRUE(notes.started.empty());
  EXPECT_TRUE(notes.terminated.empty());
}

TEST(AgentKeeper, DroppedDuringAPauseItStartsNoAgent) {
  Notes notes;
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    notedRestarts(notes, {60s}));
  ASSERT_TRUE(testsupport::endById(firstId));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.ends.size() == 1; }));
  EXPECT_TRUE(dropsWithin(keeper, 20s, [] {})) << "the pause held the keeper's thread";
  EXPECT_TRUE(notes.started.empty());
}

// Close during a pause ends the pause there, by itself: the keeper, kept well past the pause's
// end, starts no agent and asks the schedule nothing more.
TEST(AgentKeeper, CloseDuringAPauseStartsNoAgentWhileTheKeeperStays) {
  Notes notes;
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    notedRestarts(notes, {1s}));
  ASSERT_TRUE(testsupport::endById(firstId));
  // The schedule's stand-in notes the end under the keeper's lock, which the pause gives up
  // only once it has begun: close() lands in the pause.
  ASSERT_TRUE(notes.waitUntil([&] { return notes.ends.size() == 1; }));
  keeper->close();
  EXPECT_FALSE(notes.waitUntil([&] { return !notes.started.empty(); }, 3s))
      << "an agent was started when the pause that close() came in ended";
  EXPECT_EQ(notes.ends.size(), 1u);
  keeper.reset();
  EXPECT_TRUE(notes.started.empty());
  EXPECT_TRUE(notes.terminated.empty());
}

// Close while the launcher starts the agent again: the agent that this start brings, after
// Close, is ended by the keeper by itself while the keeper is still there (the host goes on to
// its end only once the keeper is gone, so it never outlives that agent).
TEST(AgentKeeper, TheAgentOfAStartThatReturnsAfterCloseIsEnded) {
  Notes notes;
  bool launching = false, released = false;
  auto restarts = notedRestarts(notes, {0ms});
  restarts.launch = [&, launch = restarts.launch] {
    {
      std::unique_lock lock(notes.m);
      launching = true;
      notes.changed.notify_all();
      notes.changed.wait(lock, [&] { return released; });
    }
    return launch();
  };
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    std::move(restarts));
  ASSERT_TRUE(testsupport::endById(firstId));
  ASSERT_TRUE(notes.waitUntil([&] { return launching; }));
  keeper->close();
  notes.note([&] { released = true; });

  // The launcher has really started the agent, and the keeper is still there.
  ASSERT_TRUE(notes.waitUntil([&] { return notes.started.size() == 1; }));
  const auto late = notes.started[0];
  ASSERT_GT(late, 0);
  EXPECT_TRUE(notes.waitUntil([&] { return !notes.terminated.empty(); }, 20s))
      << "the agent that the start brought after close() was left running";
  EXPECT_TRUE(testsupport::endsWithin(late, 20s));
  keeper.reset();
  EXPECT_EQ(notes.terminated, std::vector<std::int64_t>{late});
  if (testsupport::isRunning(late)) testsupport::endById(late);
}

// Another program's agent answers when the keeper starts the agent again: it is used, and it
// is not the host's. That is no end: the launcher is not run again (so its probe is not made
// again), the schedule is not asked again and does not give up.
TEST(AgentKeeper, AnotherProgramsAgentAnsweringOnARestartEndsTheRestartsQuietly) {
  Notes notes;
  auto restarts = notedRestarts(notes, {0ms});
  restarts.launch = [&notes] {
    notes.note([&] { notes.started.push_back(0); });
    return host::AgentStart{std::nullopt, true};
  };
  auto first = startFakeAgent();
  ASSERT_TRUE(first);
  const auto firstId = first->id();
  auto keeper = std::make_unique<host::AgentKeeper>(std::move(first), notingTermination(notes),
                                                    std::move(restarts));
  ASSERT_TRUE(testsupport::endById(firstId));
  ASSERT_TRUE(notes.waitUntil([&] { return notes.started.size() == 1; }));
  // With no pauses, trying again (and giving up) would come at once.
  EXPECT_FALSE(notes.waitUntil(
      [&] { return notes.started.size() > 1 || notes.ends.size() > 1 || notes.gaveUp > 0; }, 2s))
      << notes.started.size() << " launches, " << notes.ends.size() << " ends, gave up "
      << notes.gaveUp;
  keeper->close();
  keeper.reset();
  EXPECT_EQ(notes.started.size(), 1u);
  EXPECT_EQ(notes.gaveUp, 0);
  EXPECT_TRUE(notes.terminated.empty());
}

// Without an agent of the host's there is nothing to watch: an agent that answered at start
// is not the host's.
TEST(AgentKeeper, WithoutAnAgentNothingIsStarted) {
  Notes notes;
  {
    host::AgentKeeper keeper(std::nullopt, notingTermination(notes), notedRestarts(notes, {0ms}));
    keeper.close();
  }
  EXPECT_TRUE(notes.started.empty());
  EXPECT_TRUE(notes.ends.empty());
  EXPECT_TRUE(notes.terminated.empty());
}

}  // namespace
