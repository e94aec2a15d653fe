// The site rule (shell/core/page/site.h) on Qt's addresses: an address's parts as QUrl parsed them.
#pragma once

#include <QUrl>
#include <vector>

#include "shell/core/page/site.h"

namespace shell::qt {

// The parts of `url` the core's decisions take; none for an address that is not valid.
core::AddressParts addressParts(const QUrl& url);

// The web service's site as a window knows it (core::ServiceSite) on Qt's addresses.
class ServiceSite {
 public:
  ServiceSite() = default;
  explicit ServiceSite(const QUrl& start) : site_(addressParts(start)) {}

  void add(const QUrl& address) { site_.add(addressParts(address)); }
  void reach(const QUrl& address) { site_.reach(addressParts(address)); }
  bool contains(const QUrl& url) const { return site_.contains(addressParts(url)); }
  const std::vector<core::Site>& sites() const { return site_.sites(); }
  const core::ServiceSite& core() const { return site_; }

 private:
  core::ServiceSite site_;
};

}  // namespace shell::qt
