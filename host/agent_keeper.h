// Keeps the local agent that the host started: holds its process handle, starts it again
// through the launcher when it ends by itself, and ends it once when the host closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/agent_launcher.h"
#include "platform/platform.h"

namespace host {

// How an agent that ended by itself is started again.
struct AgentRestarts {
  using Clock = std::chrono::steady_clock;
  // One run of the launcher, as at start-up.
  std::function<AgentStart()> launch;
  // After each end, in order: the pause before the next start, or nullopt to stop for good
  // (RestartSchedule::afterEnd).
  std::function<std::optional<Clock::duration>(Clock::time_point started, Clock::time_point ended)>
      afterEnd;
  // Called once when afterEnd has stopped the restarts.
  std::function<void()> gaveUp;
};

// The restarts of the host: the launcher beside the host's own program, the RestartSchedule,
// and one line through `say` when they stop.
AgentRestarts restartsThroughLauncher(const std::string& serverURL,
                                      std::function<void(const std::string&)> say);

// The agent of the moment is held under one lock, together with whether the keeper is closed.
// Only what holds the lock takes the agent out, and a closed keeper starts none, so of the
// watching thread and any number of close() calls exactly one ends each agent, and none is
// started after close(). Ending and waiting for an end meet on the process itself, which
// platform::Process makes safe (see there).
class AgentKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  using Terminate = std::function<void(platform::Process&)>;

  // Holds `agent`, the process that the launcher started at start-up, if any; close() ends it
  // through `terminate`. With `restarts`, a thread of the keeper's own waits for it to end and
  // starts it again. An agent that the host did not start is never held, so never watched.
  AgentKeeper(std::optional<platform::Process> agent, Terminate terminate,
              std::optional<AgentRestarts> restarts = std::nullopt);
  // Stops watching and leaves the agent of the moment running (the ways of ending the host
  // other than Close). Waits until a start under way has come to an end.
  ~AgentKeeper();
  AgentKeeper(const AgentKeeper&) = delete;
  AgentKeeper& operator=(const AgentKeeper&) = delete;

  // Ends the agent of the moment, if any, and starts none from now on. Does not wait for a
  // start under way: the watching thread ends what that start brings, before the keeper goes.
  void close();

 private:
  void watch();
  // After an end: pauses and starts the agent again, as the restarts say. True when an agent
  // of the host's runs again; called and returning with the lock held.
  bool startAgain(std::unique_lock<std::mutex>& lock, Clock::time_point& started);

  const Terminate terminate_;
  AgentRestarts restarts_;
  std::mutex lock_;
  std::condition_variable closedOrStopping_;
  std::shared_ptr<platform::Process> current_;
  // What the watching thread waits on, while it does: the destructor calls that wait off.
  std::shared_ptr<platform::Process> watched_;
  bool closed_ = false;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace host
