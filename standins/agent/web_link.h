// The local agent's traffic with the web service: the development login, requests carried
// with the login token, and the event feed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace agent {

struct Login {
  std::string token;
  std::string user;  // the account's name
  std::string feed;  // the web service's feed identifier
};

struct WebAnswer {
  int status = 0;  // 0: the web service could not be reached
  std::string body;
  std::string error;  // why it could not be reached
};

class WebLink {
 public:
  // serverURL: "http://host:port" with an optional path prefix, no trailing slash.
  explicit WebLink(const std::string& serverURL);
  bool valid() const { return valid_; }

  // POST /api/agent/login for the development account; nothing while the service is away or
  // refuses.
  std::optional<Login> login() const;
  // `method` ("GET" or "POST") `target` (path and query) with the token; the body is sent as is.
  WebAnswer send(const std::string& method, const std::string& target, const std::string& token,
                 const std::string& body, const std::string& contentType) const;

 private:
  std::string origin_;  // scheme, host and port
  std::string prefix_;  // path in front of every route
  bool valid_ = false;
};

}  // namespace agent
