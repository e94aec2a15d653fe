// The decisions both window shells take on a page, on addresses as a toolkit parsed them: the
// site rule over the public suffix list, where new windows go, which permissions a page gets,
// when a crashed page comes back and how, and the pauses of a load retry.
#include <gtest/gtest.h>

#include "shell/core/page/crash_reload.h"
#include "shell/core/page/load_retry.h"
#include "shell/core/page/new_windows.h"
#include "shell/core/page/permissions.h"
#include "shell/core/page/public_suffix.h"
#include "shell/core/page/site.h"

namespace {

using shell::core::AddressParts;
using shell::core::Site;
using namespace std::chrono_literals;

// The built-in list's rules of each kind, and a list of the reader's own.
TEST(PublicSuffixList, RegistrableDomains) {
  const auto& list = shell::core::PublicSuffixList::builtIn();
  struct Case {
    const char* host;
    const char* domain;  // empty: none
  } cases[] = {
      {"www.morvex.cn", "morvex.cn"},
      {"a.b.morvex.com.cn", "morvex.com.cn"},
      {"com.cn", ""},
      {"cn", ""},
      {"a.b.github.io", "b.github.io"},  // the list's private section
      {"github.io", ""},
      {"WWW.Morvex.CN", "morvex.cn"},
      {"morvex.cn.", "morvex.cn."},
      {"www.墨芮.中国", "墨芮.中国"},  // the list writes internationalised names in Unicode
      {"a.b.c.kawasaki.jp", "b.c.kawasaki.jp"},  // *.kawasaki.jp
      {"city.kawasaki.jp", "city.kawasaki.jp"},  // !city.kawasaki.jp
      {"www.city.kawasaki.jp", "city.kawasaki.jp"},
      {"site.localhost", "site.localhost"},  // not listed: the default rule "*"
      {"localhost", ""},
      {"a..cn", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list.registrableDomain(c.host).value_or(""), c.domain) << c.host;

  const shell::core::PublicSuffixList own(
      "// comment\n\nexample\n*.wild.example\n!keep.wild.example  trailing words\r\n");
  EXPECT_EQ(own.registrableDomain("a.b.example").value_or(""), "b.example");
  EXPECT_EQ(own.registrableDomain("a.b.wild.example").value_or(""), "a.b.wild.example");
  EXPECT_EQ(own.registrableDomain("b.wild.example").value_or(""), "");
  EXPECT_EQ(own.registrableDomain("x.keep.wild.example").value_or(""), "keep.wild.example");
  EXPECT_EQ(own.registrableDomain("comment").value_or(""), "");
}

struct SitePair {
  AddressParts a, b;
  bool same;
};

TEST(Site, SameOrNot) {
  const SitePair pairs[] = {
      {{"https", "www.morvex.cn", -1}, {"https", "pay.morvex.cn", 8443}, true},
      {{"HTTPS", "WWW.MORVEX.CN", -1}, {"https", "morvex.cn", -1}, true},
      {{"https", "morvex.cn", -1}, {"https", "morvex.cn.example.com", -1}, false},
      {{"https", "a.github.io", -1}, {"https", "b.github.io", -1}, false},
      {{"http", "morvex.cn", -1}, {"https", "morvex.cn", -1}, false},
      {{"http", "127.0.0.1", 8080}, {"http", "127.0.0.1", 8080}, true},
      {{"http", "127.0.0.1", 8080}, {"http", "127.0.0.1", 9090}, false},
      {{"http", "127.0.0.1", -1}, {"http", "127.0.0.1", 80}, true},
      {{"http", "127.0.0.1", 443}, {"https", "127.0.0.1", -1}, false},
      {{"http", "10.0.0.1", -1}, {"http", "20.0.0.1", -1}, false},
      {{"http", "127.1", -1}, {"http", "0.1", -1}, false},
      {{"http", "0x7f.1", -1}, {"http", "0x7f.1", -1}, true},
      {{"http", "::1", 8080}, {"http", "::1", 8081}, false},
      {{"http", "localhost", 8080}, {"http", "localhost", -1}, false},
      {{"http", "a.site.localhost", 1}, {"http", "www.site.localhost", 2}, true},
      {{"https", "morvex.cn.", -1}, {"https", "morvex.cn", -1}, false},
      {{"morvex", "app", -1}, {"morvex", "app", -1}, true},
      {{"about", "", -1}, {"about", "", -1}, false},
      {{"", "morvex.cn", -1}, {"", "morvex.cn", -1}, false},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(Site(p.a).contains(p.b), p.same) << Site(p.a).toString() << " ~ " << p.b.host;
    EXPECT_EQ(Site(p.b).contains(p.a), p.same) << Site(p.b).toString() << " ~ " << p.a.host;
  }
  EXPECT_EQ(Site({"https", "a.b.github.io", 8443}).toString(), "https://b.github.io");
  EXPECT_EQ(Site({"http", "::1", 8080}).toString(), "http://[::1]:8080");
  EXPECT_EQ(Site({"https", "127.0.0.1", 443}).toString(), "https://127.0.0.1");
  EXPECT_EQ(Site({"http", "localhost", 17891}).toString(), "http://localhost:17891");
  EXPECT_EQ(Site({"file", "", -1}).toString(), "");
}

TEST(ServiceSite, StartAndLandingAndReached) {
  shell::core::ServiceSite site({"http", "127.0.0.1", 8080});
  site.add({"https", "www.morvex.cn", -1});
  site.add({"https", "morvex.cn", -1});
  site.add({"about", "", -1});
  ASSERT_EQ(site.sites().size(), 2u);
  EXPECT_TRUE(site.contains({"https", "pay.morvex.cn", -1}));
  EXPECT_FALSE(site.contains({"http", "pay.morvex.cn", -1}));
  EXPECT_FALSE(site.contains({"https", "elsewhere.cn", -1}));
  site.reach({"https", "login.elsewhere.cn", -1});
  EXPECT_TRUE(site.contains({"https", "elsewhere.cn", -1}));
  site.reach({});
  EXPECT_FALSE(site.contains({"https", "elsewhere.cn", -1}));
  EXPECT_FALSE(shell::core::ServiceSite().contains({"https", "morvex.cn", -1}));
}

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
  for (const auto& c : cases)
    EXPECT_EQ(shell::core::newWindowRoute(c.address, c.inApp, site), c.route)
        << c.address.scheme << "://" << c.address.host << ":" << c.address.port;
}

TEST(Permissions, NotificationsOfTheServiceOnly) {
  const shell::core::ServiceSite site({"https", "www.morvex.cn", -1});
  using shell::core::PagePermission;
  EXPECT_TRUE(shell::core::permissionGranted(PagePermission::Notifications,
                                             {"https", "pay.morvex.cn", -1}, site));
  EXPECT_FALSE(shell::core::permissionGranted(PagePermission::Notifications,
                                              {"https", "morvex.com", -1}, site));
  EXPECT_FALSE(shell::core::permissionGranted(PagePermission::Notifications,
                                              {"http", "morvex.cn", -1}, site));
  EXPECT_FALSE(
      shell::core::permissionGranted(PagePermission::Other, {"https", "www.morvex.cn", -1}, site));
}

TEST(CrashReload, ThreeAMinute) {
  shell::core::CrashReloadBudget budget;
  const auto t0 = shell::core::CrashReloadBudget::Clock::time_point() + 1h;
  EXPECT_TRUE(budget.take(t0));
  EXPECT_TRUE(budget.take(t0 + 10s));
  EXPECT_TRUE(budget.take(t0 + 20s));
  EXPECT_FALSE(budget.take(t0 + 59s)) << "a fourth within the minute";
  EXPECT_TRUE(budget.take(t0 + 60s)) << "the first has left the minute";
  EXPECT_FALSE(budget.take(t0 + 65s)) << "a refused one was not counted, three are";
  EXPECT_TRUE(budget.take(t0 + 70s));
}

TEST(CrashReload, NeverAFormAgain) {
  EXPECT_FALSE(shell::core::hasRequestBody("GET"));
  EXPECT_FALSE(shell::core::hasRequestBody("head"));
  EXPECT_TRUE(shell::core::hasRequestBody("POST"));
  EXPECT_TRUE(shell::core::hasRequestBody("put"));

  using shell::core::CrashReload;
  shell::core::TopDocumentRequests requests;
  requests.remember("https://morvex.cn/form", "GET");
  requests.remember("https://morvex.cn/sent", "POST");
  requests.remember("https://morvex.cn/list", "get");
  EXPECT_EQ(requests.after("https://morvex.cn/list"), CrashReload::Reload);
  EXPECT_EQ(requests.after("https://morvex.cn/sent"), CrashReload::LoadAfresh);
  EXPECT_EQ(requests.after("https://morvex.cn/pushed"), CrashReload::LoadAfresh)
      << "a page no request brought (history.pushState)";
  requests.remember("https://morvex.cn/form", "POST");
  EXPECT_EQ(requests.after("https://morvex.cn/form"), CrashReload::LoadAfresh)
      << "the latest request for an address counts";
  for (size_t i = 0; i < shell::core::TopDocumentRequests::kRemembered; ++i)
    requests.remember("https://morvex.cn/" + std::to_string(i), "GET");
  EXPECT_EQ(requests.after("https://morvex.cn/list"), CrashReload::LoadAfresh)
      << "forgotten after the latest ones";
  EXPECT_EQ(requests.after("https://morvex.cn/0"), CrashReload::Reload);

  EXPECT_TRUE(shell::core::onlyTakesTheForm(405));
  EXPECT_TRUE(shell::core::onlyTakesTheForm(400));
  EXPECT_FALSE(shell::core::onlyTakesTheForm(500));
  EXPECT_FALSE(shell::core::onlyTakesTheForm(302));
}

TEST(LoadRetry, PausesDoubleUpToTheLongest) {
  shell::core::RetrySchedule schedule({5000ms, 60000ms});
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 6; ++i) pauses.push_back(schedule.next());
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{5000ms, 10000ms, 20000ms, 40000ms,
                                                            60000ms, 60000ms}));
  schedule.restart();
  EXPECT_EQ(schedule.next(), 5000ms);
}

}  // namespace
