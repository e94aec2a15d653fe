// The site rule: two addresses are of one site when they have the same scheme and the same
// registrable domain (public suffix list); a host without one is a site of its own, port
// included. The tables write addresses as text for reading; `parts` splits them as a toolkit
// would (scheme, host without brackets, port), and the rule takes it from there.
#include "shell/core/page/site.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using shell::core::AddressParts;
using shell::core::ServiceSite;
using shell::core::Site;

// "scheme://host:port/path" split into its parts; no scheme, or no "//", gives no host.
AddressParts parts(std::string_view text) {
  AddressParts out;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return out;
  out.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    out.host = std::string(authority.substr(1, close - 1));
    if (authority.size() > close + 1) port = authority.substr(close + 2);
  } else {
    const size_t at = authority.rfind(':');
    out.host = std::string(authority.substr(0, at));
    if (at != std::string_view::npos) port = authority.substr(at + 1);
  }
  if (!port.empty()) out.port = std::stoi(std::string(port));
  return out;
}

struct TextPair {
  const char* a;
  const char* b;
  bool same;
};

void PrintTo(const TextPair& p, std::ostream* os) {
  *os << p.a << " ~ " << p.b << (p.same ? " (same)" : " (not same)");
}

class SameSite : public testing::TestWithParam<TextPair> {};

TEST_P(SameSite, BothWays) {
  const AddressParts a = parts(GetParam().a);
  const AddressParts b = parts(GetParam().b);
  EXPECT_EQ(Site(a).contains(b), GetParam().same)
      << Site(a).toString() << " and " << Site(b).toString();
  EXPECT_EQ(Site(b).contains(a), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameSite,
    testing::Values(
        // Sub-domains and the bare domain of one registrable domain; ports do not count.
        TextPair{"https://www.morvex.cn", "https://morvex.cn", true},
        TextPair{"https://www.morvex.cn/tasks?id=1", "https://pay.morvex.cn/confirm", true},
        TextPair{"https://morvex.cn", "https://a.b.morvex.cn:8443/x", true},
        TextPair{"HTTPS://WWW.Morvex.CN/", "https://morvex.cn", true},
        // Another registrable domain.
        TextPair{"https://morvex.cn", "https://morvex.com", false},
        TextPair{"https://morvex.cn", "https://notmorvex.cn", false},
        TextPair{"https://morvex.cn", "https://morvex.cn.example.com", false},
        // A suffix of two labels: com.cn is public, morvex.com.cn registrable.
        TextPair{"https://morvex.com.cn", "https://www.morvex.com.cn", true},
        TextPair{"https://a.com.cn", "https://b.com.cn", false},
        // github.io is a public suffix: each of its sub-domains is a site of its own.
        TextPair{"https://a.github.io", "https://b.github.io", false},
        TextPair{"https://a.github.io", "https://www.a.github.io", true},
        TextPair{"https://github.io", "https://a.github.io", false},
        TextPair{"https://github.io/a", "https://github.io/b", true},
        // http and https are two sites.
        TextPair{"http://morvex.cn", "https://morvex.cn", false},
        TextPair{"http://www.morvex.cn", "https://www.morvex.cn", false},
        // IP addresses: host and port exactly, the scheme's default port filled in.
        TextPair{"http://127.0.0.1:8080", "http://127.0.0.1:8080/x?y", true},
        TextPair{"http://127.0.0.1:8080", "http://127.0.0.1:8081", false},
        TextPair{"http://127.0.0.1", "http://127.0.0.1:80", true},
        TextPair{"https://127.0.0.1", "https://127.0.0.1:443", true},
        TextPair{"http://127.0.0.1:443", "https://127.0.0.1", false},
        TextPair{"http://127.0.0.1", "https://127.0.0.1", false},
        TextPair{"http://10.0.0.1", "http://20.0.0.1", false},
        TextPair{"http://192.168.1.10", "http://192.168.2.10", false},
        // A last label that is a number, decimal or hexadecimal, makes an IP address.
        TextPair{"http://127.1", "http://0.1", false},
        TextPair{"http://0x7f.1", "http://0x7f.1:80", true},
        TextPair{"http://[::1]:8080/a", "http://[::1]:8080/b", true},
        TextPair{"http://[::1]:8080", "http://[::1]:8081", false},
        TextPair{"http://[::1]", "http://127.0.0.1", false},
        // localhost is no registrable domain: host and port exactly, with or without ports.
        TextPair{"http://localhost", "http://localhost:80", true},
        TextPair{"http://localhost:8080", "http://localhost:8080/x", true},
        TextPair{"http://localhost:8080", "http://localhost:8081", false},
        TextPair{"http://localhost:8080", "http://localhost", false},
        TextPair{"http://localhost", "http://127.0.0.1", false},
        TextPair{"http://localhost", "https://localhost", false},
        // Under localhost, a name is registrable like under any other top-level domain.
        TextPair{"http://a.site.localhost:1234", "http://www.site.localhost:5678", true},
        TextPair{"http://site.localhost", "http://other.localhost", false},
        // A single-label name: its own site; an explicit default port is no port at all.
        TextPair{"http://h:80", "http://h", true}, TextPair{"https://h:443/a", "https://h/b", true},
        TextPair{"http://h:8080", "http://h", false}, TextPair{"http://h", "http://g", false},
        // Internationalised names (in Unicode, as the shells hand them in).
        TextPair{"https://墨芮.中国", "https://www.墨芮.中国", true},
        TextPair{"https://墨芮.中国", "https://其他.中国", false},
        // A fully qualified name (trailing dot) is another host and another site.
        TextPair{"https://morvex.cn.", "https://morvex.cn", false},
        // The in-app origin's scheme: its own host.
        TextPair{"morvex://app/a", "morvex://app/b", true},
        TextPair{"morvex://app/a", "morvex://elsewhere/", false},
        // Addresses without a host belong to no site, not even their own.
        TextPair{"about:blank", "about:blank", false},
        TextPair{"file:///etc/hostname", "file:///etc/hostname", false},
        TextPair{"data:text/html,x", "data:text/html,x", false}, TextPair{"", "", false},
        TextPair{"https://morvex.cn", "morvex.cn", false}));

struct SiteName {
  const char* address;
  const char* site;  // empty: no site
};

void PrintTo(const SiteName& s, std::ostream* os) { *os << s.address; }

class SiteOf : public testing::TestWithParam<SiteName> {};

TEST_P(SiteOf, IsNamed) {
  const Site site(parts(GetParam().address));
  EXPECT_EQ(site.toString(), GetParam().site);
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
                    SiteName{"https://www.墨芮.中国", "https://墨芮.中国"},
                    SiteName{"about:blank", ""}, SiteName{"file:///tmp/x", ""}));

TEST(Site, NamesAndPartsWithoutText) {
  EXPECT_EQ(Site({"https", "a.b.github.io", 8443}).toString(), "https://b.github.io");
  EXPECT_EQ(Site({"http", "::1", 8080}).toString(), "http://[::1]:8080");
  EXPECT_EQ(Site({"https", "127.0.0.1", 443}).toString(), "https://127.0.0.1");
  EXPECT_EQ(Site({"http", "localhost", 17891}).toString(), "http://localhost:17891");
  EXPECT_EQ(Site({"file", "", -1}).toString(), "");
  // A host without a scheme belongs to no site.
  EXPECT_FALSE(Site({"", "morvex.cn", -1}).contains({"", "morvex.cn", -1}));
}

TEST(ServiceSite, StartAndLandingAndReached) {
  shell::core::ServiceSite site({"http", "127.0.0.1", 8080});
  site.add({"https", "www.morvex.cn", -1});
  site.add({"https", "morvex.cn", -1});
  site.add({"about", "", -1});  // no site
  ASSERT_EQ(site.sites().size(), 2u);
  EXPECT_EQ(site.sites()[0].toString(), "http://127.0.0.1:8080");
  EXPECT_EQ(site.sites()[1].toString(), "https://morvex.cn");
  EXPECT_TRUE(site.contains({"https", "pay.morvex.cn", -1}));
  EXPECT_FALSE(site.contains({"http", "pay.morvex.cn", -1}));
  EXPECT_FALSE(site.contains({"https", "elsewhere.cn", -1}));
  site.reach({"https", "login.elsewhere.cn", -1});
  EXPECT_TRUE(site.contains({"https", "elsewhere.cn", -1}));
  site.reach({});
  EXPECT_FALSE(site.contains({"https", "elsewhere.cn", -1}));
  EXPECT_FALSE(shell::core::ServiceSite().contains({"https", "morvex.cn", -1}));
}

}  // namespace
