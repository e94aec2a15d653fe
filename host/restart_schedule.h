// When the local agent that the host started is started again after it ended by itself: at
// once the first time, then after pauses that double from half a second up to 30 seconds, and
// at once again after an agent that ran for a minute. The fifth end within one minute stops
// the restarts.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace host {

class RestartSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kFirstPause{500};
  static constexpr std::chrono::milliseconds kLongestPause{30000};
  // A run this long clears the pauses; ends this close together count toward giving up.
  static constexpr std::chrono::seconds kMinute{60};
  static constexpr int kEndsToGiveUp = 5;

  // The agent that started at `started` ended at `ended` (a start that failed ends when it
  // started). How long to wait before starting it again, or nullopt: it is not started again.
  // Called with the ends in their order.
  std::optional<Clock::duration> afterEnd(Clock::time_point started, Clock::time_point ended);

 private:
  std::deque<Clock::time_point> recentEnds_;
  // Restarts since an agent last ran for a minute (or since the first start).
  int restartsInARow_ = 0;
};

}  // namespace host
