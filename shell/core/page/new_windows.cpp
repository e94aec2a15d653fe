#include "shell/core/page/new_windows.h"

namespace shell::core {

NewWindowRoute newWindowRoute(const AddressParts& address, bool inApp, bool userInitiated,
                              const ServiceSite& site) {
  // Not even in place: a page would go elsewhere, or start a download, by itself.
  if (!userInitiated) return NewWindowRoute::Refused;
  if (inApp || site.contains(address)) return NewWindowRoute::InPlace;
  std::string scheme = address.scheme;
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // An address without a host (http:foo) would leave the browser guessing.
  if ((scheme == "http" || scheme == "https") && !address.host.empty())
    return NewWindowRoute::Browser;
  return NewWindowRoute::Refused;
}

}  // namespace shell::core
