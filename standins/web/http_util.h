// Small pieces shared by the web service's routes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/json_answer.h"
#include "web/market.h"

namespace web {

using standins::sendJSON;
// A marketplace reply as the JSON answer.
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
