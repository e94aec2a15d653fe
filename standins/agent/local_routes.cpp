#include "agent/local_routes.h"

#include "common/json.h"
#include "common/json_answer.h"

namespace agent {

using standins::Json;
using standins::sendError;
using standins::sendJSON;

namespace {

// Lets the in-app origin, and only it, read the answer.
void allowInAppOrigin(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Vary", "Origin");
  if (req.get_header_value("Origin") == kInAppOrigin)
    res.set_header("Access-Control-Allow-Origin", kInAppOrigin);
}

// Carries a task route to the web service.
httplib::Server::Handler carry(const WebLink& web, Session& session) {
  return [&web, &session](const httplib::Request& req, httplib::Response& res) {
    const auto login = session.current();
    if (!login) {
      sendError(res, 503, "not_logged_in", "本机客户端尚未登录墨芮。");
      return;
    }
    std::string target = req.path;
    if (req.path == "/api/tasks" && req.has_param("scope"))
      target += "?scope=" + httplib::detail::encode_query_param(req.get_param_value("scope"));
    const WebAnswer answer =
        web.send(req.method, target, login->token, req.body, req.get_header_value("Content-Type"));
    if (answer.status == 0) {
      sendError(res, 502, "web_service_unavailable", "连不上墨芮：" + answer.error);
      return;
    }
    if (answer.status == 401) session.drop(login->token);
    res.status = answer.status;
    res.set_content(answer.body, "application/json; charset=utf-8");
  };
}

}  // namespace

void addLocalRoutes(httplib::Server& server, const WebLink& web, Session& session,
                    const std::string& serverURL, int port) {
  const std::string portText = ":" + std::to_string(port);
  server.set_pre_routing_handler([portText](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Host")) {
      const std::string host = req.get_header_value("Host");
      if (host != "127.0.0.1" + portText && host != "localhost" + portText) {
        sendError(res, 403, "host_not_allowed", "只接受发往 127.0.0.1 的请求。");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (req.path.rfind("/api/", 0) == 0 && req.has_header("Origin")) {
      sendError(res, 403, "origin_not_allowed", "网页不能调用本机客户端的任务接口。");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/local/session",
             [&session, serverURL](const httplib::Request& req, httplib::Response& res) {
               allowInAppOrigin(req, res);
               const auto login = session.current();
               if (!login) {
                 sendError(res, 401, "not_logged_in", "本机客户端尚未登录墨芮。");
                 return;
               }
               Json body;
               body["token"] = login->token;
               body["user"] = login->user;
               body["server"] = serverURL;
               sendJSON(res, 200, body);
             });
  server.Options("/local/session", [](const httplib::Request& req, httplib::Response& res) {
    allowInAppOrigin(req, res);
    if (req.get_header_value("Origin") == kInAppOrigin) {
      res.set_header("Access-Control-Allow-Methods", "GET");
      if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
        res.set_header("Access-Control-Allow-Private-Network", "true");
    }
    res.status = 204;
  });

  const auto forward = carry(web, session);
  server.Get("/api/tasks", forward);
  server.Post("/api/tasks", forward);
  server.Get(R"(/api/tasks/\d+)", forward);
  server.Post(R"(/api/tasks/\d+/(apply|submit|accept|pay))", forward);
  server.Post(R"(/api/apply/\d+/review)", forward);

  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status, res.status == 404 ? "not_found" : "bad_request",
                  "没有这个接口或请求无效。");
        return httplib::Server::HandlerResponse::Handled;
      }));
}

}  // namespace agent
