// morvex-web: the marketplace stand-in. Serves the pages a person uses in the host's window
// and the JSON API of the local agent, with its data in SQLite.
//
//   morvex-web [--listen 127.0.0.1:PORT] [--data DIR]
//
// --listen defaults to 127.0.0.1:17880 (port 0 takes any free port); --data defaults to
// $XDG_DATA_HOME/morvex-web, or ~/.local/share/morvex-web. Once listening it prints one line,
// "morvex-web: listening on http://HOST:PORT, data in DIR", on standard output.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/command_line.h"
#include "common/listen_address.h"
#include "common/listen_socket.h"
#include "web/http_util.h"
#include "web/json_api.h"
#include "web/market.h"
#include "web/site_pages.h"
#include "web/store.h"

namespace {

namespace fs = std::filesystem;

// Unlike the agent, this program accepts only two-hyphen flags, apart from -h.
const standins::Usage kUsage{
    "morvex-web", "usage: morvex-web [--listen 127.0.0.1:PORT] [--data DIR]",
    "  --listen ADDRESS  where to answer, HOST:PORT (default 127.0.0.1:17880; port 0: any free\n"
    "                    port)\n"
    "  --data DIR        the folder of its SQLite file (default $XDG_DATA_HOME/morvex-web, else\n"
    "                    ~/.local/share/morvex-web)\n"};

// An empty XDG_DATA_HOME is ignored. With HOME unset too, the folder is relative to the working
// directory: ./.local/share/morvex-web.
fs::path defaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return fs::path(xdg) / "morvex-web";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "morvex-web";
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:17880";
  fs::path data;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") return standins::showHelp(kUsage);
    if (arg == "--listen" && i + 1 < argc) {
      listen = argv[++i];
    } else if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg.rfind("--listen=", 0) == 0) {
      listen = arg.substr(9);
    } else if (arg.rfind("--data=", 0) == 0) {
      data = arg.substr(7);
    } else {
      return standins::usageError(kUsage, "unexpected argument: " + arg);
    }
  }
  const auto address = standins::parseListenAddress(listen);
  if (!address) return standins::usageError(kUsage, "--listen wants HOST:PORT");
  if (data.empty()) data = defaultDataFolder();

  std::unique_ptr<web::Store> store;
  // A failure to open the data is reported as an exception, which ends the program with status 1.
  try {
    store = web::Store::open(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvex-web: cannot open the data in %s: %s\n", data.c_str(), e.what());
    return 1;
  }
  web::Market market(*store);

  httplib::Server server;
  // Request bodies are capped at 1 MiB, 1048576 bytes.
  server.set_payload_max_length(1 << 20);
  web::addJSONRoutes(server, *store, market);
  web::addSitePages(server, *store, market);
  // This runs for error statuses. A body that a route already wrote, such as a refuse reply, is
  // left as it is.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req,
                                                                   httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (req.path.rfind("/api/", 0) == 0) {
      // API paths get a JSON error: 404 becomes not_found, and any other status becomes
      // bad_request.
      web::sendReply(res, web::refuse(res.status, res.status == 404 ? "not_found" : "bad_request",
                                      "没有这个接口或请求无效。"));
    } else {
      res.set_content(
          "<!doctype html><meta charset=\"utf-8\"><title>墨芮</title><p>没有这个页面。"
          " <a href=\"/\">返回悬赏列表</a></p>",
          "text/html; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  // A throwing route is logged on stderr and answered as a JSON 500, for page paths too.
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "morvex-web: %s\n", what.c_str());
        web::sendReply(res, web::refuse(500, "internal_error", "服务内部错误。"));
      });

  // Binding comes before the printed line, so the line appears only once the port is held, and
  // port 0 is reported as the port actually bound.
  const int port = standins::bindExclusive(server, *address);
  if (port == 0) {
    std::fprintf(stderr, "morvex-web: cannot listen on %s\n", listen.c_str());
    return 1;
  }
  std::printf("morvex-web: listening on http://%s:%d, data in %s\n", address->host.c_str(), port,
              fs::absolute(data).c_str());
  std::fflush(stdout);
  // listen_after_bind blocks while serving; a false return from it ends the program with status 1.
  return server.listen_after_bind() ? 0 : 1;
}
