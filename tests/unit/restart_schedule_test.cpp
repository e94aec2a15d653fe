#include "host/restart_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = host::RestartSchedule::Clock;
using Pause = std::optional<Clock::duration>;

// Each agent runs for `run`, then pauses as the schedule says before the next one starts.
// The pauses the schedule gives for `ends` ends in a row (nullopt once it gives up).
std::vector<Pause> pausesFor(host::RestartSchedule& schedule, Clock::time_point& now,
                             Clock::duration run, int ends) {
  std::vector<Pause> pauses;
  for (int i = 0; i < ends; ++i) {
    const Clock::time_point started = now;
    now += run;
    const Pause pause = schedule.afterEnd(started, now);
    pauses.push_back(pause);
    if (pause) now += *pause;
  }
  return pauses;
}

TEST(RestartSchedule, AtOnceThenDoublingFromHalfASecondUpToThirtySeconds) {
  host::RestartSchedule schedule;
  Clock::time_point now{};
  // Runs of 25 s: never 5 ends within a minute, never a run of a minute.
  EXPECT_EQ(pausesFor(schedule, now, 25s, 10),
            (std::vector<Pause>{0ms, 500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
}

TEST(RestartSchedule, TheFifthEndWithinAMinuteGivesUp) {
  host::RestartSchedule schedule;
  Clock::time_point now{};
  // An agent that ends at once: started 5 times, then no more.
  EXPECT_EQ(pausesFor(schedule, now, 0s, 5),
            (std::vector<Pause>{0ms, 500ms, 1s, 2s, std::nullopt}));
}

TEST(RestartSchedule, OnlyEndsWithinTheLastMinuteCount) {
  // Four ends in 1.5 s (at 0, 0, 0.5 and 1.5 s), then an agent that starts at 3.5 s and runs
  // 56 s: its end, 59.5 s after the first, is the fifth within a minute.
  host::RestartSchedule schedule;
  Clock::time_point now{};
  EXPECT_EQ(pausesFor(schedule, now, 0s, 4), (std::vector<Pause>{0ms, 500ms, 1s, 2s}));
  EXPECT_EQ(pausesFor(schedule, now, 56s, 1), (std::vector<Pause>{std::nullopt}));

  // Run a second longer, it ends 60.5 s after the first three: two ends count.
  host::RestartSchedule later;
  now = Clock::time_point{};
  EXPECT_EQ(pausesFor(later, now, 0s, 4), (std::vector<Pause>{0ms, 500ms, 1s, 2s}));
  EXPECT_EQ(pausesFor(later, now, 57s, 1), (std::vector<Pause>{4s}));
}

TEST(RestartSchedule, AnAgentThatRanForAMinuteIsStartedAgainAtOnce) {
  host::RestartSchedule schedule;
  Clock::time_point now{};
  EXPECT_EQ(pausesFor(schedule, now, 20s, 4), (std::vector<Pause>{0ms, 500ms, 1s, 2s}));
  EXPECT_EQ(pausesFor(schedule, now, 60s, 1), (std::vector<Pause>{0ms}));
  EXPECT_EQ(pausesFor(schedule, now, 20s, 2), (std::vector<Pause>{500ms, 1s}));
  // Just short of a minute does not count.
  EXPECT_EQ(pausesFor(schedule, now, 59s, 1), (std::vector<Pause>{2s}));
}

}  // namespace
