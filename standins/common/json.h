// JSON in the stand-ins keeps the members in the order they were written.
#pragma once

#include <nlohmann/json.hpp>

namespace standins {
using Json = nlohmann::ordered_json;
}  // namespace standins
