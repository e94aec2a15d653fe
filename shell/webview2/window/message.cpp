#include "shell/webview2/window/message.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace shell::webview2 {

std::optional<BridgeMessage> parseBridgeMessage(std::string_view json) {
  const nlohmann::json message = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  // One flat object: nested values make the message unreadable.
  for (const auto& member : message)
    if (member.is_structured()) return std::nullopt;
  BridgeMessage out;
  if (const auto move = message.find("move"); move != message.end()) {
    if (!move->is_boolean() || !move->get<bool>()) return std::nullopt;
    out.move = true;
    return out;
  }
  const auto id = message.find("id");
  const auto call = message.find("call");
  if (id == message.end() || call == message.end() || !id->is_number() || !call->is_string())
    return std::nullopt;
  // Integers as JavaScript counts them exactly.
  constexpr double kLargest = 9007199254740991.0;
  const double number = id->get<double>();
  if (std::floor(number) != number || std::fabs(number) > kLargest) return std::nullopt;
  out.id = id->is_number_unsigned()  ? static_cast<std::int64_t>(id->get<std::uint64_t>())
           : id->is_number_integer() ? id->get<std::int64_t>()
                                     : static_cast<std::int64_t>(number);
  out.call = call->get<std::string>();
  if (out.call.empty()) return std::nullopt;
  return out;
}

std::string answerJson(std::int64_t id, std::string_view error) {
  std::string out = "{\"id\":" + std::to_string(id);
  if (!error.empty()) {
    out += ",\"error\":\"";
    for (const char c : error) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      } else {
        out += c;
      }
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace shell::webview2
