#include "shell/core/page/load_retry.h"

#include <algorithm>

namespace shell::core {

std::chrono::milliseconds RetrySchedule::next() {
  const std::chrono::milliseconds pause = next_;
  next_ = std::min(next_ * 2, delays_.longest);
  return pause;
}

}  // namespace shell::core
