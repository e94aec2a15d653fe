// The web's own notion of a site, the one browsers draw for cookies: an address's scheme and
// registrable domain, the host less its sub-domains as the public suffix list finds it. So
// https://www.morvex.cn, https://morvex.cn and https://pay.morvex.cn are one site, while
// https://a.github.io and https://b.github.io are two (github.io is a public suffix). A host
// without a registrable domain (an IP address, localhost, a public suffix itself) is a site of
// its own: its scheme, host and port.
//
// Each shell hands in an address as its toolkit has parsed it (no text is parsed here).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::core {

// An address's parts as a toolkit parsed them.
struct AddressParts {
  std::string scheme;  // any case
  // Lower case, internationalised labels in Unicode ("墨芮.中国", not "xn--…"), an IPv6 address
  // without its brackets; empty for an address without a host (about:blank, data:, file:).
  std::string host;
  int port = -1;  // -1 when the address names none
};

// The default port of the web's schemes, -1 for others.
int defaultPort(std::string_view scheme);

class Site {
 public:
  // No site: an address without a scheme or a host has none, and belongs to no site.
  Site() = default;
  explicit Site(const AddressParts& address);

  bool isNull() const { return scheme_.empty(); }
  // Whether `address` is of this site.
  bool contains(const AddressParts& address) const;
  // "https://morvex.cn", or for a host that is its own site "http://127.0.0.1:8080".
  std::string toString() const;
  const std::string& scheme() const { return scheme_; }

  friend bool operator==(const Site&, const Site&) = default;

 private:
  std::string scheme_;
  std::string domain_;  // the registrable domain, or the whole host
  int port_ = -1;       // only for a host that is its own site; the scheme's default filled in
  bool ownHost_ = false;
};

// The web service's site as a window knows it: the site of its start address, and of the
// address its start page finally loaded at after the service's redirects (http to https, the
// bare domain to www). Its pages may notify and open their new windows in place.
class ServiceSite {
 public:
  ServiceSite() = default;
  explicit ServiceSite(const AddressParts& start) { add(start); }

  // Adds the site of `address`; an address without a site adds nothing.
  void add(const AddressParts& address);
  // While a load follows the server's redirects, the site of the address it has reached so
  // far counts too (the page there may already run); each call replaces the one before, and
  // an address without a site ends it.
  void reach(const AddressParts& address) { reached_ = Site(address); }

  bool contains(const AddressParts& address) const;
  const std::vector<Site>& sites() const { return sites_; }

 private:
  std::vector<Site> sites_;
  Site reached_;
};

}  // namespace shell::core
