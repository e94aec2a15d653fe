/*
 * Splits at the last colon, so the host part may itself contain colons, and reads the rest as a
 * decimal port.
 */
#include "common/listen_address.h"

namespace standins {

std::optional<ListenAddress> parseListenAddress(const std::string& text) {
  const auto colon = text.rfind(':');
  // A leading colon (empty host) or a trailing colon (empty port) is refused.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  const std::string digits = text.substr(colon + 1);
  // At most five digits keeps the sum below 100000, so it cannot overflow; "99999" is then refused
  // by the range test.
  if (digits.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return ListenAddress{text.substr(0, colon), port};
}

}  // namespace standins
