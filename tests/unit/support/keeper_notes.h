// Stand-ins for what the agent's keeper calls (the launcher, the restart schedule, the
// termination) that note every call, for the tests of the keeper and of Close. The agents they
// start are real processes: the fake agent.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/agent_keeper.h"
#include "support/support.h"

namespace testsupport {

using namespace std::chrono_literals;
using KeeperClock = host::AgentKeeper::Clock;

inline std::optional<platform::Process> startFakeAgent(const std::string& arg = "60") {
  auto p = platform::startHidden(testsupport::sleeperProgram(), {arg});
  if (!p) return std::nullopt;
  return std::move(*p);
}

// Everything the keeper does through its stand-ins, noted under one lock: a test waits for a
// note to know that the call has been made.
struct Notes {
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::int64_t> started;     // agents the launcher stand-in started
  std::vector<std::int64_t> terminated;  // agents given to the termination
  // afterEnd's arguments: the start of the agent that ended, and its end
  std::vector<std::pair<KeeperClock::time_point, KeeperClock::time_point>> ends;
  int gaveUp = 0;

  template <class Predicate>
  bool waitUntil(Predicate done, std::chrono::seconds ceiling = 60s) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, ceiling, [&] { return done(); });
  }
  void note(const std::function<void()>& what) {
    std::lock_guard lock(m);
    what();
    changed.notify_all();
  }
};

// Waits until the process `pid` has ended (its end is nobody's note, so it is looked for every
// few milliseconds); false when it still runs after `ceiling`.
inline bool endsWithin(std::int64_t pid, std::chrono::seconds ceiling = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + ceiling;
  while (isRunning(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A termination that notes the agent, then ends it.
inline host::AgentKeeper::Terminate notingTermination(Notes& notes) {
  return [&notes](platform::Process& p) {
    notes.note([&] { notes.terminated.push_back(p.id()); });
    platform::terminate(p);
  };
}

// Restarts whose launcher starts the fake agent with `arg` and whose schedule gives `pauses`
// in turn (nullopt: give up; past the end, the last one again).
inline host::AgentRestarts notedRestarts(Notes& notes,
                                         std::vector<std::optional<KeeperClock::duration>> pauses,
                                         std::string arg = "60") {
  return host::AgentRestarts{
      [&notes, arg] {
        host::AgentStart start{startFakeAgent(arg)};
        const auto id = start.process ? start.process->id() : -1;
        notes.note([&] { notes.started.push_back(id); });
        return start;
      },
      [&notes, pauses](KeeperClock::time_point started, KeeperClock::time_point ended) {
        std::optional<KeeperClock::duration> pause;
        notes.note([&] {
          notes.ends.emplace_back(started, ended);
          pause = pauses[std::min(notes.ends.size(), pauses.size()) - 1];
        });
        return pause;
      },
      [&notes] { notes.note([&] { ++notes.gaveUp; }); }};
}

}  // namespace testsupport
