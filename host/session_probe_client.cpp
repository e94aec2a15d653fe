#include "host/session_probe_client.h"

#include <httplib.h>

namespace host {

std::optional<int> getStatus(const SessionProbe& probe) {
  httplib::Client client(probe.host, probe.port);
  const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(probe.budget);
  const auto sec = static_cast<time_t>(budget.count() / 1000000);
  const auto usec = static_cast<time_t>(budget.count() % 1000000);
  client.set_connection_timeout(sec, usec);
  client.set_read_timeout(sec, usec);
  client.set_write_timeout(sec, usec);
  // The body is of no interest; a peer that keeps sending one is cut off by the caller's
  // overall deadline.
  auto answer = client.Get(probe.path.c_str());
  if (!answer) return std::nullopt;
  return answer->status;
}

}  // namespace host
