// Brings a window's page back once the web service answers again: a load of the watched
// address that fails for a network reason is tried again, with growing pauses, until it loads.
// The schedule of the tries; each shell tells its engine's network failures apart.
#pragma once

#include <chrono>

namespace shell::core {

struct RetryDelays {
  std::chrono::milliseconds first{5000};     // before the first new try
  std::chrono::milliseconds longest{60000};  // the pause doubles up to this
};

class RetrySchedule {
 public:
  explicit RetrySchedule(RetryDelays delays = {}) : delays_(delays), next_(delays.first) {}

  // The pause before the next try after a failed one; each pause doubles the one before, up
  // to the longest.
  std::chrono::milliseconds next();
  // Starts again from the first pause (a new address is watched).
  void restart() { next_ = delays_.first; }

 private:
  RetryDelays delays_;
  std::chrono::milliseconds next_;
};

}  // namespace shell::core
