// One plain GET to the local agent's session address.
#pragma once

#include <optional>

#include "host/agent_launcher.h"

namespace host {

// The status code of the answer, or nullopt when no answer came (refused, reset, timed out).
// The body is not read. Never goes through a proxy.
std::optional<int> getStatus(const SessionProbe& probe);

}  // namespace host
