// Where a page's request for a new window goes, on addresses as a toolkit parsed them, when
// the person asked for it and when the page did by itself.
#include "shell/core/page/new_windows.h"

#include <gtest/gtest.h>

namespace {

using shell::core::AddressParts;

TEST(NewWindows, Routes) {
  using shell::core::NewWindowRoute;
  shell::core::ServiceSite site({"https", "www.morvex.cn", -1});
  site.add({"http", "127.0.0.1", 8080});
  struct Case {
    AddressParts address;
    bool inApp;
    NewWindowRoute route;
  } cases[] = {
      {{"https", "pay.morvex.cn", -1}, false, NewWindowRoute::InPlace},
      {{"http", "127.0.0.1", 8080}, false, NewWindowRoute::InPlace},
      {{"morvex", "app", -1}, true, NewWindowRoute::InPlace},
      {{"morvex", "app", -1}, false, NewWindowRoute::Refused},
      {{"http", "127.0.0.1", 9090}, false, NewWindowRoute::Browser},
      {{"https", "www.example.com", -1}, false, NewWindowRoute::Browser},
      {{"HTTP", "morvex.com", -1}, false, NewWindowRoute::Browser},
      {{"http", "morvex.cn", -1}, false, NewWindowRoute::Browser},
      {{"http", "", -1}, false, NewWindowRoute::Refused},
      {{"file", "", -1}, false, NewWindowRoute::Refused},
      {{"ftp", "morvex.cn", -1}, false, NewWindowRoute::Refused},
      {{"wss", "example.com", -1}, false, NewWindowRoute::Refused},
      {{"javascript", "", -1}, false, NewWindowRoute::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::core::newWindowRoute(c.address, c.inApp, true, site), c.route)
        << c.address.scheme << "://" << c.address.host << ":" << c.address.port;
    // Without a gesture of the person's (a timer, a script as the page loads): nothing, not
    // even in place.
    EXPECT_EQ(shell::core::newWindowRoute(c.address, c.inApp, false, site), NewWindowRoute::Refused)
        << "unasked: " << c.address.scheme << "://" << c.address.host << ":" << c.address.port;
  }
}

}  // namespace
