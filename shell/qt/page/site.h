// The web's own notion of a site, the one browsers draw for cookies: an address's scheme and
// registrable domain, the host less its sub-domains as the public suffix list finds it. So
// https://www.morvex.cn, https://morvex.cn and https://pay.morvex.cn are one site, while
// https://a.github.io and https://b.github.io are two (github.io is a public suffix). A host
// without a registrable domain (an IP address, localhost, a public suffix itself) is a site of
// its own: its scheme, host and port.
#pragma once

#include <QString>
#include <QUrl>
#include <QVector>

namespace shell::qt {

class Site {
 public:
  // No site: an address without a scheme or a host (about:blank, data:, file:, one that is
  // not valid) has none, and belongs to no site.
  Site() = default;
  explicit Site(const QUrl& url);

  bool isNull() const { return scheme_.isEmpty(); }
  // Whether `url` is of this site.
  bool contains(const QUrl& url) const;
  // "https://morvex.cn", or for a host that is its own site "http://127.0.0.1:8080".
  QString toString() const;

  friend bool operator==(const Site&, const Site&) = default;

 private:
  QString scheme_;
  QString domain_;  // the registrable domain, or the whole host
  int port_ = -1;   // only for a host that is its own site; the scheme's default filled in
  bool ownHost_ = false;
};

// Whether `url` and `other` are of the same site.
inline bool sameSite(const QUrl& url, const QUrl& other) { return Site(url).contains(other); }

// The web service's site as a window knows it: the site of its start address, and of the
// address its start page finally loaded at after the service's redirects (http to https, the
// bare domain to www). Its pages may notify and open their new windows in place.
class ServiceSite {
 public:
  ServiceSite() = default;
  explicit ServiceSite(const QUrl& start) { add(start); }

  // Adds the site of `address`; an address without a site adds nothing.
  void add(const QUrl& address);
  // While a load follows the server's redirects, the site of the address it has reached so
  // far counts too (the page there may already run); each call replaces the one before, and
  // an empty address ends it.
  void reach(const QUrl& address) { reached_ = Site(address); }

  bool contains(const QUrl& url) const;
  const QVector<Site>& sites() const { return sites_; }

 private:
  QVector<Site> sites_;
  Site reached_;
};

}  // namespace shell::qt
