/*
 * Turns the configured server address into a connection origin and a path prefix, then makes the
 * agent's HTTP calls to the web service. send opens a fresh client for each call and adds the
 * bearer token when one is given. login is a send of the development login whose JSON answer is
 * checked and reduced to a Login.
 */
#include "agent/web_link.h"

#include <httplib.h>

namespace agent {

WebLink::WebLink(const std::string& serverURL) {
  std::string url = serverURL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return;
  const std::string name = url.substr(0, scheme);
  if (name != "http" && name != "https") return;
  // No slash after the host means no prefix, and substr with npos keeps the whole URL as the
  // origin.
  const auto slash = url.find('/', scheme + 3);
  origin_ = url.substr(0, slash);
  prefix_ = slash == std::string::npos ? "" : url.substr(slash);
  valid_ = origin_.size() > scheme + 3;
}

WebAnswer WebLink::send(const std::string& method, const std::string& target,
                        const std::string& token, const std::string& body,
                        const std::string& contentType) const {
  httplib::Client client(origin_);
  client.set_connection_timeout(2, 0);
  client.set_read_timeout(30, 0);
  client.set_write_timeout(30, 0);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const std::string path = prefix_ + target;
  // Any method other than "GET" is sent as a POST.
  httplib::Result result = method == "GET"
                               ? client.Get(path.c_str(), headers)
                               : client.Post(path.c_str(), headers, body,
                                             contentType.empty() ? "application/json; charset=utf-8"
                                                                 : contentType.c_str());
  // Status 0 with the library's error text marks a call that got no answer at all.
  if (!result) return WebAnswer{0, "", httplib::to_string(result.error())};
  return WebAnswer{result->status, result->body, ""};
}

std::optional<Login> WebLink::login() const {
  const WebAnswer answer = send("POST", "/api/agent/login", "", "{}", "");
  if (answer.status != 200) return std::nullopt;
  // Parsing without exceptions gives a discarded value on bad JSON, and that fails the is_object
  // test below.
  const auto body = standins::Json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("token") || !body["token"].is_string() ||
      !body.contains("user") || !body["user"].is_object())
    return std::nullopt;
  Login login;
  login.token = body["token"].get<std::string>();
  // A user object without a string "name" gives an empty name, and a missing "feed" gives an empty
  // feed.
  login.user = body["user"].value("name", std::string());
  login.feed = body.value("feed", std::string());
  if (login.token.empty()) return std::nullopt;
  return login;
}

}  // namespace agent
