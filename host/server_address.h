// The web service's address, fixed once at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// The public site of the web service, used whenever the environment gives no usable address.
inline constexpr std::string_view kDefaultServerURL = "https://www.morvex.cn";

// The server address from the value of MORVEX_SERVER_URL (nullopt when unset): every trailing
// "/" removed, and the built-in default when nothing remains. Nothing else is looked at.
std::string resolveServerAddress(const std::optional<std::string>& environmentValue);

}  // namespace host
