// The "HOST:PORT" form of the stand-ins' --listen and -listen options.
#pragma once

#include <optional>
#include <string>

namespace standins {

struct ListenAddress {
  std::string host;
  int port = 0;  // 0: any free port, reported once bound
};

// Accepts "HOST:PORT" with a port from 0 to 65535; anything else gives nothing.
std::optional<ListenAddress> parseListenAddress(const std::string& text);

}  // namespace standins
