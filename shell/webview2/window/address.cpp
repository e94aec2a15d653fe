#include "shell/webview2/window/address.h"

#include <cctype>

namespace shell::webview2 {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The length of the address's scheme (before its ':'), 0 when it has none.
size_t schemeLength(std::string_view address) {
  if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return 0;
  for (size_t i = 1; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

struct Parts {
  std::string_view scheme, authority, rest;
  bool hasAuthority = false;
};

Parts split(std::string_view address) {
  Parts parts;
  const size_t schemeEnd = schemeLength(address);
  if (schemeEnd == 0) return parts;
  parts.scheme = address.substr(0, schemeEnd);
  std::string_view after = address.substr(schemeEnd + 1);
  if (after.substr(0, 2) == "//") {
    after.remove_prefix(2);
    const size_t end = after.find_first_of("/?#");
    parts.authority = after.substr(0, end);
    parts.rest = end == std::string_view::npos ? std::string_view() : after.substr(end);
    parts.hasAuthority = true;
  } else {
    parts.rest = after;
  }
  return parts;
}

}  // namespace

bool isInAppOrigin(std::string_view address) {
  const Parts parts = split(address);
  return parts.hasAuthority && equalsIgnoringCase(parts.scheme, kInAppScheme) &&
         equalsIgnoringCase(parts.authority, kInAppHost);
}

std::string resolveStartPage(std::string_view address) {
  if (schemeLength(address) != 0) return std::string(address);
  while (!address.empty() && address.front() == '/') address.remove_prefix(1);
  return std::string(kInAppOrigin) + "/" + std::string(address);
}

std::string requestPath(std::string_view address) {
  const Parts parts = split(address);
  std::string_view rest = parts.rest;
  if (const size_t fragment = rest.find('#'); fragment != std::string_view::npos)
    rest = rest.substr(0, fragment);
  if (rest.empty() || rest.front() != '/') return "/" + std::string(rest);
  return std::string(rest);
}

std::string originOf(std::string_view address) {
  const Parts parts = split(address);
  if (!parts.hasAuthority || parts.authority.empty()) return {};
  std::string_view host = parts.authority;
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return lower(parts.scheme) + "://" + lower(host);
}

}  // namespace shell::webview2
