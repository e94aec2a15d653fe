#include "host/session_probe_client.h"

#include "platform/platform.h"

namespace host {

std::string sessionRequest(const SessionProbe& probe) {
  return "GET " + probe.path + " HTTP/1.1\r\nHost: " + probe.host + ":" +
         std::to_string(probe.port) + "\r\nConnection: close\r\n\r\n";
}

std::optional<int> statusOfLine(std::string_view line) {
  // "HTTP/" version, one space, three digits, then the end or a space and the reason.
  if (line.rfind("HTTP/", 0) != 0) return std::nullopt;
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  int code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

std::optional<int> getStatus(const SessionProbe& probe) {
  auto line =
      platform::sendAndReadFirstLine(probe.host, probe.port, sessionRequest(probe), probe.budget);
  if (!line) return std::nullopt;
  return statusOfLine(*line);
}

}  // namespace host
