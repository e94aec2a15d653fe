// Small pieces shared by the web service's routes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "standins/common/json.h"
#include "standins/web/market.h"

namespace web {

// Writes a JSON answer as UTF-8 ("application/json; charset=utf-8").
void sendJSON(httplib::Response& res, int status, const standins::Json& body);
inline void sendReply(httplib::Response& res, const Reply& reply) {
  sendJSON(res, reply.status, reply.body);
}

// A decimal id from a route; nothing when it does not fit an int64.
std::optional<std::int64_t> parseId(const std::string& digits);

// The value of one cookie from the request's Cookie headers, or "".
std::string cookieValue(const httplib::Request& req, const std::string& name);

// A form post from another site (an Origin header other than this site's) is refused.
bool sameOriginPost(const httplib::Request& req);

}  // namespace web
