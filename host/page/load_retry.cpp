#include "host/page/load_retry.h"

#include <algorithm>

namespace host {

std::chrono::milliseconds RetrySchedule::next() {
  const std::chrono::milliseconds pause = next_;
  next_ = std::min(next_ * 2, delays_.longest);
  return pause;
}

}  // namespace host
