// The probe of the local agent's session address: one plain GET, bounded in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Where the local agent is asked whether it runs.
struct SessionProbe {
  std::string host = "127.0.0.1";
  int port = 17891;
  std::string path = "/local/session";
  // The most the probe waits in all, connecting and answering together.
  std::chrono::milliseconds budget{1000};
};

// The request: GET of the probe's path, with no body and no headers but the two that HTTP/1.1
// asks for ("Host") and that end the exchange after the answer ("Connection: close").
std::string sessionRequest(const SessionProbe& probe);

// The status code of an answer's first line ("HTTP/1.1 200 OK" gives 200), or nullopt when the
// line is not an HTTP status line.
std::optional<int> statusOfLine(std::string_view line);

// The status code of the answer, or nullopt when no answer came within the budget (refused,
// reset, timed out, not HTTP). The body is not read. Never goes through a proxy.
std::optional<int> getStatus(const SessionProbe& probe);

}  // namespace host
