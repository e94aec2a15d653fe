#include "web/http_util.h"

#include <charconv>

namespace web {

std::optional<std::int64_t> parseId(const std::string& digits) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value <= 0) return std::nullopt;
  return value;
}

std::string cookieValue(const httplib::Request& req, const std::string& name) {
  // Every Cookie header, through the header map (get_header_value's parameters differ between
  // cpp-httplib releases; the map's range is the same in each).
  const auto [first, last] = req.headers.equal_range("Cookie");
  for (auto it = first; it != last; ++it) {
    const std::string& header = it->second;
    size_t pos = 0;
    while (pos < header.size()) {
      size_t end = header.find(';', pos);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(pos, end - pos);
      const size_t start = pair.find_first_not_of(' ');
      if (start != std::string::npos) pair = pair.substr(start);
      const size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
      pos = end + 1;
    }
  }
  return {};
}

bool sameOriginPost(const httplib::Request& req) {
  if (!req.has_header("Origin")) return true;  // not sent by every browser for same-site posts
  return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
}

}  // namespace web
