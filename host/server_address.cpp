#include "host/server_address.h"

namespace host {

std::string resolveServerAddress(const std::optional<std::string>& environmentValue) {
  std::string address = environmentValue.value_or("");
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.empty()) return std::string(kDefaultServerURL);
  return address;
}

}  // namespace host
