// JSON answers of both stand-ins: UTF-8 bodies, and the error body {"error", "message"}.
#pragma once

#include <httplib.h>

#include <string>

#include "common/json.h"

namespace standins {

// The body of an error answer: {"error": error, "message": message}.
Json errorBody(const std::string& error, const std::string& message);

// Writes a JSON answer as "application/json; charset=utf-8"; invalid UTF-8 in strings is
// replaced rather than thrown about.
void sendJSON(httplib::Response& res, int status, const Json& body);

inline void sendError(httplib::Response& res, int status, const std::string& error,
                      const std::string& message) {
  sendJSON(res, status, errorBody(error, message));
}

}  // namespace standins
