/*
 * Registers the JSON routes that the local agent calls. Every route except the login passes
 * through authorized, which finds the user from the bearer token, parses the body, hands both to a
 * Market method and writes back the Reply. Routes with an id in the path go through
 * authorizedWithId, which turns the captured digits into an int64 first. The login route itself
 * looks up or creates the named account through Store and returns a token together with the feed
 * identifier.
 */
#include "web/json_api.h"

#include <functional>

#include "web/http_util.h"

namespace web {

using standins::Json;

namespace {

std::optional<User> bearer(Store& store, const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  // The header must be longer than "Bearer ", so a header with an empty token gets no user. The
  // prefix match is case-sensitive.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  return store.userBy(Store::Key::kToken, header.substr(prefix.size()));
}

// Parses the body as JSON; an empty body is the empty object.
std::optional<Json> jsonBody(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  Json body = Json::parse(req.body, nullptr, false);
  // Any valid JSON passes, arrays and numbers included; only the login route insists on an object.
  if (body.is_discarded()) return std::nullopt;
  return body;
}

using Action = std::function<Reply(const User&, const httplib::Request&, const Json&)>;

// Wraps a route: token check, body parsing, answer writing.
httplib::Server::Handler authorized(Store& store, Action action) {
  // The store is captured by reference, so it must outlive the server.
  return [&store, action](const httplib::Request& req, httplib::Response& res) {
    const auto user = bearer(store, req);
    // The token is checked before the body, so a request with both a bad token and bad JSON gets
    // 401.
    if (!user) {
      sendReply(res, refuse(401, "unauthorized", "缺少或无效的登录令牌。"));
      return;
    }
    const auto body = jsonBody(req);
    if (!body) {
      sendReply(res, refuse(400, "invalid_json", "请求体不是有效的 UTF-8 JSON。"));
      return;
    }
    sendReply(res, action(*user, req, *body));
  };
}

using IdAction = std::function<Reply(const User&, std::int64_t, const Json&)>;

// An authorized route whose pattern captures an id: a 404 when the id does not fit.
httplib::Server::Handler authorizedWithId(Store& store, IdAction action) {
  return authorized(store,
                    [action](const User& user, const httplib::Request& req, const Json& body) {
                      // matches[1] is the (\d+) group of the route pattern. An id of 0, or one too
                      // large for int64, gets 404 rather than 400.
                      const auto id = parseId(req.matches[1]);
                      if (!id) return refuse(404, "not_found", "没有这个对象。");
                      return action(user, *id, body);
                    });
}

}  // namespace

void addJSONRoutes(httplib::Server& server, Store& store, Market& market) {
  server.Post("/api/agent/login", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto body = jsonBody(req);
    if (!body || !body->is_object()) {
      sendReply(res, refuse(400, "invalid_json", "请求体必须是 JSON 对象。"));
      return;
    }
    std::string account = kDefaultAccount;
    if (const auto it = body->find("account"); it != body->end()) {
      // The length limit counts bytes of UTF-8, not characters.
      if (!it->is_string() || it->get<std::string>().empty() ||
          it->get<std::string>().size() > 120) {
        sendReply(res, refuse(400, "invalid_account", "account 必须是非空字符串。"));
        return;
      }
      account = it->get<std::string>();
    }
    const User user = store.userNamed(account);
    Json answer;
    answer["token"] = store.issueToken(user.id);
    answer["user"] = {{"id", user.id}, {"name", user.name}};
    answer["feed"] = store.feedId();
    sendJSON(res, 200, answer);
  });

  server.Get("/api/me", authorized(store, [](const User& user, auto&, auto&) {
               Json me;
               me["id"] = user.id;
               me["name"] = user.name;
               return Reply{200, me};
             }));
  server.Get("/api/tasks", authorized(store, [&market](const User& user, const auto& req, auto&) {
               return market.listTasks(user, req.get_param_value("scope"));
             }));
  server.Post("/api/tasks", authorized(store, [&market](const User& user, auto&, const Json& body) {
                return market.publish(user, body);
              }));
  server.Get(R"(/api/tasks/(\d+))",
             authorizedWithId(store, [&market](const User& user, std::int64_t id, auto&) {
               return market.taskDetail(user, id);
             }));
  server.Post(R"(/api/tasks/(\d+)/apply)",
              authorizedWithId(store, std::bind_front(&Market::apply, &market)));
  server.Post(R"(/api/tasks/(\d+)/submit)",
              authorizedWithId(store, std::bind_front(&Market::submit, &market)));
  server.Post(R"(/api/tasks/(\d+)/accept)",
              authorizedWithId(store, std::bind_front(&Market::accept, &market)));
  server.Post(R"(/api/tasks/(\d+)/pay)",
              authorizedWithId(store, [&market](const User& user, std::int64_t id, auto&) {
                return market.pay(user, id);
              }));
  server.Post(R"(/api/apply/(\d+)/review)",
              authorizedWithId(store, std::bind_front(&Market::review, &market)));
  server.Get("/api/events", authorized(store, [&market](const User& user, const auto& req, auto&) {
               // A missing after means from the start, that is 0.
               std::int64_t after = 0;
               if (req.has_param("after")) {
                 const std::string text = req.get_param_value("after");
                 // "0" is handled apart because parseId accepts only positive values. Negative
                 // numbers or any other text give 400.
                 if (text != "0") {
                   const auto parsed = parseId(text);
                   if (!parsed) return refuse(400, "invalid_after", "after 必须是非负整数。");
                   after = *parsed;
                 }
               }
               return market.events(user, after);
             }));
}

}  // namespace web
