/*
 * Formats the current UTC time as an ISO 8601 text with whole seconds and a trailing Z.
 */
#include "common/clock.h"

#include <ctime>

namespace standins {

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32] = "";
  // The formatted text is 20 characters, which fits the 32-byte buffer with its terminating NUL.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace standins
