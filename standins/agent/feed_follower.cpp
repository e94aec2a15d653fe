#include "agent/feed_follower.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace agent {

using namespace std::chrono_literals;
using standins::Json;

namespace {

Login logIn(const WebLink& web) {
  bool reported = false;
  while (true) {
    if (auto login = web.login()) {
      std::fprintf(stderr, "morvex-agent: logged in as %s\n", login->user.c_str());
      return *login;
    }
    if (!reported) {
      std::fprintf(stderr, "morvex-agent: waiting for the web service\n");
      reported = true;
    }
    std::this_thread::sleep_for(250ms);
  }
}

// One record of the inbox: the event's type first, then its other members, then where it came
// from ("source": feed and account), which lets a restart find its place.
Json record(const Json& event, const std::string& source) {
  Json line;
  line["type"] = event.value("type", std::string());
  for (const auto& [key, value] : event.items())
    if (key != "type") line[key] = value;
  line["source"] = source;
  return line;
}

}  // namespace

void followFeed(const WebLink& web, Session& session, const Inbox& inbox) {
  while (true) {
    const Login login = logIn(web);
    session.set(login);
    const std::string source = login.feed + "/" + login.user;
    std::int64_t after = inbox.position(source);
    while (session.current()) {
      const WebAnswer answer =
          web.send("GET", "/api/events?after=" + std::to_string(after), login.token, "", "");
      if (answer.status == 401) {
        session.drop(login.token);
        break;
      }
      const auto body = Json::parse(answer.body, nullptr, false);
      if (answer.status == 200 && body.is_object() && body.contains("events") &&
          body["events"].is_array()) {
        const std::int64_t before = after;
        for (const Json& event : body["events"]) {
          if (!event.contains("id") || !event["id"].is_number_integer()) continue;
          const std::int64_t id = event["id"].get<std::int64_t>();
          if (id <= after) continue;
          if (auto appended = inbox.append(record(event, source)); !appended) {
            std::fprintf(stderr, "morvex-agent: %s\n", appended.error().c_str());
            break;  // tried again on the next poll
          }
          after = id;
        }
        if (after != before) {
          if (auto saved = inbox.savePosition(source, after); !saved)
            std::fprintf(stderr, "morvex-agent: %s\n", saved.error().c_str());
          if (body["events"].size() >= 100) continue;  // more waiting: ask again at once
        }
      }
      session.sleep(500ms);
    }
  }
}

}  // namespace agent
