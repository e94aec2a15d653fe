// Unguessable identifiers for login tokens and browser sessions.
#pragma once

#include <string>

namespace standins {

// 32 bytes from the system's random source, as 64 lower-case hexadecimal digits.
std::string randomToken();

}  // namespace standins
