#include "shell/webview2/page/new_windows.h"

#include "shell/webview2/window/address.h"

namespace shell::webview2 {

namespace {

// The host of an origin ("https://www.morvex.cn:8443" -> "www.morvex.cn"); IPv6 literals keep
// their brackets.
std::string_view hostOf(std::string_view origin) {
  const size_t start = origin.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view host = origin.substr(start + 3);
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket))
    host = host.substr(0, colon);
  return host;
}

}  // namespace

NewWindowRoute newWindowRoute(std::string_view address, std::string_view startPage) {
  if (isInAppOrigin(address)) return NewWindowRoute::InPlace;
  const std::string origin = originOf(address);
  if (origin.empty()) return NewWindowRoute::Refused;
  const std::string start = originOf(startPage);
  const std::string_view host = hostOf(origin);
  if (host.empty()) return NewWindowRoute::Refused;
  const bool web = origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
  if (web && !start.empty() && host == hostOf(start)) return NewWindowRoute::InPlace;
  return web ? NewWindowRoute::Browser : NewWindowRoute::Refused;
}

}  // namespace shell::webview2
