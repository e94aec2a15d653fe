#include "host/agent_keeper.h"

#include <utility>

#include "host/restart_schedule.h"

namespace host {

AgentRestarts restartsThroughLauncher(const std::string& serverURL,
                                      std::function<void(const std::string&)> say) {
  auto schedule = std::make_shared<RestartSchedule>();
  return AgentRestarts{
      [serverURL] { return startLocalAgent(serverURL); },
      [schedule](AgentRestarts::Clock::time_point started, AgentRestarts::Clock::time_point ended) {
        return schedule->afterEnd(started, ended);
      },
      [say = std::move(say)] {
        say("the local agent ended " + std::to_string(RestartSchedule::kEndsToGiveUp) +
            " times within a minute; it is not started again until morvex starts again");
      }};
}

AgentKeeper::AgentKeeper(std::optional<platform::Process> agent, Terminate terminate,
                         std::optional<AgentRestarts> restarts)
    : terminate_(std::move(terminate)) {
  if (!agent) return;
  current_ = std::make_shared<platform::Process>(std::move(*agent));
  if (restarts) {
    restarts_ = std::move(*restarts);
    watcher_ = std::thread([this] { watch(); });
  }
}

AgentKeeper::~AgentKeeper() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    if (watched_) platform::stopWaiting(*watched_);
  }
  closedOrStopping_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void AgentKeeper::close() {
  std::shared_ptr<platform::Process> agent;
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    agent = std::move(current_);
  }
  closedOrStopping_.notify_all();
  // Outside the lock: the watching thread may be waiting for this very process's end, and the
  // process itself keeps the two apart.
  if (agent) terminate_(*agent);
}

void AgentKeeper::watch() {
  std::unique_lock lock(lock_);
  Clock::time_point started = Clock::now();
  while (current_ && !closed_ && !stopping_) {
    const std::shared_ptr<platform::Process> agent = current_;
    watched_ = agent;
    lock.unlock();
    const auto end = platform::waitForEnd(*agent);
    lock.lock();
    watched_.reset();
    // No way to wait (the host then keeps the agent as if it were not watched), the wait called
    // off, or an end that close() brought.
    if (!end || *end == platform::WaitEnd::CalledOff || closed_ || stopping_) return;
    current_.reset();
    if (!startAgain(lock, started)) return;
  }
}

bool AgentKeeper::startAgain(std::unique_lock<std::mutex>& lock, Clock::time_point& started) {
  for (;;) {
    const auto pause = restarts_.afterEnd(started, Clock::now());
    if (!pause) {
      lock.unlock();
      restarts_.gaveUp();
      lock.lock();
      return false;
    }
    if (closedOrStopping_.wait_for(lock, *pause, [this] { return closed_ || stopping_; }))
      return false;
    // The launcher probes for up to a second: close() is not held up meanwhile.
    lock.unlock();
    AgentStart next = restarts_.launch();
    lock.lock();
    started = Clock::now();
    if (next.process) {
      auto agent = std::make_shared<platform::Process>(std::move(*next.process));
      if (closed_) {
        // close() came while it started and found no agent: it is ended here, the one time.
        lock.unlock();
        terminate_(*agent);
        lock.lock();
        return false;
      }
      current_ = std::move(agent);
      return true;
    }
    // Another program's agent answers on the port: it is used, and not the host's to keep.
    if (next.answered) return false;
    // No agent program, or a start that failed: that counts as one more end.
  }
}

}  // namespace host
