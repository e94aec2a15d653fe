// Timestamps written into the stand-ins' records.
#pragma once

#include <string>

namespace standins {

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNow();

}  // namespace standins
