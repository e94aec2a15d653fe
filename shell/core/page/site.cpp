#include "shell/core/page/site.h"

#include <algorithm>

#include "shell/core/page/public_suffix.h"

namespace shell::core {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether the web reads `host` as an IP address: IPv6 (given without its brackets), or a last
// label that is a number, decimal or 0x-hexadecimal, as the URL standard's IPv4 parser does
// ("127.0.0.1", also "127.1"). No top-level domain looks like that.
bool isAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  const bool hex = last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
  if (hex) last.remove_prefix(2);
  for (const char c : last) {
    const char u = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!(u >= '0' && u <= '9') && !(hex && u >= 'a' && u <= 'f')) return false;
  }
  return true;
}

}  // namespace

int defaultPort(std::string_view scheme) {
  const std::string s = lower(scheme);
  if (s == "https" || s == "wss") return 443;
  if (s == "http" || s == "ws") return 80;
  return -1;
}

Site::Site(const AddressParts& address) {
  const std::string scheme = lower(address.scheme);
  const std::string host = lower(address.host);
  if (scheme.empty() || host.empty()) return;
  scheme_ = scheme;
  if (!isAddress(host)) {
    if (auto domain = PublicSuffixList::builtIn().registrableDomain(host)) {
      domain_ = std::move(*domain);
      return;
    }
  }
  ownHost_ = true;
  domain_ = host;
  port_ = address.port >= 0 ? address.port : defaultPort(scheme);
}

bool Site::contains(const AddressParts& address) const {
  return !isNull() && Site(address) == *this;
}

std::string Site::toString() const {
  if (isNull()) return {};
  std::string out = scheme_ + "://";
  out += domain_.find(':') != std::string::npos ? "[" + domain_ + "]" : domain_;
  if (ownHost_ && port_ >= 0 && port_ != defaultPort(scheme_)) out += ":" + std::to_string(port_);
  return out;
}

void ServiceSite::add(const AddressParts& address) {
  const Site site(address);
  if (!site.isNull() && std::find(sites_.begin(), sites_.end(), site) == sites_.end())
    sites_.push_back(site);
}

bool ServiceSite::contains(const AddressParts& address) const {
  const Site site(address);
  return !site.isNull() &&
         (std::find(sites_.begin(), sites_.end(), site) != sites_.end() || site == reached_);
}

}  // namespace shell::core
