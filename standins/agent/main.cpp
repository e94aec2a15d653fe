// morvex-agent: the local agent stand-in. Holds a login to the web service, gives its token to
// the host's shell page, carries the client script's task requests to the web service, and
// copies the login's events into ~/.morvex/inbox/events.jsonl.
//
//   morvex-agent -server URL [-listen 127.0.0.1:PORT]
//
// One hyphen is the host's form (it starts the agent with -server URL); --server works too.
//
// The login is the web service's development account: at start the agent asks
// POST URL/api/agent/login, every 250 ms until the web service answers.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/feed_follower.h"
#include "agent/inbox.h"
#include "agent/local_routes.h"
#include "agent/session.h"
#include "agent/web_link.h"
#include "common/command_line.h"
#include "common/listen_address.h"
#include "common/listen_socket.h"

namespace {

const standins::Usage kUsage{
    "morvex-agent", "usage: morvex-agent -server URL [-listen 127.0.0.1:PORT]",
    "  -server URL      the web service's address, http:// or https://\n"
    "  -listen ADDRESS  where to answer, HOST:PORT (default 127.0.0.1:17891; port 0: any free\n"
    "                   port)\n"
    "\n"
    "Flags take one hyphen, as the host passes them when it starts the agent; two work too.\n"};

}  // namespace

int main(int argc, char** argv) {
  std::string serverURL;
  std::string listen = "127.0.0.1:17891";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0) arg.erase(0, 1);
    if (arg == "-h" || arg == "-help") return standins::showHelp(kUsage);
    if ((arg == "-server" || arg == "-listen") && i + 1 < argc) {
      (arg == "-server" ? serverURL : listen) = argv[++i];
    } else if (arg.rfind("-server=", 0) == 0) {
      serverURL = arg.substr(8);
    } else if (arg.rfind("-listen=", 0) == 0) {
      listen = arg.substr(8);
    } else {
      return standins::usageError(kUsage, "unexpected argument: " + std::string(argv[i]));
    }
  }
  while (!serverURL.empty() && serverURL.back() == '/') serverURL.pop_back();
  if (serverURL.empty()) return standins::usageError(kUsage, "-server is required");
  const agent::WebLink web(serverURL);
  if (!web.valid())
    return standins::usageError(kUsage, "-server wants an http:// or https:// address");
  const auto address = standins::parseListenAddress(listen);
  if (!address) return standins::usageError(kUsage, "-listen wants HOST:PORT");
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::fprintf(stderr, "morvex-agent: HOME is not set\n");
    return 1;
  }

  // Listen first: a second agent on the same port stops here, before touching the inbox.
  httplib::Server server;
  server.set_payload_max_length(1 << 20);
  const int port = standins::bindExclusive(server, *address);
  if (port == 0) {
    std::fprintf(stderr, "morvex-agent: cannot listen on %s\n", listen.c_str());
    return 1;
  }

  agent::Session session;
  agent::addLocalRoutes(server, web, session, serverURL, port);
  const agent::Inbox inbox{std::filesystem::path(home)};
  std::thread([&] { agent::followFeed(web, session, inbox); }).detach();

  std::printf("morvex-agent: listening on http://%s:%d for %s\n", address->host.c_str(), port,
              serverURL.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
