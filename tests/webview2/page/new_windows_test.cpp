// Where new windows go: the core's site rule on the addresses as the system reads them.
#include "shell/webview2/page/new_windows.h"

#include <gtest/gtest.h>

#include "shell/webview2/window/address.h"

namespace {

using namespace shell::webview2;

TEST(NewWindows, Routes) {
  // The core's site rule on the addresses as the system reads them.
  shell::core::ServiceSite site(addressParts("http://127.0.0.1:8080"));
  site.add(addressParts("https://www.morvex.cn/start"));
  const struct {
    const char* address;
    NewWindowRoute route;
  } cases[] = {
      {"http://127.0.0.1:8080/tasks/7", NewWindowRoute::InPlace},
      {"https://pay.morvex.cn/confirm", NewWindowRoute::InPlace},
      {"HTTPS://MORVEX.CN", NewWindowRoute::InPlace},
      {"morvex://app/", NewWindowRoute::InPlace},
      // An IP address is a site of its own, port included.
      {"http://127.0.0.1:9090/other-port", NewWindowRoute::Browser},
      {"https://www.example.com/help", NewWindowRoute::Browser},
      {"http://127.0.0.2:8080/", NewWindowRoute::Browser},
      {"http://www.morvex.cn/", NewWindowRoute::Browser},
      {"https://morvex.com.cn/", NewWindowRoute::Browser},
      // Hosts that merely contain, or are contained in, the service's.
      {"http://27.0.0.1:8080/", NewWindowRoute::Browser},
      {"http://127.0.0.1.example.com/", NewWindowRoute::Browser},
      {"https://morvex.cn.example.com/", NewWindowRoute::Browser},
      {"file:///C:/Windows/win.ini", NewWindowRoute::Refused},
      {"javascript:alert(1)", NewWindowRoute::Refused},
      {"mailto:a@example.com", NewWindowRoute::Refused},
      {"http:foo", NewWindowRoute::Refused},
      {"", NewWindowRoute::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newWindowRoute(c.address, true, site), c.route) << c.address;
    EXPECT_EQ(newWindowRoute(c.address, false, site), NewWindowRoute::Refused)
        << "unasked: " << c.address;
  }
  EXPECT_EQ(newWindowRoute("https://[::1]/x", true,
                           shell::core::ServiceSite(addressParts("https://[::1]:443"))),
            NewWindowRoute::InPlace);
  EXPECT_EQ(newWindowRoute("https://a.github.io/", true,
                           shell::core::ServiceSite(addressParts("https://b.github.io"))),
            NewWindowRoute::Browser);
}

TEST(NewWindows, AddressParts) {
  const struct {
    const char* address;
    shell::core::AddressParts parts;
  } cases[] = {
      {"HTTPS://User@WWW.Morvex.CN:8443/x?y#z", {"https", "www.morvex.cn", 8443}},
      {"http://127.0.0.1:80/", {"http", "127.0.0.1", -1}},
      {"http://[::1]:8080/", {"http", "::1", 8080}},
      {"https://www.xn--2osw19g.xn--fiqs8s/", {"https", "www.墨芮.中国", -1}},
      {"morvex://app/index.html", {"morvex", "app", -1}},
      {"about:blank", {"about", "", -1}},
      {"not an address", {"", "", -1}},
  };
  for (const auto& c : cases) {
    const shell::core::AddressParts parts = addressParts(c.address);
    EXPECT_EQ(parts.scheme, c.parts.scheme) << c.address;
    EXPECT_EQ(parts.host, c.parts.host) << c.address;
    EXPECT_EQ(parts.port, c.parts.port) << c.address;
  }
}

}  // namespace
