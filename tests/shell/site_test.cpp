// The site rule: two addresses are of one site when they have the same scheme and the same
// registrable domain (public suffix list); a host without one is a site of its own, port
// included.
#include "shell/qt/page/site.h"

#include <gtest/gtest.h>

namespace {

using shell::qt::sameSite;
using shell::qt::ServiceSite;
using shell::qt::Site;

struct SitePair {
  const char* a;
  const char* b;
  bool same;
};

void PrintTo(const SitePair& p, std::ostream* os) {
  *os << p.a << " ~ " << p.b << (p.same ? " (same)" : " (not same)");
}

class SameSite : public testing::TestWithParam<SitePair> {};

TEST_P(SameSite, BothWays) {
  const QUrl a(QString::fromUtf8(GetParam().a));
  const QUrl b(QString::fromUtf8(GetParam().b));
  EXPECT_EQ(sameSite(a, b), GetParam().same)
      << Site(a).toString().toStdString() << " and " << Site(b).toString().toStdString();
  EXPECT_EQ(sameSite(b, a), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameSite,
    testing::Values(
        // Sub-domains and the bare domain of one registrable domain; ports do not count.
        SitePair{"https://www.morvex.cn", "https://morvex.cn", true},
        SitePair{"https://www.morvex.cn/tasks?id=1", "https://pay.morvex.cn/confirm", true},
        SitePair{"https://morvex.cn", "https://a.b.morvex.cn:8443/x", true},
        SitePair{"HTTPS://WWW.Morvex.CN/", "https://morvex.cn", true},
        // Another registrable domain.
        SitePair{"https://morvex.cn", "https://morvex.com", false},
        SitePair{"https://morvex.cn", "https://notmorvex.cn", false},
        SitePair{"https://morvex.cn", "https://morvex.cn.example.com", false},
        // A suffix of two labels: com.cn is public, morvex.com.cn registrable.
        SitePair{"https://morvex.com.cn", "https://www.morvex.com.cn", true},
        SitePair{"https://a.com.cn", "https://b.com.cn", false},
        // github.io is a public suffix: each of its sub-domains is a site of its own.
        SitePair{"https://a.github.io", "https://b.github.io", false},
        SitePair{"https://a.github.io", "https://www.a.github.io", true},
        SitePair{"https://github.io", "https://a.github.io", false},
        SitePair{"https://github.io/a", "https://github.io/b", true},
        // http and https are two sites.
        SitePair{"http://morvex.cn", "https://morvex.cn", false},
        SitePair{"http://www.morvex.cn", "https://www.morvex.cn", false},
        // IP addresses: host and port exactly, the scheme's default port filled in.
        SitePair{"http://127.0.0.1:8080", "http://127.0.0.1:8080/x?y", true},
        SitePair{"http://127.0.0.1:8080", "http://127.0.0.1:8081", false},
        SitePair{"http://127.0.0.1", "http://127.0.0.1:80", true},
        SitePair{"https://127.0.0.1", "https://127.0.0.1:443", true},
        SitePair{"http://127.0.0.1:443", "https://127.0.0.1", false},
        SitePair{"http://127.0.0.1", "https://127.0.0.1", false},
        SitePair{"http://10.0.0.1", "http://20.0.0.1", false},
        SitePair{"http://192.168.1.10", "http://192.168.2.10", false},
        SitePair{"http://[::1]:8080/a", "http://[::1]:8080/b", true},
        SitePair{"http://[::1]:8080", "http://[::1]:8081", false},
        SitePair{"http://[::1]", "http://127.0.0.1", false},
        // localhost is no registrable domain: host and port exactly, with or without ports.
        SitePair{"http://localhost", "http://localhost:80", true},
        SitePair{"http://localhost:8080", "http://localhost:8080/x", true},
        SitePair{"http://localhost:8080", "http://localhost:8081", false},
        SitePair{"http://localhost:8080", "http://localhost", false},
        SitePair{"http://localhost", "http://127.0.0.1", false},
        SitePair{"http://localhost", "https://localhost", false},
        // Under localhost, a name is registrable like under any other top-level domain.
        SitePair{"http://a.site.localhost:1234", "http://www.site.localhost:5678", true},
        SitePair{"http://site.localhost", "http://other.localhost", false},
        // A single-label name: its own site; an explicit default port is no port at all.
        SitePair{"http://h:80", "http://h", true}, SitePair{"https://h:443/a", "https://h/b", true},
        SitePair{"http://h:8080", "http://h", false}, SitePair{"http://h", "http://g", false},
        // Internationalised names, written either way.
        SitePair{"https://墨芮.中国", "https://www.xn--2osw19g.xn--fiqs8s", true},
        SitePair{"https://墨芮.中国", "https://其他.中国", false},
        // A fully qualified name (trailing dot) is another host and another site.
        SitePair{"https://morvex.cn.", "https://morvex.cn", false},
        // The in-app origin's scheme: its own host.
        SitePair{"morvex://app/a", "morvex://app/b", true},
        SitePair{"morvex://app/a", "morvex://elsewhere/", false},
        // Addresses without a host belong to no site, not even their own.
        SitePair{"about:blank", "about:blank", false},
        SitePair{"file:///etc/hostname", "file:///etc/hostname", false},
        SitePair{"data:text/html,x", "data:text/html,x", false}, SitePair{"", "", false},
        SitePair{"https://morvex.cn", "morvex.cn", false}));

struct SiteName {
  const char* address;
  const char* site;  // empty: no site
};

void PrintTo(const SiteName& s, std::ostream* os) { *os << s.address; }

class SiteOf : public testing::TestWithParam<SiteName> {};

TEST_P(SiteOf, IsNamed) {
  const Site site{QUrl(QString::fromUtf8(GetParam().address))};
  EXPECT_EQ(site.toString().toStdString(), GetParam().site);
  EXPECT_EQ(site.isNull(), *GetParam().site == '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Table, SiteOf,
    testing::Values(SiteName{"https://www.morvex.cn/tasks", "https://morvex.cn"},
                    SiteName{"https://pay.morvex.cn:8443", "https://morvex.cn"},
                    SiteName{"https://a.b.github.io", "https://b.github.io"},
                    SiteName{"https://github.io", "https://github.io"},
                    SiteName{"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
                    SiteName{"http://127.0.0.1:80/", "http://127.0.0.1"},
                    SiteName{"http://[::1]:8080", "http://[::1]:8080"},
                    SiteName{"http://localhost:17891/", "http://localhost:17891"},
                    SiteName{"http://a.site.localhost:9", "http://site.localhost"},
                    SiteName{"https://www.xn--2osw19g.xn--fiqs8s", "https://墨芮.中国"},
                    SiteName{"about:blank", ""}, SiteName{"file:///tmp/x", ""}));

TEST(ServiceSite, HoldsTheStartAddressAndWhereItLanded) {
  ServiceSite site(QUrl("http://127.0.0.1:8080"));
  site.add(QUrl("https://www.morvex.cn/"));
  site.add(QUrl("https://morvex.cn/again"));  // a site it holds already
  site.add(QUrl("about:blank"));              // no site
  ASSERT_EQ(site.sites().size(), 2);
  EXPECT_EQ(site.sites()[0].toString(), "http://127.0.0.1:8080");
  EXPECT_EQ(site.sites()[1].toString(), "https://morvex.cn");

  EXPECT_TRUE(site.contains(QUrl("http://127.0.0.1:8080/x")));
  EXPECT_TRUE(site.contains(QUrl("https://pay.morvex.cn/confirm")));
  EXPECT_FALSE(site.contains(QUrl("http://127.0.0.1:8081")));
  EXPECT_FALSE(site.contains(QUrl("http://pay.morvex.cn")));
  EXPECT_FALSE(site.contains(QUrl("https://morvex.com")));
  EXPECT_FALSE(site.contains(QUrl("about:blank")));
  EXPECT_FALSE(ServiceSite().contains(QUrl("https://morvex.cn")));
}

}  // namespace
