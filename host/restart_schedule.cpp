#include "host/restart_schedule.h"

#include <algorithm>

namespace host {

std::optional<RestartSchedule::Clock::duration> RestartSchedule::afterEnd(Clock::time_point started,
                                                                          Clock::time_point ended) {
  recentEnds_.push_back(ended);
  while (ended - recentEnds_.front() >= kMinute) recentEnds_.pop_front();
  if (static_cast<int>(recentEnds_.size()) >= kEndsToGiveUp) return std::nullopt;

  if (ended - started >= kMinute) restartsInARow_ = 0;
  Clock::duration pause = Clock::duration::zero();
  if (restartsInARow_ > 0) {
    // Doubling stops at the ceiling long before the shift could overflow.
    const int doublings = std::min(restartsInARow_ - 1, 16);
    pause = std::min<Clock::duration>(kFirstPause * (1 << doublings), kLongestPause);
  }
  ++restartsInARow_;
  return pause;
}

}  // namespace host
