/*
 * Builds the error body and writes JSON answers as compact UTF-8 text.
 */
#include "common/json_answer.h"

namespace standins {

Json errorBody(const std::string& error, const std::string& message) {
  Json body;
  body["error"] = error;
  body["message"] = message;
  return body;
}

void sendJSON(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

}  // namespace standins
