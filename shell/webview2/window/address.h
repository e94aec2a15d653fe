// The in-app origin's addresses (shell/core/window/in_app_origin.h), and the parts of any
// address the core's decisions take. The system's own parser reads the addresses (CreateUri,
// urlmon), so that they are tested without a web view.
#pragma once

#include <string>
#include <string_view>

#include "shell/core/page/site.h"

namespace shell::webview2 {

// What the WebResourceRequested filter matches: every address of the in-app origin.
std::wstring inAppFilter();

// Whether `address` (as the web view gives it) belongs to the in-app origin.
bool isInAppOrigin(std::string_view address);

// The start page of a window: an address with a scheme as it is; one without is taken in the
// in-app origin ("index.html" and "/index.html" are morvex://app/index.html).
std::string resolveStartPage(std::string_view address);

// The path with its query of an in-app address, "/" when it has none; no fragment.
std::string requestPath(std::string_view address);

// The origin (scheme://host[:port]) of an absolute address, lower case, the scheme's default
// port left out; empty for one without a host.
std::string originOf(std::string_view address);

// The scheme, host and port of an absolute address for the core's decisions (the host in lower
// case, internationalised labels in Unicode, an IPv6 address without brackets); none for an
// address the system does not read.
core::AddressParts addressParts(std::string_view address);

}  // namespace shell::webview2
